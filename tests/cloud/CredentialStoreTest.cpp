// The Secret Service store. These cases run only through CTest: the keyring cases under
// run_with_private_keyring.sh, the others with a session-bus address that leads nowhere. Each
// suite checks its surroundings first and skips when started otherwise, so a developer's own
// keyring is never written.
#include <gtest/gtest.h>
#include <libsecret/secret.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "cloud/CredentialStore.h"
#include "cloud/hvrestClass.h"
#include "tests/cloud/CloudLoginFixture.h"

namespace {
using nlohmann::json;

// The label of the entry with these attributes, as the keyring itself holds it.
std::string LabelInKeyring(const std::string& user) {
  GError* error = nullptr;
  GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
  // The table is made without free functions, so it only borrows the literals and the characters
  // of user; the unref below releases the table alone. GLib takes non-const pointers, hence the
  // casts.
  g_hash_table_insert(attributes, const_cast<char*>("service"), const_cast<char*>("Helvar3v2"));
  g_hash_table_insert(attributes, const_cast<char*>("user"), const_cast<char*>(user.c_str()));
  // SECRET_SEARCH_ALL returns every match instead of just the first, so a duplicate entry shows up
  // in the count.
  GList* items = secret_service_search_sync(nullptr, nullptr, attributes, SECRET_SEARCH_ALL, nullptr, &error);
  g_hash_table_unref(attributes);
  std::string label;
  int count = 0;
  for (GList* item = items; item != nullptr; item = item->next, ++count) {
    // The label is a copy owned by the caller and must go to g_free. A null label becomes ""
    // because a std::string can not be assigned from a null pointer.
    gchar* text = secret_item_get_label(static_cast<SecretItem*>(item->data));
    label = text != nullptr ? text : "";
    g_free(text);
  }
  g_list_free_full(items, g_object_unref);
  if (error != nullptr) {
    label = std::string("error: ") + error->message;
    g_error_free(error);
  }
  // The label is returned only when exactly one entry matched. Otherwise the text is like
  // "entries: 0" or "entries: 2", so a comparison with an expected label also fails on a missing
  // or doubled entry.
  return count == 1 ? label : "entries: " + std::to_string(count);
}

// Read and Write share the one error member, so a test has to check it before its next call; after
// that it tells about the later call.
class CredentialStoreInPrivateKeyring : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* keyring = std::getenv("HV_PRIVATE_KEYRING");
    // A skip in SetUp keeps the test body from running at all, so nothing is written. An empty
    // variable counts as unset.
    if (keyring == nullptr || *keyring == '\0') GTEST_SKIP() << "runs only under run_with_private_keyring.sh";
  }

  std::string Read(const std::string& user) { return store.ReadPassword(kCredentialServiceName, user, error); }
  void Write(const std::string& user, const std::string& password) {
    store.WritePassword(kCredentialServiceName, user, password, error);
  }

  CredentialStore store;
  CredentialError error;
};

// A session-bus address that leads nowhere: no Secret Service is reachable.
class CredentialStoreWithoutService : public CloudLoginTest {
 protected:
  void SetUp() override {
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const std::string address = bus != nullptr ? bus : "";
    const std::string prefix = "unix:path=";
    // rfind from position 0 can match only at the start, which makes it a starts-with check. An
    // unset variable becomes "", lacks the prefix and skips. For "unix:path=/tmp/none" the file
    // looked for is "/tmp/none", and the test runs only if it does not exist.
    if (address.rfind(prefix, 0) != 0 || std::filesystem::exists(address.substr(prefix.size())))
      GTEST_SKIP() << "runs only with a session-bus address that leads nowhere";
  }

  // What libsecret itself says when it can not reach the service.
  static std::string LibraryText() {
    // The expected text is asked from the library at run time, so the tests do not depend on its
    // wording. The result is empty when the service could be reached.
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    if (service != nullptr) g_object_unref(service);
    std::string text = error != nullptr ? error->message : "";
    if (error != nullptr) g_error_free(error);
    return text;
  }
};
}  // namespace

