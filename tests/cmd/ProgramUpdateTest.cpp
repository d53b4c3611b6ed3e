// The desktop program's self-update below the front end: unpacking with its refusals, the
// install with backups and roll-back, the signature check and the whole update against the
// loopback service, with archives made by python's zipfile and a key pair made per test.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/cloud/LoopbackService.h"
#include "UpdateArchives.h"
#include "RunnerEnvironment.h"
#include "cmd/ChildProcess.h"
#include "cmd/ProgramUpdate.h"
#include "cmd/SimulationRunnerClass.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Exercises the self-update from its parts up to the whole. Archives built by MakeZip are unpacked
// in temporary folders, files are installed into a stand-alone program folder, and at the end
// DownloadUpdate runs all steps at once. Snapshot reduces a folder to a map of names and contents,
// so most tests compare the whole state after a call with the expected one or with a snapshot
// taken before. In UpdateDownload, Serve has to run before DownloadUpdate, because it starts the
// service and gives the runner its server, folders and public key.
void Write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Every entry below the folder, relative, with its contents for files.
std::map<std::string, std::string> Snapshot(const fs::path& folder) {
  std::map<std::string, std::string> entries;
  // The iterator gives entries in no fixed order; the map sorts them by name, so two snapshots can
  // be compared directly. It throws when the folder does not exist.
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string name = entry.path().lexically_relative(folder).string();
    // The link question comes first because is_regular_file follows links: a link to a file would
    // otherwise be recorded with its target's contents.
    entries[name] = entry.is_symlink() ? "link" : entry.is_regular_file() ? Slurp(entry.path()) : "folder";
  }
  return entries;
}

TEST(ExtractZipArchive, UnpacksOrRefusesEachArchiveWithItsCode) {
  // One path element of 512 bytes is also more than common Linux file systems accept, so the row's
  // own code shows that the length is refused before any file is created.
  const std::string longName(512, 'n');
  const struct {
    const char* what;
    json entries;
    int code;
  } cases[] = {
      {"folder then file", json::array({{{"name", "sub/"}, {"kind", "dir"}, {"mode", 0755}}, File("sub/x.txt", "X")}),
       0},
      {"empty archive", json::array(), 0},
      {"parent element", json::array({File("../evil")}), kZipUnsafeName},
      {"parent element inside", json::array({File("sub/../../evil")}), kZipUnsafeName},
      {"absolute name", json::array({File("/tmp/hv-absolute-evil")}), kZipUnsafeName},
      {"backslash", json::array({File("a\\b")}), kZipUnsafeName},
      {"symbolic link", json::array({{{"name", "lib"}, {"kind", "symlink"}, {"data", "/tmp"}, {"mode", 0777}}}),
       kZipNotRegularFile},
      {"name of 512 bytes", json::array({File(longName)}), kZipNameTooLong},
      {"file without its folder entry", json::array({File("sub/x.txt")}), kZipCannotCreateFile},
      {"duplicate name", json::array({File("a", "1"), File("a", "2")}), kZipCannotCreateFile},
      {"damaged CRC", json::array({{{"name", "c"}, {"data", "HELLOCRCDATA"}, {"mode", 0644}, {"corrupt", true}}}),
       -105},
  };
  for (const auto& row : cases) {
    TempFolder outside;
    // The archive lies one level below the temporary folder, so that "../evil" and
    // "sub/../../evil" would both land at outside/evil, still inside the test's own folder, where
    // the check below looks.
    const fs::path folder = outside / "unpack";
    fs::create_directory(folder);
    const fs::path archive = folder / "a.zip";
    ASSERT_TRUE(MakeZip(archive, row.entries)) << row.what;
    // The call gets no target folder: entries are unpacked beside the archive. That is why a.zip
    // sits in the unpack folder and is taken out of the snapshot afterwards.
    EXPECT_EQ(ExtractZipArchive(archive), row.code) << row.what;
    EXPECT_FALSE(fs::exists(outside / "evil")) << row.what;
    EXPECT_FALSE(fs::exists("/tmp/hv-absolute-evil")) << row.what;
    std::map<std::string, std::string> left = Snapshot(folder);
    left.erase("a.zip");
    if (std::string(row.what) == "folder then file") {
      EXPECT_EQ(left, (std::map<std::string, std::string>{{"sub", "folder"}, {"sub/x.txt", "X"}}));
    } else if (std::string(row.what) == "duplicate name") {
      // The second "a" must not overwrite the first. The failed call also leaves the "1" it has
      // already unpacked, so clearing up after a failure is the caller's task.
      EXPECT_EQ(left, (std::map<std::string, std::string>{{"a", "1"}}));
    } else if (row.code != -105) {
      // The other refused rows, and the empty archive, leave nothing behind. The damaged row is
      // left out, since a checksum can only be judged once the entry's data has been read, and the
      // test sets no rule for what remains then.
      EXPECT_TRUE(left.empty()) << row.what;
    }
  }
}

