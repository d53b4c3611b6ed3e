// Cloud runs of the job runner, end to end against the loopback service: the start with its
// input pack, checks and create request, the followed log, the download and the delete; and
// the checks and the results-path rule on their own.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/cloud/CloudLoginFixture.h"
#include "tests/cloud/LoopbackService.h"
#include "tests/cloud/MemoryPasswordStore.h"
#include "CellWithInputDataFile.h"
#include "RunnerEnvironment.h"
#include "cmd/SimulationRunnerClass.h"
#include "foundation/LoggerClass.h"
#include "foundation/HDF5FileClass.h"
#include "foundation/TextHelpers.h"
#include "settings/SettingsRegistry.h"
#include "syntax/hvSettingsClass.h"

using nlohmann::json;

namespace {

// Drives SimulationRunnerClass through cloud runs and judges them by two things: the requests the
// loopback service has recorded and the state left in the runner. A test calls StartService first,
// since ScriptLog and Configure need its port and certificate, and then Connect before a run
// starts. Log texts come back through RecordLog into the fixture's LogCalls, and JoinWebsocket has
// to return before they are complete. PartOf decodes one part of a recorded create request and
// gives a readable marker for a missing one, so that a comparison fails with its name.
std::string PartOf(const json& record, const std::string& name) {
  for (const json& part : record.at("parts"))
    if (part.at("name") == name) return DecodeBase64(part.at("data_b64").get<std::string>());
  return "<no part '" + name + "'>";
}

std::string LogMessage(bool hasError, bool finished, const std::string& text) {
  return json{{"hasError", hasError}, {"finished", finished}, {"logText", text}}.dump();
}

// Filled by RecordLog while the log is followed and read by the test, each under the mutex. Both
// flags only ever go from false to true.
struct LogCalls {
  std::mutex mutex;
  std::vector<std::wstring> texts;
  bool finished = false;
  bool error = false;
};

// `user` is the pointer set as logCallbackUser and must point to a LogCalls that outlives the
// connection. The empty list returned reports no error to the runner.
MessageList RecordLog(void* user, std::wstring text, bool hasError, bool finished) {
  auto* calls = static_cast<LogCalls*>(user);
  std::lock_guard<std::mutex> lock(calls->mutex);
  calls->texts.push_back(text);
  // Keeps an end once seen: a later message that is not final cannot clear it.
  calls->finished = calls->finished || finished;
  calls->error = calls->error || hasError;
  return MessageList();
}

TEST(CloudStartChecks, EachCheckGivesItsTextInOrder) {
  // The quota counts RAM in GB while the estimate counts in kB: 60000 kB are the 0.06 GB that
  // exceed an allowance of 0.05.
  auto quota = [](int32_t cpuMax, double ramMax, double hoursMax, double hoursUsed) {
    CloudQuotaRecord record;
    record.cpuMax = cpuMax;
    record.ramMax = ramMax;
    record.cpuHoursMax = hoursMax;
    record.cpuHoursCurrent = hoursUsed;
    return record;
  };
  // The first row breaks two limits, the user's 8 CPUs and the 8 of a single simulation, and the
  // user's limit must be named. With 16 allowed, the second row reaches the other text. A maximum
  // of -1 hours means no limit, and a quota used up exactly, 10 of 10, still passes while 10.5
  // does not.
  const struct {
    int32_t cpus;
    int32_t requiredRam;
    CloudQuotaRecord quota;
    std::string error;
  } cases[] = {
      {9, 30000, quota(8, 40, -1, 0), "the number of CPUs exceeds your allowed number"},
      {9, 30000, quota(16, 40, -1, 0), "a single simulation can at most use 8 CPUs"},
      {1, 31000000, quota(16, 40, -1, 0),
       "this simulation requires 31 GB of RAM, which exceeds the maximum possible 30 GB for a single simulation"},
      {1, 60000, quota(16, 0.05, -1, 0),
       "this simulation requires 0.06 GB of RAM, which exceeds your allowance of 0.05 GB"},
      {1, 30000, quota(16, 40, 10, 10), ""},
      {1, 30000, quota(16, 40, 10, 10.5), "you reached your personal CPU-hours limit"},
      {1, 30000, quota(16, 40, -1, 1e9), ""},
  };
  for (const auto& row : cases) {
    const MessageList messages = CheckCloudContingents(row.cpus, row.requiredRam, row.quota);
    EXPECT_EQ(FirstErrorOf(messages), row.error) << row.cpus << " CPUs, " << row.requiredRam << " kB";
    // The checks stop at the first failure, so texts do not pile up.
    EXPECT_LE(messages.errors.size(), 1u);
  }
  EXPECT_EQ(FirstErrorOf(CheckCloudCpus(3, 2)),
            "the number of CPUs can not be larger than the number of sweep points; a simulation without a sweep "
            "can currently only be run on a single CPU");
  // Nine CPUs pass here though a single simulation may use only 8: this check compares with the
  // sweep points alone and leaves the limit to CheckCloudContingents.
  EXPECT_FALSE(CheckCloudCpus(9, 9).hasError);
}

TEST(CloudStartLog, TheMemoryIsLoggedInWholeMegabytesRoundedDown) {
  // Division by 1000 drops the rest, so 1999 gives 1 MB and 999 gives 0 MB. The last row is the
  // largest 32-bit value, at which the estimate stops.
  const struct {
    int32_t requiredRam;
    const char* shown;
  } cases[] = {{999, "0 MB"}, {1000, "1 MB"}, {1999, "1 MB"}, {30000, "30 MB"}, {2147483647, "2147483 MB"}};
  for (const auto& c : cases)
    EXPECT_EQ(CloudRunLogLine("cell.txt", 2, c.requiredRam, 5),
              std::string("cell.txt, 2 CPUs, ") + c.shown + " RAM, 5 sweep points")
        << c.requiredRam << " kB";
}

TEST(CloudResultsPath, OnlyAnAbsoluteH5FileInAnExistingFolderWithoutDotElementsIsUsed) {
  TempFolder temp;
  ASSERT_FALSE(temp.path.empty());
  // Made absolute first, so that the refused rows built on it fail for the reason they are meant
  // to show and not for being relative.
  const std::filesystem::path folder = std::filesystem::absolute(temp.path);
  // The path operator does not resolve "." and "..", so these elements really reach the check. The
  // last row is a sentence in place of a path; it is relative and has no '.h5' ending.
  const struct {
    std::filesystem::path path;
    bool safe;
  } cases[] = {
      {folder / "cell_results.h5", true},
      {"results.h5", false},
      {folder / ".." / "x.h5", false},
      {folder / "." / "x.h5", false},
      {folder / "notes.txt", false},
      {folder / "missing" / "x.h5", false},
      {"unable to get filename from cloud simulation", false},
  };
  for (const auto& row : cases) EXPECT_EQ(IsSafeCloudResultsPath(row.path), row.safe) << row.path;
}

class CloudRun : public RunnerEnvironment {
 protected:
  void StartService(json options) {
    // Adds the account to the options of each test, because Connect has to log in with it.
    options["users"] = {{kAnna, kAnnaPassword}};
    ASSERT_EQ(service.Start(options), "");
  }
  // A runner configured for the service, not yet connected.
  void Configure(SimulationRunnerClass& runner) {
    // The constructor cannot return messages, so errors of the setup are read from the member.
    ASSERT_FALSE(runner.setupMessages.hasError) << FirstErrorOf(runner.setupMessages);
    ASSERT_FALSE(runner.SetServerConfig("localhost", service.httpsPort, true).hasError);
    runner.config.SetString("Cloud Settings", "username", kAnna);
    ASSERT_FALSE(runner.rest.SetTrustedCertificates(service.caFile).hasError);
    ASSERT_FALSE(runner.rest.SetServiceKeys(service.publicKey, service.nameKey, service.ivSource).hasError);
    // The runner keeps plain pointers to `store`, `prompt` and `calls`. They are members of the
    // fixture and the runner is a local of the test body, so they outlive it.
    runner.rest.passwordStore = &store;
    prompt.password = kAnnaPassword;
    runner.rest.SetPasswordCallback(AnswerPasswordPrompt, &prompt);
    runner.logCallback = RecordLog;
    runner.logCallbackUser = &calls;
  }
  void ScriptLog(const std::vector<std::string>& messages, const std::string& end = "answer-close") {
    json frames = json::array();
    for (const std::string& message : messages) frames.push_back({{"text", message}});
    // A client of its own sends the script, so the one under test keeps its state: no login, no
    // token and no open connection come from here.
    hvrestClass scripter;
    ASSERT_FALSE(scripter.SetTrustedCertificates(service.caFile).hasError);
    ASSERT_FALSE(scripter.SetServer("localhost", service.httpsPort, true).hasError);
    std::string reply;
    // The service must hold the script before the runner opens its websocket. `end` says what
    // follows the last frame; these tests use "answer-close", "drop" and "silent".
    ASSERT_FALSE(
        scripter.PostRequest("test/websocket/script", json{{"frames", frames}, {"end", end}}.dump(), "", reply)
            .hasError);
  }
  std::filesystem::path WriteCell() { return WriteCellWithInputDataFile(std::filesystem::absolute(temp.path) / "run"); }

