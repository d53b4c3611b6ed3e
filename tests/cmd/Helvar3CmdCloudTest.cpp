// The cloud commands of Helvar3_cmd as a user runs them, against the loopback service: the
// password typed at the prompt, a whole START_WAIT run, and the commands that reach a cloud
// simulation by its id.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "DeviceElements.h"
#include "ResultsFixtureFile.h"
#include "CellWithInputDataFile.h"
#include "RunnerEnvironment.h"
#include "WorkbookDump.h"
#include "cloud/hvrestClass.h"
#include "foundation/HDF5FileClass.h"
#include "support/ChildProcess.h"
#include "tests/cloud/LoopbackService.h"

using nlohmann::json;

namespace {

using Texts = std::vector<std::string>;
// The same value goes into the service's user table and the command's config.ini, and two tests
// search the output for the password prompt with this name written out, so a change here must be
// made in those literals too.
const char* const kUser = "anna@example.com";
// With a blank inside: the whole typed line is the password.
const char* const kPassword = "pass word";

// Builds one entry for the service's "list" option. The id and the results path vary; the status
// is "FINISHED" in each entry, even in tests of a running simulation. There the finished flag of
// the log message makes the command report a simulation that is not yet finished.
json ListEntry(int64_t id, const std::string& resultsPath) {
  return {{"version", "2.5.2"}, {"deleted", false}, {"id", id},          {"cpu", 1},
          {"ram", 30000},       {"user", {{"u_id", 42}, {"groupId", 3}}}, {"status", "FINISHED"},
          {"fileSize", 0.3},    {"usageTime", 1000},  {"simNamePlain", resultsPath}};
}

// Gives the JSON text of one log frame. The two flags are easy to swap: the error flag comes
// first, so (false, true, ...) is a clean end and (true, true, ...) an end with an error. Newlines
// in the text travel escaped inside the JSON string.
std::string LogMessage(bool hasError, bool finished, const std::string& text) {
  return json{{"hasError", hasError}, {"finished", finished}, {"logText", text}}.dump();
}

// Joins one loopback service with runs of the real command as a child process. StartService has to
// come before ScriptLog, SetOptions and Run, because these need the port and certificate file of
// the running service, and Run also needs the config.ini written there. A test then reads back
// what the service recorded.
class Helvar3CmdCloud : public RunnerEnvironment {
 protected:
  // The order matters: the service starts first, since the log script is posted to it and
  // config.ini repeats its port, certificate file and keys. An ASSERT in a helper leaves just that
  // helper, so callers wrap the call in ASSERT_NO_FATAL_FAILURE to stop the test as well.
  void StartService(json options, const Texts& logMessages, const std::string& end = "answer-close") {
    // The options are taken by value because the login is added here, replacing a "users" entry of
    // the caller. A braced pair whose first member is a string becomes a JSON object, so this maps
    // the user name to its password.
    options["users"] = {{kUser, kPassword}};
    ASSERT_EQ(service.Start(options), "");
    ASSERT_NO_FATAL_FAILURE(ScriptLog(logMessages, end));
    // The child inherits this variable, so config.ini has to lie in "Helvar3" below the directory
    // set here. Each test thus works with its own settings and not with those of the person
    // running it.
    xdgVariable.Set((temp / "config").string());
    // With "remember password=false" and no password in the file, the command has to ask for it,
    // which is the prompt that Run answers.
    WriteFile(temp / "config" / "Helvar3" / "config.ini",
              "[Cloud Settings]\nserver address=localhost\nserver port=" + std::to_string(service.httpsPort) +
                  "\nuse https=true\nuse proxy=false\nusername=" + kUser + "\nremember password=false\n" +
                  "trusted certificates=" + service.caFile + "\npublic key=" + service.publicKey +
                  "\nname key=" + service.nameKey + "\nname iv=" + service.ivSource +
                  "\n[GUI Settings]\nnotify simulation end=false\n");
  }
  // What the log websocket sends next: the messages as text frames, then the end.
  void ScriptLog(const Texts& logMessages, const std::string& end) {
    // Starts as an explicit empty array, so a script without messages is sent as [] and not as
    // null.
    json frames = json::array();
    // A message is already JSON text and is put into the frame as a string, so it is escaped a
    // second time. That also lets a test send text that is not JSON at all.
    for (const std::string& message : logMessages) frames.push_back({{"text", message}});
    // The end decides how the connection finishes. In these tests "refuse" shows up as a handshake
    // error and "drop" as a read error, while "answer-close" and "ignore-close" differ in whether
    // the closing handshake is answered.
    ASSERT_NO_FATAL_FAILURE(PostToService("test/websocket/script", json{{"frames", frames}, {"end", end}}));
  }
  // The service lists simulation 7 with these results, serves a results file with Voc
  // 0.6987 V for it and sends the one log message.
  void ServeSimulation7(const std::filesystem::path& results, const std::filesystem::path& served,
                        const std::string& logMessage) {
    {
      // The inner block destroys the fixture before the service is told to serve its file, so
      // nothing in this process is still writing to it when the download or the later byte
      // comparison reads it.
      ResultsFixture fixture(served);
      WriteScalarResult(fixture, "/Scalars/Voc", {{0.6987}}, {"Main", "open-circuit voltage", "V", 1});
    }
    // Two paths are in play: "results" is the name in the listing, where the command is expected
    // to write, and "served" is the file whose bytes the service sends. Tests compare the two
    // after the download.
    ASSERT_NO_FATAL_FAILURE(StartService({{"list", json::array({ListEntry(7, results.string())})},
                                          {"download", {{"mode", "file"}, {"path", served.string()}}}},
                                         {logMessage}));
  }
  // Options of the running service, changed between commands.
  void SetOptions(const json& options) { ASSERT_NO_FATAL_FAILURE(PostToService("test/options", options)); }
  // Steers the service over the same https port the command uses, so the client must first be
  // given the service's own certificate file. The reply text is not looked at; a failed request
  // ends the helper through its ASSERT.
  void PostToService(const std::string& target, const json& body) {
    hvrestClass scripter;
    ASSERT_FALSE(scripter.SetTrustedCertificates(service.caFile).hasError);
    ASSERT_FALSE(scripter.SetServer("localhost", service.httpsPort, true).hasError);
    std::string reply;
    ASSERT_FALSE(scripter.PostRequest(target, body.dump(), "", reply).hasError);
  }
  // Runs the command in the temporary directory with a limit of 60 s, so a relative path in a test
  // resolves there. With typePassword false the callback returns false at once and nothing is
  // typed, which suits commands that must end without a password.
  ChildResult Run(const Texts& arguments, bool typePassword = true) {
    bool typed = false;
    return RunChild(HV_HELVAR3_CMD, arguments, temp.path, {}, std::chrono::seconds(60),
                    [&](const std::string& output, int input) {
                      if (!typePassword) return false;
                      // The prompt can be found again in later calls; "typed" keeps the password
                      // from being sent twice. It is captured by reference and so lives across the
                      // calls of one run.
                      if (!typed && output.find("please enter password") != std::string::npos) {
                        const std::string line = std::string(kPassword) + "\n";
                        // The line has 10 bytes, nine of the password and the newline that ends
                        // the input. Only a complete write counts as typed.
                        typed = write(input, line.data(), line.size()) == static_cast<ssize_t>(line.size());
                      }
                      return true;
                    });
  }

