// Cloud runs started from the desktop program against the loopback service: the upload with
// its progress, the log in the Simulation Log, the started run in the cloud panel,
// Disconnect, the reattach from the panel's menu, the download, the workbook and the results
// on screen; and the ways a cloud run is cancelled.
#include <gtest/gtest.h>

#include <regex>

#include <wx/statusbr.h>

#include "control/hvCloudOptionsDialog.h"
#include "hvGUI/control/CloudFrameFixture.h"
#include "hvGUI/results/ResultsFixtures.h"
#include "support/TempFolder.h"

using nlohmann::json;

namespace {

// The space before the line feed belongs to the log text; the searches below compare it exactly.
const char* const kSeparator = "----------------------------------- \n";

// Builds one log message in the form the service streams. The two flags decide how the run ends:
// finished without an error gives code 0, finished with one gives -2, and with neither set the run
// goes on.
std::string LogMessage(bool hasError, bool finished, const std::string& text) {
  return json{{"hasError", hasError}, {"finished", finished}, {"logText", text}}.dump();
}

// Adds a run folder, a scripted log stream and a record of end codes to the cloud fixture. A test
// goes online with OpenOnline, sets the stream with ScriptLog, starts or reattaches a run, and
// then waits until a code has arrived and the panel is idle.
class CloudRunTest : public CloudFrameTest {
 protected:
  // The three-point thickness sweep with its spectrum read from data/spectrum.csv, a file the
  // cloud run packs, and the results file the service hands out.
  void SetUp() override {
    CloudFrameTest::SetUp();
    ASSERT_FALSE(temp.path.empty());
    // The path is made absolute because it becomes the simulation's results path, and a download
    // to a relative path is refused.
    folder = std::filesystem::absolute(temp.path) / "run";
    std::filesystem::create_directories(folder / "data");
    std::string spectrum = "nm mWcm-2nm-1\n";
    // Steps of 0.1 from 300.0 to 1200.0 give 9001 rows. The values cycle through 0.10 to 0.16 with
    // the remainder of seven.
    for (int step = 3000; step <= 12000; ++step)
      spectrum += std::to_string(step / 10.0) + ", 0.1" + std::to_string(step % 7) + "\n";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before anything reads it.
    std::ofstream(folder / "data" / "spectrum.csv", std::ios::binary) << spectrum;
    std::string cell = ReadFileText(std::filesystem::path(HV_EXAMPLES) / "sweep-cell-1D-thickness.txt");
    // The example must contain this line as written: when the pattern is not found, regex_replace
    // returns the text unchanged and the run would not use the file at all.
    cell = std::regex_replace(cell, std::regex("Spectrum.Type = 'AM1.5g';"),
                              "Spectrum.Type = 'file';\nOptical.FrontIllumination.Spectrum.File = 'data/spectrum.csv';");
    settingsPath = folder / "cell.txt";
    std::ofstream(settingsPath, std::ios::binary) << cell;
    // The served file lies outside the run folder under another name, so a download can be told
    // from it and compared with it.
    served = std::filesystem::absolute(temp.path) / "served_results.h5";
    {
      // The inner block ends the fixture object's life here, before the service is asked to hand
      // out the file.
      ResultsFixture results(served);
      results.Group("/Scalars");
      results.Vector("/Scalars/Voc", {0.61, 0.62, 0.63});
    }
    // The path follows from "cell.txt" but no file is created, so its existence later shows
    // whether a download wrote one.
    resultsPath = folder / "cell_results.h5";
  }

  // An extra key replaces the whole entry of that name and is not merged into it. A test that
  // passes "versions" must therefore give both coreVersions and programVersion again.
  json Options(json extra = json::object()) {
    // The replies fit together: eight CPUs with none in use let a run with two show "2(8)", both
    // core versions are no newer than the program, and the create reply is the id the tests look
    // for later.
    json options = {{"versions", {{"coreVersions", {"2.5.0", "2.5.2"}}, {"programVersion", "2.5.2"}}},
                    {"contingents",
                     {{"cpuMax", 8}, {"cpuCurrent", 0}, {"groupId", 3}, {"ramMax", 16000000}, {"cpuHoursMax", -1},
                      {"ramCurrent", 0}, {"cpuHoursCurrent", 0}, {"expireDate", 0}, {"startTimeContingent", 0}}},
                    {"create_reply", "424242"},
                    {"download", {{"mode", "file"}, {"path", served.string()}}}};
    for (const auto& [key, value] : extra.items()) options[key] = value;
    return options;
  }