  LoopbackService service;
  MemoryPasswordStore store;
  PasswordPrompt prompt;
  LogCalls calls;
};

TEST_F(CloudRun, StartPacksTheInputsCreatesFollowsTheLogDownloadsAndDeletes) {
  ASSERT_NO_FATAL_FAILURE(StartService({{"create_reply", "77"}, {"download", {{"mode", "whole"}, {"size", 300000}}}}));
  // The first text has no line end, which marks it as a status text: the callback gets it with one
  // added, and the run log leaves it out. The other three are log lines and appear in both.
  ASSERT_NO_FATAL_FAILURE(ScriptLog({LogMessage(false, false, "Waiting for a node"),
                                     LogMessage(false, false, "mesh built\n"),
                                     LogMessage(false, false, "point 1 solved\n"),
                                     LogMessage(false, true, "finished\n")}));
  const std::filesystem::path cell = WriteCell();
  const std::filesystem::path results = cell.parent_path() / "cell_results.h5";
  SimulationRunnerClass runner;
  ASSERT_NO_FATAL_FAILURE(Configure(runner));
  MessageList messages = runner.Connect();
  ASSERT_FALSE(messages.hasError) << FirstErrorOf(messages);
  EXPECT_TRUE(runner.connected);
  // A second call on a connected runner succeeds without another login, which the count of one
  // request proves.
  EXPECT_FALSE(runner.Connect().hasError);
  EXPECT_EQ(service.RecordsOf("HelvarRest/api/Commands/authenticateUser").size(), 1u) << "connected once only";

  hvSettingsClass settings;
  settings.Reset();
  ASSERT_FALSE(settings.ReadSettingsFromFile(cell).hasError);
  // Returns once the simulation is created, while its log may still be coming in. The new id is
  // therefore read from createdSimulationId here, and simulationId is checked only after the
  // websocket has ended.
  messages = runner.StartSimulation(settings, {}, results, "2.5.2", false);
  ASSERT_FALSE(messages.hasError) << FirstErrorOf(messages);
  EXPECT_EQ(runner.createdSimulationId, 77);
  EXPECT_TRUE(runner.cloudRunActive);
  EXPECT_FALSE(SettingsRegistry::storeInputs) << "store-inputs mode must end with the pack";
  // The registry is global: a pointer left in it would lead the next reading of settings to a pack
  // that is gone.
  EXPECT_EQ(SettingsRegistry::resultsFile, nullptr);
  EXPECT_FALSE(std::filesystem::exists(cell.parent_path() / "CloudInput.h5")) << "the pack goes after the create";
  EXPECT_NE(ReadFile(GlobalLogger.logFilePath).find(CloudRunLogLine("cell.txt", 1, runner.requiredRam, runner.sweepPoints)),
            std::string::npos)
      << "the program log names the run";

  // Waits for the end of the log; before that, the number of texts and the finished flag could
  // still change.
  messages = runner.rest.JoinWebsocket();
  ASSERT_FALSE(messages.hasError) << FirstErrorOf(messages);
  {
    std::lock_guard<std::mutex> lock(calls.mutex);
    ASSERT_EQ(calls.texts.size(), 4u);
    EXPECT_EQ(calls.texts[0], L"Waiting for a node\n") << "a status text reaches the owner with a line end";
    EXPECT_EQ(calls.texts[3], L"finished\n");
    EXPECT_TRUE(calls.finished);
    EXPECT_FALSE(calls.error);
  }
  // A run that ended with its final message keeps its id, since DownloadResults needs it for the
  // file and for the delete.
  EXPECT_EQ(runner.simulationId, 77);

  const std::vector<json> creates = service.RecordsOf("HelvarRest/api/Commands/create/");
  ASSERT_EQ(creates.size(), 1u);
  const json& create = creates[0];
  EXPECT_EQ(create.at("target"), "/HelvarRest/api/Commands/create/2.5.2");
  // The service stores the full results path as the simulation's name.
  EXPECT_EQ(create.at("decoded").at("simName"), results.string());
  EXPECT_EQ(PartOf(create, "param"), "H5inputfile='CloudInput.h5';");
  EXPECT_EQ(PartOf(create, "cpus"), "1");
  // The part called meshsize carries the required RAM, not the cumulative mesh size.
  EXPECT_EQ(PartOf(create, "meshsize"), std::to_string(runner.requiredRam));
  EXPECT_EQ(PartOf(create, "settingFile"), ReadFile(cell));
  // The uploaded pack holds the spectrum file as the core stores it.
  const std::string pack = PartOf(create, "additionalFiles");
  EXPECT_GT(pack.size(), 10000u);
  // HDF5FileClass opens files, so the uploaded bytes go to disk before they can be read.
  WriteFile(temp / "uploaded.h5", pack);
  HDF5FileClass uploaded;
  ASSERT_FALSE(uploaded.OpenReadOnly(temp / "uploaded.h5").hasError);
  std::vector<double> x;
  ASSERT_FALSE(uploaded.ReadVector("/inputfiles/dataspectrum.csv/X", x).hasError);
  // One value for each step of 1 from 300 to 1200, both ends included: 1200 - 300 + 1 = 901.
  ASSERT_EQ(x.size(), 901u);
  EXPECT_EQ(x.front(), 300);
  EXPECT_EQ(x.back(), 1200);
  uploaded.Close();

  messages = runner.DownloadResults();
  ASSERT_FALSE(messages.hasError) << FirstErrorOf(messages);
  // The service sends a fixed pattern, so each of the 300,000 bytes is compared and not just the
  // size.
  EXPECT_EQ(ReadFile(results), PatternBytes(300000));
  // The cloud copy is deleted once, and with the id of this run.
  const std::vector<json> deletes = service.RecordsOf("HelvarRest/api/Commands/delete");
  ASSERT_EQ(deletes.size(), 1u);
  EXPECT_EQ(DecodeBase64(deletes[0].at("body_b64").get<std::string>()), "queryId=77");
  // An open stream may still hold text in its buffer; closing it brings the last lines to disk
  // before the file is read.
  if (runner.runLog.is_open()) runner.runLog.close();
  EXPECT_EQ(ReadFile(cell.parent_path() / "cell_results.log"), "mesh built\npoint 1 solved\nfinished\n")
      << "the run log holds the log without status texts";
}

TEST_F(CloudRun, TooManyCpusForTheSweepPointsStopsBeforeTheContingentsAndKeepsThePack) {
  ASSERT_NO_FATAL_FAILURE(StartService(json::object()));
  const std::filesystem::path cell = WriteCell();
  SimulationRunnerClass runner;
  ASSERT_NO_FATAL_FAILURE(Configure(runner));
  ASSERT_FALSE(runner.Connect().hasError);
  // The cell has no sweep, so its single point allows one CPU.
  runner.cpus = 3;
  hvSettingsClass settings;
  settings.Reset();
  ASSERT_FALSE(settings.ReadSettingsFromFile(cell).hasError);
  const MessageList messages = runner.StartSimulation(settings, {}, cell.parent_path() / "r.h5", "2.5.2", false);
  EXPECT_EQ(FirstErrorOf(messages).rfind("the number of CPUs can not be larger than the number of sweep points", 0),
            0u)
      << FirstErrorOf(messages);
  // No quota request was sent, so the comparison with the sweep points comes before the
  // contingents.
  EXPECT_TRUE(service.RecordsOf("HelvarRest/api/User/").empty());
  EXPECT_TRUE(service.RecordsOf("HelvarRest/api/Commands/create/").empty());
  // The pack is written before the check, because the sweep points are known only from the
  // estimate. It goes away after a create, and none took place.
  EXPECT_TRUE(std::filesystem::exists(cell.parent_path() / "CloudInput.h5"));
}

TEST_F(CloudRun, AContingentThatFailsSendsNoCreate) {
  // Only the hours break a limit, 10.5 used of 10; the create must then not be sent.
  ASSERT_NO_FATAL_FAILURE(StartService(
      {{"contingents", {{"cpuMax", 16}, {"cpuCurrent", 0}, {"groupId", 3}, {"ramMax", 40000000}, {"cpuHoursMax", 10},
                        {"ramCurrent", 0}, {"cpuHoursCurrent", 10.5}, {"expireDate", 1767225600000},
                        {"startTimeContingent", 1735689600000}}}}));
  const std::filesystem::path cell = WriteCell();
  SimulationRunnerClass runner;
  ASSERT_NO_FATAL_FAILURE(Configure(runner));
  ASSERT_FALSE(runner.Connect().hasError);
  hvSettingsClass settings;
  settings.Reset();
  ASSERT_FALSE(settings.ReadSettingsFromFile(cell).hasError);
  const MessageList messages = runner.StartSimulation(settings, {}, cell.parent_path() / "r.h5", "2.5.2", false);
  EXPECT_EQ(FirstErrorOf(messages), "you reached your personal CPU-hours limit");
  EXPECT_TRUE(service.RecordsOf("HelvarRest/api/Commands/create/").empty());
}

TEST_F(CloudRun, AnUnsafeResultsPathIsRefusedBeforeAnyRequest) {
  ASSERT_NO_FATAL_FAILURE(StartService(json::object()));
  SimulationRunnerClass runner;
  ASSERT_NO_FATAL_FAILURE(Configure(runner));
  ASSERT_FALSE(runner.Connect().hasError);
  const std::filesystem::path folder = std::filesystem::absolute(temp.path);
  // Sets the id and path by hand, as if a run had been followed, so that the download is reached
  // without one.
  runner.simulationId = 5;
  runner.resultsPath = folder / "notes.txt";
  const MessageList messages = runner.DownloadResults();
  EXPECT_EQ(FirstErrorOf(messages), "the results path '" + (folder / "notes.txt").string() +
                                        "' of the cloud simulation is not an absolute path to an '.h5' file; the "
                                        "results stay in the cloud");
  // The path is checked before the file is asked for, so a refusal costs no transfer and the
  // results remain in the cloud.
  EXPECT_TRUE(service.RecordsOf("HelvarRest/api/Commands/file").empty());
  EXPECT_FALSE(std::filesystem::exists(folder / "notes.txt"));
}

TEST_F(CloudRun, ADownloadCutOnEveryRetryLeavesTheEarlierResultsAndTheCloudCopy) {
  ASSERT_NO_FATAL_FAILURE(StartService({{"download", {{"mode", "cut_always"}, {"size", 300000}}}}));
  SimulationRunnerClass runner;
  ASSERT_NO_FATAL_FAILURE(Configure(runner));
  ASSERT_FALSE(runner.Connect().hasError);
  const std::filesystem::path results = std::filesystem::absolute(temp.path) / "cell_results.h5";
  // The old file shows that a download may not write into its target before it is complete: a cut
  // one would destroy these contents.
  WriteFile(results, "earlier results");
  runner.simulationId = 5;
  runner.resultsPath = results;
  const MessageList messages = runner.DownloadResults();
  EXPECT_TRUE(messages.hasError);
  EXPECT_EQ(ReadFile(results), "earlier results");
  // The delete must follow only a complete download, since the cloud then holds the only copy of
  // the results.
  EXPECT_TRUE(service.RecordsOf("HelvarRest/api/Commands/delete").empty());
  EXPECT_EQ(runner.fileSizeMB, -1.0);
}

TEST_F(CloudRun, AWebsocketDroppedAfterTheHandshakeNeverLeavesTheIdOnReconnect) {
  ASSERT_NO_FATAL_FAILURE(StartService(json::object()));
  ASSERT_NO_FATAL_FAILURE(ScriptLog({}, "drop"));
  SimulationRunnerClass runner;
  ASSERT_NO_FATAL_FAILURE(Configure(runner));
  ASSERT_FALSE(runner.Connect().hasError);
  const std::filesystem::path results = std::filesystem::absolute(temp.path) / "r.h5";
  // The end of the connection clears the id while the reconnect is still setting it. If the
  // clearing came first, 42 would remain. Which one wins depends on timing, so 50 rounds give the
  // bad order a chance to show.
  for (int i = 0; i < 50; ++i) {
    // The result is not checked, because the call may or may not notice the drop before it
    // returns; only the id afterwards counts.
    runner.ReconnectCloudSimulation(42, results.wstring());
    runner.rest.JoinWebsocket();
    EXPECT_EQ(runner.simulationId, -1) << "round " << i;
  }
}

TEST_F(CloudRun, ASilentServiceEndsTheWaitForTheFirstLogAndDetaches) {
  EXPECT_EQ(SimulationRunnerClass().firstLogWait, std::chrono::seconds(30)) << "the default wait";
  ASSERT_NO_FATAL_FAILURE(StartService(json::object()));
  ASSERT_NO_FATAL_FAILURE(ScriptLog({}, "silent"));
  SimulationRunnerClass runner;
  ASSERT_NO_FATAL_FAILURE(Configure(runner));
  ASSERT_FALSE(runner.Connect().hasError);
  // Shortens the wait of 30 s; the error text below has to name the value in use.
  runner.firstLogWait = std::chrono::seconds(1);
  const std::filesystem::path results = std::filesystem::absolute(temp.path) / "r.h5";
  // The connection itself succeeds. Only the log stays away, so the error must come from the wait.
  ASSERT_FALSE(runner.ReconnectCloudSimulation(42, results.wstring()).hasError);
  // Stands for the flag that the receiver of the log sets from another thread; here it stays false
  // until the test changes it.
  std::atomic<bool> received{false};
  const MessageList messages = runner.WaitForFirstCloudLog(received);
  EXPECT_EQ(FirstErrorOf(messages),
            "no log received from the cloud service within 1 s; the simulation is still present in the cloud");
  // Detaching forgets the id and closes the run log but does not delete the simulation, as the
  // error text tells the user.
  EXPECT_EQ(runner.simulationId, -1);
  EXPECT_FALSE(runner.runLog.is_open());

  received = true;
  EXPECT_FALSE(runner.WaitForFirstCloudLog(received).hasError) << "a log already received ends the wait at once";
}

TEST_F(CloudRun, VersionInfoIsUpToDateWithoutOfferedVersionsOrWhenTheProgramIsTheNewest) {
  ASSERT_NO_FATAL_FAILURE(StartService({}));
  SimulationRunnerClass runner;
  ASSERT_NO_FATAL_FAILURE(Configure(runner));
  // The rows place the running program at 2.5.2 or above and below 2.6.0. With an empty list of
  // offered versions even a newest version of 9.0 counts as up to date, as there is nothing to
  // change to.
  const struct {
    json coreVersions;
    const char* newest;
    bool upToDate;
  } cases[] = {
      {{"2.4.0", "2.5.2", "2.6.0"}, "2.6.0", false},
      {json::array(), "9.0", true},
      {{"2.5.2"}, "2.5.2", true},
      {{"2.5.2"}, "2.5.1", true},
      // A newest version that cannot be read offers no update.
      {{"2.5.2"}, "next", true},
  };
  for (const auto& row : cases) {
    hvrestClass scripter;
    ASSERT_FALSE(scripter.SetTrustedCertificates(service.caFile).hasError);
    ASSERT_FALSE(scripter.SetServer("localhost", service.httpsPort, true).hasError);
    std::string reply;
    const json versions = {{"coreVersions", row.coreVersions}, {"programVersion", row.newest}};
    // Replaces the versions in the running service, so each row works with the same runner.
    ASSERT_FALSE(scripter.PostRequest("test/options", json{{"versions", versions}}.dump(), "", reply).hasError);
    std::vector<std::string> offered;
    std::string newest;
    // Starts with the opposite of the expected value, so a call that never sets the flag fails the
    // row.
    bool upToDate = !row.upToDate;
    // Works without a Connect before it: the test only configures the runner.
    const MessageList messages = runner.GetVersionInfo(offered, newest, upToDate);
    ASSERT_FALSE(messages.hasError) << FirstErrorOf(messages);
    EXPECT_EQ(upToDate, row.upToDate) << row.newest << " " << row.coreVersions.dump();
    EXPECT_EQ(newest, row.newest);
    EXPECT_EQ(offered.size(), row.coreVersions.size());
  }
}

TEST_F(CloudRun, DisconnectWaitsForARequestInFlightAndForgetsLoginAndRun) {
  // The delay keeps the list request open for 1.5 s, long enough for Disconnect and the next
  // Connect to come while it runs.
  ASSERT_NO_FATAL_FAILURE(StartService({{"list_delay_ms", 1500}}));
  SimulationRunnerClass runner;
  ASSERT_NO_FATAL_FAILURE(Configure(runner));
  ASSERT_FALSE(runner.Connect().hasError);
  // Pretends that a run is being followed, so there is something for Disconnect to forget.
  runner.simulationId = 55;
  runner.cloudRunActive = true;
  std::atomic<bool> started{false};
  MessageList listed;
  // The thread writes `listed`, which the test may therefore read only after the join.
  std::thread slow([&] {
    std::vector<CloudSimulationRecord> list;
    started = true;
    listed = runner.rest.GetSimulationList(list);
  });
  while (!started) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // Disconnect comes once the slow request holds the request lock.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The time limit turns a lock that is never taken into a failed expectation instead of a test
  // that hangs.
  while (!runner.rest.requestBusy && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(runner.rest.requestBusy.load());
  runner.Disconnect();
  EXPECT_FALSE(runner.connected);
  EXPECT_FALSE(runner.rest.authenticated);
  // The token goes with the login, so the next Connect has to authenticate again; the count of two
  // at the end confirms it.
  EXPECT_TRUE(runner.rest.token.empty());
  EXPECT_EQ(runner.simulationId, -1);
  EXPECT_FALSE(runner.cloudRunActive);
  // The next request goes out only after the one in flight has ended.
  const MessageList again = runner.Connect();
  // The join comes before the next ASSERT, because one that fails returns from the test, and
  // destroying a thread that was not joined ends the whole program.
  slow.join();
  ASSERT_FALSE(again.hasError) << FirstErrorOf(again);
  EXPECT_FALSE(listed.hasError) << FirstErrorOf(listed);
  const std::vector<json> records = service.Records();
  // At least the first login, the slow list and the second login.
  ASSERT_GE(records.size(), 3u);
  // Each request must arrive no earlier than the one before it finished, so no two overlapped, not
  // even those of the two threads.
  for (size_t i = 1; i < records.size(); ++i)
    EXPECT_GE(records[i].at("arrival").get<double>(), records[i - 1].at("finish").get<double>())
        << records[i - 1].at("target") << " then " << records[i].at("target");
  EXPECT_EQ(service.RecordsOf("HelvarRest/api/Commands/authenticateUser").size(), 2u);
}

}  // namespace
