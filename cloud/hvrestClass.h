#pragma once
// Client of the cloud simulation service's REST interface, owned by the job runner. It
// probes the server and pins its host name to the address reached, then runs GET, form-POST
// and multipart requests on one reused libcurl handle, one at a time under its request lock,
// with the retry schedule and the messages for transfer and HTTP failures. TLS always
// verifies the server certificate and host name. On these requests it logs in (bearer
// token, remembered or prompted password) and creates, lists, sizes, downloads and deletes
// the user's simulations, and it follows a cloud run's log over the log websocket.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "cloud/CloudRecords.h"
#include "cloud/CredentialStore.h"
#include "cloud/hvwebsocketClass.h"
#include "foundation/MessageList.h"

typedef void CURL;
struct curl_slist;

// Owner callbacks; an error in the returned list asks the client to stop. Progress figures
// are in decimal megabytes.
using ProgressCallbackFunction = MessageList (*)(uint64_t userValue, double downloadTotal, double downloadDone,
                                                 double uploadTotal, double uploadDone);
using StatusCallbackFunction = MessageList (*)(void* owner, std::wstring logText, bool hasError, bool finished);
using PasswordCallbackFunction = MessageList (*)(void* userData, std::string& userName, std::string& password,
                                                 bool& remember);

// The wait before repetition k (1, 2, ...) of a failed transfer: 0.25 s, 0.5 s, 1 s, 2 s,
// then 4 s.
double RetryWaitSeconds(int repetition);

// A server's reply text as one line of an error message: line breaks and tabs become
// blanks, other control characters and bytes that are not UTF-8 are left out, blank runs
// are one blank, and a text longer than 300 characters is cut there and ends with " ...".
std::string ServerTextForMessage(const std::string& text);

// The settings that one request may change; the request primitives put the ordinary ones
// back (time-out timeoutSeconds, no progress, body into responseText) before they release
// the request lock.
struct TransferSettings {
  bool noTimeout = false;
  bool reportProgress = false;
  // When set, the body of a reply with status 200 is written to this open file instead of
  // responseText; the file is emptied before a repeated attempt.
  std::FILE* bodyFile = nullptr;
  // When above zero, the transfer ends once it moves less than lowSpeedBytesPerSecond for
  // lowSpeedSeconds.
  int32_t lowSpeedSeconds = 0;
  int32_t lowSpeedBytesPerSecond = 1000;
};

class hvrestClass {
 public:
  hvrestClass();
  ~hvrestClass();
  hvrestClass(const hvrestClass&) = delete;
  hvrestClass& operator=(const hvrestClass&) = delete;

  // Creates the transfer handle with TLS verification on; the constructor calls it.
  MessageList Init();

  // The service's keys are configuration of the client, none is built in: the public key
  // text (Base64 of the DER SubjectPublicKeyInfo of its RSA key), the name key text (16
  // printable characters) and the IV source text (13). On error the old values stay.
  MessageList SetServiceKeys(const std::string& publicKey, const std::string& nameKey, const std::string& ivSource);
  // A CA bundle that replaces the platform's certificate store for verifying the server;
  // empty means the platform's store. Called while no request runs.
  MessageList SetTrustedCertificates(const std::filesystem::path& caFile);

  MessageList SetProxy(const std::string& proxy);
  MessageList UnSetProxy();
  // Probes scheme://host on the port with a HEAD; any HTTP answer counts. Without a proxy the
  // host and port are then pinned to the address reached. Plain http is allowed only to this
  // computer. On failure the earlier server stays in force.
  MessageList SetServer(const std::string& host, int32_t port, bool https);

  void SetStatusCallback(StatusCallbackFunction callback, void* owner);
  void SetPasswordCallback(PasswordCallbackFunction callback, void* userData);
  void SetProgressCallback(ProgressCallbackFunction callback, uint64_t userValue);

  // Request primitives. The path is relative to baseUrl; an empty token sends no
  // authorization header. reply receives a copy of the reply body, taken under the request
  // lock (empty when the body went to a file); responseText holds the last reply too. A
  // reply with a status other than 200 never goes to a file: its body is the reply text,
  // and the error names the status and the body's start as one line of text.
  MessageList GetRequest(const std::string& path, const std::string& token, std::string& reply,
                         const TransferSettings& settings = {});
  // The body is sent byte for byte as application/x-www-form-urlencoded.
  MessageList PostRequest(const std::string& path, const std::string& body, const std::string& token,
                          std::string& reply, const TransferSettings& settings = {});
  // Text parts in ascending key order, then file parts (base name as file name, type
  // "text/plain") read from the paths; sent once, never repeated.
  MessageList PostMultipart(const std::string& path, const std::map<std::string, std::string>& textFields,
                            const std::map<std::string, std::string>& fileFields, const std::string& token,
                            std::string& reply, const TransferSettings& settings = {});

