#pragma once
// An in-memory password store behind the credential store's interface, for the login's
// tests: it keeps what was written and counts the calls. A store that can not be reached is
// the real one with a session bus that leads nowhere (CredentialStoreTest).
#include <map>
#include <string>
#include <utility>

#include "cloud/CredentialStore.h"

class MemoryPasswordStore : public PasswordStoreInterface {
 public:
  std::string ReadPassword(const std::string& serviceName, const std::string& userName,
                           CredentialError& error) override {
    ++reads;
    error.Reset();
    const auto found = entries.find({serviceName, userName});
    if (found == entries.end()) {
      error = {2, "no remembered password for '" + userName + "@" + serviceName + "'", -1};
      return std::string();
    }
    return found->second;
  }

  void WritePassword(const std::string& serviceName, const std::string& userName, const std::string& password,
                     CredentialError& error) override {
    ++writes;
    error.Reset();
    entries[{serviceName, userName}] = password;
  }

  void DeletePassword(const std::string& serviceName, const std::string& userName, CredentialError& error) override {
    error.Reset();
    entries.erase({serviceName, userName});
  }

  // (service, user) -> password
  std::map<std::pair<std::string, std::string>, std::string> entries;
  int reads = 0;
  int writes = 0;
};
