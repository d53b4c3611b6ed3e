/*
 * Each store operation makes one blocking libsecret call that finds its entry by the attributes
 * "service" and "user", and reports the outcome in a CredentialError that is reset on entry.
 * Reading and writing first join both names into a target text, whose check as UTF-8 can end the
 * operation before the Secret Service is contacted. The free functions at the end run the same
 * operations on a given store under the fixed service name and turn a non-zero kind into an error
 * message. Calls share nothing but the constant schema and one store object without data.
 */
#include "cloud/CredentialStore.h"

#include <libsecret/secret.h>

#include <cstring>
#include <exception>

namespace {
// Entries are found by their attributes alone, so the schema name is not matched: an entry
// written by another program version with the same attributes is the same entry.
const SecretSchema* PasswordSchema() {
  // The attribute array ends at the entry with the null name; the 0 and the null pointers after it
  // fill the structure's reserved members. The names and types must agree with the name and value
  // pairs that the libsecret calls below pass.
  static const SecretSchema schema = {"org.helvar3.CloudPassword",
                                      SECRET_SCHEMA_DONT_MATCH_NAME,
                                      {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                      0,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr};
  return &schema;
}

// Takes the error: its message and code go to the record, kind 1.
void SetErrorFromGError(GError* gerror, CredentialError& error) {
  // The code is the GError's own, so a caller can meet values other than -1 with kind 1.
  error.kind = 1;
  // A std::string must not be built from a null pointer, so a missing message becomes an empty
  // one.
  error.message = gerror->message != nullptr ? gerror->message : "";
  error.code = gerror->code;
  // The message has been copied by now. The caller's pointer dangles after this and must not be
  // used again.
  g_error_free(gerror);
}
}  // namespace

std::string CredentialStore::BuildTargetName(const std::string& serviceName, const std::string& userName,
                                             CredentialError& error) {
  std::string target = userName + "@" + serviceName;
  // The length is passed explicitly, so a zero byte inside a name makes the check fail too;
  // otherwise c_str() would later cut the name there and address another user's entry.
  if (!g_utf8_validate(target.data(), static_cast<gssize>(target.size()), nullptr)) {
    error.kind = 1;
    error.message = "Failed to create credential target name.";
    error.code = -1;
    return std::string();
  }
  return target;
}

std::string CredentialStore::ReadPassword(const std::string& serviceName, const std::string& userName,
                                          CredentialError& error) {
  // Callers may reuse a record. A kind left from an earlier call would make the test after
  // BuildTargetName end this one.
  error.Reset();
  const std::string target = BuildTargetName(serviceName, userName, error);
  if (error.kind != 0) return std::string();
  GError* gerror = nullptr;
  // The binary form hands back the bytes with their length, so a password may contain zero bytes.
  // The closing nullptr ends the attribute pairs.
  SecretValue* value = secret_password_lookup_binary_sync(PasswordSchema(), nullptr, &gerror, "service",
                                                          serviceName.c_str(), "user", userName.c_str(), nullptr);
  // The error is tested before the value, since a null value alone means that no entry matched.
  // That case gets kind 2, so a caller can tell it from a failing service.
  if (gerror != nullptr) {
    if (value != nullptr) secret_value_unref(value);
    SetErrorFromGError(gerror, error);
    return std::string();
  }
  if (value == nullptr) {
    error.kind = 2;
    error.message = "no remembered password for '" + target + "'";
    error.code = -1;
    return std::string();
  }
  gsize length = 0;
  // The bytes belong to the value, so they have to be copied before it is released.
  const gchar* bytes = secret_value_get(value, &length);
  std::string password;
  // Catching a failed allocation here keeps the path to the release below, so the value is not
  // leaked.
  try {
    password.assign(bytes, length);
  } catch (const std::exception& exception) {
    error.kind = 1;
    error.message = exception.what();
    error.code = -1;
  }
  // The value wipes its own copy when it goes.
  secret_value_unref(value);
  return password;
}

void CredentialStore::WritePassword(const std::string& serviceName, const std::string& userName,
                                    const std::string& password, CredentialError& error) {
  error.Reset();
  const std::string target = BuildTargetName(serviceName, userName, error);
  if (error.kind != 0) return;
  // The limit is inclusive: 2560 bytes are stored, 2561 give kind 10 and leave an existing entry
  // as it was.
  if (password.size() > kMaxStoredPasswordBytes) {
    error.kind = 10;
    error.message = "Password too long.";
    error.code = -1;
    return;
  }
  // libsecret copies the bytes into the value, so this reference can be dropped right after the
  // store call, whatever its result.
  SecretValue* value =
      secret_value_new(password.data(), static_cast<gssize>(password.size()), "application/octet-stream");
  GError* gerror = nullptr;
  // The target text serves as the label that a keyring program shows; ReadPassword finds the entry
  // by the two attributes.
  const gboolean stored =
      secret_password_store_binary_sync(PasswordSchema(), SECRET_COLLECTION_DEFAULT, target.c_str(), value, nullptr,
                                        &gerror, "service", serviceName.c_str(), "user", userName.c_str(), nullptr);
  secret_value_unref(value);
  if (gerror != nullptr) {
    SetErrorFromGError(gerror, error);
  } else if (!stored) {
    error.kind = 1;
    error.message = "the secret service did not store the password for '" + target + "'";
    error.code = -1;
  }
}

void CredentialStore::DeletePassword(const std::string& serviceName, const std::string& userName,
                                     CredentialError& error) {
  error.Reset();
  GError* gerror = nullptr;
  // False without an error means there was no entry, which is what the caller wants.
  secret_password_clear_sync(PasswordSchema(), nullptr, &gerror, "service", serviceName.c_str(), "user",
                             userName.c_str(), nullptr);
  if (gerror != nullptr) SetErrorFromGError(gerror, error);
}

PasswordStoreInterface& SystemPasswordStore() {
  // Built at the first call, which the language makes thread-safe, and alive until the program
  // ends, so the reference may be kept.
  static CredentialStore store;
  return store;
}

MessageList GetStoredPassword(const std::string& userName, std::string& password, PasswordStoreInterface& store) {
  MessageList messages;
  CredentialError error;
  // The result goes to a local first. Assigning straight to password could release its old buffer
  // with the former secret still in it, so that one is wiped before the move.
  std::string read = store.ReadPassword(kCredentialServiceName, userName, error);
  WipeSecret(password);
  password = std::move(read);
  // A user without an entry (kind 2) gives an error message here too, not just a failing store.
  if (error.kind != 0) messages.AddError(error.message);
  return messages;
}

MessageList StorePassword(const std::string& userName, const std::string& password, PasswordStoreInterface& store) {
  MessageList messages;
  CredentialError error;
  store.WritePassword(kCredentialServiceName, userName, password, error);
  if (error.kind != 0) messages.AddError(error.message);
  return messages;
}

MessageList DeleteStoredPassword(const std::string& userName, PasswordStoreInterface& store) {
  MessageList messages;
  CredentialError error;
  store.DeletePassword(kCredentialServiceName, userName, error);
  if (error.kind != 0) messages.AddError(error.message);
  return messages;
}

void WipeSecret(std::string& text) {
  // explicit_bzero is not optimized away, as a plain memset before clear() could be. It has to
  // come first, because after clear() the size is 0 and nothing would be overwritten.
  if (!text.empty()) explicit_bzero(text.data(), text.size());
  text.clear();
}
