/*
 * Runs the cloud simulation operations of hvrestClass (create, list, size, download, delete)
 * against a test service and checks requests, parsed results and files on disk. Options given when
 * the service starts shape its replies, and the first operation logs in with the password prepared
 * in SetUp. Input files live in a temporary folder that also receives downloads, so leftovers can
 * be seen by listing it. Refusals that must happen locally are proven by an empty request record.
 * The last test searches all collected output for passwords and the token.
 */
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "cloud/hvrestClass.h"
#include "foundation/LoggerClass.h"
#include "foundation/TextHelpers.h"
#include "tests/cloud/CloudLoginFixture.h"
#include "tests/cloud/MemoryPasswordStore.h"

namespace {
using nlohmann::json;
namespace fs = std::filesystem;

// Stops before the version, so the filter finds create requests for whichever version was sent.
const char* const kCreateTarget = "HelvarRest/api/Commands/create/";
// The question mark keeps requests for "fileSize?" out of the download count.
const char* const kFileTarget = "HelvarRest/api/Commands/file?";

// Reads in binary mode so that no byte is translated. A file that cannot be opened yields an empty
// string, so compare against content known not to be empty.
std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The temporary stream closes at the end of the statement, so the bytes are in the file before the
// next line runs. An existing file is replaced.
void WriteBytes(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

std::vector<std::string> FileNamesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  // A directory iterator gives no fixed order; sorting makes the list comparable with a literal
  // one.
  std::sort(names.begin(), names.end());
  return names;
}

// The largest upload total the progress callback saw, in bytes; and an optional stop.
struct UploadProbe {
  double largestUploadTotal = 0;
  // In megabytes, unlike the field above. A negative value means the transfer is never stopped.
  double stopAfterDownloadedMegabytes = -1;
};

// The probe's address travels through the callback's integer argument, so the probe must outlive
// the transfers. Returning an error is how the callback stops a transfer.
MessageList WatchProgress(uint64_t userValue, double, double downloadDone, double uploadTotal, double) {
  auto* probe = reinterpret_cast<UploadProbe*>(userValue);
  // Totals arrive in megabytes and are turned back into bytes. The maximum is kept because the
  // callback can also see smaller transfers, such as the login before a create.
  probe->largestUploadTotal = std::max(probe->largestUploadTotal, uploadTotal * 1e6);
  if (probe->stopAfterDownloadedMegabytes >= 0 && downloadDone > probe->stopAfterDownloadedMegabytes)
    return MessageListWithError("download stopped by the user");
  return MessageList();
}

// Prepares a client that can log in without further setup, plus a settings file and a binary input
// file for uploads.
class hvrestSimulations : public CloudLoginTest {
 protected:
  void SetUp() override {
    client.passwordStore = &store;
    prompt.password = kAnnaPassword;
    settingsFile = files / "cellA.txt";
    packFile = files / "CloudInput.h5";
    WriteBytes(settingsFile, "a=1;\nb=2\n");
    // The explicit length of 9 keeps the zero byte and what follows; without it the string would
    // end after "HDF". The zero and the 0xFF byte show that uploads are not treated as text.
    WriteBytes(packFile, std::string("HDF\0pack\xff", 9));
  }

  // The options have to be complete here, since they are handed over when the service starts.
  void StartAndConnect(nlohmann::json options = nlohmann::json::object()) {
    StartService(std::move(options));
    Connect();
  }

  // Fills in the arguments that rarely matter: 12345 comes back as the part meshsizeCumulative and
  // 3 as sweepsize. An empty input path selects packFile, so a test of an empty path must call
  // CreateSimulation directly.
  MessageList Create(int32_t cpus, int32_t memory, const std::vector<std::string>& lines = {"a=1;", "b=2"},
                     const fs::path& input = {}) {
    return client.CreateSimulation("current", settingsFile, "/home/anna/runs/cellA_results.h5",
                                   input.empty() ? packFile : input, lines, cpus, memory, 12345, 3, id);
  }

