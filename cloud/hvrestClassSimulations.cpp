// The REST client's simulation operations: create by multipart upload, list, size, download
// and delete.
#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <exception>
#include <nlohmann/json.hpp>
#include <random>
#include <stdexcept>
#include <system_error>

#include "cloud/CloudMessages.h"
#include "cloud/hvcryptoClass.h"
#include "cloud/hvrestClass.h"
#include "foundation/LoggerClass.h"
#include "foundation/TextHelpers.h"

namespace {
const char* const className = "hvrestClass";

// A signed 64-bit decimal integer at the start of the text: leading white space and a sign
// allowed, whatever follows the digits ignored. False without digits or out of range.
bool ReadLeadingInt64(const std::string& text, int64_t& value) {
  size_t start = 0;
  while (start < text.size() && std::isspace(static_cast<unsigned char>(text[start])) != 0) ++start;
  // from_chars accepts a minus sign but no plus, so a plus is stepped over here. "+-5" has to be
  // refused by hand, since from_chars would read the rest as -5.
  if (start < text.size() && text[start] == '+') {
    ++start;
    if (start < text.size() && text[start] == '-') return false;
  }
  const char* first = text.data() + start;
  // For " +42abc" start is 2, from_chars reads 42 and stops at the 'a', and the result is true.
  // "9223372036854775808" is one above the largest int64_t: the error is result_out_of_range, the
  // result false, and value keeps what it held.
  const auto [end, error] = std::from_chars(first, text.data() + text.size(), value);
  return error == std::errc() && end != first;
}

// The error_code overload keeps exists from throwing, so a path that cannot be examined counts as
// missing. A folder counts as existing too.
bool FileExists(const std::filesystem::path& path) {
  std::error_code error;
  return !path.empty() && std::filesystem::exists(path, error) && !error;
}

// A new file beside the target, created exclusively with the permissions of an ordinary new
// file; it takes a download until the download is whole.
class DownloadFileBeside {
 public:
  // The new file lies in the target's own folder so that Commit can rename it, which does not work
  // across file systems. The constructor does not throw when no file can be created; file stays
  // null, and the caller has to test it.
  explicit DownloadFileBeside(const std::filesystem::path& target) {
    std::filesystem::path folder = target.parent_path();
    // A bare file name has an empty parent path, which means the current folder.
    if (folder.empty()) folder = ".";
    std::random_device seed;
    std::mt19937_64 random(seed());
    for (int attempt = 0; attempt < 100 && file == nullptr; ++attempt) {
      char suffix[32];
      std::snprintf(suffix, sizeof suffix, ".part-%016llx", static_cast<unsigned long long>(random()));
      // For the target "r.zip" this gives a name such as ".r.zip.part-00000000000000ff". The
      // suffix takes 22 characters and the terminating zero, so it fits the 32 bytes.
      const std::filesystem::path candidate = folder / ("." + target.filename().string() + suffix);
      const int descriptor = open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (descriptor < 0) {
        // Only a name already taken is worth another draw; a missing folder or denied access would
        // fail the same way again.
        if (errno == EEXIST) continue;
        return;
      }
      file = fdopen(descriptor, "wb");
      if (file == nullptr) {
        // After a failed fdopen the descriptor still belongs to this code, so it is closed here
        // and the empty file just created is removed.
        close(descriptor);
        unlink(candidate.c_str());
        return;
      }
      // Set only once the file has been created and opened, because Discard unlinks whatever path
      // names.
      path = candidate;
    }
  }
  ~DownloadFileBeside() { Discard(); }
  DownloadFileBeside(const DownloadFileBeside&) = delete;
  DownloadFileBeside& operator=(const DownloadFileBeside&) = delete;