  // Its records add up over all runs within one test, so a count or an emptiness check after a
  // loop covers the whole loop. As a member of this derived class it is destroyed before the
  // members of RunnerEnvironment.
  LoopbackService service;
};

// The listing holds only simulation 7, so 0042 finds no match whether it is read as text or as a
// number. The error must repeat the leading zeros and not print 42. No log is scripted, as the
// command should end at the lookup.
TEST_F(Helvar3CmdCloud, GetLogOfAnIdNotListedNamesTheIdAsTyped) {
  ASSERT_NO_FATAL_FAILURE(StartService({{"list", json::array({ListEntry(7, "/tmp/x_results.h5")})}}, {}));
  const ChildResult result = Run({"GET_LOG", "0042"});
  EXPECT_EQ(result.exitCode, 255);
  EXPECT_NE(result.output.find("please enter password for user 'anna@example.com':\n"), std::string::npos)
      << result.output;
  EXPECT_NE(result.output.find("Error: SIMULATION ID 0042 does not exist\n"), std::string::npos) << result.output;
  // The password with its blank reached the service and was accepted.
  const std::vector<json> logins = service.RecordsOf("HelvarRest/api/Commands/authenticateUser");
  // Exactly one login is expected; the ASSERT also protects the access to the first record below.
  ASSERT_EQ(logins.size(), 1u);
  EXPECT_TRUE(logins[0].at("decoded").at("accepted").get<bool>());
}

TEST_F(Helvar3CmdCloud, WithStandardInputClosedTheLoginFailsAndTheCommandEnds) {
  ASSERT_NO_FATAL_FAILURE(StartService({{"list", json::array()}}, {}));
  const ChildResult result = Run({"DELETE", "7"}, false);
  // A command that went on waiting for a password would run into the 60 s limit of Run, so this
  // tells a hang apart from a proper failure.
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.exitCode, 255) << result.output;
  EXPECT_NE(result.output.find("Error: "), std::string::npos) << result.output;
  EXPECT_TRUE(service.RecordsOf("HelvarRest/api/Commands/delete").empty());
}

TEST_F(Helvar3CmdCloud, DeleteOfAListedIdSendsItsQueryId) {
  ASSERT_NO_FATAL_FAILURE(StartService({{"list", json::array({ListEntry(7, "/tmp/x_results.h5")})}}, {}));
  const ChildResult result = Run({"DELETE", "7"});
  EXPECT_EQ(result.exitCode, 0) << result.output;
  const std::vector<json> deletes = service.RecordsOf("HelvarRest/api/Commands/delete");
  ASSERT_EQ(deletes.size(), 1u);
  // The whole body is compared, so an additional field in the request would fail the test too.
  EXPECT_EQ(DecodeBase64(deletes[0].at("body_b64").get<std::string>()), "queryId=7");
}

