// The account requests of the desktop program against the loopback service: the offered
// versions, the simulation-list size, the changelog of the web site and forgetting the login.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/cloud/CloudLoginFixture.h"
#include "tests/cloud/MemoryPasswordStore.h"

using nlohmann::json;

namespace {

using hvrestClassAccount = CloudLoginTest;

TEST_F(hvrestClassAccount, VersionInfoReadsTheOfferedCoreVersionsAndTheNewestProgram) {
  ASSERT_NO_FATAL_FAILURE(StartService(
      {{"versions", {{"coreVersions", {"2.4.0", "2.5.0", "2.5.2", "2.6.0"}}, {"programVersion", "2.6.0"}}}}));
  // The password must be set before the request: no login is made here explicitly, so the version
  // request logs in by itself and asks this prompt.
  prompt.password = kAnnaPassword;
  ASSERT_NO_FATAL_FAILURE(Connect());
  std::vector<std::string> versions;
  std::string newest;
  const MessageList messages = client.GetVersionInfo(versions, newest);
  ASSERT_FALSE(messages.hasError) << FirstErrorOf(messages);
  EXPECT_EQ(versions, (std::vector<std::string>{"2.4.0", "2.5.0", "2.5.2", "2.6.0"}));
  EXPECT_EQ(newest, "2.6.0");
  const std::vector<json> asked = service.RecordsOf("HelvarRest/api/Commands/versions");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].at("method"), "GET");
  // The client's own token is compared, the one from the login that the version request made.
  EXPECT_EQ(asked[0].at("headers").at("Authorization"), "Bearer " + client.token);
}

TEST_F(hvrestClassAccount, VersionInfoOfAnotherShapeIsRefusedAndLeavesTheOutputs) {
  const struct {
    // The rows are a text that is no JSON, an array in place of the object, an object without the
    // version list, a list with a number in it, and one without the newest program version. Only
    // the last has an error text of its own.
    json reply;
    const char* error;
  } cases[] = {
      {"not json", "hvrest: problem parsing version info json\n"},
      {json::array({"2.5.2"}), "hvrest: problem parsing version info json\n"},
      {{{"programVersion", "2.6.0"}}, "hvrest: problem parsing version info json\n"},
      {{{"coreVersions", {"2.5.2", 7}}, {"programVersion", "2.6.0"}}, "hvrest: problem parsing version info json\n"},
      {{{"coreVersions", {"2.5.2"}}}, "the cloud service names no newest program version"},
  };
  ASSERT_NO_FATAL_FAILURE(StartService());
  prompt.password = kAnnaPassword;
  ASSERT_NO_FATAL_FAILURE(Connect());
  for (const auto& row : cases) {
    // A separate client changes the service's replies, so the client under test sends nothing but
    // the requests being tested.
    hvrestClass scripter;
    PasswordPrompt none;
    ASSERT_NO_FATAL_FAILURE(Configure(scripter, none));
    // The service is given the reply as text. The string row goes as it stands, so it stays
    // invalid JSON; the others are dumped first, so that their body parses and only the shape is
    // wrong.
    const json versions = row.reply.is_string() ? row.reply : json(row.reply.dump());
    std::string reply;
    ASSERT_FALSE(scripter.PostRequest("test/options", json{{"versions", versions}}.dump(), "", reply).hasError);
    // Both outputs start with a known value, so a partly read reply that reached one of them would
    // show.
    std::vector<std::string> list = {"kept"};
    std::string newest = "kept";
    const MessageList messages = client.GetVersionInfo(list, newest);
    EXPECT_EQ(FirstErrorOf(messages), row.error) << row.reply.dump();
    EXPECT_EQ(list, std::vector<std::string>{"kept"});
    EXPECT_EQ(newest, "kept");
  }
}