TEST(ExtractZipArchive, ModesKeepExecuteBitsButNeverSetuidOrOthersWrite) {
  TempFolder folder;
  const fs::path archive = folder / "a.zip";
  // The mode 04777 carries setuid and write permission for group and others; 0755 is what must
  // remain. README is given a null mode and must get 0644.
  ASSERT_TRUE(MakeZip(archive, json::array({File("Helvar3", "#!", 04777), File("README", "r", nullptr)})));
  ASSERT_EQ(ExtractZipArchive(archive), 0);
  struct stat program {}, readme {};
  ASSERT_EQ(stat((folder / "Helvar3").c_str(), &program), 0);
  ASSERT_EQ(stat((folder / "README").c_str(), &readme), 0);
  // The mask 07777 keeps the setuid, setgid and sticky bits in the comparison; with 0777 a
  // surviving setuid bit would go unseen.
  EXPECT_EQ(program.st_mode & 07777, 0755u);
  EXPECT_EQ(readme.st_mode & 07777, 0644u);
}

TEST(ExtractZipArchive, AFileThatIsNotAnArchiveCannotBeOpened) {
  TempFolder folder;
  Write(folder / "a.zip", "this is not a zip archive at all");
  EXPECT_EQ(ExtractZipArchive(folder / "a.zip"), kZipCannotOpen);
}

// The folder `source` plays the unpacked update and `program` the installed program. Both exist
// before each test, as Snapshot cannot read a missing folder.
class CopyFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    source = temp / "source";
    program = temp / "program";
    fs::create_directories(source);
    fs::create_directories(program);
  }
  TempFolder temp;
  fs::path source;
  fs::path program;
};

TEST_F(CopyFiles, AnEmptyListChangesNothing) {
  Write(program / "Helvar3", "old");
  EXPECT_FALSE(CopyFilesWithBackup({}, source, program).hasError);
  EXPECT_EQ(Snapshot(program), (std::map<std::string, std::string>{{"Helvar3", "old"}}));
}

TEST_F(CopyFiles, ReplacedFilesKeepABackupBesideThemAndNewFilesGetNone) {
  Write(program / "Helvar3", "old");
  // A backup of an earlier update is already there. It must be replaced by "old", so only one
  // generation is kept and "older" disappears.
  Write(program / "previous_Helvar3", "older");
  Write(program / "lib/libhv.so", "old lib");
  Write(source / "Helvar3", "new");
  Write(source / "lib/libhv.so", "new lib");
  // The program folder has no share folder, so the install has to create it.
  Write(source / "share/README", "readme");
  fs::permissions(source / "Helvar3", fs::perms(0755));
  // Each file keeps its place relative to `source`: source/lib/libhv.so goes to
  // program/lib/libhv.so, and its backup goes into that same lib folder.
  const MessageList messages =
      CopyFilesWithBackup({source / "Helvar3", source / "lib/libhv.so", source / "share/README"}, source, program);
  // The text after << is evaluated only when the assertion fails, so front() is not called on the
  // empty list of a good run.
  ASSERT_FALSE(messages.hasError) << messages.errors.front();
  EXPECT_EQ(Snapshot(program), (std::map<std::string, std::string>{{"Helvar3", "new"},
                                                                    {"previous_Helvar3", "old"},
                                                                    {"lib", "folder"},
                                                                    {"lib/libhv.so", "new lib"},
                                                                    {"lib/previous_libhv.so", "old lib"},
                                                                    {"share", "folder"},
                                                                    {"share/README", "readme"}}));
  // The mode comes from the new file in `source`, where it was set to 0755, and not from the file
  // that was replaced.
  EXPECT_EQ(fs::status(program / "Helvar3").permissions(), fs::perms(0755));
}