// The listing calls simulation 7 finished, but its one log message has finished=false, and the
// refusal must follow the log. The service never answers the close, so the command must not depend
// on that answer to end.
TEST_F(Helvar3CmdCloud, DownloadResultsOfARunningSimulationWritesNothing) {
  const std::filesystem::path results = std::filesystem::absolute(temp.path) / "cell_results.h5";
  ASSERT_NO_FATAL_FAILURE(StartService({{"list", json::array({ListEntry(7, results.string())})}},
                                       {LogMessage(false, false, "point 1 of 3 solved\n")}, "ignore-close"));
  const ChildResult result = Run({"DOWNLOAD_RESULTS", "7"});
  EXPECT_EQ(result.exitCode, 255) << result.output;
  // The search text joins the log line and the error, which proves that the log is printed first
  // and that nothing comes between them.
  EXPECT_NE(result.output.find("point 1 of 3 solved\nError: simulation is not yet finished, can not download results\n"),
            std::string::npos)
      << result.output;
  EXPECT_FALSE(std::filesystem::exists(results));
  EXPECT_TRUE(service.RecordsOf("HelvarRest/api/Commands/file").empty());
}

// The log ends with finished=true, so the refusal can come only from the path and not from a
// simulation that still runs.
TEST_F(Helvar3CmdCloud, DownloadResultsWithAnUnsafePathRequestsAndWritesNothing) {
  ASSERT_NO_FATAL_FAILURE(StartService({{"list", json::array({ListEntry(7, "results.h5")})}},
                                       {LogMessage(false, true, "the whole log\n")}));
  const ChildResult result = Run({"DOWNLOAD_RESULTS", "7"});
  EXPECT_EQ(result.exitCode, 255) << result.output;
  EXPECT_NE(result.output.find("Error: the results path 'results.h5' of the cloud simulation is not an absolute path "
                               "to an '.h5' file; the results stay in the cloud\n"),
            std::string::npos)
      << result.output;
  EXPECT_TRUE(service.RecordsOf("HelvarRest/api/Commands/file").empty());
  // The child's working directory is the temporary directory, so this is where the relative name
  // would have ended up.
  EXPECT_FALSE(std::filesystem::exists(temp / "results.h5"));
}

// The scripted messages cover three things: a waiting notice that must stay out of the run log, a
// message with a doubled newline that must print without the blank line, and a last message with
// finished=true that lets the command go on to the download.
TEST_F(Helvar3CmdCloud, StartWaitPacksUploadsFollowsTheLogDownloadsDeletesAndWritesTheWorkbook) {
  const std::filesystem::path folder = std::filesystem::absolute(temp.path) / "run";
  // 9,001 spectrum points pack to over 0.1 MB, the size from which transfers show progress.
  const std::filesystem::path cell = WriteCellWithInputDataFile(folder, 10);
  const std::filesystem::path served = temp / "served_results.h5";
  {
    ResultsFixture fixture(served);
    WriteScalarResult(fixture, "/Scalars/Voc", {{0.7123}}, {"Main", "open-circuit voltage", "V", 1});
    // 20,000 doubles of 8 bytes make 160,000 bytes of curve data, which takes the results over the
    // 0.1 MB as well, so that the "downloading results: " line searched for below appears.
    WriteCurveResult(fixture, "/Curves/J", std::vector<double>(20000, -40.0), {"JV", "", "mA/cm2", 1});
  }
  ASSERT_NO_FATAL_FAILURE(StartService({{"create_reply", "4711"}, {"download", {{"mode", "file"}, {"path", served.string()}}}},
                                       {LogMessage(false, false, "Waiting for a node"),
                                        LogMessage(false, false, "mesh built\n\n"),
                                        LogMessage(false, false, "point 1 solved\n"),
                                        LogMessage(false, true, "finished\n")}));
  const ChildResult result = Run({"START_WAIT", cell.string(), "1"});
  EXPECT_EQ(result.exitCode, 0) << result.output;
  const std::string& out = result.output;
  const size_t prompt = out.find("please enter password for user 'anna@example.com':");
  const size_t uploading = out.find("uploading input files: ");
  const size_t started = out.find("started simulation with SIMULATION ID:\n4711\n");
  // "mesh built\n\n" was sent with two newlines and is searched for with one, directly followed by
  // the next two messages.
  const size_t mesh = out.find("mesh built\npoint 1 solved\nfinished\n");
  const size_t downloading = out.find("downloading results: ");
  ASSERT_NE(prompt, std::string::npos) << out;
  ASSERT_NE(started, std::string::npos) << out;
  ASSERT_NE(mesh, std::string::npos) << "log lines without blank lines:\n" << out;
  ASSERT_NE(downloading, std::string::npos) << out;
  // Positions are compared only after each has been checked against npos. As npos is the largest
  // size_t value, a missing text could otherwise pass as one that comes late.
  EXPECT_TRUE(prompt < started && started < mesh && mesh < downloading) << out;
  ASSERT_NE(uploading, std::string::npos) << out;
  EXPECT_TRUE(prompt < uploading && uploading < started) << out;

  // The create carried the settings file, the pack of its input files and the estimate.
  const std::vector<json> creates = service.RecordsOf("HelvarRest/api/Commands/create/");
  ASSERT_EQ(creates.size(), 1u);
  auto part = [&](const std::string& name) -> std::string {
    for (const json& p : creates[0].at("parts"))
      if (p.at("name") == name) return DecodeBase64(p.at("data_b64").get<std::string>());
    return "<none>";
  };
  EXPECT_EQ(part("settingFile"), ReadFile(cell));
  // The settings file is uploaded unchanged, as the check above shows; this separate parameter is
  // what names the pack as the input file.
  EXPECT_EQ(part("param"), "H5inputfile='CloudInput.h5';");
  EXPECT_EQ(part("cpus"), "1");
  // The estimate is 1.54 per element plus 30000, cut to a whole number: 1001 elements give 1541.54
  // + 30000 = 31541.54, sent as "31541". The cast must stay the last step, since rounding would
  // give 31542.
  EXPECT_EQ(part("meshsize"), std::to_string(static_cast<int64_t>(static_cast<double>(ElementsOfDevice(cell)) * 1.54 + 30000.0)));
  EXPECT_FALSE(std::filesystem::exists(folder / "CloudInput.h5")) << "the pack is gone after the create";

  // The results are the service's, the cloud copy is deleted, the workbook and run log written.
  const std::filesystem::path results = folder / "cell_results.h5";
  EXPECT_EQ(ReadFile(results), ReadFile(served));
  const std::vector<json> deletes = service.RecordsOf("HelvarRest/api/Commands/delete");
  ASSERT_EQ(deletes.size(), 1u);
  EXPECT_EQ(DecodeBase64(deletes[0].at("body_b64").get<std::string>()), "queryId=4711");
  ASSERT_TRUE(std::filesystem::exists(folder / "cell_results.xlsx"));
  const WorkbookDump dump(folder / "cell_results.xlsx");
  // 0.7123 is the Voc written into the served file above, so the number has passed through
  // download and workbook export.
  EXPECT_TRUE(SameNumber(dump.Sheet("Scalars").Number("A4"), 0.7123));
  const std::string runLog = ReadFile(folder / "cell_results.log");
  EXPECT_NE(runLog.find("point 1 solved"), std::string::npos) << runLog;
  EXPECT_EQ(runLog.find("Waiting"), std::string::npos) << runLog;
}