TEST_F(hvrestClassAccount, ListSizeReadsALeadingIntegerAndRefusesOtherReplies) {
  ASSERT_NO_FATAL_FAILURE(StartService());
  prompt.password = kAnnaPassword;
  ASSERT_NO_FATAL_FAILURE(Connect());
  // Leading blanks, a plus sign and trailing words are accepted around the number. 99999999999 is
  // above 2147483647, the largest 32-bit value, and is refused like a reply without digits.
  const struct {
    const char* reply;
    int32_t count;
    bool error;
  } cases[] = {{"25", 25, false}, {"  +7 simulations", 7, false}, {"x", -1, true}, {"99999999999", -1, true},
               {"", -1, true}};
  for (const auto& row : cases) {
    hvrestClass scripter;
    PasswordPrompt none;
    ASSERT_NO_FATAL_FAILURE(Configure(scripter, none));
    std::string reply;
    ASSERT_FALSE(scripter.PostRequest("test/options", json{{"list_size_reply", row.reply}}.dump(), "", reply).hasError);
    // The refused rows expect -1, the starting value, so they also check that a failed call does
    // not touch the output.
    int32_t count = -1;
    const MessageList messages = client.GetSimulationListSize(count);
    EXPECT_EQ(messages.hasError, row.error) << row.reply;
    if (row.error) {
      EXPECT_EQ(FirstErrorOf(messages), "hvrest: problem getting simulation list size\n");
    }
    EXPECT_EQ(count, row.count) << row.reply;
  }
  const std::vector<json> asked = service.RecordsOf("HelvarRest/api/Commands/listSize");
  ASSERT_FALSE(asked.empty());
  EXPECT_EQ(asked[0].at("method"), "POST");
}

TEST_F(hvrestClassAccount, TheChangelogComesFromTheWebSiteWithoutTheToken) {
  ASSERT_NO_FATAL_FAILURE(StartService({{"changelog", "#S1\n#S2\n#S3\n"}}));
  prompt.password = kAnnaPassword;
  ASSERT_NO_FATAL_FAILURE(Connect());
  std::string token;
  // The login comes first so that the client holds a token while it fetches the changelog; without
  // one, a missing Authorization header would prove nothing.
  ASSERT_FALSE(client.Authenticate(token).hasError);
  std::string changelog;
  const std::string host = "localhost:" + std::to_string(service.webHttpsPort);
  const MessageList messages = client.GetChangelog(host, changelog);
  ASSERT_FALSE(messages.hasError) << FirstErrorOf(messages);
  EXPECT_EQ(changelog, "#S1\n#S2\n#S3\n");
  std::vector<json> fetched;
  // The records file also holds the requests to the REST service, such as the login. Those of the
  // web site are picked by their "site" entry, and a record without it counts as not from there.
  for (const json& record : service.Records())
    if (record.value("site", "") == "web") fetched.push_back(record);
  ASSERT_EQ(fetched.size(), 1u);
  EXPECT_EQ(fetched[0].at("target"), "/assets/markdown/changelog.md");
  EXPECT_FALSE(fetched[0].at("headers").contains("Authorization")) << "the token never leaves the service";

  // The service's own requests still go to its port after the fetch.
  int32_t count = -1;
  // The changelog came from another port, so this request shows that the fetch did not leave the
  // client pointing there.
  EXPECT_FALSE(client.GetSimulationListSize(count).hasError);

  // Plain http, an untrusted certificate and a host that is down all fail, the text unchanged.
  const std::string failing[] = {"localhost:" + std::to_string(service.httpPort),
                                 "localhost:" + std::to_string(service.untrustedHttpsPort),
                                 "localhost:" + std::to_string(service.silentPort)};
  // The last host takes connections but never answers, so only the timeout ends that attempt; two
  // seconds keep the test short.
  client.timeoutSeconds = 2;
  for (const std::string& other : failing) {
    std::string text = "as before";
    EXPECT_TRUE(client.GetChangelog(other, text).hasError) << other;
    EXPECT_EQ(text, "as before");
  }
}

TEST_F(hvrestClassAccount, LogoutForgetsTheTokenSoTheNextRequestLogsInAgain) {
  ASSERT_NO_FATAL_FAILURE(StartService());
  prompt.password = kAnnaPassword;
  ASSERT_NO_FATAL_FAILURE(Connect());
  std::string token;
  ASSERT_FALSE(client.Authenticate(token).hasError);
  EXPECT_EQ(prompt.calls, 1);
  client.Logout();
  EXPECT_FALSE(client.authenticated);
  // Both the flag and the token are cleared; the calls below show what follows from that.
  EXPECT_TRUE(client.token.empty());
  int32_t count = -1;
  EXPECT_FALSE(client.GetSimulationListSize(count).hasError);
  // The second prompt shows that the password of the first login is not reused either. The service
  // accordingly records two logins.
  EXPECT_EQ(prompt.calls, 2) << "a new login after the logout";
  EXPECT_EQ(service.RecordsOf("HelvarRest/api/Commands/authenticateUser").size(), 2u);
}