  // Tells the service what the next log connection will send and how it goes on after the last
  // message. With "silent" the run stays followed until the test ends it, "answer-close" goes with
  // a finished log, and "drop" breaks the connection. It must be called before the run or reattach
  // that is to receive it.
  void ScriptLog(const std::vector<std::string>& messages, const std::string& end) {
    json frames = json::array();
    for (const std::string& message : messages) frames.push_back({{"text", message}});
    // The script is sent over a client of its own, so the panel's runner and its login are not
    // touched. The service's certificate must be set first for the HTTPS request to be accepted.
    hvrestClass scripter;
    ASSERT_FALSE(scripter.SetTrustedCertificates(service->caFile).hasError);
    ASSERT_FALSE(scripter.SetServer("localhost", service->httpsPort, true).hasError);
    std::string reply;
    // A failed ASSERT leaves only this method, so callers wrap the call in ASSERT_NO_FATAL_FAILURE
    // to stop the test as well.
    ASSERT_FALSE(
        scripter.PostRequest("test/websocket/script", json{{"frames", frames}, {"end", end}}.dump(), "", reply)
            .hasError);
  }

  // Online with the settings open, finished codes recorded.
  void OpenOnline(json options) {
    ASSERT_NO_FATAL_FAILURE(StartCloud(options));
    // Only events with id 4 are recorded. A handler bound later runs first, so Skip is needed to
    // pass the event on to the panel's own handler; without it the panel would not finish the run.
    Panel().Bind(MYWX_EVENT, [this](MywxEvent& event) {
      finishedCodes.push_back(event.code);
      event.Skip();
    }, 4);
    chosenFile = settingsPath;
    wxCommandEvent open(wxEVT_MENU, frame->openSettingsId);
    frame->ProcessWindowEvent(open);
    // The settings load in the background, so both conditions are needed: the load is over, and it
    // left valid settings. A failed load runs into the timeout and prints its boxes.
    ASSERT_TRUE(PumpUntil([&] { return !frame->SettingsLoadRunning() && frame->settingsValid; }))
        << testing::PrintToString(BoxTexts());
    GoOnline();
    ASSERT_TRUE(Panel().online) << testing::PrintToString(BoxTexts());
  }

  void Press(wxButton* button) {
    wxCommandEvent event(wxEVT_BUTTON, button->GetId());
    event.SetEventObject(button);
    button->ProcessWindowEvent(event);
  }
  std::string Log() { return ToUtf8(Panel().log->GetValue()); }
  // A code is recorded before the panel's own handler has run, so the waits ask for this as well;
  // with Start enabled and Cancel disabled the panel has finished its part.
  bool Idle() { return Panel().startButton->IsEnabled() && !Panel().cancelButton->IsEnabled(); }