// No number of CPUs is given here, so this also runs a start without that optional argument.
TEST_F(Helvar3CmdCloud, StartDisconnectPrintsTheIdAndLeavesTheSimulationInTheCloud) {
  const std::filesystem::path folder = std::filesystem::absolute(temp.path) / "run";
  const std::filesystem::path cell = WriteCellWithInputDataFile(folder);
  ASSERT_NO_FATAL_FAILURE(StartService({{"create_reply", "815"}}, {LogMessage(false, false, "point 1 solved\n")},
                                       "ignore-close"));
  // The time covers the whole child run, including login, packing and upload, not just the
  // disconnect.
  const auto begin = std::chrono::steady_clock::now();
  const ChildResult result = Run({"START_DISCONNECT", cell.string()});
  // It returns within 2 s: no wait on the service, whose websocket never answers the close.
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(4)) << "no wait on the service";
  EXPECT_EQ(result.exitCode, 0) << result.output;
  const std::string tail = "started simulation with SIMULATION ID:\n815";
  // Without this check a shorter output would make the unsigned subtraction below wrap around, and
  // substr would throw instead of showing the output.
  ASSERT_GE(result.output.size(), tail.size());
  // The end of the output is compared, so anything printed after the id, even a newline, fails the
  // test.
  EXPECT_EQ(result.output.substr(result.output.size() - tail.size()), tail) << result.output;
  EXPECT_TRUE(service.RecordsOf("HelvarRest/api/Commands/delete").empty());
  EXPECT_TRUE(service.RecordsOf("HelvarRest/api/Commands/file").empty());
  EXPECT_FALSE(std::filesystem::exists(folder / "cell_results.h5"));
}

// Each case runs without a typed password, so the arguments have to be checked before the login.
// The cases separate text that is no number ("x", "id7") from a number below the allowed range
// ("0").
TEST_F(Helvar3CmdCloud, ArgumentErrorsSendNoRequest) {
  const std::filesystem::path cell = WriteCellWithInputDataFile(std::filesystem::absolute(temp.path) / "run");
  ASSERT_NO_FATAL_FAILURE(StartService(json::object(), {}));
  const struct {
    Texts arguments;
    std::string error;
  } cases[] = {
      {{"START_WAIT", cell.string(), "x"}, "Error: the number of CPUs 'x' is not a whole number\n"},
      {{"START_WAIT", cell.string(), "0"}, "Error: the number of CPUs must be at least 1, not '0'\n"},
      {{"GET_LOG", "id7"}, "Error: the simulation id 'id7' is not a whole number\n"},
  };
  for (const auto& c : cases) {
    const ChildResult result = Run(c.arguments, false);
    EXPECT_EQ(result.exitCode, 255) << c.arguments[0];
    EXPECT_NE(result.output.find(c.error), std::string::npos) << result.output;
  }
  // The fixture's own scripting requests go to targets that start with "test/", so they do not
  // count here.
  EXPECT_TRUE(service.RecordsOf("HelvarRest/api/").empty()) << "no request for a bad argument";
}