TEST_F(CopyFiles, AMissingFileIsNamedAndNothingIsInstalled) {
  Write(source / "a", "a");
  // The good file stands first in the list: an install that copied as it went and just stopped at
  // the gap would leave "a" in the program folder.
  const MessageList messages = CopyFilesWithBackup({source / "a", source / "gone"}, source, program);
  ASSERT_TRUE(messages.hasError);
  EXPECT_EQ(messages.errors.front(), "copy: file '" + (source / "gone").string() + "' does not exist");
  EXPECT_TRUE(Snapshot(program).empty());
}

TEST_F(CopyFiles, AProgramFolderThatCannotBeWrittenIsReportedAndLeftAlone) {
  // Root may write into a folder of mode 0555, so the failure this test needs would not happen.
  if (geteuid() == 0) GTEST_SKIP() << "modes do not bind root";
  Write(program / "Helvar3", "old");
  Write(source / "Helvar3", "new");
  fs::permissions(program, fs::perms(0555));
  const MessageList messages = CopyFilesWithBackup({source / "Helvar3"}, source, program);
  // Write permission comes back before the first assertion, because a failing ASSERT returns at
  // once and would leave a folder whose contents cannot be deleted.
  fs::permissions(program, fs::perms(0755));
  ASSERT_TRUE(messages.hasError);
  EXPECT_EQ(messages.errors.front(), "the program folder '" + program.string() +
                                         "' is not writable; install the update with your system's installer or "
                                         "package manager, or ask your administrator");
  EXPECT_EQ(Snapshot(program), (std::map<std::string, std::string>{{"Helvar3", "old"}}));
}

TEST_F(CopyFiles, AFailureMidwayPutsEveryReplacedFileBack) {
  Write(program / "Helvar3", "old program");
  Write(program / "b", "old b");
  // Writing the blocker makes previous_b a folder that is not empty, so "b" cannot be moved to
  // that name and the install fails there.
  Write(program / "previous_b/blocker", "a folder where the backup would go");
  Write(source / "Helvar3", "new program");
  Write(source / "new", "added");
  Write(source / "b", "new b");
  const auto before = Snapshot(program);
  // The order matters: Helvar3 is replaced and "new" is added before "b" fails. The roll-back must
  // therefore restore the old Helvar3, remove its backup and remove "new" to match the snapshot.
  const MessageList messages =
      CopyFilesWithBackup({source / "Helvar3", source / "new", source / "b"}, source, program);
  ASSERT_TRUE(messages.hasError);
  // rfind with position 0 tests for a prefix. The reason that follows comes from the failed step
  // and is left open.
  EXPECT_EQ(messages.errors.front().rfind("copy: cannot install '" + (source / "b").string() + "': ", 0), 0u)
      << messages.errors.front();
  EXPECT_NE(messages.errors.front().find("; the program was left unchanged"), std::string::npos);
  EXPECT_EQ(Snapshot(program), before);
}