  // Closes the file and renames it over the target; false when either fails.
  bool Commit(const std::filesystem::path& target) {
    // Closing writes out what is still buffered, so a full disk may show only here. The stream is
    // gone even when fclose fails, hence file is reset before the result is tested. The caller
    // must have checked that file is not null.
    const bool closed = std::fclose(file) == 0;
    file = nullptr;
    if (!closed) return false;
    std::error_code error;
    std::filesystem::rename(path, target, error);
    if (error) return false;
    // With path empty the destructor has nothing left to remove. After a failed close or rename
    // path stays set, and the part file is unlinked.
    path.clear();
    return true;
  }

  // May run repeatedly, also after Commit: the null stream and the empty path make a further call
  // do nothing.
  void Discard() {
    if (file != nullptr) std::fclose(file);
    file = nullptr;
    if (!path.empty()) unlink(path.c_str());
    path.clear();
  }

  std::FILE* file = nullptr;
  std::filesystem::path path;
};
}  // namespace

// Checks what can be checked locally before it logs in, so that a wrong path or CPU count neither
// asks for a password nor starts an upload. simulationId is written only when an id could be read
// from the reply.
MessageList hvrestClass::CreateSimulation(const std::string& version, const std::filesystem::path& settingsFile,
                                          const std::filesystem::path& resultsPath,
                                          const std::filesystem::path& inputFile,
                                          const std::vector<std::string>& settingsLines, int32_t cpus,
                                          int32_t requiredMemoryKilobytes, int32_t cumulativeMemory,
                                          int32_t sweepPoints, int64_t& simulationId) {
  MessageList messages;
  try {
    if (!FileExists(settingsFile)) {
      messages.AddError("settingsfile '" + settingsFile.string() + "' not found");
      return messages;
    }
    if (!FileExists(inputFile)) {
      messages.AddError("cloud simulation input file '" + inputFile.string() + "' not found");
      return messages;
    }
    std::string param;
    // The lines are joined with blanks: "a" and "b" become "a b ", and pop_back below cuts the
    // last blank. Without lines the text stays empty, a case that must return before pop_back.
    for (const std::string& line : settingsLines) param += line + " ";
    if (param.empty()) {
      messages.AddError(
          "hvrest: creating a simulation without parameters; "
          "will crash the worker");
      return messages;
    }
    param.pop_back();
    // cpus divides the memory for "meshsize" below, so zero must not get that far. The division
    // drops the remainder: 1001 kilobytes on 4 CPUs give 250.
    if (cpus < 1) {
      messages.AddError("hvrest: number of CPUs must be at least 1");
      return messages;
    }
    // EncodeName needs both key texts for the results name, so they are tested before the login.
    if (CheckNameKeyTexts(nameKeyText, ivSourceText).hasError) {
      messages.AddError("hvrest: the cloud service's name keys are not configured");
      return messages;
    }
    std::wstring resultsName;
    try {
      resultsName = Utf8ToWide(resultsPath.string());
    } catch (const std::range_error&) {
      messages.AddError("cloud results path '" + resultsPath.string() + "' is not UTF-8 text; rename it");
      return messages;
    }
    std::string bearer;
    messages.Merge(Authenticate(bearer));
    if (messages.hasError) return messages;

    hvcryptoClass crypto(nameKeyText, ivSourceText);
    const std::map<std::string, std::string> textFields = {
        {"composite", "NONE"},
        {"cpus", std::to_string(cpus)},
        {"meshsize", std::to_string(requiredMemoryKilobytes / cpus)},
        {"meshsizeCumulative", std::to_string(cumulativeMemory)},
        {"param", param},
        {"simName", crypto.EncodeName(resultsName)},
        {"sweepsize", std::to_string(sweepPoints)},
    };
    const std::map<std::string, std::string> fileFields = {
        {"additionalFiles", inputFile.string()},
        {"settingFile", settingsFile.string()},
    };
    // "current" stands for the version this client was built as; other text goes into the request
    // path as given, only escaped.
    const std::string coreVersion = version == "current" ? HV_PROJECT_VERSION : version;
    GlobalLogger.Print("hvrest: creating cloud simulation of '" + settingsFile.filename().string() + "'");
    std::string reply;
    TransferSettings upload;
    upload.noTimeout = true;
    upload.reportProgress = true;
    messages.Merge(PostMultipart("HelvarRest/api/Commands/create/" + EscapePathPart(coreVersion), textFields,
                                 fileFields, bearer, reply, upload));
    WipeSecret(bearer);
    if (messages.hasError) return messages;
    // The reply is read as plain text that starts with the number, so "123" with a line end after
    // it gives 123.
    int64_t id = 0;
    if (!ReadLeadingInt64(reply, id)) {
      messages.AddError("hvrest: problem parsing simulation id\n");
      return messages;
    }
    simulationId = id;
  } catch (const std::exception& exception) {
    AddExceptionErrors(messages, exception, className, "CreateSimulation");
  }
  return messages;
}