// One frame carries all three lines together with finished=true. The command therefore has
// everything it needs before the close, and the close that is never answered must neither hold it
// up nor turn success into an error.
TEST_F(Helvar3CmdCloud, GetLogOfAFinishedSimulationPrintsItsWholeLogEvenIfTheCloseNeverCompletes) {
  const std::filesystem::path results = std::filesystem::absolute(temp.path) / "cell_results.h5";
  ASSERT_NO_FATAL_FAILURE(StartService({{"list", json::array({ListEntry(7, results.string())})}},
                                       {LogMessage(false, true, "mesh built\npoint 1 solved\nfinished\n")},
                                       "ignore-close"));
  const ChildResult result = Run({"GET_LOG", "7"});
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.exitCode, 0) << result.output;
  EXPECT_NE(result.output.find("mesh built\npoint 1 solved\nfinished\n"), std::string::npos) << result.output;
  EXPECT_TRUE(service.RecordsOf("HelvarRest/api/Commands/delete").empty());
  EXPECT_FALSE(std::filesystem::exists(results)) << "GET_LOG downloads nothing";
}

// The service cuts the connection after one message with finished=false. The command cannot know
// how the run ended, so it must neither fetch results nor delete the simulation.
TEST_F(Helvar3CmdCloud, AWebsocketDroppedMidLogEndsStartWaitAndKeepsTheSimulation) {
  const std::filesystem::path cell = WriteCellWithInputDataFile(std::filesystem::absolute(temp.path) / "run");
  ASSERT_NO_FATAL_FAILURE(
      StartService({{"create_reply", "99"}}, {LogMessage(false, false, "point 1 solved\n")}, "drop"));
  const ChildResult result = Run({"START_WAIT", cell.string()});
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.exitCode, 255) << result.output;
  // The search text stops after "read: " because the rest is the reason reported for the broken
  // connection, which the test does not fix.
  const size_t websocket = result.output.find("Error: in cloud websocket: read: ");
  const size_t kept = result.output.find("Error: cloud connection problem, simulation is still present in the cloud\n");
  ASSERT_NE(websocket, std::string::npos) << result.output;
  ASSERT_NE(kept, std::string::npos) << result.output;
  EXPECT_LT(websocket, kept) << "the websocket's error comes first";
  EXPECT_TRUE(service.RecordsOf("HelvarRest/api/Commands/delete").empty());
  EXPECT_TRUE(service.RecordsOf("HelvarRest/api/Commands/file").empty());
}

// The successful counterpart of the refusals above: an absolute '.h5' path and a finished log
// without an error lead to download, workbook and deletion.
TEST_F(Helvar3CmdCloud, DownloadResultsOfAFinishedSimulationWritesResultsAndWorkbookAndDeletesTheCopy) {
  const std::filesystem::path results = std::filesystem::absolute(temp.path) / "cell_results.h5";
  const std::filesystem::path served = temp / "served_results.h5";
  ASSERT_NO_FATAL_FAILURE(ServeSimulation7(results, served, LogMessage(false, true, "mesh built\nfinished\n")));
  const ChildResult result = Run({"DOWNLOAD_RESULTS", "7"});
  EXPECT_EQ(result.exitCode, 0) << result.output;
  EXPECT_NE(result.output.find("mesh built\nfinished\n"), std::string::npos) << result.output;
  EXPECT_EQ(ReadFile(results), ReadFile(served));
  const std::vector<json> deletes = service.RecordsOf("HelvarRest/api/Commands/delete");
  ASSERT_EQ(deletes.size(), 1u);
  EXPECT_EQ(DecodeBase64(deletes[0].at("body_b64").get<std::string>()), "queryId=7");
  const std::filesystem::path workbook = std::filesystem::absolute(temp.path) / "cell_results.xlsx";
  ASSERT_TRUE(std::filesystem::exists(workbook));
  EXPECT_TRUE(SameNumber(WorkbookDump(workbook).Sheet("Scalars").Number("A4"), 0.6987));
}

}  // namespace