  MemoryPasswordStore store;
  TempFolder files;
  fs::path settingsFile;
  fs::path packFile;
  // A value that no reply here contains, so finding it unchanged proves that a failed create did
  // not write the id.
  int64_t id = -7;
};

std::string PartText(const json& part) { return DecodeBase64(part.at("data_b64").get<std::string>()); }
}  // namespace

TEST_F(hvrestSimulations, CreateUploadsTheNinePartsInOrderAndReadsTheId) {
  // The leading blank checks that the id is still read, and the number is too large for 32 bits.
  StartAndConnect({{"create_reply", " 1734567890123"}});
  UploadProbe probe;
  client.SetProgressCallback(WatchProgress, reinterpret_cast<uint64_t>(&probe));
  const MessageList messages = Create(4, 30000);
  ASSERT_FALSE(messages.hasError) << FirstErrorOf(messages);
  EXPECT_EQ(id, 1734567890123);

  const std::vector<json> records = service.RecordsOf(kCreateTarget);
  ASSERT_EQ(records.size(), 1u);
  const json& record = records[0];
  // The version "current" was passed in and is replaced by a concrete one in the URL.
  EXPECT_EQ(record.at("target"), "/HelvarRest/api/Commands/create/2.5.2");
  EXPECT_EQ(record.at("headers").at("Authorization"), "Bearer " + client.token);
  // The results path travels encoded, so the service's decoded text is compared and not the
  // simName part itself.
  EXPECT_EQ(record.at("decoded").at("simName"), "/home/anna/runs/cellA_results.h5");
  const json& parts = record.at("parts");
  const std::vector<std::string> expectedNames = {"composite",  "cpus",    "meshsize",  "meshsizeCumulative",
                                                  "param",      "simName", "sweepsize", "additionalFiles",
                                                  "settingFile"};
  // Stops the test on a wrong count, because the checks below index the parts by position.
  ASSERT_EQ(parts.size(), expectedNames.size());
  for (size_t i = 0; i < parts.size(); ++i) EXPECT_EQ(parts[i].at("name"), expectedNames[i]);
  EXPECT_EQ(PartText(parts[0]), "NONE");
  EXPECT_EQ(PartText(parts[1]), "4");
  // Memory divided by CPUs: 30000 / 4 = 7500.
  EXPECT_EQ(PartText(parts[2]), "7500");
  EXPECT_EQ(PartText(parts[3]), "12345");
  // The lines "a=1;" and "b=2" are joined with a single blank.
  EXPECT_EQ(PartText(parts[4]), "a=1; b=2");
  EXPECT_EQ(PartText(parts[6]), "3");
  EXPECT_EQ(parts[7].at("filename"), "CloudInput.h5");
  EXPECT_EQ(parts[7].at("content_type"), "text/plain");
  EXPECT_EQ(PartText(parts[7]), ReadBytes(packFile));
  EXPECT_EQ(parts[8].at("filename"), "cellA.txt");
  EXPECT_EQ(parts[8].at("content_type"), "text/plain");
  EXPECT_EQ(PartText(parts[8]), ReadBytes(settingsFile));
  EXPECT_EQ(probe.largestUploadTotal,
            static_cast<double>(DecodeBase64(record.at("body_b64").get<std::string>()).size()))
      << "the progress callback sees the whole upload";
}

// An explicit version goes into the URL as given, and the uploaded file names must be the same as
// with absolute paths.
TEST_F(hvrestSimulations, RelativeFileNamesResolveAgainstTheCurrentFolder) {
  StartAndConnect();
  const fs::path before = fs::current_path();
  fs::current_path(files.path);
  const MessageList messages = client.CreateSimulation("2.4.0", "cellA.txt", "/r/cellA_results.h5", "CloudInput.h5",
                                                       {"a=1"}, 1, 10, 0, 1, id);
  // The current folder belongs to the whole process. It is restored before the first ASSERT, which
  // could otherwise leave the test early and keep later tests in the temporary folder.
  fs::current_path(before);
  ASSERT_FALSE(messages.hasError) << FirstErrorOf(messages);
  const std::vector<json> records = service.RecordsOf(kCreateTarget);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].at("target"), "/HelvarRest/api/Commands/create/2.4.0");
  const json& parts = records[0].at("parts");
  ASSERT_EQ(parts.size(), 9u);
  EXPECT_EQ(parts[7].at("filename"), "CloudInput.h5");
  EXPECT_EQ(PartText(parts[7]), ReadBytes(packFile));
  EXPECT_EQ(parts[8].at("filename"), "cellA.txt");
  EXPECT_EQ(PartText(parts[8]), ReadBytes(settingsFile));
}

