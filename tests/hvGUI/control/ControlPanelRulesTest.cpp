// The control panel's rules without a display: log colours, the cloud log's lines and end
// codes, and the enable table of a running or idle panel.
#include <gtest/gtest.h>

#include "control/ControlPanelRules.h"

namespace {

TEST(ControlPanelRules, LogColourFollowsTheStartOfTheWholeText) {
  // Matching looks only at the first characters and keeps case: "Error" and "error" count, "ERROR"
  // does not, and a leading space already gives Default. "error\nWarning" is Red because the text
  // is judged once as a whole, not line by line.
  const std::vector<std::pair<std::wstring, LogColour>> table = {
      {L"Error: x", LogColour::Red},
      {L"error", LogColour::Red},
      {L"error\nWarning", LogColour::Red},
      {L"Warning: x", LogColour::Blue},
      {L"warning", LogColour::Blue},
      {L"simulation disconnected", LogColour::Blue},
      {L"x error", LogColour::Default},
      {L"WARNING", LogColour::Default},
      {L"ERROR", LogColour::Default},
      {L" error", LogColour::Default},
      {L"simulation", LogColour::Default},
      {L"", LogColour::Default},
  };
  // The wide text is narrowed character by character for the failure message, which suits this
  // table because its texts are plain ASCII.
  for (const auto& [text, colour] : table) EXPECT_EQ(LogColourFor(text), colour) << std::string(text.begin(), text.end());
}

TEST(ControlPanelRules, CloudLogSplitsIntoNonEmptyLinesEachEndedByALineFeed) {
  EXPECT_EQ(SplitCloudLog(L"a\n\nb\n"), (std::vector<std::wstring>{L"a\n", L"b\n"}));
  EXPECT_EQ(SplitCloudLog(L"no end"), (std::vector<std::wstring>{L"no end\n"}));
  EXPECT_EQ(SplitCloudLog(L"\n\n"), std::vector<std::wstring>{});
  EXPECT_EQ(SplitCloudLog(L""), std::vector<std::wstring>{});
  // Characters outside ASCII pass through the split unchanged, and the last line gets a line feed
  // though the input had none.
  EXPECT_EQ(SplitCloudLog(L"Zellé ✓\nx"), (std::vector<std::wstring>{L"Zellé ✓\n", L"x\n"}));
}

TEST(ControlPanelRules, CloudLogEndCodeByErrorAndFinished) {
  EXPECT_EQ(CloudLogEndCode(true, true), -2);
  EXPECT_EQ(CloudLogEndCode(true, false), -3);
  EXPECT_EQ(CloudLogEndCode(false, true), 0);
  // With neither flag set there is no end code at all, which keeps a log that goes on apart from
  // one that ended with 0.
  EXPECT_EQ(CloudLogEndCode(false, false), std::nullopt);
}

TEST(ControlPanelRules, EnableTableOverOnlineRunningAndSettings) {
  for (bool online : {false, true})
    for (bool running : {false, true})
      for (bool settings : {false, true}) {
        SCOPED_TRACE(std::to_string(online) + std::to_string(running) + std::to_string(settings));
        const RunningEnables enables = EnablesForRunning(running, online, settings);
        EXPECT_EQ(enables.start, !running && settings);
        EXPECT_EQ(enables.cancel, running);
        EXPECT_EQ(enables.choices, !running);
        EXPECT_EQ(enables.checkBoxes, !running);
        EXPECT_EQ(enables.goOnline, !running);
        // Offline this field and the next hold no value, which differs from false: an online idle
        // panel gives false for disconnect and true for cloudList.
        EXPECT_EQ(enables.disconnect, online ? std::optional<bool>(running) : std::nullopt);
        EXPECT_EQ(enables.cloudList, online ? std::optional<bool>(!running) : std::nullopt);
      }
}

TEST(ControlPanelRules, RunRequestOverridesAndResultsNameByChoiceBoxesAndResultsPath) {
  const std::string typeEntry = "\"Solver.SolutionType='JVCurve';\"";
  struct Case {
    std::string solutionType;
    bool maps, append;
    std::string resultsPath;
    std::vector<std::string> overrides;
    std::string resultsName;
  };
  // Appending drops each "_results" from the stem, then adds the solution type and a single
  // "_results": "a_results_b_results.h5" becomes "a_b" and then "a_b_JVCurve_results.h5". The
  // choice "as in settingsfile" adds no override, so the type in its name comes from the last
  // argument of BuildRunRequest, "light JV-curve". Without append the name stays empty.
  const Case cases[] = {
      {"as in settingsfile", false, false, "runs/cell_results.h5", {}, ""},
      {"dark JV-curve", true, false, "runs/cell_results.h5",
       {"\"Solver.SolutionType='dark JV-curve';\"", "SaveSpatial=1;", "SaveMaps=1;"}, ""},
      {"JVCurve", false, true, "runs/cell_results.h5", {typeEntry}, "runs/cell_JVCurve_results.h5"},
      {"JVCurve", false, true, "a_results_b_results.h5", {typeEntry}, "a_b_JVCurve_results.h5"},
      {"as in settingsfile", false, true, "cell-1D_results.h5", {}, "cell-1D_light JV-curve_results.h5"},
      {"JVCurve", true, true, "/data/x.h5", {typeEntry, "SaveSpatial=1;", "SaveMaps=1;"},
       "/data/x_JVCurve_results.h5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.solutionType + " " + c.resultsPath);
    const RunRequest request = BuildRunRequest(c.solutionType, c.maps, c.append, c.resultsPath, "light JV-curve");
    EXPECT_EQ(request.overrides, c.overrides);
    EXPECT_EQ(request.resultsName, std::filesystem::path(c.resultsName));
  }
}

TEST(ControlPanelRules, OnlyAWholeEndMarkerLineEndsTheRun) {
  // The comparison takes the whole line, so a log line that merely begins with a marker, or a
  // marker with its line feed still attached, has no code. Having no code differs from 0, the code
  // of the success marker.
  const std::pair<std::wstring, std::optional<int32_t>> cases[] = {
      {L"PROZESSEND_SUCCESS", 0},
      {L"PROZESSEND_NOTSTARTED", -2},
      {L"PROZESSEND_ERROR", -2},
      {L"PROZESSEND_ABORT", -1},
      {L"PROZESSEND_SUCCESS was echoed", std::nullopt},
      {L"PROZESSEND_SUCCESS\n", std::nullopt},
      {L"title = 'PROZESSEND';\n", std::nullopt},
      {L"PROZESSEND", std::nullopt},
      {L"", std::nullopt},
  };
  for (const auto& [line, code] : cases) {
    SCOPED_TRACE(std::string(line.begin(), line.end()));
    EXPECT_EQ(CoreMarkerCode(line), code);
  }
}

}  // namespace