namespace {

// The output from the first error line on, which must hold no empty line.
std::string ErrorLines(const std::string& output) {
  // Cuts from the first error to the end of the output, so a test that compares the result for
  // equality also proves that nothing is printed afterwards. Without an error the result is empty.
  // The rule on empty lines is checked by the test that needs it.
  const size_t first = output.find("Error: ");
  return first == std::string::npos ? std::string() : output.substr(first);
}

// The id appears three times, so that both commands can be copied as they stand. The text has to
// match the command's output character by character.
std::string GoesOnText(const std::string& id) {
  return "Error: the simulation goes on in the cloud with SIMULATION ID " + id + ": 'Helvar3_cmd GET_LOG " + id +
         "' follows its log again, 'Helvar3_cmd DOWNLOAD_RESULTS " + id + "' fetches its results once it has finished\n";
}

TEST_F(Helvar3CmdCloud, ADownloadAnsweredWithAServerErrorShowsItsStatusAndTextAndWritesNoFile) {
  const std::filesystem::path results = std::filesystem::absolute(temp.path) / "cell_results.h5";
  ASSERT_NO_FATAL_FAILURE(StartService({{"list", json::array({ListEntry(7, results.string())})},
                                        {"download", {{"mode", "status500"}}}},
                                       {LogMessage(false, true, "finished\n")}));
  const ChildResult result = Run({"DOWNLOAD_RESULTS", "7"});
  EXPECT_EQ(result.exitCode, 255) << result.output;
  const std::string errors = ErrorLines(result.output);
  // Equality and not a search: the status and the service's text must be the whole error output,
  // with no second message behind them.
  EXPECT_EQ(errors, "Error: cloud connection problem:\nHTTP status 500: results not available\n") << result.output;
  EXPECT_FALSE(std::filesystem::exists(results)) << "the error reply is no results file";
  // The one request shows that the download was tried and failed, not that it was skipped.
  EXPECT_EQ(service.RecordsOf("HelvarRest/api/Commands/file?").size(), 1u);
  EXPECT_TRUE(service.RecordsOf("HelvarRest/api/Commands/delete").empty()) << "the cloud copy is kept";
}

TEST_F(Helvar3CmdCloud, ALostLogNamesTheSimulationThatGoesOnAndTheCommandsThatReachIt) {
  const std::filesystem::path cell = WriteCellWithInputDataFile(std::filesystem::absolute(temp.path) / "run");
  const std::filesystem::path results = std::filesystem::absolute(temp.path) / "cell_results.h5";
  // Plain text in place of a JSON object, so parsing fails at the first character.
  const std::string corrupt = "Jsc = 40.1";
  // Crosses the three commands that follow a log with the ways of losing it. START_WAIT gets its
  // id from the create reply (99), the other two from the listing (7). The odd spelling in the
  // expected text is that of the command's output and has to stay equal to it.
  const struct {
    Texts arguments;
    Texts frames;
    std::string end;
    std::string firstError;
    std::string id;
  } cases[] = {
      {{"START_WAIT", cell.string()}, {LogMessage(false, false, "point 1 solved\n"), corrupt}, "answer-close",
       "Error: revieced log-data is corrupt\n", "99"},
      {{"START_WAIT", cell.string()}, {}, "refuse", "Error: in cloud websocket: handshake: ", "99"},
      {{"START_WAIT", cell.string()}, {LogMessage(false, false, "point 1 solved\n")}, "drop",
       "Error: in cloud websocket: read: ", "99"},
      {{"GET_LOG", "7"}, {corrupt}, "answer-close", "Error: revieced log-data is corrupt\n", "7"},
      {{"GET_LOG", "7"}, {}, "refuse", "Error: in cloud websocket: handshake: ", "7"},
      {{"DOWNLOAD_RESULTS", "7"}, {corrupt}, "answer-close", "Error: revieced log-data is corrupt\n", "7"},
      {{"DOWNLOAD_RESULTS", "7"}, {}, "refuse", "Error: in cloud websocket: handshake: ", "7"},
  };
  // One service answers all seven cases, so it gets both a create reply and a listing. Its log
  // script starts empty and is set anew before each run.
  ASSERT_NO_FATAL_FAILURE(
      StartService({{"create_reply", "99"}, {"list", json::array({ListEntry(7, results.string())})}}, {}));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments[0] + " " + c.end + (c.frames.empty() ? "" : " " + c.frames.back()));
    ASSERT_NO_FATAL_FAILURE(ScriptLog(c.frames, c.end));
    const auto begin = std::chrono::steady_clock::now();
    const ChildResult result = Run(c.arguments);
    // Well within the 30 s that the wait for a first log message would take.
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(15));
    EXPECT_EQ(result.exitCode, 255) << result.output;
    const std::string errors = ErrorLines(result.output);
    // rfind with position 0 looks only at the start, so this tests that the errors begin with the
    // expected text.
    EXPECT_EQ(errors.rfind(c.firstError, 0), 0u) << result.output;
    const std::string goesOn = GoesOnText(c.id);
    ASSERT_GE(errors.size(), goesOn.size()) << result.output;
    EXPECT_EQ(errors.substr(errors.size() - goesOn.size()), goesOn) << result.output;
    EXPECT_EQ(errors.find("\n\n"), std::string::npos) << "no empty line:\n" << result.output;
    EXPECT_TRUE(service.RecordsOf("HelvarRest/api/Commands/delete").empty());
    EXPECT_TRUE(service.RecordsOf("HelvarRest/api/Commands/file").empty());
    EXPECT_FALSE(std::filesystem::exists(results));
  }
}