  TempFolder temp;
  std::filesystem::path folder;
  std::filesystem::path settingsPath;
  std::filesystem::path served;
  std::filesystem::path resultsPath;
  // The end codes in order of arrival. A test that runs more than once clears them before the next
  // run, otherwise its wait would end at once with the old code.
  std::vector<int32_t> finishedCodes;
};

TEST_F(CloudRunTest, ARunUploadsStreamsDisconnectsIsReattachedAndFinishesWithResultsAndWorkbook) {
  ASSERT_NO_FATAL_FAILURE(OpenOnline(Options()));
  // The stream ends without a finished message, so the run is still going when the test presses
  // Disconnect.
  ASSERT_NO_FATAL_FAILURE(ScriptLog({LogMessage(false, false, "mesh built\n"), LogMessage(false, false, "point 1\n")},
                                    "silent"));
  hvSimControlPanel& panel = Panel();
  // Both choices differ from what the panel could show by chance and come back below: the two CPUs
  // in the usage label, the core version in the target of the create request.
  panel.cpuChoice->SetStringSelection("2");
  panel.coreVersionChoice->SetStringSelection("2.5.0");
  Press(panel.startButton);
  ASSERT_TRUE(PumpUntil([&] { return Log().find("point 1\n") != std::string::npos; }, std::chrono::seconds(60)))
      << testing::PrintToString(BoxTexts());
  EXPECT_LT(Log().find("mesh built\n"), Log().find("point 1\n"));
  // The start worker's last steps: the Disconnect button and the status text.
  ASSERT_TRUE(PumpUntil([&] {
    const std::vector<std::string> texts = StatusTexts();
    return panel.disconnectButton->IsEnabled() &&
           std::find(texts.begin(), texts.end(), "simulation running ...") != texts.end();
  }));
  const std::vector<json> creates = service->RecordsOf("HelvarRest/api/Commands/create/");
  ASSERT_EQ(creates.size(), 1u);
  EXPECT_EQ(creates[0].at("target"), "/HelvarRest/api/Commands/create/2.5.0");
  // The simulation is named by its full results path. The service returns that path in its list,
  // and a reattach takes the download target from it.
  EXPECT_EQ(creates[0].at("decoded").at("simName"), resultsPath.string());
  const std::vector<std::string> status = StatusTexts();
  const auto uploading = std::find_if(status.begin(), status.end(), [](const std::string& text) {
    return std::regex_match(text, std::regex("uploading input files: [0-9.]+ / [0-9.]+ MB \\.\\.\\."));
  });
  ASSERT_NE(uploading, status.end()) << testing::PrintToString(status);
  // The search starts at the upload text, so finding this one proves the order and not just that
  // it appeared.
  const auto running = std::find(uploading, status.end(), "simulation running ...");
  EXPECT_NE(running, status.end()) << "after the upload";

  hvCloudPanel& cloud = *panel.cloudPanel;
  // The service has not been told to list the run yet, so this row comes from the panel itself,
  // with the state CONNECTED for the run being followed.
  ASSERT_TRUE(PumpUntil([&] { return cloud.list->GetItemCount() == 1; }));
  EXPECT_EQ(cloud.list->GetItemText(0, 0), "cell");
  EXPECT_EQ(cloud.list->GetItemText(0, 1), "CONNECTED");
  EXPECT_EQ(cloud.cpuText->GetLabel(), "2(8) CPUs") << "the usage grows by the run's CPUs";
  // The refresh rests while a run is followed, and the checks below see it going again after the
  // disconnect and after the end.
  EXPECT_FALSE(cloud.RefreshRunning());

  // Disconnect: the run goes on in the cloud.
  Press(panel.disconnectButton);
  ASSERT_TRUE(PumpUntil([&] { return !finishedCodes.empty() && Idle(); }));
  // Disconnect ends with -1, the same code as a cancel; what tells them apart is the log text, the
  // absence of a delete request and the refresh that goes on.
  EXPECT_EQ(finishedCodes, std::vector<int32_t>{-1});
  EXPECT_NE(Log().find(std::string(kSeparator) + "simulation disconnected (still running in the cloud) \n" + kSeparator),
            std::string::npos)
      << Log();
  EXPECT_EQ(panel.runner.simulationId, -1);
  EXPECT_TRUE(service->RecordsOf("HelvarRest/api/Commands/delete").empty());
  EXPECT_TRUE(cloud.RefreshRunning());

  // The service lists it as running; Reconnect from the menu streams the rest and finishes.
  SetServiceOptions({{"list", {CloudEntry(424242, "RUNNING", resultsPath.string())}}});
  // The second connection gets a script of its own. It holds only what comes after the disconnect,
  // so "point 2" in the log can stem only from the reattach.
  ASSERT_NO_FATAL_FAILURE(ScriptLog({LogMessage(false, false, "point 2\n"), LogMessage(false, true, "finished\n")},
                                    "answer-close"));
  // The row count alone would already be met by the old CONNECTED row, so the wait also asks for
  // the state that came from the service.
  ASSERT_TRUE(PumpUntil([&] { return cloud.list->GetItemCount() == 1 && cloud.list->GetItemText(0, 1) == "RUNNING"; }));
  finishedCodes.clear();
  // Item 1 is Reconnect, as the entry is running and no longer followed.
  popupAnswer = 1;
  cloud.OpenMenuForRow(0);
  ASSERT_TRUE(PumpUntil([&] { return !finishedCodes.empty() && Idle(); }, std::chrono::seconds(60)))
      << testing::PrintToString(BoxTexts());
  EXPECT_EQ(finishedCodes, std::vector<int32_t>{0}) << testing::PrintToString(BoxTexts());
  EXPECT_NE(Log().find("point 2\n"), std::string::npos);
  EXPECT_EQ(ReadFileText(resultsPath), ReadFileText(served)) << "the results are the service's";
  EXPECT_TRUE(std::filesystem::exists(folder / "cell_results.xlsx"));
  // The cloud copy is deleted exactly once, and only in this second part: the same check after the
  // disconnect found no delete.
  const std::vector<json> deletes = service->RecordsOf("HelvarRest/api/Commands/delete");
  ASSERT_EQ(deletes.size(), 1u);
  EXPECT_EQ(deletes[0].at("decoded").at("queryId"), "424242");
  EXPECT_TRUE(frame->resultsLoaded);
  EXPECT_EQ(ToUtf8(frame->GetStatusBar()->GetStatusText(2)), "cell_results.h5");
  EXPECT_TRUE(cloud.RefreshRunning());
  EXPECT_TRUE(BoxTexts().empty()) << testing::PrintToString(BoxTexts());
}

TEST_F(CloudRunTest, CancelDuringASlowUploadInterruptsItAndLeavesNoSimulation) {
  // The delay of 1500 ms keeps the upload going long enough for the cancel to fall into it.
  ASSERT_NO_FATAL_FAILURE(OpenOnline(Options({{"upload_delay_ms", 1500}})));
  recorder.answer = wxYES;
  Press(Panel().startButton);
  // Cancel is pressed only after the first progress text, so it meets the transfer itself and not
  // the packing before it.
  ASSERT_TRUE(PumpUntil([&] {
    for (const std::string& text : StatusTexts())
      if (text.rfind("uploading input files: ", 0) == 0) return true;
    return false;
  }, std::chrono::seconds(60)));
  Press(Panel().cancelButton);
  ASSERT_TRUE(PumpUntil([&] { return !finishedCodes.empty() && Idle(); }, std::chrono::seconds(60)));
  EXPECT_EQ(finishedCodes, std::vector<int32_t>{-1});
  EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"Warning: are you sure you want to cancel this simulation / download?",
                                                  "Error: data transfer interrupted by user"}));
  EXPECT_NE(Log().find(std::string(kSeparator) + "Warning: simulation canceled \n" + kSeparator), std::string::npos);
  // The upload comes before the create request, so after an interrupted upload there is no id and
  // nothing to delete in the cloud.
  EXPECT_EQ(Panel().runner.createdSimulationId, -1) << "no simulation was created";
  EXPECT_TRUE(service->RecordsOf("HelvarRest/api/Commands/delete").empty());
}

