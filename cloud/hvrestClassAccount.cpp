// The REST client's requests around the account that only the desktop program makes: the
// core versions and newest program version offered to the user, the number of the user's
// simulations, public documents of the maker's web site, and forgetting the login.
#include <curl/curl.h>

#include <exception>
#include <mutex>
#include <nlohmann/json.hpp>

#include "cloud/CloudMessages.h"
#include "cloud/hvrestClass.h"
#include "foundation/LoggerClass.h"
#include "foundation/TextHelpers.h"

namespace {
const char* const className = "hvrestClass";
// A body of exactly 1048576 bytes still passes, because AppendBounded refuses only what would go
// beyond this.
constexpr size_t kPublicDocumentLimit = 1024 * 1024;

struct BoundedText {
  std::string text;
  bool tooLong = false;
};

// Write callback for libcurl. Returning a number other than the bytes offered makes
// curl_easy_perform stop with a write error, so both failure paths return 0; tooLong tells the
// size limit apart from a failed append.
size_t AppendBounded(char* data, size_t size, size_t count, void* target) {
  auto* bounded = static_cast<BoundedText*>(target);
  const size_t bytes = size * count;
  // Checked before appending, so text never exceeds the limit: with 1048000 bytes held, a block of
  // 1000 would make 1049000, and the whole block is refused.
  if (bounded->text.size() + bytes > kPublicDocumentLimit) {
    bounded->tooLong = true;
    return 0;
  }
  try {
    // Growing the string can throw, and an exception must not travel through libcurl's C code, so
    // it ends here and becomes a failed write.
    bounded->text.append(data, bytes);
  } catch (...) {
    return 0;
  }
  return bytes;
}

// A transfer handle of its own, so the service's handle keeps its port, pin and headers.
class PublicHandle {
 public:
  PublicHandle() : handle(curl_easy_init()) {}
  ~PublicHandle() {
    if (handle != nullptr) curl_easy_cleanup(handle);
  }
  // A copy would clean up the same curl handle twice.
  PublicHandle(const PublicHandle&) = delete;
  PublicHandle& operator=(const PublicHandle&) = delete;
  CURL* handle;
};
}  // namespace

MessageList hvrestClass::GetVersionInfo(std::vector<std::string>& coreVersions, std::string& programVersion) {
  MessageList messages;
  try {
    std::string reply;
    messages.Merge(RequestWithLogin(false, "HelvarRest/api/Commands/versions", "", reply));
    if (messages.hasError) return messages;
    // Parsed into locals first, so a reply that fails halfway leaves both of the caller's outputs
    // untouched.
    std::vector<std::string> versions;
    bool namesProgram = false;
    std::string newest;
    try {
      const nlohmann::json parsed = nlohmann::json::parse(reply);
      if (!parsed.is_object()) throw std::invalid_argument("not an object");
      // A missing key or an entry that is not a string throws, and the handler below turns that
      // into the parse error.
      for (const nlohmann::json& entry : parsed.at("coreVersions")) versions.push_back(entry.get<std::string>());
      if (parsed.contains("programVersion")) {
        newest = parsed.at("programVersion").get<std::string>();
        namesProgram = true;
      }
    } catch (const std::exception&) {
      messages.AddError("hvrest: problem parsing version info json\n");
      return messages;
    }
    // A reply without programVersion is valid JSON but still an error, with its own message; the
    // core versions already read are dropped.
    if (!namesProgram) {
      messages.AddError("the cloud service names no newest program version");
      return messages;
    }
    coreVersions = std::move(versions);
    programVersion = std::move(newest);
  } catch (const std::exception& exception) {
    AddExceptionErrors(messages, exception, className, "GetVersionInfo");
  }
  return messages;
}

MessageList hvrestClass::GetSimulationListSize(int32_t& count) {
  MessageList messages;
  try {
    std::string reply;
    messages.Merge(RequestWithLogin(true, "HelvarRest/api/Commands/listSize", "", reply));
    if (messages.hasError) return messages;
    // The reply is read as text, not JSON; without a readable number count keeps its old value.
    const std::optional<int32_t> read = ReadLeadingInt32(reply);
    if (!read) {
      messages.AddError("hvrest: problem getting simulation list size\n");
      return messages;
    }
    count = *read;
  } catch (const std::exception& exception) {
    AddExceptionErrors(messages, exception, className, "GetSimulationListSize");
  }
  return messages;
}

MessageList hvrestClass::GetPublicDocument(const std::string& host, const std::string& path, std::string& text) {
  MessageList messages;
  const std::string url = "https://" + host + path;
  try {
    // One transfer at a time, as on the service's handle.
    AcquireRequestLock();
    // Frees the request lock on every return and on an exception. Being declared before the
    // transfer handle, it is destroyed after it, so the handle is gone before another request can
    // start.
    struct Release {
      hvrestClass* client;
      ~Release() { client->ReleaseRequestLock(); }
    } release{this};
    PublicHandle transfer;
    if (transfer.handle == nullptr) {
      messages.AddError("hvrest: can not create a transfer handle");
      return messages;
    }
    CURL* handle = transfer.handle;
    BoundedText body;
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    // Bounds the whole transfer in seconds, not just the connection.
    curl_easy_setopt(handle, CURLOPT_TIMEOUT, static_cast<long>(timeoutSeconds));
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, AppendBounded);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &body);
    if (!trustedCertificates.empty()) {
      curl_easy_setopt(handle, CURLOPT_CAINFO, trustedCertificates.c_str());
      // Clears the certificate directory too, so that only the configured bundle decides which
      // servers are accepted.
      curl_easy_setopt(handle, CURLOPT_CAPATH, nullptr);
    }
    if (proxyInUse) curl_easy_setopt(handle, CURLOPT_PROXY, proxyAddress.c_str());
    const CURLcode result = curl_easy_perform(handle);
    // Tested before the curl result, since an oversized body also ends the transfer with a write
    // error, whose general text would hide the cause.
    if (body.tooLong) {
      messages.AddError("the document '" + url + "' is larger than 1 MB");
      return messages;
    }
    if (result != CURLE_OK) {
      messages.AddError("problem fetching '" + url + "': " + curl_easy_strerror(result));
      return messages;
    }
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    // libcurl reports an HTTP error page as a successful transfer, and redirects are not followed
    // here, so a 404 or a 301 ends in this branch and its body is discarded.
    if (status != 200) {
      messages.AddError("problem fetching '" + url + "': HTTP status " + std::to_string(status));
      return messages;
    }
    text = std::move(body.text);
  } catch (const std::exception& exception) {
    AddExceptionErrors(messages, exception, className, "GetPublicDocument");
  }
  return messages;
}

MessageList hvrestClass::GetChangelog(const std::string& webHost, std::string& text) {
  return GetPublicDocument(webHost, "/assets/markdown/changelog.md", text);
}

void hvrestClass::Logout() {
  // The request lock comes first, so a request in flight ends before the token goes; loginMutex
  // then guards the login state itself.
  AcquireRequestLock();
  {
    std::lock_guard lock(loginMutex);
    authenticated = false;
    // Overwritten before clear(), which only resets the length and may leave the characters in the
    // buffer.
    WipeSecret(token);
    token.clear();
  }
  ReleaseRequestLock();
}
