/*
 * Logs in to a test service through hvrestClass and checks where the password comes from, what is
 * sent and what state the client keeps. Tests usually start the service, connect the client, set
 * the prompt's answer and then call Authenticate or an operation that logs in by itself. Results
 * are compared on three sides: the returned messages, the client's fields and the requests the
 * service recorded. The store's read and write counters show when a password was looked up or
 * saved.
 */
#include <gtest/gtest.h>

#include <string>

#include "cloud/hvrestClass.h"
#include "tests/cloud/CloudLoginFixture.h"
#include "tests/cloud/MemoryPasswordStore.h"

namespace {
using nlohmann::json;

// Filter for RecordsOf, written without the slash that starts a recorded target.
const char* const kLoginTarget = "HelvarRest/api/Commands/authenticateUser";

class hvrestLogin : public CloudLoginTest {
 protected:
  void SetUp() override {
    client.passwordStore = &store;
  }

  // Asks the service anew on each call, so the count includes logins made since the previous call.
  std::vector<json> LoginRecords() const { return service.RecordsOf(kLoginTarget); }

  MemoryPasswordStore store;
  std::string token;
};

// The service records bodies as base64 because JSON text cannot carry arbitrary bytes. A record
// without the key makes at() throw, which fails the test.
std::string BodyOf(const json& record) { return DecodeBase64(record.at("body_b64").get<std::string>()); }
}  // namespace

TEST_F(hvrestLogin, PromptOnlyAsksOnceAndAgainHandsBackTheTokenWithoutARequest) {
  StartService();
  Connect();
  prompt.password = kAnnaPassword;
  const MessageList first = client.Authenticate(token);
  ASSERT_FALSE(first.hasError) << FirstErrorOf(first);
  EXPECT_EQ(prompt.calls, 1);
  EXPECT_EQ(prompt.askedName, kAnna);
  EXPECT_FALSE(token.empty());
  EXPECT_TRUE(client.authenticated);
  EXPECT_FALSE(client.rememberPassword);
  EXPECT_EQ(store.writes, 0) << "a password the user did not ask to remember is not stored";
  // With rememberPassword off, the store is not even consulted before the prompt.
  EXPECT_EQ(store.reads, 0);
  EXPECT_EQ(client.GetUserInfo().username, kAnna);
  EXPECT_EQ(client.GetUserInfo().u_id, 42);

  // A fresh string shows that the second call fills in the token itself; reusing the first
  // variable would hide a call that returns nothing.
  std::string again;
  EXPECT_FALSE(client.Authenticate(again).hasError);
  EXPECT_EQ(again, token);
  EXPECT_EQ(prompt.calls, 1);
  ASSERT_EQ(LoginRecords().size(), 1u);
  EXPECT_EQ(LoginRecords()[0].at("headers").count("Authorization"), 0u) << "the login carries no bearer";
}

TEST_F(hvrestLogin, RememberAtThePromptStoresThePasswordAndTheNextClientAsksNobody) {
  StartService();
  Connect();
  prompt.password = kAnnaPassword;
  prompt.remember = true;
  ASSERT_FALSE(client.Authenticate(token).hasError);
  EXPECT_TRUE(client.rememberPassword);
  ASSERT_EQ(store.entries.size(), 1u);
  // Entries are keyed by service name and plain user name, not by the encoded name that goes over
  // the wire.
  EXPECT_EQ(store.entries.begin()->first, std::make_pair(std::string("Helvar3v2"), std::string(kAnna)));
  EXPECT_EQ(store.entries.begin()->second, kAnnaPassword);

  ExpectANewClientLogsInFromTheStore(store);
}

// The flag is already on before the call, so the store is tried first, misses, and the prompt
// follows. The prompt's remember answer then causes no write, unlike in the test above, where the
// flag started off.
TEST_F(hvrestLogin, RememberedFlagWithoutAnEntryAsksAndKeepsTheTypedPasswordOut) {
  StartService();
  Connect();
  client.rememberPassword = true;
  prompt.password = kAnnaPassword;
  prompt.remember = true;
  const MessageList messages = client.Authenticate(token);
  EXPECT_FALSE(messages.hasError) << FirstErrorOf(messages);
  EXPECT_TRUE(messages.errors.empty()) << "the store's miss is dropped";
  EXPECT_EQ(store.reads, 1);
  EXPECT_EQ(prompt.calls, 1);
  EXPECT_EQ(store.writes, 0);
  EXPECT_TRUE(store.entries.empty());
  EXPECT_TRUE(client.authenticated);
}