TEST_F(CloudRunTest, CancelDuringARunDeletesItARefusedDeleteLeavesItAndTheFlagDoesNotStick) {
  // The service refuses the first delete request only, so the same steps run twice with different
  // ends.
  ASSERT_NO_FATAL_FAILURE(OpenOnline(Options({{"delete_refuse", {1}}})));
  recorder.answer = wxYES;
  int runs = 0;
  const auto runAndCancel = [&] {
    // Each run has its own text, "point 1 of run 1" and then "point 1 of run 2", so the wait for
    // the second cannot be met by the first one's line.
    const std::string line = "point 1 of run " + std::to_string(++runs) + "\n";
    ASSERT_NO_FATAL_FAILURE(ScriptLog({LogMessage(false, false, line)}, "silent"));
    finishedCodes.clear();
    Press(Panel().startButton);
    ASSERT_TRUE(PumpUntil([&] { return Log().find(line) != std::string::npos; }, std::chrono::seconds(60)));
    Press(Panel().cancelButton);
    ASSERT_TRUE(PumpUntil([&] { return !finishedCodes.empty() && Idle(); }, std::chrono::seconds(60)));
  };
  // The service refuses the first delete: the run is left in the cloud and the panel idle.
  ASSERT_NO_FATAL_FAILURE(runAndCancel());
  // A cancel whose delete was refused ends with -3 and not -1, because the simulation still exists
  // in the cloud.
  EXPECT_EQ(finishedCodes, std::vector<int32_t>{-3});
  EXPECT_EQ(BoxTexts(), (std::vector<std::string>{
                            "Warning: are you sure you want to cancel this simulation / download?",
                            "Error: cloud connection problem:\nHTTP status 500: delete refused",
                            "Error: simulation was disconnected due to a cloud connection problem, but is still "
                            "present in the cloud"}));
  ASSERT_NO_FATAL_FAILURE(runAndCancel());
  EXPECT_EQ(finishedCodes, std::vector<int32_t>{-1});
  EXPECT_NE(Log().find("Warning: simulation canceled \n"), std::string::npos);
  // Both cancels sent a delete request; the first was refused, the second went through.
  EXPECT_EQ(service->RecordsOf("HelvarRest/api/Commands/delete").size(), 2u);
  // The flag is still set after the run has ended. The download below must therefore clear or
  // ignore it, or it would be interrupted at once.
  EXPECT_TRUE(Panel().cancelRequested);

  // Downloading a finished entry afterwards is not interrupted by the earlier cancel.
  SetServiceOptions({{"list", {CloudEntry(424242, "FINISHED", resultsPath.string())}}});
  ASSERT_NO_FATAL_FAILURE(ScriptLog({LogMessage(false, true, "finished\n")}, "answer-close"));
  hvCloudPanel& cloud = *Panel().cloudPanel;
  ASSERT_TRUE(PumpUntil([&] { return cloud.list->GetItemCount() == 1 && cloud.list->GetItemText(0, 1) == "FINISHED"; }));
  finishedCodes.clear();
  // The same item number as for Reconnect, but the entry is finished, so it means Download.
  popupAnswer = 1;
  cloud.OpenMenuForRow(0);
  ASSERT_TRUE(PumpUntil([&] { return !finishedCodes.empty() && Idle(); }, std::chrono::seconds(60)));
  EXPECT_EQ(finishedCodes, std::vector<int32_t>{0}) << testing::PrintToString(BoxTexts());
  EXPECT_EQ(ReadFileText(resultsPath), ReadFileText(served));
}