// The same message makes DOWNLOAD_RESULTS fail, but for GET_LOG a running simulation is no error:
// it prints what has arrived and ends with 0, although the service does not answer the close.
TEST_F(Helvar3CmdCloud, GetLogOfARunningSimulationPrintsItsFirstMessageAndLeavesItAndItsRunLogAlone) {
  const std::filesystem::path results = std::filesystem::absolute(temp.path) / "cell_results.h5";
  const std::filesystem::path runLog = std::filesystem::absolute(temp.path) / "cell_results.log";
  // The old run log lies beside the results path, where a download would write its own. Its known
  // text reveals both overwriting and appending.
  WriteFile(runLog, "the log of an earlier download\n");
  ASSERT_NO_FATAL_FAILURE(StartService({{"list", json::array({ListEntry(7, results.string())})}},
                                       {LogMessage(false, false, "point 1 of 3 solved\n")}, "ignore-close"));
  const ChildResult result = Run({"GET_LOG", "7"});
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.exitCode, 0) << result.output;
  EXPECT_NE(result.output.find("point 1 of 3 solved\n"), std::string::npos) << result.output;
  EXPECT_EQ(result.output.find("Error: "), std::string::npos) << result.output;
  EXPECT_EQ(ReadFile(runLog), "the log of an earlier download\n") << "a look at the log writes no run log";
  EXPECT_FALSE(std::filesystem::exists(results));
  EXPECT_TRUE(service.RecordsOf("HelvarRest/api/Commands/delete").empty());
  EXPECT_TRUE(service.RecordsOf("HelvarRest/api/Commands/file").empty());
}

TEST_F(Helvar3CmdCloud, DownloadResultsRefusesEveryUnsafeResultsPathTheServiceNames) {
  const std::filesystem::path folder = std::filesystem::absolute(temp.path);
  // This entry has no plain name, and its encoded name is not hexadecimal, so no path can be
  // obtained. The command then shows a message in the place of the path and has to refuse the
  // download in the same way.
  json undecodable = ListEntry(8, "");
  undecodable.erase("simNamePlain");
  undecodable["simName"] = "not a hex name";
  const struct {
    json entry;
    std::string shownPath;
  } cases[] = {
      {ListEntry(7, "../x.h5"), "../x.h5"},
      {ListEntry(7, (folder / "run" / ".." / "x.h5").string()), (folder / "run" / ".." / "x.h5").string()},
      {ListEntry(7, (folder / "notes.txt").string()), (folder / "notes.txt").string()},
      {undecodable, "unable to get filename from cloud simulation"},
  };
  // With "run" present, "run/../x.h5" can really be resolved to "x.h5" in the folder. Without it a
  // write would fail in the file system, and the checks below would prove nothing about the
  // refusal.
  std::filesystem::create_directories(folder / "run");
  ASSERT_NO_FATAL_FAILURE(StartService({{"list", json::array()}}, {}));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shownPath);
    // Only the listing is sent; the login of the next run still relies on the user set when the
    // service was started.
    ASSERT_NO_FATAL_FAILURE(SetOptions({{"list", json::array({c.entry})}}));
    ASSERT_NO_FATAL_FAILURE(ScriptLog({LogMessage(false, true, "the whole log\n")}, "answer-close"));
    const ChildResult result = Run({"DOWNLOAD_RESULTS", std::to_string(c.entry.at("id").get<int64_t>())});
    EXPECT_EQ(result.exitCode, 255) << result.output;
    EXPECT_NE(result.output.find("Error: the results path '" + c.shownPath +
                                 "' of the cloud simulation is not an absolute path to an '.h5' file; the results "
                                 "stay in the cloud\n"),
              std::string::npos)
        << result.output;
  }
  EXPECT_TRUE(service.RecordsOf("HelvarRest/api/Commands/file").empty()) << "nothing is requested";
  EXPECT_TRUE(service.RecordsOf("HelvarRest/api/Commands/delete").empty());
  // The path through "run/.." would have ended up here.
  EXPECT_FALSE(std::filesystem::exists(folder / "x.h5"));
  EXPECT_FALSE(std::filesystem::exists(folder / "notes.txt"));
  // From the child's working directory "../x.h5" leads one level up, so the parent folder is
  // checked as well.
  EXPECT_FALSE(std::filesystem::exists(folder.parent_path() / "x.h5"));
}

