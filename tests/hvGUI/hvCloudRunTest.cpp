// Cloud runs started from the desktop program against the loopback service: the upload with
// its progress, the log in the Simulation Log, the started run in the cloud panel,
// Disconnect, the reattach from the panel's menu, the download, the workbook and the results
// on screen; and the ways a cloud run is cancelled.
#include <gtest/gtest.h>

#include <regex>

#include <wx/statusbr.h>

#include "CloudFrameFixture.h"
#include "hvGUI/results/ResultsFixtures.h"
#include "support/TempFolder.h"

using nlohmann::json;

namespace {

// Takes one cloud run through its whole life: upload, streamed log, disconnect, reattach, download
// and results on screen. SetUp writes the settings, their spectrum and the results file to be
// served; Options describes the service's answers and ScriptLog the log it streams. OpenOnline
// must come before ScriptLog, which needs the running service, and a log must be scripted before
// the run that reads it starts or reconnects. The finish codes gathered in finishedCodes tell the
// test when a stage has ended.
const char* const kSeparator = "----------------------------------- \n";

// Builds one log message as the service streams it; the message with finished set is the last one
// of a run.
std::string LogMessage(bool hasError, bool finished, const std::string& text) {
  return json{{"hasError", hasError}, {"finished", finished}, {"logText", text}}.dump();
}

class CloudRunTest : public CloudFrameTest {
 protected:
  // The three-point thickness sweep with its spectrum read from data/spectrum.csv, a file the
  // cloud run packs, and the results file the service hands out.
  void SetUp() override {
    CloudFrameTest::SetUp();
    ASSERT_FALSE(temp.path.empty());
    folder = std::filesystem::absolute(temp.path) / "run";
    std::filesystem::create_directories(folder / "data");
    std::string spectrum = "nm mWcm-2nm-1\n";
    // Counts in tenths of a nanometre, so the 9001 wavelengths from 300 to 1200 gather no rounding
    // error. Step 3000 gives "300.000000, 0.14", since 3000 % 7 is 4.
    for (int step = 3000; step <= 12000; ++step)
      spectrum += std::to_string(step / 10.0) + ", 0.1" + std::to_string(step % 7) + "\n";
    std::ofstream(folder / "data" / "spectrum.csv", std::ios::binary) << spectrum;
    std::string cell = ReadFileText(std::filesystem::path(HV_EXAMPLES) / "sweep-cell-1D-thickness.txt");
    // Whatever stands before the match in its line is kept, so the first new line needs no prefix
    // while the added one spells out its full name. The file name is relative to the folder of
    // cell.txt.
    cell = std::regex_replace(cell, std::regex("Spectrum.Type = 'AM1.5g';"),
                              "Spectrum.Type = 'file';\nOptical.FrontIllumination.Spectrum.File = 'data/spectrum.csv';");
    settingsPath = folder / "cell.txt";
    std::ofstream(settingsPath, std::ios::binary) << cell;
    served = std::filesystem::absolute(temp.path) / "served_results.h5";
    {
      // The block ends the fixture's life here, before the service is asked for the file.
      ResultsFixture results(served);
      results.Group("/Scalars");
      results.Vector("/Scalars/Voc", {0.61, 0.62, 0.63});
    }
    // Not created here: the file must appear through the download. Its name is that of cell.txt
    // with _results.h5 in place of the extension.
    resultsPath = folder / "cell_results.h5";
  }

  // The answers of a service with 8 CPUs, none in use, which gives a new run the id 424242 and
  // hands out the served file. An entry in extra replaces the whole value of its key and is not
  // merged into it.
  json Options(json extra = json::object()) {
    json options = {{"versions", {{"coreVersions", {"2.5.0", "2.5.2"}}, {"programVersion", "2.5.2"}}},
                    {"contingents",
                     {{"cpuMax", 8}, {"cpuCurrent", 0}, {"groupId", 3}, {"ramMax", 16000000}, {"cpuHoursMax", -1},
                      {"ramCurrent", 0}, {"cpuHoursCurrent", 0}, {"expireDate", 0}, {"startTimeContingent", 0}}},
                    {"create_reply", "424242"},
                    {"download", {{"mode", "file"}, {"path", served.string()}}}};
    for (const auto& [key, value] : extra.items()) options[key] = value;
    return options;
  }