TEST_F(CloudRunTest, AReattachThatDropsOrNamesAnUnsafePathKeepsTheSimulationAndWritesNothing) {
  ASSERT_NO_FATAL_FAILURE(OpenOnline(Options()));
  hvCloudPanel& cloud = *Panel().cloudPanel;
  // The lambda captures this by reference, so the new value set further down is used by the next
  // reattach.
  int64_t entryId = 424242;
  const auto reattach = [&](const std::string& path, const std::vector<std::string>& log, const std::string& end) {
    SetServiceOptions({{"list", {CloudEntry(entryId, "RUNNING", path)}}});
    ASSERT_NO_FATAL_FAILURE(ScriptLog(log, end));
    // The row shows neither id nor path, and the row of the last reattach may look just the same.
    // The cached list is checked too, so that the menu opens on the new entry.
    ASSERT_TRUE(PumpUntil([&] {
      const std::vector<CloudSimulationRecord> cached = cloud.CachedList();
      return cached.size() == 1 && cached[0].id == entryId && cached[0].status == "RUNNING" &&
             cloud.list->GetItemCount() == 1;
    }));
    finishedCodes.clear();
    popupAnswer = 1;
    cloud.OpenMenuForRow(0);
    ASSERT_TRUE(PumpUntil([&] { return !finishedCodes.empty() && Idle(); }, std::chrono::seconds(60)));
  };
  // An empty script with "drop" breaks the connection before any message, which is a lost
  // connection and not an end of the run.
  ASSERT_NO_FATAL_FAILURE(reattach(resultsPath.string(), {}, "drop"));
  EXPECT_EQ(finishedCodes, std::vector<int32_t>{-3});
  EXPECT_NE(Log().find("simulation disconnected (still present in the cloud) \n"), std::string::npos) << Log();
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Error: simulation was disconnected due to a cloud connection "
                                                 "problem, but is still present in the cloud"});

  // Another id, since an entry whose id and state stay is not taken over by the refresh.
  entryId = 424243;
  // The log ends well here, but the entry names a relative path, so the run fails at the download
  // with -2.
  ASSERT_NO_FATAL_FAILURE(reattach("results.h5", {LogMessage(false, true, "finished\n")}, "answer-close"));
  EXPECT_EQ(finishedCodes, std::vector<int32_t>{-2});
  // The index skips the box of the first reattach.
  const std::vector<std::string> boxes = BoxTexts(1);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].rfind("Error: error downloading results: the results path 'results.h5' of the cloud simulation "
                           "is not an absolute path",
                           0),
            0u)
      << boxes[0];
  // Not even a file request was sent, so the path is checked before the transfer; and without a
  // delete the results can still be fetched from the cloud.
  EXPECT_TRUE(service->RecordsOf("HelvarRest/api/Commands/file").empty());
  EXPECT_TRUE(service->RecordsOf("HelvarRest/api/Commands/delete").empty());
  EXPECT_FALSE(std::filesystem::exists(resultsPath));
}