TEST_F(CredentialStoreInPrivateKeyring, KeepsUpTo2560BytesAndRefusesLongerLeavingTheOldEntry) {
  // 2560 bytes is the longest password accepted. The write of 2561 bytes below must be refused
  // before it touches the entry, which the second read proves by still returning the 'p' text.
  const std::string longest(2560, 'p');
  Write("anna@example.com", longest);
  ASSERT_EQ(error.kind, 0) << error.message;
  EXPECT_EQ(Read("anna@example.com"), longest);

  Write("anna@example.com", std::string(2561, 'q'));
  EXPECT_EQ(error.kind, 10);
  EXPECT_EQ(error.message, "Password too long.");
  EXPECT_EQ(error.code, -1);
  EXPECT_EQ(Read("anna@example.com"), longest);
  EXPECT_EQ(error.kind, 0);
}

TEST_F(CredentialStoreInPrivateKeyring, ReadsEmptyAndNonUtf8PasswordsBackByteForByte) {
  // The second case gives its length, 7, because it holds a zero byte that would otherwise end the
  // literal after two bytes. The third mixes characters special to form encoding with a two-byte
  // UTF-8 letter.
  const std::string cases[] = {"", std::string("\xff\xfe\0\x80zz\xc3", 7), "p&ss=w+rd %\xc3\xbc"};
  for (const std::string& password : cases) {
    Write("bytes@example.com", password);
    ASSERT_EQ(error.kind, 0) << error.message;
    EXPECT_EQ(Read("bytes@example.com"), password);
    // The kind matters for the empty password: a stored "" reads back with kind 0, while a missing
    // entry also gives "" but with kind 2.
    EXPECT_EQ(error.kind, 0) << error.message;
  }
}

TEST_F(CredentialStoreInPrivateKeyring, ASecondWriteReplacesAndTwoUsersHaveTwoEntries) {
  Write("anna@example.com", "first");
  Write("anna@example.com", "second");
  Write("bert@example.com", "bert's");
  EXPECT_EQ(Read("anna@example.com"), "second");
  EXPECT_EQ(Read("bert@example.com"), "bert's");
  // The label is user, "@" and service name. As the helper wants exactly one match, this also
  // shows that the second write replaced the entry instead of adding another.
  EXPECT_EQ(LabelInKeyring("anna@example.com"), "anna@example.com@Helvar3v2");
  EXPECT_EQ(LabelInKeyring("bert@example.com"), "bert@example.com@Helvar3v2");
}

TEST_F(CredentialStoreInPrivateKeyring, RemovingAnEntryLeavesTheOtherUsersAndAMissingOneIsNoError) {
  Write("anna@example.com", "first");
  Write("bert@example.com", "bert's");
  store.DeletePassword(kCredentialServiceName, "anna@example.com", error);
  EXPECT_EQ(error.kind, 0) << error.message;
  EXPECT_EQ(Read("anna@example.com"), "");
  // Kind 2 reports that no entry exists. Deleting such an entry is no error, though: the second
  // removal below, through the free function, comes back without one.
  EXPECT_EQ(error.kind, 2);
  EXPECT_EQ(Read("bert@example.com"), "bert's");
  EXPECT_FALSE(DeleteStoredPassword("anna@example.com").hasError);
}

TEST_F(CredentialStoreInPrivateKeyring, AMissingEntryGivesAnEmptyPasswordAndOneError) {
  // The preset text shows that a failed read overwrites the output with an empty password rather
  // than leaving it.
  std::string password = "stale";
  const MessageList messages = GetStoredPassword("nobody@example.com", password);
  EXPECT_EQ(password, "");
  EXPECT_EQ(messages.errors, std::vector<std::string>{"no remembered password for 'nobody@example.com@Helvar3v2'"});
  EXPECT_EQ(Read("nobody@example.com"), "");
  EXPECT_EQ(error.kind, 2);
}

TEST_F(CredentialStoreInPrivateKeyring, AUserNameThatIsNotUtf8CanNotNameAnEntry) {
  // The byte 0xFF occurs in no valid UTF-8 text, so the entry's name can not be formed. Read and
  // write both fail with kind 1, and the read gives no password.
  Write("ann\xff", "x");
  EXPECT_EQ(error.kind, 1);
  EXPECT_EQ(error.message, "Failed to create credential target name.");
  EXPECT_EQ(error.code, -1);
  EXPECT_EQ(Read("ann\xff"), "");
  EXPECT_EQ(error.kind, 1);
}