  // Percent-encodes a variable part of a request path or a form value: every byte but
  // ASCII letters, digits and "-._~".
  std::string EscapePathPart(const std::string& part);

  // Login. SetUser keeps the name as typed and its RSA-hex form ("admin" travels as typed).
  MessageList SetUser(const std::string& name);
  // Hands back the token of an earlier login without a request; otherwise takes the
  // password from the store (rememberPassword) or the password callback and logs in.
  MessageList Authenticate(std::string& tokenOut);
  // A login with the given password, never asking and never touching the store; the same
  // request and reply handling as Authenticate.
  MessageList AuthenticateWithPassword(const std::string& password, std::string& tokenOut);
  // Sets the user's password on the service; the user name travels escaped as a path part.
  MessageList ResetPassword(CloudUserRecord user, const std::string& newPassword);
  CloudUserRecord GetUserInfo() const;
  MessageList GetUserContingents(CloudQuotaRecord& quota);

  // Simulations. The files are read from their paths (relative ones against the current
  // folder); the parts carry their base names. version "current" is this program's version.
  // Nothing is sent when a file is missing, there are no settings lines, cpus is below 1 or
  // the name keys are not configured.
  MessageList CreateSimulation(const std::string& version, const std::filesystem::path& settingsFile,
                               const std::filesystem::path& resultsPath, const std::filesystem::path& inputFile,
                               const std::vector<std::string>& settingsLines, int32_t cpus,
                               int32_t requiredMemoryKilobytes, int32_t cumulativeMemory, int32_t sweepPoints,
                               int64_t& simulationId);
  // The user's simulations that are not deleted and were created by a version 2.
  MessageList GetSimulationList(std::vector<CloudSimulationRecord>& list);
  // The results file's size in decimal megabytes; unchanged on error.
  MessageList GetFileSize(int64_t id, double& size);
  // Writes the results into a new file beside localPath and renames it over localPath only
  // when the whole download worked, so a failure leaves an earlier file as it was.
  MessageList DownloadFile(int64_t id, const std::filesystem::path& localPath);
  MessageList DeleteSimulation(int64_t id);
  // Fetches the file of that name at the root of the server into target (created or emptied;
  // a repeated attempt empties it again), without the bearer header, reporting progress.
  // There is no overall time-out; the transfer ends when it moves less than 1 kB/s for
  // updateStallSeconds.
  MessageList DownloadUpdateArchive(const std::string& archiveName, const std::filesystem::path& target);

  // Account requests of the desktop program. GetVersionInfo: the core versions offered to
  // the user, oldest first, and the newest program version. GetSimulationListSize: how many
  // of the user's simulations the service holds. Outputs change only on success.
  MessageList GetVersionInfo(std::vector<std::string>& coreVersions, std::string& programVersion);
  MessageList GetSimulationListSize(int32_t& count);
  // A public page of the maker's web site ("host" or "host:port"): HTTPS with the trusted
  // certificates and host check, through the configured proxy, without the token or the
  // service's address pin, at most 1 MB, under the request lock.
  MessageList GetPublicDocument(const std::string& host, const std::string& path, std::string& text);
  // The changelog, Markdown text, of the maker's web site.
  MessageList GetChangelog(const std::string& webHost, std::string& text);
  // Forgets the login and overwrites the token; waits for a request in flight to end. Any
  // thread may call it while another logs in or sends requests.
  void Logout();

  // The desktop's seams to the store: the remembered password of a user, or empty; and
  // remembering one. Neither reports a failure.
  std::string ReadStoredPassword(const std::string& user);
  void WriteStoredPassword(const std::string& user, const std::string& password);
  void DeleteStoredPassword(const std::string& user);

  // Log websocket. StartWebsocket logs in, takes the request lock and returns once the
  // websocket is connected (the lock stays taken) or has failed (the lock is free again).
  // Every log message then reaches the status callback on the I/O thread. StopWebsocket
  // leaves the run at once; JoinWebsocket waits for its end and returns its messages. Both
  // free the lock and must not be called from inside the status callback.
  MessageList StartWebsocket(int64_t simulationId);
  void StopWebsocket();
  MessageList JoinWebsocket();
  // The websocket's log callback; user is the client.
  static MessageList ForwardWebsocketLog(void* user, CloudLogRecord record);