TEST(VerifyUpdateSignature, OnlyTheWholeArchiveSignedByTheKeyPasses) {
  TempFolder folder;
  const SigningKey key;
  const SigningKey otherKey;
  const fs::path archive = folder / "a.zip";
  Write(archive, std::string(200000, 'z') + "end");
  const std::string good = key.Sign(archive);
  std::string flippedArchive = Slurp(archive);
  // Turns one 'z' (0x7a) into '{' (0x7b). The length stays the same, so only a check of the
  // contents can notice it.
  flippedArchive[1000] ^= 0x01;
  // The signature rows with 63 bytes and with one byte too many show that the length must match
  // exactly: a longer file is not cut down to its valid beginning.
  const struct {
    const char* what;
    std::string archive;
    std::string signature;  // "<none>": no file
    bool valid;
  } cases[] = {
      {"signed by the key", Slurp(archive), good, true},
      {"one byte flipped", flippedArchive, good, false},
      {"another key", Slurp(archive), otherKey.Sign(archive), false},
      {"truncated signature", Slurp(archive), good.substr(0, 63), false},
      {"signature with a byte more", Slurp(archive), good + "x", false},
      {"no signature file", Slurp(archive), "<none>", false},
  };
  for (const auto& row : cases) {
    Write(folder / "b.zip", row.archive);
    // Without this the row that has no signature file would find the one written by the row before
    // it.
    fs::remove(folder / "b.sig");
    if (row.signature != "<none>") Write(folder / "b.sig", row.signature);
    const MessageList messages = VerifyUpdateSignature(folder / "b.zip", folder / "b.sig", key.publicPem);
    EXPECT_EQ(messages.hasError, !row.valid) << row.what;
    if (!row.valid && messages.hasError) {
      // The user reads the same text for each kind of refusal, whether the archive, the key or the
      // signature file is at fault.
      EXPECT_EQ(messages.errors.front(), "the update archive's signature is not valid; nothing was installed");
    }
  }
  EXPECT_TRUE(VerifyUpdateSignature(archive, folder / "b.sig", "not a key").hasError);
}

