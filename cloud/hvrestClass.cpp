/*
 * Sends HTTP requests to one cloud server over a single reused libcurl handle. SetServer must
 * succeed first: it probes the host, records the base URL and, without a proxy, pins the address
 * it reached. Each GET, POST or upload then goes through RunRequest, which takes the request lock,
 * applies the settings of that request, lets PerformRequest send and repeat it, and puts the
 * handle back to its defaults. Callbacks running inside a transfer leave their results in
 * responseText and transferMessages, from which the reply and the returned messages are made.
 */
#include "cloud/hvrestClass.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>

#include "cloud/CloudMessages.h"
#include "cloud/hvcryptoClass.h"

namespace {
const char* const className = "hvrestClass";

void InitTransferLibraryOnce() {
  // The library's global setup must run once per process; call_once makes clients built at the
  // same time on other threads wait until it is done.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Write callbacks; no exception crosses into the transfer library, a short count makes it
// end the transfer with a write error.
size_t AppendResponse(char* data, size_t size, size_t count, void* text) {
  try {
    static_cast<std::string*>(text)->append(data, size * count);
    return size * count;
  } catch (...) {
    return 0;
  }
}

// What an error reply keeps of its body; the message shows far less.
constexpr size_t kErrorBodyLimit = 64 * 1024;
// The characters of the server's text that an error message shows.
constexpr size_t kServerTextCharacters = 300;

// A non-zero return makes libcurl end the transfer with CURLE_ABORTED_BY_CALLBACK, for which
// PerformRequest returns the messages collected here. A returned list without an error lets the
// transfer go on.
int OnTransferInfo(void* clientPointer, curl_off_t downloadTotal, curl_off_t downloadDone, curl_off_t uploadTotal,
                   curl_off_t uploadDone) {
  auto* client = static_cast<hvrestClass*>(clientPointer);
  if (client->progressCallback == nullptr) return 0;
  // Decimal megabytes: 2,500,000 bytes are reported as 2.5. A total that libcurl does not know is
  // 0.
  constexpr double bytesPerMegabyte = 1e6;
  try {
    const MessageList returned =
        client->progressCallback(client->progressUserValue, static_cast<double>(downloadTotal) / bytesPerMegabyte,
                                 static_cast<double>(downloadDone) / bytesPerMegabyte,
                                 static_cast<double>(uploadTotal) / bytesPerMegabyte,
                                 static_cast<double>(uploadDone) / bytesPerMegabyte);
    client->transferMessages.Merge(returned);
    return returned.hasError ? 1 : 0;
  } catch (const std::exception& exception) {
    // An exception must not unwind through the C library, so it becomes an abort with its text
    // kept.
    AddExceptionErrors(client->transferMessages, exception, className, "OnTransferInfo");
    return 1;
  }
}

// Plain http would carry the password and the token in clear, so it is kept to this computer.
bool IsThisComputer(const std::string& host) {
  if (host == "localhost" || host == "::1" || host == "[::1]") return true;
  in_addr address{};
  // ntohl puts the first octet into the top byte, so the whole 127 block passes. inet_pton takes
  // nothing but a complete dotted address, so a host name that merely begins with "127." does not.
  return inet_pton(AF_INET, host.c_str(), &address) == 1 && (ntohl(address.s_addr) >> 24) == 127;
}

// libcurl hands out null for values it does not have, and a std::string must not be built from
// null.
std::string Text(const char* text) { return text == nullptr ? std::string() : std::string(text); }

// The number of bytes of the UTF-8 sequence at text[at], or 0 when none starts there.
size_t Utf8SequenceLength(const std::string& text, size_t at) {
  // Where char is signed, bytes from 0x80 up would compare as negative; the cast makes the range
  // tests below hold.
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  size_t length = 0;
  if (lead < 0x80) return 1;
  // 0xC0 and 0xC1 could begin just overlong forms and 0xF5 upward lies beyond Unicode, so these
  // leads are left out, as are the continuation bytes 0x80 to 0xBF.
  if (lead >= 0xC2 && lead <= 0xDF) length = 2;
  else if (lead >= 0xE0 && lead <= 0xEF) length = 3;
  else if (lead >= 0xF0 && lead <= 0xF4) length = 4;
  else return 0;
  // A sequence cut off by the end of the text does not count, and the bytes after the lead are not
  // read past the end.
  if (at + length > text.size()) return 0;
  for (size_t i = 1; i < length; ++i)
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
  // No overlong forms, no surrogates, nothing above U+10FFFF.
  if (lead == 0xE0 && byte(at + 1) < 0xA0) return 0;
  // The second byte decides these limits: 0xED 0xA0 0x80 would be U+D800, the first surrogate, and
  // 0xF4 0x90 0x80 0x80 would be U+110000.
  if (lead == 0xED && byte(at + 1) >= 0xA0) return 0;
  if (lead == 0xF0 && byte(at + 1) < 0x90) return 0;
  if (lead == 0xF4 && byte(at + 1) >= 0x90) return 0;
  return length;
}

bool EmptyFile(std::FILE* file) {
  // The flush comes first, or bytes still buffered from the failed attempt would be written after
  // the cut. Truncation alone leaves the position where it was, and the next write would put a gap
  // of zeros before it, hence the rewind.
  if (std::fflush(file) != 0 || ftruncate(fileno(file), 0) != 0) return false;
  std::rewind(file);
  return true;
}
}  // namespace

// Makes one line of valid UTF-8 from whatever the server sent, walking sequence by sequence so
// that no character is split where the text is cut.
std::string ServerTextForMessage(const std::string& text) {
  std::string shown;
  size_t characters = 0;
  bool cut = false;
  for (size_t at = 0; at < text.size();) {
    const size_t length = Utf8SequenceLength(text, at);
    if (length == 0) {
      // Skipping a single byte lets the walk pick up again at the next valid sequence.
      ++at;
      continue;
    }
    std::string piece = text.substr(at, length);
    at += length;
    const auto lead = static_cast<unsigned char>(piece[0]);
    const bool c0 = length == 1 && (lead < 0x20 || lead == 0x7F);
    // The C1 controls U+0080 to U+009F are encoded as 0xC2 0x80 to 0xC2 0x9F.
    const bool c1 = length == 2 && lead == 0xC2 && static_cast<unsigned char>(piece[1]) < 0xA0;
    if (c0 && (piece[0] == '\n' || piece[0] == '\r' || piece[0] == '\t'))
      piece = " ";
    else if (c0 || c1)
      continue;
    // Blanks at the start or after another blank are dropped before they count, so "a\r\n\tb"
    // becomes "a b".
    if (piece == " " && (shown.empty() || shown.back() == ' ')) continue;
    // Tested before appending, so the cut is marked when a further character is due after the
    // 300th. Characters are counted, not bytes, so the result may be up to four times as long in
    // bytes.
    if (characters == kServerTextCharacters) {
      cut = true;
      break;
    }
    shown += piece;
    ++characters;
  }
  while (!shown.empty() && shown.back() == ' ') shown.pop_back();
  // Added after the trailing blanks were removed, so just one blank stands before the dots.
  if (cut) shown += " ...";
  return shown;
}

namespace {
// "HTTP status 500: the server's text", or only the status when the body shows nothing.
std::string HttpStatusText(long status, const std::string& body) {
  const std::string text = ServerTextForMessage(body);
  return "HTTP status " + std::to_string(status) + (text.empty() ? std::string() : ": " + text);
}
}  // namespace

// Doubles the wait with each repetition: 0.25, 0.5, 1, 2 and then 4 seconds for the fifth and
// later ones. The two early returns keep the shift between 1 and 3.
double RetryWaitSeconds(int repetition) {
  if (repetition <= 1) return 0.25;
  if (repetition >= 5) return 4;
  return 0.25 * static_cast<double>(1 << (repetition - 1));
}

// Holds the request lock for one request and releases it on every path.
class hvrestClass::RequestLock {
 public:
  // The lock is not recursive: a second one taken on the same thread while the first lives would
  // wait forever.
  explicit RequestLock(hvrestClass& client) : client(client) { client.AcquireRequestLock(); }
  ~RequestLock() { client.ReleaseRequestLock(); }
  RequestLock(const RequestLock&) = delete;
  RequestLock& operator=(const RequestLock&) = delete;