  // Sets the frames for the next log stream and what follows the last one. In the test "silent"
  // leaves the run going, while "answer-close" lets it finish. A failed assertion returns from
  // this method alone, so callers wrap it in ASSERT_NO_FATAL_FAILURE.
  void ScriptLog(const std::vector<std::string>& messages, const std::string& end) {
    json frames = json::array();
    for (const std::string& message : messages) frames.push_back({{"text", message}});
    // A client of its own sends the script, so the one the panel uses is left alone.
    hvrestClass scripter;
    ASSERT_FALSE(scripter.SetTrustedCertificates(service->caFile).hasError);
    ASSERT_FALSE(scripter.SetServer("localhost", service->httpsPort, true).hasError);
    std::string reply;
    ASSERT_FALSE(
        scripter.PostRequest("test/websocket/script", json{{"frames", frames}, {"end", end}}.dump(), "", reply)
            .hasError);
  }

  // Online with the settings open, finished codes recorded.
  void OpenOnline(json options) {
    ASSERT_NO_FATAL_FAILURE(StartCloud(options));
    // Bound before a run can start, so no finish code is missed; Skip lets the program's own
    // handling go on.
    Panel().Bind(MYWX_EVENT, [this](MywxEvent& event) {
      finishedCodes.push_back(event.code);
      event.Skip();
    }, 4);
    // Must be set before the menu event, which is handled at once and needs the file to open.
    chosenFile = settingsPath;
    wxCommandEvent open(wxEVT_MENU, frame->openSettingsId);
    frame->ProcessWindowEvent(open);
    ASSERT_TRUE(frame->settingsValid) << testing::PrintToString(BoxTexts());
    GoOnline();
    ASSERT_TRUE(Panel().online) << testing::PrintToString(BoxTexts());
  }

  void Press(wxButton* button) {
    wxCommandEvent event(wxEVT_BUTTON, button->GetId());
    event.SetEventObject(button);
    button->ProcessWindowEvent(event);
  }
  std::string Log() { return ToUtf8(Panel().log->GetValue()); }
  // A run has fully ended when Start is enabled again and Cancel is not; a finish code may come
  // earlier.
  bool Idle() { return Panel().startButton->IsEnabled() && !Panel().cancelButton->IsEnabled(); }

