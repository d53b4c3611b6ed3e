/*
 * Decides what the control panel shows and what it asks of a run. Log lines are coloured, split
 * and checked for end markers, the run state becomes a set of enabled controls, and the panel's
 * choices become overrides and a results name. Nothing is kept between calls.
 */
#include "control/ControlPanelRules.h"

namespace {

// Only a match at the very start gives 0; the word further inside the text does not count.
bool StartsWith(const std::wstring& text, const wchar_t* word) { return text.find(word) == 0; }

}  // namespace

LogColour LogColourFor(const std::wstring& text) {
  if (StartsWith(text, L"error") || StartsWith(text, L"Error")) return LogColour::Red;
  if (StartsWith(text, L"warning") || StartsWith(text, L"Warning") || StartsWith(text, L"simulation disconnected"))
    return LogColour::Blue;
  return LogColour::Default;
}

std::vector<std::wstring> SplitCloudLog(const std::wstring& text) {
  std::vector<std::wstring> pieces;
  size_t start = 0;
  // Start may equal the size, which happens after a final line feed and adds nothing. "a\n\nb"
  // gives "a\n" and "b\n": the empty line is dropped and the last piece gains a line feed.
  while (start <= text.size()) {
    size_t end = text.find(L'\n', start);
    if (end == std::wstring::npos) end = text.size();
    if (end > start) pieces.push_back(text.substr(start, end - start) + L"\n");
    start = end + 1;
  }
  return pieces;
}

std::optional<int32_t> CloudLogEndCode(bool hasError, bool finished) {
  // Both flags together must be tested first, or a run that ended with an error would be reported
  // as still going on.
  if (hasError && finished) return -2;
  if (hasError) return -3;
  if (finished) return 0;
  return std::nullopt;
}

RunningEnables EnablesForRunning(bool running, bool online, bool settingsHeld) {
  RunningEnables enables;
  enables.cancel = running;
  enables.start = !running && settingsHeld;
  enables.choices = !running;
  enables.checkBoxes = !running;
  enables.goOnline = !running;
  // Offline, both optionals stay empty, so these two controls keep their state.
  if (online) {
    enables.disconnect = running;
    enables.cloudList = !running;
  }
  return enables;
}

RunRequest BuildRunRequest(const std::string& solutionType, bool storeMaps, bool appendSolutionType,
                           const std::filesystem::path& resultsPath, const std::string& settingsSolutionType) {
  RunRequest request;
  const bool asInSettings = solutionType == "as in settingsfile";
  // The quotes keep the blank of a type such as "dark JV-curve" inside one argument.
  if (!asInSettings) request.overrides.push_back("\"Solver.SolutionType='" + solutionType + "';\"");
  if (storeMaps) {
    request.overrides.push_back("SaveSpatial=1;");
    request.overrides.push_back("SaveMaps=1;");
  }
  if (!appendSolutionType) return request;
  const std::string type = asInSettings ? settingsSolutionType : solutionType;
  std::string stem = resultsPath.stem().string();
  const std::string marker = "_results";
  // Removes the marker wherever it occurs, so that it is not doubled: "run_results.h5" with type
  // "JV-curve" becomes "run_JV-curve_results.h5" in the same folder.
  for (size_t at = stem.find(marker); at != std::string::npos; at = stem.find(marker, at)) stem.erase(at, marker.size());
  request.resultsName = resultsPath.parent_path() / (stem + "_" + type + "_results.h5");
  return request;
}

std::optional<int32_t> CoreMarkerCode(const std::wstring& line) {
  static const std::pair<const wchar_t*, int32_t> markers[] = {{L"PROZESSEND_SUCCESS", 0},
                                                                {L"PROZESSEND_NOTSTARTED", -2},
                                                                {L"PROZESSEND_ERROR", -2},
                                                                {L"PROZESSEND_ABORT", -1}};
  // The whole line must match, so a marker with a trailing line feed or other text around it
  // counts as an ordinary log line.
  for (const auto& [marker, code] : markers)
    if (line == marker) return code;
  return std::nullopt;
}
