#pragma once
// A REST client connected to the loopback service, with the service's keys configured and a
// scripted password prompt, for the tests of the login and the simulation operations.
#include <gtest/gtest.h>

#include <string>

#include "cloud/hvrestClass.h"
#include "tests/cloud/LoopbackService.h"

// What the password prompt answers and what it was asked.
struct PasswordPrompt {
  std::string password;
  bool remember = false;
  std::string renameTo;
  std::string errorText;
  int calls = 0;
  std::string askedName;
};

inline MessageList AnswerPasswordPrompt(void* userData, std::string& userName, std::string& password, bool& remember) {
  auto* prompt = static_cast<PasswordPrompt*>(userData);
  ++prompt->calls;
  prompt->askedName = userName;
  if (!prompt->errorText.empty()) return MessageListWithError(prompt->errorText);
  if (!prompt->renameTo.empty()) userName = prompt->renameTo;
  password = prompt->password;
  remember = prompt->remember;
  return MessageList();
}

inline std::string FirstErrorOf(const MessageList& messages) {
  return messages.errors.empty() ? "" : messages.errors[0];
}

inline const char* const kAnna = "anna@example.com";
inline const char* const kAnnaPassword = "kettle-7-Orbit";

// Starts the service with anna and her password unless a test gives other options, and
// connects a client for the user given to Connect.
class CloudLoginTest : public ::testing::Test {
 protected:
  void StartService(nlohmann::json options = nlohmann::json::object()) {
    if (!options.contains("users")) options["users"] = {{kAnna, kAnnaPassword}};
    ASSERT_EQ(service.Start(options), "");
  }

  // Trusts the test CA, takes the service's keys, sets the server and the prompt.
  static void ConfigureOn(const LoopbackService& on, hvrestClass& rest, PasswordPrompt& answer) {
    ASSERT_FALSE(rest.SetTrustedCertificates(on.caFile).hasError);
    ASSERT_FALSE(rest.SetServiceKeys(on.publicKey, on.nameKey, on.ivSource).hasError);
    const MessageList messages = rest.SetServer("localhost", on.httpsPort, true);
    ASSERT_FALSE(messages.hasError) << FirstErrorOf(messages);
    rest.SetPasswordCallback(AnswerPasswordPrompt, &answer);
  }
  void Configure(hvrestClass& rest, PasswordPrompt& answer) { ConfigureOn(service, rest, answer); }

  // A service and a client of a test's own, for table rows that need other service options.
  struct OwnConnection {
    LoopbackService service;
    hvrestClass rest;
    PasswordPrompt answer;
  };
  // Starts the service (anna and her password unless the options name users) and connects the
  // client to it for the user, with the store and the prompt answering password.
  static void StartOwn(OwnConnection& own, nlohmann::json options, PasswordStoreInterface& store,
                       const std::string& user = kAnna, const std::string& password = kAnnaPassword) {
    if (!options.contains("users")) options["users"] = {{kAnna, kAnnaPassword}};
    ASSERT_EQ(own.service.Start(options), "");
    own.rest.passwordStore = &store;
    own.answer.password = password;
    ASSERT_NO_FATAL_FAILURE(ConfigureOn(own.service, own.rest, own.answer));
    ASSERT_FALSE(own.rest.SetUser(user).hasError);
  }

  // A new client with the remembered flag set logs anna in from the store alone: no prompt,
  // and a login request of its own.
  void ExpectANewClientLogsInFromTheStore(PasswordStoreInterface& store) {
    hvrestClass second;
    PasswordPrompt secondPrompt;
    second.passwordStore = &store;
    ASSERT_NO_FATAL_FAILURE(Configure(second, secondPrompt));
    second.rememberPassword = true;
    ASSERT_FALSE(second.SetUser(kAnna).hasError);
    const size_t loginsBefore = service.RecordsOf("HelvarRest/api/Commands/authenticateUser").size();
    std::string secondToken;
    const MessageList messages = second.Authenticate(secondToken);
    ASSERT_FALSE(messages.hasError) << FirstErrorOf(messages);
    EXPECT_EQ(secondPrompt.calls, 0);
    EXPECT_NE(secondToken, client.token) << "a login of its own";
    EXPECT_EQ(service.RecordsOf("HelvarRest/api/Commands/authenticateUser").size(), loginsBefore + 1);
  }

  void Connect(const std::string& user = kAnna) {
    ASSERT_NO_FATAL_FAILURE(Configure(client, prompt));
    const MessageList messages = client.SetUser(user);
    ASSERT_FALSE(messages.hasError) << FirstErrorOf(messages);
  }

  LoopbackService service;
  hvrestClass client;
  PasswordPrompt prompt;
};
