// The cloud commands of Helvar3_cmd as a user runs them, against the loopback service: the
// password typed at the prompt, a whole START_WAIT run, and the commands that reach a cloud
// simulation by its id.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "RunnerEnvironment.h"
#include "cloud/hvrestClass.h"
#include "support/ChildProcess.h"
#include "tests/cloud/LoopbackService.h"

using nlohmann::json;

namespace {

using Texts = std::vector<std::string>;
const char* const kUser = "anna@example.com";
// With a blank inside: the whole typed line is the password.
const char* const kPassword = "pass word";

json ListEntry(int64_t id, const std::string& resultsPath) {
  return {{"version", "2.5.2"}, {"deleted", false}, {"id", id},          {"cpu", 1},
          {"ram", 30000},       {"user", {{"u_id", 42}, {"groupId", 3}}}, {"status", "FINISHED"},
          {"fileSize", 0.3},    {"usageTime", 1000},  {"simNamePlain", resultsPath}};
}

std::string LogMessage(bool hasError, bool finished, const std::string& text) {
  return json{{"hasError", hasError}, {"finished", finished}, {"logText", text}}.dump();
}

class Helvar3CmdCloud : public RunnerEnvironment {
 protected:
  void StartService(json options, const Texts& logMessages, const std::string& end = "answer-close") {
    options["users"] = {{kUser, kPassword}};
    ASSERT_EQ(service.Start(options), "");
    json frames = json::array();
    for (const std::string& message : logMessages) frames.push_back({{"text", message}});
    const std::string script = json{{"frames", frames}, {"end", end}}.dump();
    hvrestClass scripter;
    ASSERT_FALSE(scripter.SetTrustedCertificates(service.caFile).hasError);
    ASSERT_FALSE(scripter.SetServer("localhost", service.httpsPort, true).hasError);
    std::string reply;
    ASSERT_FALSE(scripter.PostRequest("test/websocket/script", script, "", reply).hasError);
    xdgVariable.Set((temp / "config").string());
    WriteFile(temp / "config" / "Helvar3" / "config.ini",
              "[Cloud Settings]\nserver address=localhost\nserver port=" + std::to_string(service.httpsPort) +
                  "\nuse https=true\nuse proxy=false\nusername=" + kUser + "\nremember password=false\n" +
                  "trusted certificates=" + service.caFile + "\npublic key=" + service.publicKey +
                  "\nname key=" + service.nameKey + "\nname iv=" + service.ivSource +
                  "\n[GUI Settings]\nnotify simulation end=false\n");
  }
  ChildResult Run(const Texts& arguments, bool typePassword = true) {
    bool typed = false;
    return RunChild(HV_HELVAR3_CMD, arguments, temp.path, {}, std::chrono::seconds(60),
                    [&](const std::string& output, int input) {
                      if (!typePassword) return false;
                      if (!typed && output.find("please enter password") != std::string::npos) {
                        const std::string line = std::string(kPassword) + "\n";
                        typed = write(input, line.data(), line.size()) == static_cast<ssize_t>(line.size());
                      }
                      return true;
                    });
  }

  LoopbackService service;
};

TEST_F(Helvar3CmdCloud, GetLogOfAnIdNotListedNamesTheIdAsTyped) {
  ASSERT_NO_FATAL_FAILURE(StartService({{"list", json::array({ListEntry(7, "/tmp/x_results.h5")})}}, {}));
  const ChildResult result = Run({"GET_LOG", "0042"});
  EXPECT_EQ(result.exitCode, 255);
  EXPECT_NE(result.output.find("please enter password for user 'anna@example.com':\n"), std::string::npos)
      << result.output;
  EXPECT_NE(result.output.find("Error: SIMULATION ID 0042 does not exist\n"), std::string::npos) << result.output;
  // The password with its blank reached the service and was accepted.
  const std::vector<json> logins = service.RecordsOf("HelvarRest/api/Commands/authenticateUser");
  ASSERT_EQ(logins.size(), 1u);
  EXPECT_TRUE(logins[0].at("decoded").at("accepted").get<bool>());
}

TEST_F(Helvar3CmdCloud, WithStandardInputClosedTheLoginFailsAndTheCommandEnds) {
  ASSERT_NO_FATAL_FAILURE(StartService({{"list", json::array()}}, {}));
  const ChildResult result = Run({"DELETE", "7"}, false);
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
  EXPECT_EQ(DecodeBase64(deletes[0].at("body_b64").get<std::string>()), "queryId=7");
}

TEST_F(Helvar3CmdCloud, DownloadResultsOfARunningSimulationWritesNothing) {
  const std::filesystem::path results = std::filesystem::absolute(temp.path) / "cell_results.h5";
  ASSERT_NO_FATAL_FAILURE(StartService({{"list", json::array({ListEntry(7, results.string())})}},
                                       {LogMessage(false, false, "point 1 of 3 solved\n")}, "ignore-close"));
  const ChildResult result = Run({"DOWNLOAD_RESULTS", "7"});
  EXPECT_EQ(result.exitCode, 255) << result.output;
  EXPECT_NE(result.output.find("point 1 of 3 solved\nError: simulation is not yet finished, can not download results\n"),
            std::string::npos)
      << result.output;
  EXPECT_FALSE(std::filesystem::exists(results));
  EXPECT_TRUE(service.RecordsOf("HelvarRest/api/Commands/file").empty());
}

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
  EXPECT_FALSE(std::filesystem::exists(temp / "results.h5"));
}

}  // namespace