TEST(StartDetachedProgram, StartsWithOnlyItsPathInASessionOfItsOwn) {
  TempFolder folder;
  const fs::path record = folder / "record";
  SavedVariable variable("HV_START_RECORD");
  // The started program gets no arguments, so it learns where to write its record from this
  // variable, which it inherits. SavedVariable puts the old value back when the test ends.
  variable.Set(record.string());
  std::string error;
  ASSERT_TRUE(StartDetachedProgram(HV_RECORD_START, error)) << error;
  // Waits at most 500 x 20 ms = 10 s, as the call returns without waiting for the program to end.
  for (int i = 0; i < 500 && !fs::exists(record); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // The recorded parent is this process although the session is a new one, so the program is
  // started as a direct child and not through a process in between.
  EXPECT_EQ(Slurp(record), "argc=1\nargv=" + std::string(HV_RECORD_START) + "\nown session=yes\nparent=" +
                               std::to_string(getpid()) + "\n");
  // A program that cannot be started must be reported to the caller, not just end a child
  // unnoticed.
  EXPECT_FALSE(StartDetachedProgram(folder / "missing", error));
  EXPECT_FALSE(error.empty());
}

class UpdateDownload : public RunnerEnvironment {
 protected:
  void SetUp() override {
    RunnerEnvironment::SetUp();
    // Made once HOME points into the test's folder, so the user's config is never touched.
    runner = std::make_unique<SimulationRunnerClass>();
    program = temp / "program";
    updates = temp / "tmp";
    // The folder must exist even when no update runs, since the tests ask fs::is_empty about it,
    // which throws for a missing path.
    fs::create_directories(updates);
    Write(program / "Helvar3", "old program");
    Write(program / "lib/libhv.so", "old lib");
  }
  // Serves the archive of these entries, signed by `signer`, in the mode.
  void Serve(const json& entries, const SigningKey& signer, const std::string& mode = "whole") {
    const fs::path archive = temp / "served.zip";
    ASSERT_TRUE(MakeZip(archive, entries));
    // Signs the finished file, so it has to follow MakeZip: a signature covers exactly the bytes
    // that are served.
    Write(temp / "served.sig", signer.Sign(archive));
    json options;
    options["update"] = {{"mode", mode}, {"archive", archive.string()}, {"signature", (temp / "served.sig").string()}};
    ASSERT_EQ(service.Start(options), "");
    ASSERT_FALSE(runner->SetServerConfig("localhost", service.httpsPort, true).hasError);
    ASSERT_FALSE(runner->rest.SetTrustedCertificates(service.caFile).hasError);
    // These tests never call Connect, so the client is given the server here as well as in the
    // configuration.
    ASSERT_FALSE(runner->rest.SetServer("localhost", service.httpsPort, true).hasError);
    // These settings keep the update inside the test's folders. The public key is that of `key`
    // whoever signed, so an archive signed by another key must be refused.
    runner->programDirectory = program;
    runner->tempDir = updates;
    runner->updatePublicKey = key.publicPem;
  }
  static json Release() {
    // The entry "lib/" stands before the file in it, because unpacking refuses a file whose folder
    // has no entry.
    return json::array({File("Helvar3", "new program", 0755), {{"name", "lib/"}, {"kind", "dir"}, {"mode", 0755}},
                        File("lib/libhv.so", "new lib"), File("README", "readme")});
  }
  // After a request that failed, the client is back to its normal settings.
  void ExpectOrdinaryRequestsAfterwards() {
    std::string reply;
    // Uses the same client as the failed download: the body must arrive in the string given here
    // again, and the timeout must be back at 10.
    EXPECT_FALSE(runner->rest.GetRequest("test/status/200?body=fine", "", reply).hasError);
    EXPECT_EQ(reply, "fine");
    EXPECT_EQ(runner->rest.timeoutSeconds, 10);
  }

  std::unique_ptr<SimulationRunnerClass> runner;
  LoopbackService service;
  SigningKey key;
  fs::path program;
  fs::path updates;
};

TEST_F(UpdateDownload, ASignedUpdateInstallsWithBackupsAndLeavesNoPrivateFolder) {
  Serve(Release(), key);
  const MessageList messages = runner->DownloadUpdate();
  ASSERT_FALSE(messages.hasError) << messages.errors.front();
  EXPECT_EQ(Snapshot(program), (std::map<std::string, std::string>{{"Helvar3", "new program"},
                                                                    {"previous_Helvar3", "old program"},
                                                                    {"lib", "folder"},
                                                                    {"lib/libhv.so", "new lib"},
                                                                    {"lib/previous_libhv.so", "old lib"},
                                                                    {"README", "readme"}}));
  EXPECT_EQ(fs::status(program / "Helvar3").permissions(), fs::perms(0755));
  EXPECT_EQ(fs::status(program / "lib/libhv.so").permissions(), fs::perms(0644));
  EXPECT_TRUE(fs::is_empty(updates));
  // The name matches the requests for the archive and for its signature; neither may carry login
  // data.
  for (const json& record : service.RecordsOf("Helvar3_update_linux.zip"))
    EXPECT_FALSE(record.at("headers").contains("Authorization")) << record.dump();
}

TEST_F(UpdateDownload, RefusedSignaturesChangeNothingAndUnpackNothing) {
  const SigningKey otherKey;
  Serve(Release(), otherKey);
  const auto before = Snapshot(program);
  MessageList messages = runner->DownloadUpdate();
  ASSERT_TRUE(messages.hasError);
  EXPECT_EQ(messages.errors.front(), "the update archive's signature is not valid; nothing was installed");
  EXPECT_EQ(Snapshot(program), before);
  EXPECT_TRUE(fs::is_empty(updates));
  ExpectOrdinaryRequestsAfterwards();

  std::string reply;
  // Changes the mode of the running service, so the second attempt meets an archive without a
  // signature while runner and program folder stay the same.
  ASSERT_FALSE(runner->rest.PostRequest("test/options", R"({"update": {"mode": "no_signature", "archive": ")" +
                                           (temp / "served.zip").string() + R"("}})", "", reply).hasError);
  messages = runner->DownloadUpdate();
  ASSERT_TRUE(messages.hasError);
  EXPECT_EQ(messages.errors.front(), "the update archive's signature is not valid; nothing was installed");
  EXPECT_EQ(Snapshot(program), before);

  runner->updatePublicKey.clear();
  // The count is taken before the call and compared after it: without a key the update must stop
  // before it contacts the service.
  const size_t requests = service.Records().size();
  messages = runner->DownloadUpdate();
  ASSERT_TRUE(messages.hasError);
  EXPECT_EQ(messages.errors.front().rfind("this build cannot install updates: it has no update signing key; "
                                          "download the latest installer from https://", 0),
            0u);
  EXPECT_EQ(service.Records().size(), requests) << "no request without a key";
  EXPECT_TRUE(fs::is_empty(updates));
}