TEST_F(CredentialStoreInPrivateKeyring, TheWrappersForTheDesktopReadAndWriteSilently) {
  hvrestClass rest;
  rest.WriteStoredPassword("desk@example.com", "from the dialog");
  EXPECT_EQ(rest.ReadStoredPassword("desk@example.com"), "from the dialog");
  EXPECT_EQ(rest.ReadStoredPassword("nobody@example.com"), "");
  // These wrappers hand back no error, so a refused write can only be noticed by reading: the
  // password stored before is still there.
  rest.WriteStoredPassword("desk@example.com", std::string(2561, 'x'));
  EXPECT_EQ(rest.ReadStoredPassword("desk@example.com"), "from the dialog");
}

// The login against the loopback service, with the real store: remember at the prompt, then a
// new client logs in from the keyring alone.
class CredentialStoreLoginInPrivateKeyring : public CloudLoginTest {
 protected:
  void SetUp() override {
    const char* keyring = std::getenv("HV_PRIVATE_KEYRING");
    if (keyring == nullptr || *keyring == '\0') GTEST_SKIP() << "runs only under run_with_private_keyring.sh";
  }
};

TEST_F(CredentialStoreLoginInPrivateKeyring, RememberedPasswordLogsInANewClientWithoutThePrompt) {
  StartService();
  Connect();
  prompt.password = kAnnaPassword;
  prompt.remember = true;
  std::string token;
  // One call covers the prompt, the login and the storing of the password; the label and the read
  // below then look at the keyring directly.
  ASSERT_FALSE(client.Authenticate(token).hasError);
  EXPECT_TRUE(client.rememberPassword);
  EXPECT_EQ(LabelInKeyring(kAnna), "anna@example.com@Helvar3v2");
  CredentialError error;
  // A store object made just for this read finds the password, so it comes from the keyring and
  // not from anything the client holds.
  EXPECT_EQ(CredentialStore().ReadPassword("Helvar3v2", kAnna, error), kAnnaPassword);

  CredentialStore keyring;
  ExpectANewClientLogsInFromTheStore(keyring);
}

TEST_F(CredentialStoreWithoutService, ReadAndWriteFailWithTheLibraryText) {
  const std::string libraryText = LibraryText();
  // Were this text empty, the comparisons below would hold for errors without any text and prove
  // little.
  ASSERT_FALSE(libraryText.empty());
  CredentialStore store;
  CredentialError error;
  EXPECT_EQ(store.ReadPassword("Helvar3v2", kAnna, error), "");
  EXPECT_EQ(error.kind, 1);
  EXPECT_EQ(error.message, libraryText);
  store.WritePassword("Helvar3v2", kAnna, "secret", error);
  EXPECT_EQ(error.kind, 1);
  EXPECT_EQ(error.message, libraryText);
  std::string password = "stale";
  // The free function passes the library's text on as its only error and still clears the preset
  // password.
  EXPECT_EQ(GetStoredPassword(kAnna, password).errors, std::vector<std::string>{libraryText});
  EXPECT_EQ(password, "");
}

TEST_F(CredentialStoreWithoutService, ARememberedLoginFallsBackToThePrompt) {
  StartService();
  Connect();
  client.rememberPassword = true;
  prompt.password = kAnnaPassword;
  std::string token;
  const MessageList messages = client.Authenticate(token);
  EXPECT_TRUE(messages.errors.empty()) << FirstErrorOf(messages);
  // The unreachable store costs the user one prompt and nothing else: its failure does not appear
  // among the errors, and the login succeeds.
  EXPECT_EQ(prompt.calls, 1);
  EXPECT_TRUE(client.authenticated);
}

TEST_F(CredentialStoreWithoutService, RememberAtThePromptEndsTheLoginBeforeAnyRequest) {
  StartService();
  Connect();
  prompt.password = kAnnaPassword;
  prompt.remember = true;
  std::string token;
  const MessageList messages = client.Authenticate(token);
  EXPECT_EQ(messages.errors, std::vector<std::string>{LibraryText()});
  EXPECT_FALSE(client.authenticated);
  EXPECT_FALSE(client.rememberPassword);
  // Unlike a failed read, a failed write of the password to be remembered ends the login. The
  // empty record list shows that this happens before the password is sent to the service.
  EXPECT_TRUE(service.RecordsOf("HelvarRest/api/Commands/authenticateUser").empty());
}
