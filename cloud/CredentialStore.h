#pragma once
// Remembered cloud passwords: one entry per user name in the desktop's Secret Service, reached
// through libsecret. The login reads and writes them through GetStoredPassword and
// StorePassword; tests put an in-memory store behind the same interface. Where no Secret
// Service is reachable a password is not remembered; it never goes to a plain file.
#include <string>

#include "foundation/MessageList.h"

// The service name that ends every entry's target name.
inline constexpr char kCredentialServiceName[] = "Helvar3v2";
// The longest password blob an entry holds, in bytes.
inline constexpr size_t kMaxStoredPasswordBytes = 2560;

// Outcome of one store operation. kind: 0 no error, 1 failure of the store or of the program
// (code -1), 2 no entry for the target, 10 password too long.
struct CredentialError {
  int kind = 0;
  std::string message;
  int code = 0;

  void Reset() { *this = CredentialError(); }
};

// A store of opaque password blobs, one per (service, user). A second write for the same pair
// replaces the first.
class PasswordStoreInterface {
 public:
  virtual ~PasswordStoreInterface() = default;
  // The stored bytes; empty, with error filled, on failure.
  virtual std::string ReadPassword(const std::string& serviceName, const std::string& userName,
                                   CredentialError& error) = 0;
  virtual void WritePassword(const std::string& serviceName, const std::string& userName, const std::string& password,
                             CredentialError& error) = 0;
  // Removes the entry; no entry is no error.
  virtual void DeletePassword(const std::string& serviceName, const std::string& userName, CredentialError& error) = 0;
};

// The Secret Service store. An entry has the attributes "service" and "user" (the name as
// typed), the label user + "@" + service and lives in the default collection; the password
// goes in and out as bytes, never converted.
class CredentialStore : public PasswordStoreInterface {
 public:
  std::string ReadPassword(const std::string& serviceName, const std::string& userName,
                           CredentialError& error) override;
  void WritePassword(const std::string& serviceName, const std::string& userName, const std::string& password,
                     CredentialError& error) override;
  void DeletePassword(const std::string& serviceName, const std::string& userName, CredentialError& error) override;
  // user + "@" + service, or empty with error filled when the joined text is not UTF-8.
  static std::string BuildTargetName(const std::string& serviceName, const std::string& userName,
                                     CredentialError& error);
};

// The store the login uses unless its owner sets another one.
PasswordStoreInterface& SystemPasswordStore();

// Read and write the entry of a user for the service "Helvar3v2". password is always assigned
// (empty on failure); a failure adds the store's message as an error.
MessageList GetStoredPassword(const std::string& userName, std::string& password,
                              PasswordStoreInterface& store = SystemPasswordStore());
MessageList StorePassword(const std::string& userName, const std::string& password,
                          PasswordStoreInterface& store = SystemPasswordStore());
MessageList DeleteStoredPassword(const std::string& userName, PasswordStoreInterface& store = SystemPasswordStore());

// Overwrites the bytes of a text that held a secret, then empties it.
void WipeSecret(std::string& text);