 private:
  hvrestClass& client;
};

hvrestClass::hvrestClass() {
  // Has to come before Init creates the handle; otherwise curl_easy_init would do the global setup
  // itself, outside the once-guard.
  InitTransferLibraryOnce();
  Init();
}

hvrestClass::~hvrestClass() {
  // The owner's status callback may be torn down with it; a running websocket is left at once.
  StopWebsocket();
  // The handle holds a bare pointer to the resolve list, so it goes first and the list after it.
  if (curlHandle != nullptr) curl_easy_cleanup(curlHandle);
  curl_slist_free_all(resolveList);
}

MessageList hvrestClass::Init() {
  MessageList messages;
  try {
    // A repeated call keeps the existing handle and sets its options again.
    if (curlHandle == nullptr) curlHandle = curl_easy_init();
    if (curlHandle == nullptr) {
      messages.AddError("hvrest: can not create a transfer handle");
      return messages;
    }
    char* caFile = nullptr;
    char* caPath = nullptr;
    // The built-in certificate locations are copied so that SetTrustedCertificates can return to
    // them after another bundle was in use.
    curl_easy_getinfo(curlHandle, CURLINFO_CAINFO, &caFile);
    curl_easy_getinfo(curlHandle, CURLINFO_CAPATH, &caPath);
    defaultCaFile = Text(caFile);
    defaultCaPath = Text(caPath);
    curl_easy_setopt(curlHandle, CURLOPT_SSL_VERIFYPEER, 1L);
    // 2 demands that the certificate names the host; together with the peer check, a valid
    // certificate of another host is refused.
    curl_easy_setopt(curlHandle, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curlHandle, CURLOPT_PROTOCOLS_STR, "http,https");
    // The handle is used from several threads in turn; time-outs must not rely on signals.
    curl_easy_setopt(curlHandle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curlHandle, CURLOPT_XFERINFOFUNCTION, OnTransferInfo);
    curl_easy_setopt(curlHandle, CURLOPT_XFERINFODATA, this);
    // The options that change per request get their first values from the same function that
    // resets them after a request.
    RestoreTransferSettings();
  } catch (const std::exception& exception) {
    AddExceptionErrors(messages, exception, className, "Init");
  }
  return messages;
}

MessageList hvrestClass::SetServiceKeys(const std::string& publicKey, const std::string& nameKey,
                                        const std::string& ivSource) {
  // Nothing is stored unless all three texts pass, so a failed call leaves the former keys in use.
  MessageList messages = CheckNameKeyTexts(nameKey, ivSource);
  // The constructor does not check its texts, so the public key is tried even after a bad name key
  // and one call reports the errors of both.
  hvcryptoClass crypto(nameKey, ivSource);
  MessageList keyMessages = crypto.SetRSAPublicKey(publicKey);
  if (keyMessages.hasError) messages.AddError("the cloud service's 'public key' is not a valid RSA public key");
  messages.Merge(keyMessages);
  if (messages.hasError) return messages;
  publicKeyText = publicKey;
  nameKeyText = nameKey;
  ivSourceText = ivSource;
  return messages;
}

MessageList hvrestClass::SetTrustedCertificates(const std::filesystem::path& caFile) {
  MessageList messages;
  std::error_code error;
  // The error_code overload makes a file system failure count as "not found" instead of throwing.
  // An empty path skips the test, since it asks for the built-in certificates.
  if (!caFile.empty() && !std::filesystem::is_regular_file(caFile, error)) {
    messages.AddError("trusted certificates file '" + caFile.string() + "' not found");
    return messages;
  }
  trustedCertificates = caFile;
  if (caFile.empty()) {
    curl_easy_setopt(curlHandle, CURLOPT_CAINFO, defaultCaFile.empty() ? nullptr : defaultCaFile.c_str());
    curl_easy_setopt(curlHandle, CURLOPT_CAPATH, defaultCaPath.empty() ? nullptr : defaultCaPath.c_str());
  } else {
    // Only this bundle is trusted: the platform's certificate folder is switched off too.
    curl_easy_setopt(curlHandle, CURLOPT_CAINFO, caFile.c_str());
    curl_easy_setopt(curlHandle, CURLOPT_CAPATH, nullptr);
  }
  return messages;
}

MessageList hvrestClass::SetProxy(const std::string& proxy) {
  MessageList messages;
  try {
    proxyAddress = proxy;
    curl_easy_setopt(curlHandle, CURLOPT_PROXY, proxyAddress.c_str());
    // SetServer reads this flag: with a proxy it refuses plain http and pins no address.
    proxyInUse = true;
  } catch (const std::exception& exception) {
    AddExceptionErrors(messages, exception, className, "SetProxy");
  }
  return messages;
}

MessageList hvrestClass::UnSetProxy() {
  MessageList messages;
  try {
    curl_easy_setopt(curlHandle, CURLOPT_PROXY, nullptr);
    proxyInUse = false;
  } catch (const std::exception& exception) {
    AddExceptionErrors(messages, exception, className, "UnSetProxy");
  }
  return messages;
}

// An entry "host:port:address" fixes the address of a name, and "-host:port" drops it again.
// libcurl acts on the list when the next transfer starts, not at this call.
void hvrestClass::SetResolveEntries(const std::vector<std::string>& entries) {
  curl_slist* list = nullptr;
  for (const std::string& entry : entries) {
    // On failure curl_slist_append returns null and leaves the old list alone, so that one still
    // has to be freed here.
    curl_slist* longer = curl_slist_append(list, entry.c_str());
    if (longer == nullptr) {
      curl_slist_free_all(list);
      throw std::bad_alloc();
    }
    list = longer;
  }
  // libcurl keeps the pointer and does not copy the list, so the new list is bound before the old
  // one is freed.
  curl_easy_setopt(curlHandle, CURLOPT_RESOLVE, list);
  curl_slist_free_all(resolveList);
  resolveList = list;
}

MessageList hvrestClass::SetServer(const std::string& host, int32_t port, bool https) {
  MessageList messages;
  try {
    useHttps = https;
    serverPort = port;
    std::string scheme = "https://";
    if (!https) {
      if (proxyInUse) {
        messages.AddError(
            "the combination of non-secure (i.e. http not https) connection through a proxy is currently not "
            "supported");
        return messages;
      }
      if (!IsThisComputer(host)) {
        messages.AddError(
            "non-secure (http) connections are only allowed to this computer; switch on 'use https'");
        return messages;
      }
      scheme = "http://";
    }
    // The probe resolves the host afresh; the pin in force comes back when it fails.
    const std::string oldPin = pinHostPort.empty() ? std::string() : pinHostPort + ":" + pinAddress;
    // Without the removal, a probe of the same host and port would go to the pinned address again
    // and miss a change of address.
    if (!oldPin.empty()) SetResolveEntries({"-" + pinHostPort});

    const std::string url = scheme + host;
    curl_easy_setopt(curlHandle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curlHandle, CURLOPT_PORT, static_cast<long>(port));
    // Asks for the headers alone. The probe tests the connection, not the reply: its HTTP status
    // is not looked at, so a 404 still counts as reached.
    curl_easy_setopt(curlHandle, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(curlHandle, CURLOPT_TIMEOUT, static_cast<long>(timeoutSeconds));
    responseText.clear();
    lastCurlCode = curl_easy_perform(curlHandle);
    char* primary = nullptr;
    // The text belongs to the handle and is copied before the handle is used again. Through a
    // proxy it is the proxy's address, which is why that branch stores the host name instead.
    if (lastCurlCode == CURLE_OK) curl_easy_getinfo(curlHandle, CURLINFO_PRIMARY_IP, &primary);
    const std::string address = Text(primary);
    // Leaving NOBODY on would strip the body from later replies, and switching it off does not by
    // itself select GET again.
    curl_easy_setopt(curlHandle, CURLOPT_NOBODY, 0L);
    curl_easy_setopt(curlHandle, CURLOPT_HTTPGET, 1L);

    if (lastCurlCode != CURLE_OK || address.empty()) {
      // Requests take the port from this option, not from baseUrl. After a failed probe baseUrl
      // still names the former server, so its port has to come back as well.
      curl_easy_setopt(curlHandle, CURLOPT_PORT, static_cast<long>(activePort));
      if (!oldPin.empty()) SetResolveEntries({oldPin});
      const std::string reason = lastCurlCode != CURLE_OK
                                     ? curl_easy_strerror(static_cast<CURLcode>(lastCurlCode))
                                     : "the transfer library reported no server address";
      messages.AddError("problem connecting to " + url + ": " + reason);
      return messages;
    }
    // The new server is recorded once the probe has succeeded. The closing slash lets
    // PerformRequest append a relative path directly.
    baseUrl = scheme + host + "/";
    serverHost = host;
    activePort = port;
    if (proxyInUse) {
      serverAddress = host;
      pinHostPort.clear();
      pinAddress.clear();
    } else {
      serverAddress = address;
      pinHostPort = host + ":" + std::to_string(port);
      // The entry separates its parts with colons, so an IPv6 address needs brackets: host h, port
      // 443 and address ::1 give "h:443:[::1]".
      pinAddress = address.find(':') != std::string::npos ? "[" + address + "]" : address;
      SetResolveEntries({pinHostPort + ":" + pinAddress});
    }
  } catch (const std::exception& exception) {
    AddExceptionErrors(messages, exception, className, "SetServer");
  }
  return messages;
}

void hvrestClass::SetStatusCallback(StatusCallbackFunction callback, void* owner) {
  statusCallback = callback;
  statusOwner = owner;
}

void hvrestClass::SetPasswordCallback(PasswordCallbackFunction callback, void* userData) {
  passwordCallback = callback;
  passwordUserData = userData;
}

void hvrestClass::SetProgressCallback(ProgressCallbackFunction callback, uint64_t userValue) {
  progressCallback = callback;
  progressUserValue = userValue;
  // Setting a callback starts no reports; a request whose settings have reportProgress switches
  // them on for its own duration.
  curl_easy_setopt(curlHandle, CURLOPT_NOPROGRESS, 1L);
}

void hvrestClass::AcquireRequestLock() {
  while (requestBusy.exchange(true)) std::this_thread::sleep_for(std::chrono::milliseconds(200));
}

// Ends the wait of one thread polling in AcquireRequestLock, which may notice up to 200
// milliseconds later. Waiting threads are served in no fixed order.
void hvrestClass::ReleaseRequestLock() { requestBusy.store(false); }

void hvrestClass::ApplyTransferSettings(const TransferSettings& settings) {
  // Messages of an earlier transfer must not show up when this one is aborted.
  transferMessages.Clear();
  // For libcurl 0 means no time limit at all.
  curl_easy_setopt(curlHandle, CURLOPT_TIMEOUT, settings.noTimeout ? 0L : static_cast<long>(timeoutSeconds));
  curl_easy_setopt(curlHandle, CURLOPT_NOPROGRESS, settings.reportProgress ? 0L : 1L);
  // libcurl ends a transfer that stays below the limit for this many seconds, with
  // CURLE_OPERATION_TIMEDOUT. With 30 seconds and 1000 bytes per second, half a minute under that
  // rate ends it. Zero or a negative time switches the bound off.
  curl_easy_setopt(curlHandle, CURLOPT_LOW_SPEED_TIME, static_cast<long>(std::max(0, settings.lowSpeedSeconds)));
  curl_easy_setopt(curlHandle, CURLOPT_LOW_SPEED_LIMIT,
                   settings.lowSpeedSeconds > 0 ? static_cast<long>(settings.lowSpeedBytesPerSecond) : 0L);
  requestBodyFile = settings.bodyFile;
  requestStallBound = settings.lowSpeedSeconds > 0;
  // Without a file the handle keeps AppendResponse, which RestoreTransferSettings set after the
  // previous request or in Init.
  if (requestBodyFile != nullptr) {
    curl_easy_setopt(curlHandle, CURLOPT_WRITEFUNCTION, WriteBodyToFile);
    curl_easy_setopt(curlHandle, CURLOPT_WRITEDATA, this);
  }
}

size_t hvrestClass::WriteBodyToFile(char* data, size_t size, size_t count, void* clientPointer) {
  auto* client = static_cast<hvrestClass*>(clientPointer);
  const size_t bytes = size * count;
  long status = 0;
  // The status line arrives before the body, so the status is known when the first piece is
  // written.
  curl_easy_getinfo(client->curlHandle, CURLINFO_RESPONSE_CODE, &status);
  // With an element size of 1 the result is a byte count; a full disk makes it short, and libcurl
  // then ends the transfer with a write error.
  if (status == 200) return std::fwrite(data, 1, bytes, client->requestBodyFile);
  // An error reply is the service's explanation, not the file asked for: it goes to the
  // reply text, of which the message shows the start.
  try {
    std::string& text = client->responseText;
    // With 65,000 bytes held and 1,000 arriving, 536 are kept. The full count is still returned,
    // so the transfer runs to its end and PerformRequest can report the status.
    if (text.size() < kErrorBodyLimit) text.append(data, std::min(bytes, kErrorBodyLimit - text.size()));
    return bytes;
  } catch (...) {
    return 0;
  }
}

// responseText is left alone, because RunRequest copies the reply from it after this call.
void hvrestClass::RestoreTransferSettings() {
  requestBodyFile = nullptr;
  requestStallBound = false;
  curl_easy_setopt(curlHandle, CURLOPT_TIMEOUT, static_cast<long>(timeoutSeconds));
  curl_easy_setopt(curlHandle, CURLOPT_NOPROGRESS, 1L);
  curl_easy_setopt(curlHandle, CURLOPT_LOW_SPEED_TIME, 0L);
  curl_easy_setopt(curlHandle, CURLOPT_LOW_SPEED_LIMIT, 0L);
  curl_easy_setopt(curlHandle, CURLOPT_WRITEFUNCTION, AppendResponse);
  curl_easy_setopt(curlHandle, CURLOPT_WRITEDATA, &responseText);
  // The header list, the form and the POST body belong to the caller and end with the request;
  // libcurl holds bare pointers to them, which must not stay on the handle.
  curl_easy_setopt(curlHandle, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(curlHandle, CURLOPT_MIMEPOST, nullptr);
  curl_easy_setopt(curlHandle, CURLOPT_POSTFIELDS, nullptr);
  // -1 returns libcurl to measuring the body itself, so the size of this body can not apply to a
  // later one.
  curl_easy_setopt(curlHandle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(-1));
  // Comes last, since setting the form or the POST fields, even to null, also selects POST.
  curl_easy_setopt(curlHandle, CURLOPT_HTTPGET, 1L);
}

namespace {
// The header list of a request; freed when the request ends.
class HeaderList {
 public:
  HeaderList() = default;
  ~HeaderList() { curl_slist_free_all(list); }
  HeaderList(const HeaderList&) = delete;
  HeaderList& operator=(const HeaderList&) = delete;

  void Add(const std::string& line) {
    curl_slist* longer = curl_slist_append(list, line.c_str());
    // The old list is still held by the member, so the destructor frees it when this throws.
    if (longer == nullptr) throw std::bad_alloc();
    list = longer;
  }
  curl_slist* list = nullptr;
};
}  // namespace

MessageList hvrestClass::RunRequest(const char* operation, const std::string& path, const std::string& token,
                                    const std::string& extraHeader, bool retry, std::string& reply,
                                    const TransferSettings& settings, const std::function<void()>& setMethod) {
  MessageList messages;
  // Taken outside the try block, so the settings are restored in the handler too while no other
  // thread can use the handle.
  RequestLock lock(*this);
  try {
    ApplyTransferSettings(settings);
    HeaderList headers;
    if (!token.empty()) headers.Add("Authorization: Bearer " + token);
    if (!extraHeader.empty()) headers.Add(extraHeader);
    curl_easy_setopt(curlHandle, CURLOPT_HTTPHEADER, headers.list);
    // Runs after the common settings and selects the method and body for this request.
    setMethod();
    messages.Merge(PerformRequest(path, retry));
    // Must run before the end of the block frees the headers, to which the handle still points.
    RestoreTransferSettings();
    // The reply is handed over even when the messages hold an error, so a caller can read the
    // service's explanation. After an exception it keeps its old value.
    reply = responseText;
  } catch (const std::exception& exception) {
    RestoreTransferSettings();
    AddExceptionErrors(messages, exception, className, operation);
  }
  return messages;
}

MessageList hvrestClass::GetRequest(const std::string& path, const std::string& token, std::string& reply,
                                    const TransferSettings& settings) {
  return RunRequest("GetRequest", path, token, "", true, reply, settings,
                    [this] { curl_easy_setopt(curlHandle, CURLOPT_HTTPGET, 1L); });
}

MessageList hvrestClass::PostRequest(const std::string& path, const std::string& body, const std::string& token,
                                     std::string& reply, const TransferSettings& settings) {
  // libcurl does not copy the body, so it is captured by reference and must stay unchanged until
  // this call returns. Repeating is allowed here, so a failed transfer sends the same body again.
  return RunRequest("PostRequest", path, token, "", true, reply, settings, [this, &body] {
    // The explicit size lets a body contain zero bytes, which would otherwise end it early.
    curl_easy_setopt(curlHandle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(curlHandle, CURLOPT_POSTFIELDS, body.c_str());
  });
}

namespace {
class MimeForm {
 public:
  explicit MimeForm(CURL* handle) : form(curl_mime_init(handle)) {
    if (form == nullptr) throw std::bad_alloc();
  }
  ~MimeForm() { curl_mime_free(form); }
  MimeForm(const MimeForm&) = delete;
  MimeForm& operator=(const MimeForm&) = delete;

  // The part belongs to the form and is freed with it; callers fill it but do not release it.
  curl_mimepart* AddPart(const std::string& name) {
    curl_mimepart* part = curl_mime_addpart(form);
    if (part == nullptr || curl_mime_name(part, name.c_str()) != CURLE_OK) throw std::bad_alloc();
    return part;
  }
  curl_mime* form;
};
}  // namespace

MessageList hvrestClass::PostMultipart(const std::string& path, const std::map<std::string, std::string>& textFields,
                                       const std::map<std::string, std::string>& fileFields,
                                       const std::string& token, std::string& reply,
                                       const TransferSettings& settings) {
  MessageList messages;
  // All files are looked at before anything is sent, so one call names each unreadable file and
  // the request lock is not taken for an upload that can not work.
  for (const auto& [name, file] : fileFields) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error) || access(file.c_str(), R_OK) != 0)
      messages.AddError("hvrest: can not read the file '" + file + "' of the upload part '" + name + "'");
  }
  if (messages.hasError) return messages;
  try {
    // The form outlives the request, which unbinds it from the handle before it is freed.
    MimeForm form(curlHandle);
    for (const auto& [name, value] : textFields) {
      // The value is copied into the form with its length, so it may hold zero bytes.
      if (curl_mime_data(form.AddPart(name), value.data(), value.size()) != CURLE_OK) throw std::bad_alloc();
    }
    for (const auto& [name, file] : fileFields) {
      curl_mimepart* part = form.AddPart(name);
      // Here libcurl notes just the path and reads the file while sending, so the file has to stay
      // in place until the request is over.
      if (curl_mime_filedata(part, file.c_str()) != CURLE_OK || curl_mime_type(part, "text/plain") != CURLE_OK)
        throw std::bad_alloc();
    }
    // The transfer library completes the type with the boundary. An upload is never repeated.
    return RunRequest("PostMultipart", path, token, "Content-Type: multipart/form-data", false, reply, settings,
                      [this, &form] { curl_easy_setopt(curlHandle, CURLOPT_MIMEPOST, form.form); });
  } catch (const std::exception& exception) {
    AddExceptionErrors(messages, exception, className, "PostMultipart");
  }
  return messages;
}


// Expects the caller to hold the request lock and to have set headers, method and body; it adds
// the URL, runs the transfer and turns its outcome into messages.
MessageList hvrestClass::PerformRequest(const std::string& path, bool retry) {
  MessageList messages;
  try {
    // Requests only ever go to the server whose name the probe pinned, so the bearer token
    // never reaches another host.
    if (path.find("://") != std::string::npos) {
      messages.AddError("hvrest: request path '" + path + "' is not relative");
      return messages;
    }
    if (baseUrl.empty()) {
      messages.AddError("hvrest: no cloud server set; connect to a server first");
      return messages;
    }
    // baseUrl ends with a slash, so the path comes without one at its start.
    const std::string url = baseUrl + path;
    curl_easy_setopt(curlHandle, CURLOPT_URL, url.c_str());
    responseText.clear();
    // CURLE_OK means that a reply arrived, whatever its status. A status such as 500 therefore
    // does not enter the loop below and is reported without a repetition.
    CURLcode result = curl_easy_perform(curlHandle);
    // An abort asked for by the progress callback is the owner's decision and is not repeated;
    // neither is a stalled transfer, which would only stall again.
    for (int repetition = 1; result != CURLE_OK && result != CURLE_ABORTED_BY_CALLBACK &&
                             !(result == CURLE_OPERATION_TIMEDOUT && requestStallBound) && retry &&
                             repetition <= retries;
         ++repetition) {
      // The first attempt is not counted, so there are at most retries + 1 transfers. Five
      // repetitions wait 0.25 + 0.5 + 1 + 2 + 4 = 7.75 seconds between them.
      std::this_thread::sleep_for(std::chrono::duration<double>(RetryWaitSeconds(repetition)));
      // Neither the reply text nor the file may hold parts of two attempts.
      responseText.clear();
      if (requestBodyFile != nullptr && !EmptyFile(requestBodyFile)) {
        // This return skips the assignment after the loop, so the code of the failed attempt is
        // recorded here.
        lastCurlCode = result;
        messages.AddError("hvrest: can not empty the download file before repeating the request");
        return messages;
      }
      result = curl_easy_perform(curlHandle);
    }
    lastCurlCode = result;
    if (result == CURLE_OK) {
      long status = 0;
      curl_easy_getinfo(curlHandle, CURLINFO_RESPONSE_CODE, &status);
      // Anything but 200 is an error, including other success codes such as 204 and redirects. 403
      // gets its own text, because the server's body would not point the user to the login data.
      if (status == 403)
        messages.AddError("cloud authentication for user '" + userName + "' failed; check username and password");
      else if (status != 200)
        messages.AddError("cloud connection problem:\n" + HttpStatusText(status, responseText));
    } else if (result == CURLE_ABORTED_BY_CALLBACK) {
      // The text comes from the progress callback, which gave the reason when it stopped the
      // transfer.
      messages.Merge(transferMessages);
    } else if (result == CURLE_OPERATION_TIMEDOUT) {
      messages.AddError("cloud connection timeout");
    } else {
      messages.AddError(std::string("cloud connection problem:\n") + curl_easy_strerror(result));
    }
  } catch (const std::exception& exception) {
    AddExceptionErrors(messages, exception, className, "PerformRequest");
  }
  return messages;
}

// Percent-encodes one part of a path, the slash included, so a name can not add a path level: "a/b
// c" becomes "a%2Fb%20c". Apply it to the single parts, not to a joined path.
std::string hvrestClass::EscapePathPart(const std::string& part) {
  char* escaped = curl_easy_escape(curlHandle, part.data(), static_cast<int>(part.size()));
  // A failed conversion gives the same empty text as an empty part.
  if (escaped == nullptr) return std::string();
  std::string text(escaped);
  // The buffer was allocated by libcurl and has to go back through curl_free, after its text was
  // copied.
  curl_free(escaped);
  return text;
}