TEST_F(CloudRunTest, OptionsDuringAReattachedRunAreRefusedAndTheRunIsStillFollowed) {
  ASSERT_NO_FATAL_FAILURE(OpenOnline(Options()));
  int optionsDialogs = 0;
  {
    // The current hook is taken out by swapping in defaults, wrapped and put back. The wrapper
    // refers to the local counter, so it may be called only while this test's body is running.
    GuiSeams seams = ReplaceGuiSeams(GuiSeams());
    const auto previous = seams.runModalDialog;
    seams.runModalDialog = [&optionsDialogs, previous](wxDialog& dialog) {
      // Dialogs other than the options one, such as the password dialog, still go to the fixture's
      // answer.
      if (dynamic_cast<hvCloudOptionsDialog*>(&dialog) == nullptr) return previous(dialog);
      ++optionsDialogs;
      return static_cast<int>(wxID_CANCEL);
    };
    ReplaceGuiSeams(seams);
  }
  hvSimControlPanel& panel = Panel();
  hvCloudPanel& cloud = *panel.cloudPanel;
  SetServiceOptions({{"list", {CloudEntry(424242, "RUNNING", resultsPath.string())}}});
  ASSERT_NO_FATAL_FAILURE(ScriptLog({LogMessage(false, false, "point 2\n")}, "silent"));
  ASSERT_TRUE(PumpUntil([&] { return cloud.list->GetItemCount() == 1 && cloud.list->GetItemText(0, 1) == "RUNNING"; }));
  popupAnswer = 1;
  cloud.OpenMenuForRow(0);
  // The text can show up before the start worker has done its last steps, so the Disconnect
  // button, which is used further down, is waited for too.
  ASSERT_TRUE(PumpUntil([&] { return Log().find("point 2\n") != std::string::npos && panel.disconnectButton->IsEnabled(); },
                        std::chrono::seconds(60)))
      << testing::PrintToString(BoxTexts());

  // The menu is greyed, but its event may still arrive (a shortcut, a queued click).
  wxCommandEvent options(wxEVT_MENU, frame->cloudOptionsId);
  frame->ProcessWindowEvent(options);
  PumpEvents();
  // The refusal comes before the dialog is created and is told in the status bar only; no box
  // appears during the whole test.
  EXPECT_EQ(optionsDialogs, 0);
  EXPECT_EQ(ToUtf8(frame->GetStatusBar()->GetStatusText(0)),
            "the cloud options cannot be changed while a simulation runs; wait for its end or disconnect it");
  EXPECT_TRUE(panel.online);
  EXPECT_TRUE(finishedCodes.empty());
  EXPECT_TRUE(panel.disconnectButton->IsEnabled()) << "the run is still followed";
  // Opening the options normally takes the panel offline. The row that is still CONNECTED shows
  // that a refused request left the run alone.
  EXPECT_EQ(cloud.list->GetItemText(0, 1), "CONNECTED");

  Press(panel.disconnectButton);
  ASSERT_TRUE(PumpUntil([&] { return !finishedCodes.empty() && Idle(); }));
  EXPECT_EQ(finishedCodes, std::vector<int32_t>{-1});
  EXPECT_TRUE(panel.online);
  // Once the run is no longer followed, the dialog opens again.
  frame->ProcessWindowEvent(options);
  EXPECT_EQ(optionsDialogs, 1);
  EXPECT_TRUE(BoxTexts().empty()) << testing::PrintToString(BoxTexts());
}