TEST_F(hvrestSimulations, MeshSizeIsTheMemoryPerCpuRoundedDown) {
  StartAndConnect();
  const struct {
    int32_t cpus;
    int32_t memory;
    const char* meshsize;
  } cases[] = {{4, 30000, "7500"}, {3, 30001, "10000"}, {1, 5, "5"}};
  for (const auto& c : cases) ASSERT_FALSE(Create(c.cpus, c.memory).hasError);
  // All creates go through one client and one service, and the records are matched to the cases by
  // the order of sending.
  const std::vector<json> records = service.RecordsOf(kCreateTarget);
  ASSERT_EQ(records.size(), std::size(cases));
  for (size_t i = 0; i < records.size(); ++i) EXPECT_EQ(PartText(records[i].at("parts")[2]), cases[i].meshsize);
}

TEST_F(hvrestSimulations, ACreateReplyWithoutANumberIsAnErrorAndLeavesTheId) {
  StartAndConnect({{"create_reply", "OK"}});
  const MessageList messages = Create(2, 1000);
  ASSERT_EQ(messages.errors.size(), 1u);
  EXPECT_EQ(messages.errors[0], "hvrest: problem parsing simulation id\n");
  EXPECT_EQ(id, -7);
}

// Every refusal has to come from the client itself, before it logs in. The checks at the end
// therefore cover all calls together: no request, no prompt, id untouched.
TEST_F(hvrestSimulations, CreateRefusesBadInputWithoutSendingAnything) {
  StartAndConnect();
  const fs::path missing = files / "gone.txt";
  const struct {
    const char* what;
    std::vector<std::string> lines;
    fs::path settings;
    fs::path input;
    int32_t cpus;
    std::string error;
  } cases[] = {
      {"no lines",
       {},
       settingsFile,
       packFile,
       2,
       "hvrest: creating a simulation without parameters; will crash the "
       "worker"},
      {"empty input name", {"a=1"}, settingsFile, fs::path(), 2, "cloud simulation input file '' not found"},
      {"missing settings file", {"a=1"}, missing, packFile, 2, "settingsfile '" + missing.string() + "' not found"},
      {"zero CPUs", {"a=1"}, settingsFile, packFile, 0, "hvrest: number of CPUs must be at least 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Called directly because the Create helper would replace the empty input path with packFile.
    const MessageList messages =
        client.CreateSimulation("current", c.settings, "/r/x_results.h5", c.input, c.lines, c.cpus, 1000, 0, 1, id);
    // Exactly one message: the call stops at the first problem it finds.
    ASSERT_EQ(messages.errors.size(), 1u);
    EXPECT_EQ(messages.errors[0], c.error);
  }
  // The hex escape ends at the underscore, so the path holds a single 0xFF byte, which cannot
  // occur in UTF-8.
  EXPECT_EQ(FirstErrorOf(client.CreateSimulation("current", settingsFile, "/r/x\xff_results.h5", packFile, {"a=1"}, 1,
                                                 1000, 0, 1, id)),
            "cloud results path '/r/x\xff_results.h5' is not UTF-8 text; rename it");
  // Comes last because the client cannot create anything once its name keys are gone.
  client.nameKeyText.clear();
  EXPECT_EQ(FirstErrorOf(Create(2, 1000)), "hvrest: the cloud service's name keys are not configured");
  EXPECT_TRUE(service.RecordsOf("HelvarRest/").empty()) << "not even a login";
  EXPECT_EQ(prompt.calls, 0);
  EXPECT_EQ(id, -7);
}

namespace {
// Builds an entry that has usageTime but no waitTime, initTime, duration or realMemory, so an
// unmodified entry exercises the fallbacks for missing fields.
json ListEntry(const char* version, bool deleted, int64_t entryId) {
  return {{"version", version},   {"deleted", deleted},
          {"id", entryId},        {"cpu", 4},
          {"ram", 2500000},       {"user", {{"u_id", 42}, {"groupId", 3}}},
          {"status", "FINISHED"}, {"fileSize", 12.5},
          {"usageTime", 70000},   {"simNamePlain", "/home/anna/runs/old_results.h5"}};
}

// Five entries, of which the first two must be dropped, one for its version 1.9 and one for being
// deleted. Other tests pick entries 2 and 3 by index, so keep the order when adding more.
json TheList() {
  json measured = ListEntry("2.5.2", false, 1734567890123);
  measured["simNamePlain"] = "/home/anna/runs/cellA_results.h5";
  measured["realMemory"] = 1800000;
  // Chosen just below two seconds, to tell cutting from rounding.
  measured["waitTime"] = 1999;
  measured["initTime"] = 3000;
  measured["duration"] = 60000;
  json later = ListEntry("2.4", false, 1734567999000);
  later["simNamePlain"] = "/home/anna/runs/short.h5";
  json undecodable = ListEntry("2.5.2", false, 1734568000000);
  // Without the plain name the reader has to use simName, and "abc" cannot be decoded.
  undecodable.erase("simNamePlain");
  undecodable["simName"] = "abc";
  return json::array({ListEntry("1.9", false, 1), ListEntry("2.5.2", true, 2), measured, later, undecodable});
}
}  // namespace

TEST_F(hvrestSimulations, ListKeepsLiveVersionTwoEntriesAndReadsTheirFields) {
  StartAndConnect({{"list", TheList()}});
  // Starts with three blank records: a call that appended without clearing would end with six.
  std::vector<CloudSimulationRecord> list(3);
  const MessageList messages = client.GetSimulationList(list);
  ASSERT_FALSE(messages.hasError) << FirstErrorOf(messages);
  ASSERT_EQ(list.size(), 3u);

  const CloudSimulationRecord& measured = list[0];
  EXPECT_EQ(measured.id, 1734567890123);
  EXPECT_EQ(measured.version, "2.5.2");
  // Times arrive in milliseconds and are cut to whole seconds: 1999 becomes 1.
  EXPECT_EQ(measured.waitTime, 1);
  EXPECT_EQ(measured.initTime, 3);
  EXPECT_EQ(measured.duration, 60);
  // The id serves as the start time in milliseconds. The uncut times are added to it: 60000 + 3000
  // + 1999 = 64999, giving 1734567955122.
  EXPECT_EQ(measured.endTime, 1734567890123 + 60000 + 3000 + 1999);
  // Memory values are divided by a million, 2500000 to 2.5, while fileSize is taken over as it is.
  EXPECT_DOUBLE_EQ(measured.ram, 2.5);
  EXPECT_DOUBLE_EQ(measured.realMemory, 1.8);
  EXPECT_DOUBLE_EQ(measured.fileSize, 12.5);
  EXPECT_EQ(measured.cpu, 4);
  EXPECT_EQ(measured.u_id, 42);
  EXPECT_EQ(measured.groupId, 3);
  EXPECT_EQ(measured.status, "FINISHED");
  EXPECT_EQ(measured.resultsPath, L"/home/anna/runs/cellA_results.h5");
  // The stem "cellA_results" has 13 characters and loses its last 8, leaving "cellA".
  EXPECT_EQ(measured.displayName, "cellA");

  const CloudSimulationRecord& later = list[1];
  EXPECT_EQ(later.waitTime, 0);
  EXPECT_EQ(later.initTime, 0);
  EXPECT_EQ(later.duration, 0);
  EXPECT_EQ(later.realMemory, 0);
  // Without the separate times, usageTime is added to the id instead.
  EXPECT_EQ(later.endTime, 1734567999000 + 70000);
  EXPECT_EQ(later.displayName, "short") << "a stem of up to 10 characters stays whole";

  const CloudSimulationRecord& undecodable = list[2];
  EXPECT_EQ(undecodable.resultsPath, L"unable to get filename from cloud simulation");
  // The substitute text goes through the same shortening: 44 characters minus 8 leaves 36.
  EXPECT_EQ(undecodable.displayName, std::string("unable to get filename from cloud simulation").substr(0, 36));

  const std::vector<json> records = service.RecordsOf("HelvarRest/api/Commands/list");
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(DecodeBase64(records[0].at("body_b64").get<std::string>()), "username=" + client.encodedUserName);
  EXPECT_EQ(records[0].at("decoded").at("user"), kAnna);
}

TEST_F(hvrestSimulations, ListGivenAsAnObjectIsWalkedInKeyOrder) {
  const json list = TheList();
  // Written with "b" first on purpose. The JSON library keeps object keys sorted, so "a", the
  // cellA entry, must come out first.
  StartAndConnect({{"list", {{"b", list[3]}, {"a", list[2]}}}});
  std::vector<CloudSimulationRecord> records;
  ASSERT_FALSE(client.GetSimulationList(records).hasError);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].displayName, "cellA");
  EXPECT_EQ(records[1].displayName, "short");
}