MessageList hvrestClass::GetSimulationList(std::vector<CloudSimulationRecord>& list) {
  MessageList messages;
  try {
    std::string reply;
    messages.Merge(
        RequestWithLogin(true, "HelvarRest/api/Commands/list", "username=" + EscapePathPart(encodedUserName), reply));
    if (messages.hasError) return messages;
    nlohmann::json parsed;
    try {
      parsed = nlohmann::json::parse(reply);
    } catch (const std::exception&) {
      messages.AddError("hvrest: problem parsing simulation list json\n");
      return messages;
    }
    // Cleared only once the reply has parsed as JSON, so earlier failures leave the caller's list
    // alone. A bad entry further on ends the loop, and the entries before it stay in the list
    // beside the error.
    list.clear();
    try {
      // A reply without "queryList" gives null, over which the loop below runs zero times: the
      // list is empty and there is no error. If it is an object, the loop visits its member
      // values.
      const nlohmann::json entries =
          parsed.is_object() ? parsed.value("queryList", nlohmann::json()) : nlohmann::json();
      if (!entries.is_null() && !entries.is_array() && !entries.is_object())
        throw std::invalid_argument("queryList is neither a list nor an object");
      for (const nlohmann::json& entry : entries) {
        if (!entry.is_object()) throw std::invalid_argument("list entry is not an object");
        if (ReadJsonBool(entry, "deleted")) continue;
        CloudSimulationRecord record;
        record.FromJson(entry, nameKeyText, ivSourceText);
        // Only versions that begin with '2' are listed: "2.1" is kept, while "3.0" and an empty
        // version are passed over without a message.
        if (!record.version.empty() && record.version[0] == '2') list.push_back(std::move(record));
      }
    } catch (const std::exception&) {
      messages.AddError("hvrest: problem parsing simulation list json\n");
    }
  } catch (const std::exception& exception) {
    AddExceptionErrors(messages, exception, className, "GetSimulationList");
  }
  return messages;
}

MessageList hvrestClass::GetFileSize(int64_t id, double& size) {
  MessageList messages;
  try {
    std::string reply;
    messages.Merge(
        RequestWithLogin(false, "HelvarRest/api/Commands/fileSize?queryId=" + std::to_string(id), "", reply));
    if (messages.hasError) return messages;
    double bytes = 0;
    size_t end = 0;
    // Text after the number does not matter, but an infinite or NaN value is refused even if it
    // was read. size keeps its old value then.
    if (!ReadLeadingDouble(reply, bytes, end) || !std::isfinite(bytes)) {
      messages.AddError("hvrest: problem parsing file size\n");
      return messages;
    }
    constexpr double megabytesPerByte = 0.000001;
    // The result is in decimal megabytes: 1500000 bytes give 1.5.
    size = bytes * megabytesPerByte;
  } catch (const std::exception& exception) {
    AddExceptionErrors(messages, exception, className, "GetFileSize");
  }
  return messages;
}