  // The client's state, read by its owner and by the login and simulation operations. It is
  // changed through the operations above; timeoutSeconds may be lowered before requests.
  ProgressCallbackFunction progressCallback = nullptr;
  uint64_t progressUserValue = 0;
  void* statusOwner = nullptr;
  StatusCallbackFunction statusCallback = nullptr;
  CURL* curlHandle = nullptr;
  int32_t lastCurlCode = 0;
  // Messages of the progress callback during the current request.
  MessageList transferMessages;
  int32_t serverPort = 0;
  int32_t retries = 2;
  int32_t timeoutSeconds = 10;
  int32_t updateStallSeconds = 60;
  bool rememberPassword = false;
  bool useHttps = false;
  std::atomic<bool> requestBusy = false;
  // The login state: authenticated, token and userInfo change under loginMutex, since the
  // desktop program's refresh thread logs in while its window thread may log out.
  bool authenticated = false;
  bool proxyInUse = false;
  std::string baseUrl;
  std::string encodedUserName;
  std::string responseText;
  std::string serverAddress;
  std::string serverHost;
  std::string userName;
  std::string token;
  std::string proxyAddress;
  CloudUserRecord userInfo;
  std::string publicKeyText;
  std::string nameKeyText;
  std::string ivSourceText;
  std::filesystem::path trustedCertificates;
  PasswordCallbackFunction passwordCallback = nullptr;
  void* passwordUserData = nullptr;
  // The running log websocket's objects, present only between a start that passed the login
  // and the stop, join or failed start that frees them (in this order: task, websocket, I/O
  // context, TLS context).
  std::atomic<bool> websocketRunning = false;
  std::shared_ptr<boost::asio::io_context> ioContext;
  std::shared_ptr<boost::asio::ssl::context> tlsContext;
  std::shared_ptr<hvwebsocketClass> websocket;
  std::future<size_t> websocketTask;
  // Bound of each websocket step up to the first message, and of the closing handshake.
  std::chrono::milliseconds websocketStepLimit = std::chrono::seconds(30);
  // Where remembered passwords live: the desktop's Secret Service unless the owner sets
  // another store, which must outlive the client.
  PasswordStoreInterface* passwordStore = &SystemPasswordStore();

 private:
  class RequestLock;
  void AcquireRequestLock();
  void ReleaseRequestLock();
  void ApplyTransferSettings(const TransferSettings& settings);
  // The write callback of a request whose body goes to a file; client is the hvrestClass.
  static size_t WriteBodyToFile(char* data, size_t size, size_t count, void* client);
  void RestoreTransferSettings();
  MessageList PerformRequest(const std::string& path, bool retry);
  // Takes the request lock and applies the settings, sends the bearer and the extra header,
  // lets setMethod prepare the method and body, performs and puts everything back.
  MessageList RunRequest(const char* operation, const std::string& path, const std::string& token,
                         const std::string& extraHeader, bool retry, std::string& reply,
                         const TransferSettings& settings, const std::function<void()>& setMethod);
  void FreeWebsocketObjects();
  // A run can end, and its end be reported, before StartWebsocket has seen it connect; stopping
  // and joining therefore wait until StartWebsocket has decided whether the websocket runs.
  void WaitForWebsocketStart();
  std::mutex websocketStartMutex;
  std::condition_variable websocketStartDecided;
  bool websocketStarting = false;
  // The server and the user a login needs.
  MessageList CheckLoginSetup() const;
  // The token of a login in force into tokenOut; false (tokenOut unchanged) without one.
  bool TakeLoginToken(std::string& tokenOut);
  // The login request with the password and its reply: token and user record.
  MessageList LoginRequest(const std::string& password, std::string& tokenOut);
  // Asks the password callback for userName's password.
  MessageList AskPassword(std::string& password, bool& remember);
  // Logs in when needed, then one GET (post false) or form POST of body with the token.
  MessageList RequestWithLogin(bool post, const std::string& path, const std::string& body, std::string& reply,
                               const TransferSettings& settings = {});
  // Replaces the handle's host pin: entries "host:port:address" or "-host:port".
  void SetResolveEntries(const std::vector<std::string>& entries);

  mutable std::mutex loginMutex;
  std::FILE* requestBodyFile = nullptr;
  bool requestStallBound = false;
  // The port and pin of the server in force, so that a failed probe can put them back.
  int32_t activePort = 0;
  std::string pinHostPort;
  std::string pinAddress;
  curl_slist* resolveList = nullptr;
  // The platform's certificate store as the transfer library found it.
  std::string defaultCaFile;
  std::string defaultCaPath;
};