// The message sets both flags: the run is over, but it failed. The results are still worth
// fetching, so the command downloads, then deletes, and reports the failure through its exit code.
TEST_F(Helvar3CmdCloud, AnErrorAtTheEndOfACloudRunDownloadsWhatWasComputedThenDeletesAndFails) {
  const std::filesystem::path results = std::filesystem::absolute(temp.path) / "cell_results.h5";
  const std::filesystem::path served = temp / "served_results.h5";
  ASSERT_NO_FATAL_FAILURE(
      ServeSimulation7(results, served, LogMessage(true, true, "point 3 of 3 failed to converge\n")));
  const ChildResult result = Run({"DOWNLOAD_RESULTS", "7"});
  EXPECT_EQ(result.exitCode, 255) << result.output;
  EXPECT_NE(result.output.find("point 3 of 3 failed to converge\n"), std::string::npos) << result.output;
  // Since ErrorLines runs to the end of the output, this equality also means that the warning
  // checked next is printed before the error.
  EXPECT_EQ(ErrorLines(result.output), "Error: the cloud simulation ended with an error, see its log above\n")
      << result.output;
  EXPECT_NE(result.output.find("Warning: the results computed before the error are in '" + results.string() + "'\n"),
            std::string::npos)
      << result.output;
  EXPECT_EQ(ReadFile(results), ReadFile(served));
  const std::vector<json> downloads = service.RecordsOf("HelvarRest/api/Commands/file?");
  const std::vector<json> deletes = service.RecordsOf("HelvarRest/api/Commands/delete");
  ASSERT_EQ(downloads.size(), 1u);
  ASSERT_EQ(deletes.size(), 1u);
  EXPECT_EQ(DecodeBase64(deletes[0].at("body_b64").get<std::string>()), "queryId=7");
  // The other order would remove the cloud copy before its results had arrived.
  EXPECT_LT(downloads[0].at("arrival").get<double>(), deletes[0].at("arrival").get<double>()) << "download first";
}

// With "delete_removes" the service takes the entry out of its listing, so the second run, a new
// process with its own login, must fail to find the id.
TEST_F(Helvar3CmdCloud, AfterDeleteTheServiceListsTheSimulationNoMore) {
  ASSERT_NO_FATAL_FAILURE(StartService(
      {{"list", json::array({ListEntry(7, "/tmp/x_results.h5")})}, {"delete_removes", true}}, {}));
  const ChildResult deleted = Run({"DELETE", "7"});
  EXPECT_EQ(deleted.exitCode, 0) << deleted.output;
  const ChildResult looked = Run({"GET_LOG", "7"});
  EXPECT_EQ(looked.exitCode, 255) << looked.output;
  EXPECT_EQ(ErrorLines(looked.output), "Error: SIMULATION ID 7 does not exist\n") << looked.output;
}

TEST_F(Helvar3CmdCloud, ACloudStartWithTwoInputFilesPacksBoth) {
  const std::filesystem::path folder = std::filesystem::absolute(temp.path) / "run";
  const std::filesystem::path cell = WriteCellWithInputDataFile(folder);
  // The front texture's transmission from a second file.
  std::string transmission = "nm 1\n";
  // (1200 - 300) / 10 + 1 = 91 rows, the count expected from the pack below.
  for (int nm = 300; nm <= 1200; nm += 10) transmission += std::to_string(nm) + ", 0.95\n";
  WriteFile(folder / "data" / "text.csv", transmission);
  const std::string constant = "Optical.TextZ.FrontText.Text.Type = 'const';";
  std::string settings = ReadFile(cell);
  // If the written cell no longer holds this exact line, the test stops here; otherwise replace
  // would be called with npos and throw.
  ASSERT_NE(settings.find(constant), std::string::npos);
  settings.replace(settings.find(constant), constant.size(),
                   "Optical.TextZ.FrontText.Text.Type = 'file';\nOptical.TextZ.FrontText.Text.File = 'data/text.csv';");
  WriteFile(cell, settings);
  ASSERT_NO_FATAL_FAILURE(StartService({{"create_reply", "4711"}}, {LogMessage(false, false, "point 1 solved\n")},
                                       "ignore-close"));
  const ChildResult result = Run({"START_DISCONNECT", cell.string()});
  EXPECT_EQ(result.exitCode, 0) << result.output;
  const std::vector<json> creates = service.RecordsOf("HelvarRest/api/Commands/create/");
  ASSERT_EQ(creates.size(), 1u);
  std::string pack;
  // If the part is missing, the pack stays empty and opening it as an HDF5 file below fails.
  for (const json& part : creates[0].at("parts"))
    if (part.at("name") == "additionalFiles") pack = DecodeBase64(part.at("data_b64").get<std::string>());
  WriteFile(temp / "uploaded.h5", pack);
  HDF5FileClass uploaded;
  ASSERT_FALSE(uploaded.OpenReadOnly(temp / "uploaded.h5").hasError);
  std::vector<double> front;
  std::vector<double> back;
  // The group name is the path from the settings without its slash, "data/text.csv" becoming
  // "datatext.csv", because a slash separates groups in HDF5. "front" receives the X values of the
  // spectrum and "back" those of the transmission file.
  EXPECT_FALSE(uploaded.ReadVector("/inputfiles/dataspectrum.csv/X", front).hasError);
  EXPECT_FALSE(uploaded.ReadVector("/inputfiles/datatext.csv/X", back).hasError);
  EXPECT_EQ(front.size(), 901u);
  EXPECT_EQ(back.size(), 91u);
  uploaded.Close();
}

}  // namespace