TEST_F(hvrestSimulations, ListWithANumericDeletedFlagIsAParseError) {
  json list = TheList();
  // The reader wants a JSON boolean; the number 0 is a type error and does not count as false.
  list[3]["deleted"] = 0;
  StartAndConnect({{"list", list}});
  std::vector<CloudSimulationRecord> records;
  const MessageList messages = client.GetSimulationList(records);
  ASSERT_EQ(messages.errors.size(), 1u);
  EXPECT_EQ(messages.errors[0], "hvrest: problem parsing simulation list json\n");
  // Entries 0 and 1 are filtered out and entry 2 is already stored when entry 3 fails, which
  // leaves one record.
  EXPECT_EQ(records.size(), 1u) << "the entries before the failing one stay";
}

TEST_F(hvrestSimulations, SizeIsReadInDecimalMegabytesOrLeftOnABadReply) {
  const struct {
    const char* reply;
    double size;
    std::string error;
  } cases[] = {{"2500000", 2.5, ""}, {"n/a", -1, "hvrest: problem parsing file size\n"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    OwnConnection own;
    ASSERT_NO_FATAL_FAILURE(StartOwn(own, {{"size_reply", c.reply}}, store));
    hvrestClass& rest = own.rest;
    // The preset -1 must survive the unreadable reply; the good reply turns 2500000 bytes into
    // 2.5.
    double size = -1;
    const MessageList messages = rest.GetFileSize(77, size);
    EXPECT_EQ(FirstErrorOf(messages), c.error);
    EXPECT_DOUBLE_EQ(size, c.size);
    const std::vector<json> records = own.service.RecordsOf("HelvarRest/api/Commands/fileSize?queryId=77");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].at("headers").at("Authorization"), "Bearer " + rest.token);
  }
}