TEST_F(hvrestLogin, PasswordWithFormCharactersReachesTheServiceUnchanged) {
  // Each special character would damage an unescaped form: '&' ends the field, '+' decodes to a
  // blank and '%' starts an escape. The last two bytes are one UTF-8 letter and must be escaped
  // byte by byte.
  const std::string password = "p&ss=w+rd %\xc3\xbc";
  // Replaces the service's user table so that this password is the right one.
  StartService({{"users", {{kAnna, password}}}});
  Connect();
  prompt.password = password;
  const MessageList messages = client.Authenticate(token);
  ASSERT_FALSE(messages.hasError) << FirstErrorOf(messages);
  const std::vector<json> records = LoginRecords();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_TRUE(records[0].at("decoded").at("accepted").get<bool>());
  const std::string body = BodyOf(records[0]);
  EXPECT_NE(body.find("&password=p%26ss%3Dw%2Brd%20%25%C3%BC"), std::string::npos) << body;
  // rfind with position 0 is a prefix test: the encoded name comes first and goes into the form
  // without further escaping.
  EXPECT_EQ(body.rfind("username=" + client.encodedUserName + "&", 0), 0u);
}

TEST_F(hvrestLogin, WrongPasswordIsAnAuthenticationErrorNamingTheUser) {
  StartService();
  Connect();
  prompt.password = "not-her-password";
  const MessageList messages = client.Authenticate(token);
  ASSERT_TRUE(messages.hasError);
  EXPECT_EQ(FirstErrorOf(messages),
            "cloud authentication for user 'anna@example.com' failed; check "
            "username and password");
  EXPECT_FALSE(client.authenticated);
}

TEST_F(hvrestLogin, ANameChangedAtThePromptIsEncodedAfreshAndNamedInThe403) {
  StartService();
  Connect();
  prompt.password = kAnnaPassword;
  // The prompt answers with another name, which the service does not accept, so the login is
  // expected to fail.
  prompt.renameTo = "bert@example.com";
  const MessageList messages = client.Authenticate(token);
  ASSERT_TRUE(messages.hasError);
  EXPECT_EQ(FirstErrorOf(messages),
            "cloud authentication for user 'bert@example.com' failed; check "
            "username and password");
  const std::vector<json> records = LoginRecords();
  ASSERT_EQ(records.size(), 1u);
  // The service decodes the name it received. Seeing the new one proves that the encoding made by
  // SetUser was replaced after the prompt.
  EXPECT_EQ(records[0].at("decoded").at("user"), "bert@example.com");
  // The changed name stays in the client even though the login failed.
  EXPECT_EQ(client.userName, "bert@example.com");
}

// Only the exact lower-case spelling is sent as plain text. Both places that carry the name are
// checked, the login form and the user URL.
TEST_F(hvrestLogin, AdminTravelsAsTypedAndOtherSpellingsAreEncoded) {
  const struct {
    const char* name;
    bool plain;
  } cases[] = {{"admin", true}, {"Admin", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A separate service and client for each case keep the recorded requests apart, so each count
    // is exactly one.
    OwnConnection own;
    // An ASSERT inside a helper leaves only that helper; this wrapper also ends the test when the
    // setup fails.
    ASSERT_NO_FATAL_FAILURE(StartOwn(own, {{"users", {{c.name, "root-pass"}}}}, store, c.name, "root-pass"));
    hvrestClass& rest = own.rest;
    CloudQuotaRecord quota;
    const MessageList messages = rest.GetUserContingents(quota);
    ASSERT_FALSE(messages.hasError) << FirstErrorOf(messages);

    const std::vector<json> logins = own.service.RecordsOf(kLoginTarget);
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins[0].at("decoded").at("user"), c.name);
    const std::vector<json> users = own.service.RecordsOf("HelvarRest/api/User/");
    ASSERT_EQ(users.size(), 1u);
    EXPECT_EQ(users[0].at("decoded").at("user"), c.name);
    if (c.plain) {
      EXPECT_EQ(rest.encodedUserName, "admin");
      EXPECT_EQ(BodyOf(logins[0]), "username=admin&password=root-pass");
      EXPECT_EQ(users[0].at("target"), "/HelvarRest/api/User/admin");
    } else {
      EXPECT_EQ(rest.encodedUserName.size(), 256u);
      EXPECT_EQ(users[0].at("target"), "/HelvarRest/api/User/" + rest.encodedUserName);
    }
  }
}