TEST_F(hvrestClassAccount, PasswordChangeLogsInWithTheGivenPasswordAndSendsBothEscaped) {
  ASSERT_NO_FATAL_FAILURE(StartService({{"users", {{kAnna, "old&pw"}}}}));
  MemoryPasswordStore store;
  // The memory store counts its calls, which lets the test show that a login with a given password
  // neither reads nor writes a remembered one.
  client.passwordStore = &store;
  ASSERT_NO_FATAL_FAILURE(Connect());
  std::string token;
  MessageList messages = client.AuthenticateWithPassword("old&pw", token);
  ASSERT_FALSE(messages.hasError) << FirstErrorOf(messages);
  EXPECT_EQ(prompt.calls, 0);
  // Neither counter goes below zero, so a sum of 0 means that both are 0.
  EXPECT_EQ(store.reads + store.writes, 0);
  const std::vector<json> logins = service.RecordsOf("HelvarRest/api/Commands/authenticateUser");
  ASSERT_EQ(logins.size(), 1u);
  // An unescaped "&" would end the form field after "old"; as %26 it stays part of the password.
  EXPECT_NE(DecodeBase64(logins[0].at("body_b64")).find("&password=old%26pw"), std::string::npos);

  // The new password is chosen for its escapes: "+", "=", a blank, "%" and a letter of two UTF-8
  // bytes.
  messages = client.ResetPassword(client.GetUserInfo(), "n+w=1 %\xc3\xbc");
  ASSERT_FALSE(messages.hasError) << FirstErrorOf(messages);
  const std::vector<json> resets = service.RecordsOf("HelvarRest/api/User/");
  ASSERT_EQ(resets.size(), 1u);
  EXPECT_EQ(resets[0].at("target"), "/HelvarRest/api/User/anna%40example.com/resetPassword");
  // The blank becomes %20 and not "+", while the real "+" becomes %2B, so the two stay distinct.
  // The two bytes of the last letter are escaped one by one as %C3%BC.
  EXPECT_EQ(DecodeBase64(resets[0].at("body_b64")), "newPassword=n%2Bw%3D1%20%25%C3%BC");
  EXPECT_EQ(resets[0].at("headers").at("Authorization"), "Bearer " + token);
  // The service's own decoding gives back the original text, so the escaping is checked from the
  // receiving side too.
  EXPECT_EQ(resets[0].at("decoded").at("new_password"), "n+w=1 %\xc3\xbc");

  // The service now takes the new password only.
  hvrestClass second;
  // A second client with its own prompt starts without a token, so its logins depend only on the
  // password given.
  PasswordPrompt none;
  ASSERT_NO_FATAL_FAILURE(Configure(second, none));
  ASSERT_FALSE(second.SetUser(kAnna).hasError);
  std::string secondToken;
  EXPECT_TRUE(second.AuthenticateWithPassword("old&pw", secondToken).hasError);
  // The same client succeeds right after its refused attempt, so a failed login leaves nothing
  // behind that blocks the next one.
  EXPECT_FALSE(second.AuthenticateWithPassword("n+w=1 %\xc3\xbc", secondToken).hasError);
  EXPECT_EQ(none.calls, 0);
}

TEST_F(hvrestClassAccount, LoginWithAWrongGivenPasswordFailsWithoutAskingOrToken) {
  ASSERT_NO_FATAL_FAILURE(StartService());
  ASSERT_NO_FATAL_FAILURE(Connect());
  std::string token = "kept";
  EXPECT_TRUE(client.AuthenticateWithPassword("wrong", token).hasError);
  EXPECT_FALSE(client.authenticated);
  // A failed login leaves the caller's token as it was instead of clearing it, so callers must go
  // by the error and not by the token.
  EXPECT_EQ(token, "kept");
  EXPECT_EQ(prompt.calls, 0);
}

TEST_F(hvrestClassAccount, RemovingAStoredPasswordLeavesNoEntryAndAMissingOneIsNoFault) {
  MemoryPasswordStore store;
  client.passwordStore = &store;
  client.WriteStoredPassword(kAnna, "pw");
  EXPECT_EQ(client.ReadStoredPassword(kAnna), "pw");
  client.DeleteStoredPassword(kAnna);
  EXPECT_EQ(client.ReadStoredPassword(kAnna), "");
  // A read gives "" for a missing entry and for an empty password alike, so the map itself is
  // checked to show that the entry is gone.
  EXPECT_TRUE(store.entries.empty());
  client.DeleteStoredPassword(kAnna);
  // The member function reports nothing, so the repeated removal goes through the free function as
  // well, whose result can be checked for an error.
  EXPECT_FALSE(DeleteStoredPassword(kAnna, store).hasError);
}

}  // namespace