// The service cuts its first reply and the client asks again. The file must then equal the full
// pattern, with no bytes of the first attempt left in front.
TEST_F(hvrestSimulations, ADownloadCutOnceHoldsTheServiceBytesOnce) {
  StartAndConnect({{"download", {{"mode", "cut_first"}, {"size", 2000000}}}});
  const fs::path target = files / "cellA_results.h5";
  const MessageList messages = client.DownloadFile(1734567890123, target);
  ASSERT_FALSE(messages.hasError) << FirstErrorOf(messages);
  // Compared inside EXPECT_TRUE so that a failure does not print two megabytes of binary data.
  EXPECT_TRUE(ReadBytes(target) == PatternBytes(2000000));
  EXPECT_EQ(service.RecordsOf(kFileTarget).size(), 2u);
  EXPECT_EQ(FileNamesIn(files.path), (std::vector<std::string>{"CloudInput.h5", "cellA.txt", "cellA_results.h5"}));

  // The new file has the permissions of any new file of the user.
  const fs::path ordinary = files / "ordinary";
  // A file created right now shows which permissions the process gives by default, so the check
  // does not depend on the machine's settings.
  WriteBytes(ordinary, "x");
  EXPECT_EQ(fs::status(target).permissions(), fs::status(ordinary).permissions());
}