TEST_F(hvrestLogin, AReplyWithoutTokenLeavesTheClientLoggedOutAndTheNextCallAsksAgain) {
  StartService({{"login_reply", "no_token"}});
  Connect();
  prompt.password = kAnnaPassword;
  // A preset value shows that a failed login leaves the caller's string alone, while the client's
  // own token ends up empty.
  token = "earlier";
  MessageList messages = client.Authenticate(token);
  ASSERT_TRUE(messages.hasError);
  EXPECT_EQ(FirstErrorOf(messages), "hvrest: problem parsing user json\n");
  EXPECT_FALSE(client.authenticated);
  EXPECT_EQ(client.token, "");
  EXPECT_EQ(token, "earlier");
  // The typed password is not kept after the failure, so the prompt count rises to 2.
  messages = client.Authenticate(token);
  EXPECT_TRUE(messages.hasError);
  EXPECT_EQ(prompt.calls, 2);
}

// Walks through the preconditions in the order they are checked: server, user, password callback,
// then the prompt's own error. Each step satisfies one more condition.
TEST_F(hvrestLogin, LoginRefusedWithoutARequestBeforeServerUserOrPrompt) {
  StartService();
  {
    // This client has its keys and user but no server, so the server check must answer first.
    hvrestClass rest;
    rest.passwordStore = &store;
    ASSERT_FALSE(rest.SetServiceKeys(service.publicKey, service.nameKey, service.ivSource).hasError);
    ASSERT_FALSE(rest.SetUser(kAnna).hasError);
    EXPECT_EQ(FirstErrorOf(rest.Authenticate(token)), "hvrest: calling Authenticate before successful SetServer");
  }
  Configure(client, prompt);
  EXPECT_EQ(FirstErrorOf(client.Authenticate(token)), "hvrest: calling Authenticate before successful SetUser");
  ASSERT_FALSE(client.SetUser(kAnna).hasError);
  client.SetPasswordCallback(nullptr, nullptr);
  EXPECT_EQ(FirstErrorOf(client.Authenticate(token)),
            "hvrest: no password callback set; cannot log in user "
            "'anna@example.com'");
  client.SetPasswordCallback(AnswerPasswordPrompt, &prompt);
  prompt.errorText = "password prompt cancelled";
  EXPECT_EQ(FirstErrorOf(client.Authenticate(token)), "password prompt cancelled");
  EXPECT_TRUE(LoginRecords().empty());
  EXPECT_FALSE(client.authenticated);
}

// SetUser encodes the name straight away, so a missing key shows up there and not at the later
// login.
TEST_F(hvrestLogin, SetUserWithoutTheServiceKeyIsRefusedByName) {
  hvrestClass rest;
  const MessageList messages = rest.SetUser(kAnna);
  ASSERT_EQ(messages.errors.size(), 1u);
  EXPECT_EQ(messages.errors[0], "hvrest: the cloud service's public key is not configured");
  EXPECT_EQ(rest.encodedUserName, "");
  EXPECT_FALSE(rest.SetUser("admin").hasError) << "the plain administrator name needs no key";
}

TEST_F(hvrestLogin, ContingentsAreReadWithTheBearerAndConverted) {
  StartService();
  Connect();
  prompt.password = kAnnaPassword;
  CloudQuotaRecord quota;
  // No Authenticate call comes first: the operation logs in by itself and then sends the token it
  // got.
  const MessageList messages = client.GetUserContingents(quota);
  ASSERT_FALSE(messages.hasError) << FirstErrorOf(messages);
  EXPECT_EQ(quota.cpuMax, 16);
  EXPECT_EQ(quota.cpuCurrent, 2);
  EXPECT_DOUBLE_EQ(quota.ramMax, 32);
  EXPECT_DOUBLE_EQ(quota.ramCurrent, 4);
  EXPECT_EQ(quota.cpuHoursMax, -1);
  EXPECT_DOUBLE_EQ(quota.cpuHoursCurrent, 2);
  EXPECT_EQ(quota.expireDate, 1767225600000);
  const std::vector<json> records = service.RecordsOf("HelvarRest/api/User/");
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].at("method"), "GET");
  EXPECT_EQ(records[0].at("target"), "/HelvarRest/api/User/" + client.encodedUserName);
  EXPECT_EQ(records[0].at("headers").at("Authorization"), "Bearer " + client.token);
  EXPECT_EQ(records[0].at("decoded").at("user"), kAnna);
}

TEST_F(hvrestLogin, ContingentsWithARamMaxTextAreAParseError) {
  // The number arrives as JSON text, which is a type error for the reader and is not converted.
  StartService({{"contingents", {{"cpuMax", 16}, {"ramMax", "32000000"}}}});
  Connect();
  prompt.password = kAnnaPassword;
  CloudQuotaRecord quota;
  const MessageList messages = client.GetUserContingents(quota);
  ASSERT_EQ(messages.errors.size(), 1u);
  EXPECT_EQ(messages.errors[0], "hvrest: problem parsing user contingents json\n");
  EXPECT_EQ(quota.cpuMax, 16) << "the fields before the failing key keep their new values";
}