// Downloads into a file beside localPath and renames it over the target only when the transfer
// brought no error. On the error returns the destructor of download removes the part file, so an
// existing localPath keeps its content.
MessageList hvrestClass::DownloadFile(int64_t id, const std::filesystem::path& localPath) {
  MessageList messages;
  try {
    DownloadFileBeside download(localPath);
    if (download.file == nullptr) {
      messages.AddError("cannot open local results file '" + localPath.string() + "' for writing");
      return messages;
    }
    GlobalLogger.Print("hvrest: downloading the results of cloud simulation " + std::to_string(id));
    std::string reply;
    TransferSettings settings;
    settings.noTimeout = true;
    settings.reportProgress = true;
    // The settings only carry the pointer; download stays the owner of the stream and closes it in
    // Commit or Discard.
    settings.bodyFile = download.file;
    messages.Merge(
        RequestWithLogin(false, "HelvarRest/api/Commands/file?queryId=" + std::to_string(id), "", reply, settings));
    if (messages.hasError && lastCurlCode == CURLE_PARTIAL_FILE) {
      // The download was the handle's last transfer; its figures say how much was missing.
      curl_off_t received = 0;
      // A negative length means that the server announced none, and the text then leaves out the
      // total. With 1000 bytes received and 5000 expected it reads "was cut after 1000 of 5000
      // bytes".
      curl_off_t expected = -1;
      curl_easy_getinfo(curlHandle, CURLINFO_SIZE_DOWNLOAD_T, &received);
      curl_easy_getinfo(curlHandle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &expected);
      messages.AddError("the download of the results of cloud simulation " + std::to_string(id) + " was cut after " +
                        std::to_string(received) + (expected >= 0 ? " of " + std::to_string(expected) : "") +
                        " bytes; '" + localPath.string() + "' is left as it was");
    }
    if (messages.hasError) return messages;
    if (!download.Commit(localPath))
      messages.AddError("cannot open local results file '" + localPath.string() + "' for writing");
  } catch (const std::exception& exception) {
    AddExceptionErrors(messages, exception, className, "DownloadFile");
  }
  return messages;
}

// The content of the reply is not examined; success means that the request itself brought no
// error.
MessageList hvrestClass::DeleteSimulation(int64_t id) {
  MessageList messages;
  try {
    std::string reply;
    messages.Merge(RequestWithLogin(true, "HelvarRest/api/Commands/delete", "queryId=" + std::to_string(id), reply));
  } catch (const std::exception& exception) {
    AddExceptionErrors(messages, exception, className, "DeleteSimulation");
  }
  return messages;
}

// Fetches without a login, hence GetRequest with an empty token. Unlike DownloadFile it writes
// straight into the target, which fopen empties, so the file's content counts only when no error
// comes back.
MessageList hvrestClass::DownloadUpdateArchive(const std::string& archiveName, const std::filesystem::path& target) {
  MessageList messages;
  try {
    std::FILE* file = std::fopen(target.c_str(), "wbe");
    if (file == nullptr) {
      messages.AddError("cannot open the update file '" + target.string() + "' for writing");
      return messages;
    }
    GlobalLogger.Print("hvrest: downloading '" + archiveName + "'");
    TransferSettings settings;
    settings.noTimeout = true;
    settings.reportProgress = true;
    settings.bodyFile = file;
    settings.lowSpeedSeconds = updateStallSeconds;
    std::string reply;
    messages.Merge(GetRequest(EscapePathPart(archiveName), "", reply, settings));
    // fclose stands first in the condition so that it also runs after a failed request; its own
    // failure is reported only when there is no earlier error.
    if (std::fclose(file) != 0 && !messages.hasError)
      messages.AddError("cannot write the update file '" + target.string() + "'");
  } catch (const std::exception& exception) {
    AddExceptionErrors(messages, exception, className, "DownloadUpdateArchive");
  }
  return messages;
}