// Covers three ways to fail: an HTTP error, a transfer that is cut every time and a stop by the
// progress callback. In each, the earlier file must keep its content and be the only file in the
// folder.
TEST_F(hvrestSimulations, AFailedDownloadLeavesTheEarlierFileAndNoTemporaryFile) {
  const std::string earlier = "earlier good results\n";
  const struct {
    const char* mode;
    double stopAfter;
    std::string error;
    // Empty when a single message is expected; otherwise the start of the second message, which
    // the check below completes with the target path.
    std::string cutNote;
  } cases[] = {
      {"status500", -1, "cloud connection problem:\nHTTP status 500: results not available", ""},
      {"cut_always", -1, "cloud connection problem:\n" + std::string(curl_easy_strerror(CURLE_PARTIAL_FILE)),
       "the download of the results of cloud simulation 5 was cut after 1000000 of 2000000 bytes"},
      {"whole", 0.5, "download stopped by the user", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    OwnConnection own;
    ASSERT_NO_FATAL_FAILURE(StartOwn(own, {{"download", {{"mode", c.mode}, {"size", 2000000}}}}, store));
    hvrestClass& rest = own.rest;
    UploadProbe probe;
    probe.stopAfterDownloadedMegabytes = c.stopAfter;
    rest.SetProgressCallback(WatchProgress, reinterpret_cast<uint64_t>(&probe));

    // A folder of its own for each case, so that the listing must show exactly one name.
    TempFolder folder;
    const fs::path target = folder / "cellA_results.h5";
    WriteBytes(target, earlier);
    const MessageList messages = rest.DownloadFile(5, target);
    ASSERT_EQ(messages.errors.size(), c.cutNote.empty() ? 1u : 2u);
    EXPECT_EQ(messages.errors[0], c.error);
    // A cut download says which file was cut and how much of it came.
    if (!c.cutNote.empty()) EXPECT_EQ(messages.errors[1], c.cutNote + "; '" + target.string() + "' is left as it was");
    EXPECT_EQ(ReadBytes(target), earlier);
    EXPECT_EQ(FileNamesIn(folder.path), std::vector<std::string>{"cellA_results.h5"});
    // Proves that the download was really requested and the error did not come from an earlier
    // refusal.
    EXPECT_FALSE(own.service.RecordsOf(kFileTarget).empty());
  }
}

// The local file is opened before anything is sent, so an unwritable target costs neither a login
// nor a transfer. The missing folder is not created either.
TEST_F(hvrestSimulations, ADownloadIntoAMissingFolderRequestsNothing) {
  StartAndConnect();
  const fs::path target = files / "no-such-folder" / "cellA_results.h5";
  const MessageList messages = client.DownloadFile(5, target);
  ASSERT_EQ(messages.errors.size(), 1u);
  EXPECT_EQ(messages.errors[0], "cannot open local results file '" + target.string() + "' for writing");
  EXPECT_TRUE(service.RecordsOf("HelvarRest/").empty()) << "not even a login";
  EXPECT_FALSE(fs::exists(target.parent_path()));
}

TEST_F(hvrestSimulations, DeleteSendsTheIdWithTheBearer) {
  StartAndConnect();
  // A negative id is passed on as it is; the client does not check its range.
  const MessageList messages = client.DeleteSimulation(-1);
  ASSERT_FALSE(messages.hasError) << FirstErrorOf(messages);
  const std::vector<json> records = service.RecordsOf("HelvarRest/api/Commands/delete");
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].at("method"), "POST");
  EXPECT_EQ(DecodeBase64(records[0].at("body_b64").get<std::string>()), "queryId=-1");
  EXPECT_EQ(records[0].at("headers").at("Authorization"), "Bearer " + client.token);
}