TEST_F(UpdateDownload, BadEntriesOfASignedArchiveAreRefusedAndTheProgramStaysAsItWas) {
  // The signature is valid, so the refusal comes from unpacking. The good Helvar3 entry stands
  // first, and it must still not reach the program folder, as nothing is installed until the whole
  // archive is unpacked.
  Serve(json::array({File("Helvar3", "new"), File("../evil")}), key);
  const auto before = Snapshot(program);
  const MessageList messages = runner->DownloadUpdate();
  ASSERT_TRUE(messages.hasError);
  EXPECT_EQ(messages.errors.front(), "problem extracting update zip file (error code: -200)");
  EXPECT_EQ(Snapshot(program), before);
  EXPECT_TRUE(fs::is_empty(updates));
  // An entry that escaped into the updates folder is caught by the line above; this one looks a
  // level higher.
  EXPECT_FALSE(fs::exists(temp / "evil"));
}

TEST_F(UpdateDownload, AFirstAttemptCutHalfwayIsRepeatedAndInstalls) {
  Serve(json::array({File("Helvar3", std::string(300000, 'p'), 0755)}), key, "cut_first");
  const MessageList messages = runner->DownloadUpdate();
  ASSERT_FALSE(messages.hasError) << messages.errors.front();
  EXPECT_EQ(Slurp(program / "Helvar3"), std::string(300000, 'p'));
  // The first archive request is cut, the second delivers it and the third fetches the signature.
  EXPECT_EQ(service.RecordsOf("Helvar3_update_linux.zip").size(), 3u) << "archive twice, signature once";
}

TEST_F(UpdateDownload, ACutOnEveryAttemptFailsWithTheTransferError) {
  Serve(json::array({File("Helvar3", std::string(300000, 'p'), 0755)}), key, "cut_always");
  const auto before = Snapshot(program);
  const MessageList messages = runner->DownloadUpdate();
  ASSERT_TRUE(messages.hasError);
  // Only the beginning is compared, as the rest depends on the transfer error.
  EXPECT_EQ(messages.errors.front().rfind("cloud connection problem:", 0), 0u) << messages.errors.front();
  EXPECT_EQ(Snapshot(program), before);
  EXPECT_TRUE(fs::is_empty(updates));
  ExpectOrdinaryRequestsAfterwards();
}

TEST_F(UpdateDownload, AStalledServerEndsTheDownloadOnceTheSpeedBoundIsPassed) {
  Serve(json::array({File("Helvar3", std::string(300000, 'p'), 0755)}), key, "stalled");
  // Shortens the stall limit so the test stays quick. The 5 s allowed below hold one wait of 2 s
  // with some room, but not three of them.
  runner->rest.updateStallSeconds = 2;
  const auto start = std::chrono::steady_clock::now();
  const MessageList messages = runner->DownloadUpdate();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  ASSERT_TRUE(messages.hasError);
  EXPECT_EQ(messages.errors.front(), "cloud connection timeout");
  EXPECT_TRUE(fs::is_empty(updates));
  ExpectOrdinaryRequestsAfterwards();
}

}  // namespace