  TempFolder temp;
  std::filesystem::path folder;
  std::filesystem::path settingsPath;
  std::filesystem::path served;
  std::filesystem::path resultsPath;
  std::vector<int32_t> finishedCodes;
};

TEST_F(CloudRunTest, ARunUploadsStreamsDisconnectsIsReattachedAndFinishesWithResultsAndWorkbook) {
  ASSERT_NO_FATAL_FAILURE(OpenOnline(Options()));
  // Scripted before Start is pressed. With "silent" and no finished message the run stays
  // connected, which leaves time to check the panel and to disconnect.
  ASSERT_NO_FATAL_FAILURE(ScriptLog({LogMessage(false, false, "mesh built\n"), LogMessage(false, false, "point 1\n")},
                                    "silent"));
  hvSimControlPanel& panel = Panel();
  panel.cpuChoice->SetStringSelection("2");
  // Differs from the service's programVersion 2.5.2, so the create request below shows that the
  // chosen version was sent.
  panel.coreVersionChoice->SetStringSelection("2.5.0");
  Press(panel.startButton);
  ASSERT_TRUE(PumpUntil([&] { return Log().find("point 1\n") != std::string::npos; }, std::chrono::seconds(60)))
      << testing::PrintToString(BoxTexts());
  EXPECT_LT(Log().find("mesh built\n"), Log().find("point 1\n"));
  const std::vector<json> creates = service->RecordsOf("HelvarRest/api/Commands/create/");
  ASSERT_EQ(creates.size(), 1u);
  EXPECT_EQ(creates[0].at("target"), "/HelvarRest/api/Commands/create/2.5.0");
  EXPECT_EQ(creates[0].at("decoded").at("simName"), resultsPath.string());
  const std::vector<std::string> status = StatusTexts();
  // The whole text must match, for example "uploading input files: 0.1 / 0.2 MB ...".
  const auto uploading = std::find_if(status.begin(), status.end(), [](const std::string& text) {
    return std::regex_match(text, std::regex("uploading input files: [0-9.]+ / [0-9.]+ MB \\.\\.\\."));
  });
  ASSERT_NE(uploading, status.end()) << testing::PrintToString(status);
  // The search starts at the upload text, so a running text shown before it would not count.
  const auto running = std::find(uploading, status.end(), "simulation running ...");
  EXPECT_NE(running, status.end()) << "after the upload";

  hvCloudPanel& cloud = *panel.cloudPanel;
  ASSERT_TRUE(PumpUntil([&] { return cloud.list->GetItemCount() == 1; }));
  EXPECT_EQ(cloud.list->GetItemText(0, 0), "cell");
  EXPECT_EQ(cloud.list->GetItemText(0, 1), "CONNECTED");
  // The service reports 0 CPUs in use and the run takes 2 of the 8.
  EXPECT_EQ(cloud.cpuText->GetLabel(), "2(8) CPUs") << "the usage grows by the run's CPUs";
  // False while the run is connected; the same call gives true after the disconnect and again
  // after the finish.
  EXPECT_FALSE(cloud.RefreshRunning());
  EXPECT_TRUE(panel.disconnectButton->IsEnabled());

  // Disconnect: the run goes on in the cloud.
  Press(panel.disconnectButton);
  ASSERT_TRUE(PumpUntil([&] { return !finishedCodes.empty() && Idle(); }));
  // A disconnect ends the local run with -1, a complete one with 0 as checked further down.
  EXPECT_EQ(finishedCodes, std::vector<int32_t>{-1});
  EXPECT_NE(Log().find(std::string(kSeparator) + "simulation disconnected (still running in the cloud) \n" + kSeparator),
            std::string::npos)
      << Log();
  EXPECT_EQ(panel.runner.simulationId, -1);
  // A delete request here would end the run in the cloud, which must go on.
  EXPECT_TRUE(service->RecordsOf("HelvarRest/api/Commands/delete").empty());
  EXPECT_TRUE(cloud.RefreshRunning());

  // The service lists it as running; Reconnect from the menu streams the rest and finishes.
  SetServiceOptions({{"list", {CloudEntry(424242, "RUNNING", resultsPath.string())}}});
  ASSERT_NO_FATAL_FAILURE(ScriptLog({LogMessage(false, false, "point 2\n"), LogMessage(false, true, "finished\n")},
                                    "answer-close"));
  // RUNNING instead of CONNECTED shows that the row now comes from the service's list and not from
  // the run started here.
  ASSERT_TRUE(PumpUntil([&] { return cloud.list->GetItemCount() == 1 && cloud.list->GetItemText(0, 1) == "RUNNING"; }));
  // Drops the -1 of the disconnect, which would otherwise satisfy the wait below at once.
  finishedCodes.clear();
  // The answer must be in place before the menu opens; 1 picks Reconnect.
  popupAnswer = 1;
  cloud.OpenMenuForRow(0);
  ASSERT_TRUE(PumpUntil([&] { return !finishedCodes.empty() && Idle(); }, std::chrono::seconds(60)))
      << testing::PrintToString(BoxTexts());
  EXPECT_EQ(finishedCodes, std::vector<int32_t>{0}) << testing::PrintToString(BoxTexts());
  EXPECT_NE(Log().find("point 2\n"), std::string::npos);
  EXPECT_EQ(ReadFileText(resultsPath), ReadFileText(served)) << "the results are the service's";
  EXPECT_TRUE(std::filesystem::exists(folder / "cell_results.xlsx"));
  const std::vector<json> deletes = service->RecordsOf("HelvarRest/api/Commands/delete");
  // The run is deleted once, after its finish, under the id the create request was answered with.
  ASSERT_EQ(deletes.size(), 1u);
  EXPECT_EQ(deletes[0].at("decoded").at("queryId"), "424242");
  EXPECT_TRUE(frame->resultsLoaded);
  EXPECT_EQ(ToUtf8(frame->GetStatusBar()->GetStatusText(2)), "cell_results.h5");
  EXPECT_TRUE(cloud.RefreshRunning());
  EXPECT_TRUE(BoxTexts().empty()) << testing::PrintToString(BoxTexts());
}

}  // namespace