namespace {
// Every file under the folder, with its bytes.
std::vector<std::pair<fs::path, std::string>> FilesUnder(const fs::path& folder) {
  std::vector<std::pair<fs::path, std::string>> found;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file()) found.emplace_back(entry.path(), ReadBytes(entry.path()));
  return found;
}

// Logs to a file for one test and puts the logger back.
class LogToFile {
 public:
  // The copy is taken in the initializer list, before the body changes any setting, so the
  // destructor can put back the complete earlier logger.
  explicit LogToFile(const fs::path& path) : saved(GlobalLogger) {
    GlobalLogger.enabled = true;
    GlobalLogger.logToFile = true;
    GlobalLogger.logFilePath = path;
  }
  ~LogToFile() { GlobalLogger = saved; }
  // A copy would restore the logger a second time, possibly after someone else had changed it.
  LogToFile(const LogToFile&) = delete;
  LogToFile& operator=(const LogToFile&) = delete;

 private:
  LoggerClass saved;
};
}  // namespace

TEST_F(hvrestSimulations, NeitherPasswordNorTokenReachesTheLogStdoutMessagesOrFiles) {
  // An unreadable size reply forces a parse error, so messages of that kind are searched as well.
  StartAndConnect({{"size_reply", "n/a"}});
  const std::string wrongPassword = "Wrong-Horse-Battery";
  const fs::path logFile = files / "Helvar3Log.txt";
  std::vector<std::string> texts;
  // Collects errors and warnings from every call, since a secret could appear in either.
  auto keep = [&texts](const MessageList& messages) {
    texts.insert(texts.end(), messages.errors.begin(), messages.errors.end());
    texts.insert(texts.end(), messages.warnings.begin(), messages.warnings.end());
  };
  std::string output;
  std::string usedToken;
  {
    // The block ends the logging before the files are read below. Nothing between here and the end
    // of the capture uses ASSERT, because leaving early would keep stdout captured.
    LogToFile logging(logFile);
    testing::internal::CaptureStdout();
    keep(client.Authenticate(usedToken));
    // A second client with a wrong password adds a refused login, so that path's messages and log
    // lines are searched too.
    hvrestClass other;
    PasswordPrompt otherPrompt;
    otherPrompt.password = wrongPassword;
    other.passwordStore = &store;
    Configure(other, otherPrompt);
    keep(other.SetUser(kAnna));
    std::string otherToken;
    const MessageList refused = other.Authenticate(otherToken);
    keep(refused);
    double size = 0;
    const MessageList parse = client.GetFileSize(1, size);
    keep(parse);
    CloudQuotaRecord quota;
    keep(client.GetUserContingents(quota));
    keep(Create(2, 1000));
    // Ends the capture first; the expectations follow, so their own output is printed normally.
    output = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(refused.hasError);
    EXPECT_TRUE(parse.hasError);
  }
  // An empty token would be found in every text, and the search below would fail for the wrong
  // reason.
  ASSERT_FALSE(usedToken.empty());
  // Without a log file the search would pass without having looked at any log line.
  ASSERT_TRUE(fs::exists(logFile)) << "the operations log what they do";
  // One accepted and one refused login; the client's later operations reuse the token it already
  // has.
  EXPECT_EQ(service.RecordsOf("HelvarRest/api/Commands/authenticateUser").size(), 2u);
  EXPECT_EQ(service.RecordsOf(kCreateTarget).size(), 1u);
  for (const std::string& secret : {std::string(kAnnaPassword), wrongPassword, usedToken}) {
    SCOPED_TRACE(secret);
    EXPECT_EQ(output.find(secret), std::string::npos);
    for (const std::string& text : texts) EXPECT_EQ(text.find(secret), std::string::npos) << text;
    // The folder holds the log and the input files, so one walk covers everything the test wrote
    // there.
    for (const auto& [path, bytes] : FilesUnder(files.path)) EXPECT_EQ(bytes.find(secret), std::string::npos) << path;
  }
}