TEST_F(CloudRunTest, ALostConnectionDuringARunEndsItAsDisconnectDoes) {
  ASSERT_NO_FATAL_FAILURE(OpenOnline(Options()));
  ASSERT_NO_FATAL_FAILURE(ScriptLog({LogMessage(false, false, "point 1\n")}, "silent"));
  Press(Panel().startButton);
  // Posted while the start is still under way, the event is handled once the run is going.
  ASSERT_TRUE(PumpUntil([&] { return Panel().cancelButton->IsEnabled(); }, std::chrono::seconds(60)));
  // Id 11 is the event for a lost connection, with the reason in its text. Posting it by hand
  // brings it about during a run, when the refresh that would find the loss is not running.
  MywxEvent lost(MYWX_EVENT, 11);
  lost.text = "worker down";
  PostMywxEvent(Panel().cloudPanel, lost);
  ASSERT_TRUE(PumpUntil([&] { return !finishedCodes.empty() && Idle(); }));
  EXPECT_EQ(finishedCodes, std::vector<int32_t>{-1});
  EXPECT_NE(Log().find("simulation disconnected (still running in the cloud) \n"), std::string::npos);
  // This is the difference from a plain Disconnect, which leaves the panel online: here the login
  // is given up too, though the end code and the log text are the same.
  EXPECT_FALSE(Panel().online);
  EXPECT_FALSE(Panel().runner.connected);
  EXPECT_EQ(Panel().runner.simulationId, -1);
  // The simulation must survive a lost connection, so no delete may be sent.
  EXPECT_TRUE(service->RecordsOf("HelvarRest/api/Commands/delete").empty());
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Error: cloud connection lost, check your internet connection and try "
                                                 "connecting again:\nworker down"});
}

TEST_F(CloudRunTest, AFailedRunKeepsItsResultsOrItsCloudCopy) {
  ASSERT_NO_FATAL_FAILURE(OpenOnline(Options()));
  // The finished message carries the error flag, so the run ends with -2 whether or not its
  // results can be fetched; the two calls differ only in the download.
  const auto failingRun = [&] {
    ASSERT_NO_FATAL_FAILURE(ScriptLog({LogMessage(true, true, "Error: solver diverged\n")}, "answer-close"));
    finishedCodes.clear();
    Press(Panel().startButton);
    ASSERT_TRUE(PumpUntil([&] { return !finishedCodes.empty() && Idle(); }, std::chrono::seconds(60)));
    EXPECT_EQ(finishedCodes, std::vector<int32_t>{-2});
  };
  // A failed run still has its results downloaded, and only then is its cloud copy deleted.
  ASSERT_NO_FATAL_FAILURE(failingRun());
  EXPECT_NE(Log().find("Warning: the results computed before the error are in 'cell_results.h5'\n"), std::string::npos)
      << Log();
  EXPECT_EQ(ReadFileText(resultsPath), ReadFileText(served));
  EXPECT_EQ(service->RecordsOf("HelvarRest/api/Commands/delete").size(), 1u) << "deleted once it was downloaded";

  // From here each download is answered with an error, while the other options of the service stay
  // as they were.
  SetServiceOptions({{"download", {{"mode", "status500"}}}});
  ASSERT_NO_FATAL_FAILURE(failingRun());
  EXPECT_NE(Log().find("Warning: the cloud simulation is kept, its results could not be downloaded: cloud connection "
                       "problem:\n"),
            std::string::npos)
      << Log();
  // The count is still the 1 from the first run, as the second run sent no delete.
  EXPECT_EQ(service->RecordsOf("HelvarRest/api/Commands/delete").size(), 1u) << "the cloud copy stays";
  EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"Error: error during simulation, see log output for details",
                                                  "Error: error during simulation, see log output for details"}));
}

TEST_F(CloudRunTest, WithoutAnOfferedCoreVersionAStartEndsBeforeAnythingIsPacked) {
  // The only core offered, 2.6.0, is newer than the program's 2.5.2, so the panel leaves it out
  // and the choice stays empty.
  ASSERT_NO_FATAL_FAILURE(
      OpenOnline(Options({{"versions", {{"coreVersions", {"2.6.0"}}, {"programVersion", "2.5.2"}}}})));
  EXPECT_EQ(Panel().coreVersionChoice->GetCount(), 0u);
  Press(Panel().startButton);
  ASSERT_TRUE(PumpUntil([&] { return !finishedCodes.empty() && Idle(); }, std::chrono::seconds(60)));
  // A start without a core version has a code of its own, -5, and the run counts as ended, so the
  // panel goes back to idle.
  EXPECT_EQ(finishedCodes, std::vector<int32_t>{-5});
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{
                            "Error: the cloud service offers no core version up to 2.5.2; please update the program"});
  // Neither the packed input in the settings folder nor a create request exists, so the version is
  // checked before both steps.
  EXPECT_FALSE(std::filesystem::exists(folder / "CloudInput.h5"));
  EXPECT_TRUE(service->RecordsOf("HelvarRest/api/Commands/create/").empty());
}

}  // namespace
