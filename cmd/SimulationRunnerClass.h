#pragma once
// The job runner that both front ends own: it keeps the user configuration config.ini in the
// user's config folder, finds hvcore beside the running program and runs it on a settings
// file as a child process in that file's folder. Every output line reaches the owner as it
// arrives and goes into the run log beside the results file; one end marker says how the
// run ended. A run blocks until its end or returns at once, and can be cancelled.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "cmd/ChildProcess.h"
#include "cloud/CloudRecords.h"
#include "cloud/hvrestClass.h"
#include "cmd/IniFile.h"
#include "foundation/MessageList.h"

class hvSettingsClass;
class HDF5FileClass;

// End markers, each the last line a local run sends to the owner.
inline constexpr const char* kMarkerSuccess = "PROZESSEND_SUCCESS";
inline constexpr const char* kMarkerAbort = "PROZESSEND_ABORT";
inline constexpr const char* kMarkerError = "PROZESSEND_ERROR";
inline constexpr const char* kMarkerNotStarted = "PROZESSEND_NOTSTARTED";

// The end marker for the way a child ended: exit 0 success, exit 1 abort, our own cancel
// abort whatever the child did, anything else (hvcore's -1 arrives as 255, a signal) error.
const char* EndMarkerFor(const ChildExit& ending);

// Cuts the core's output bytes into the pieces handed on: a piece ends at a line feed (kept;
// a carriage return just before it is dropped) or after 8191 bytes, the cut moved back to
// the start of a UTF-8 character. Finish hands on what is left of a last line.
class CoreOutputPieces {
 public:
  static constexpr size_t kMaxPieceBytes = 8191;
  using Sink = std::function<void(std::string piece)>;
  explicit CoreOutputPieces(Sink sink) : sink_(std::move(sink)) {}
  void Feed(const std::string& bytes);
  void Finish();

 private:
  void Append(char c);

  Sink sink_;
  std::string piece_;
  bool pendingReturn_ = false;
};

// The handler of each output piece (bytes as read) and of the end marker (endMarker set).
using CoreOutputHandler = void (*)(const std::string& piece, bool endMarker, void* user);

// Runs the executable with the argument vector (its first element the program's own name)
// in the working folder, hands on every output piece and then the end marker, and returns
// the exit status: 1 after a cancel through the process, 128 plus the signal number for a
// child ended by a signal, -1 when it could not start (the only line then is
// "PROZESSEND_NOTSTARTED"). Without a handler the pieces go to standard
// output and no marker is sent.
int RunCommandAndReadOutput(ChildProcess& process, const std::filesystem::path& executable,
                            const std::vector<std::string>& arguments, const std::filesystem::path& workingFolder,
                            CoreOutputHandler handler, void* user);

// The folder holding config.ini and the program log: $XDG_CONFIG_HOME/Helvar3 when that
// variable is an absolute path, else $HOME/.config/Helvar3 (the home of the password
// database when HOME is unset or empty). Nothing is created.
std::filesystem::path UserConfigFolder();

// Whether the results file holds results of at least one point (scalars, curves, loss
// breakdowns, maps or spatial results), not only the run's description; false when it cannot
// be opened.
bool ResultsFileHoldsResults(const std::filesystem::path& resultsFile);

// Creates the folder and every missing parent with mode 0700; existing folders keep theirs.
MessageList CreatePrivateFolders(const std::filesystem::path& folder);

// Refuses a path that hvcore would read differently as the value of a settings line: the
// argument is parsed like the core's command line and must give back the setting `name`
// with exactly `value`; the error names `path`.
MessageList CheckCoreArgument(const std::string& argument, const std::string& name, const std::string& value,
                              const std::filesystem::path& path);

// The checks of a cloud start before the contingents are read: CPUs against sweep points.
MessageList CheckCloudCpus(int32_t cpus, int32_t sweepPoints);
// The checks against the user's contingents and the service's limits, in order; the first
// that fails gives the only error. requiredRam in kB, ramMax in decimal GB.
MessageList CheckCloudContingents(int32_t cpus, int32_t requiredRam, const CloudQuotaRecord& quota);
// The program log's line of a cloud start: "<settings file>, <cpus> CPUs, <whole MB> MB RAM,
// <points> sweep points", the memory in kB divided by 1000 and rounded down.
std::string CloudRunLogLine(const std::string& settingsName, int32_t cpus, int32_t requiredRam, int32_t sweepPoints);
// A results path chosen by the service is used only when it is absolute, has no "." or ".."
// element, names a file ending in ".h5" and its folder exists.
bool IsSafeCloudResultsPath(const std::filesystem::path& path);
// What the memory estimate of a cloud run knows of the devices it built: the element count of
// each (one without a sweep, one per sweep point otherwise), and of the last one its device
// type code, dimension, detailed-skin flag and skin feature count; the SaveSpatial setting and
// the (rows, columns) of every image the settings loaded.
struct RamEstimateFigures {
  std::vector<int64_t> elementCounts;
  int32_t sweepPoints = 1;
  int32_t deviceType = 0;
  int32_t dimensions = 1;
  bool multiscale = false;
  int32_t skinFeatureCount = 0;
  bool saveSpatial = false;
  std::vector<std::pair<int64_t, int64_t>> images;
};
struct RamEstimate {
  int32_t requiredRam = 0;         // kB
  int32_t meshSizeCumulative = 0;  // kB, over all sweep points
};
// The memory a run needs from its device figures and CPU count. Computed in 64-bit integers and
// doubles; a figure beyond the 32-bit range becomes the largest 32-bit value.
RamEstimate ComputeRequiredRam(const RamEstimateFigures& figures, int32_t cpus);

class SimulationRunnerClass {
 public:
  // Called on the worker thread for every output line and then once for the end marker.
  using LineCallback = void (*)(std::wstring line, void* user);
  // Called on the log websocket's thread for every log message of a cloud run.
  using LogCallback = MessageList (*)(void* user, std::wstring text, bool hasError, bool finished);

  LineCallback lineCallback = nullptr;
  LogCallback logCallback = nullptr;
  void* lineCallbackUser = nullptr;
  void* logCallbackUser = nullptr;
  // The run log of the current run, UTF-8 bytes as the core wrote them (timestamps made
  // readable); written only by the worker while a local run is active.
  std::ofstream runLog;
  // The cloud simulation whose log is followed, -1 for none. Cleared on the websocket's I/O
  // thread when the log websocket fails, read by the owner's thread.
  std::atomic<int64_t> simulationId{-1};
  // The id the last create request returned, kept even when following its log failed, so a
  // running cloud simulation is never lost to the user. -1 before any create.
  int64_t createdSimulationId = -1;
  CloudUserRecord userRecord;
  double fileSizeMB = -1.0;
  bool notifySimulationEnd = false;
  // The cloud service's client. Its rememberPassword, trusted certificates and service keys
  // come from config.ini at construction.
  hvrestClass rest;
  bool connected = false;
  bool cloudRunActive = false;
  std::filesystem::path coreExecutable;
  std::filesystem::path configPath;
  std::filesystem::path tempDir;
  std::filesystem::path resultsPath;
  IniFile config;
  int32_t cpus = 1;
  // How long a reattached command waits for the first log message of a cloud run.
  std::chrono::milliseconds firstLogWait{std::chrono::seconds(30)};
  int32_t requiredRam = 30000;
  int32_t meshSizeCumulative = 30000;
  int32_t sweepPoints = 1;
  // Between the SIGTERM of a cancel and the SIGKILL.
  std::chrono::milliseconds cancelGracePeriod{5000};
  // Failures of construction (config folder, first config.ini, the cloud client's trusted
  // certificates and service keys), which has no result.
  MessageList setupMessages;

  // Creates the config folder when missing, reads config.ini or writes the defaults, and
  // empties the program log beside it, which then receives every logged line.
  SimulationRunnerClass();
  // Cancels a running local core and waits for its worker.
  ~SimulationRunnerClass();
  SimulationRunnerClass(const SimulationRunnerClass&) = delete;
  SimulationRunnerClass& operator=(const SimulationRunnerClass&) = delete;

  // Writes config.ini.tmp in the config folder and renames it over config.ini, so a failed
  // write never leaves a cut file. Lines end in LF.
  MessageList WriteConfig();
  MessageList SetNotifySimulationEnd(bool value);
  // "use proxy" := useProxy; the address only when useProxy is true.
  MessageList SetProxyConfig(const std::string& proxyAddress, bool useProxy);
  MessageList SetServerConfig(const std::string& serverAddress, int32_t port, bool useHttps);

  std::string GetServerAddress() const;
  // 443 when absent, not starting with a number or outside int32.
  int32_t GetServerPort() const;
  bool GetUseHttps() const;
  bool GetUseProxy() const;
  std::string GetProxyAddress() const;
  std::string GetUsername() const;

  // Starts hvcore on the settings file the object has read, with the override lines as
  // further arguments and, when given, the results file. wait: return after the end marker
  // has been handled; otherwise return once the worker runs. coreVersion serves cloud runs.
  // Both paths are made absolute, since the core runs in the settings file's folder. Refused
  // before anything changes: a start while a local run is active, and a settings-file name
  // or results path that the core would read differently as a settings line.
  MessageList StartSimulation(const hvSettingsClass& settings, std::vector<std::string> overrideLines,
                              std::filesystem::path resultsFile, std::string coreVersion, bool wait);
  // SIGTERM to the running core's process group, SIGKILL after cancelGracePeriod; the run
  // ends with "PROZESSEND_ABORT". True when the group was signalled or nothing runs.
  bool CancelLocalRun();
  // The desktop program's cancel: a local run as CancelLocalRun, stopped telling whether it
  // was signalled; "simulation aborted by user" goes to the program log.
  MessageList Abort(bool& stopped);
  // True from the start of a local run until its end marker has been handled.
  bool LocalRunActive() const { return localRunActive_; }

  // Writes the results file at resultsPath into the .xlsx workbook at excelPath (an old
  // file there is replaced): a sheet per scalar group "Scalars", "PLA", "CLA", "Optim" for an
  // optimisation, and curve sheets for at most maxCurveSheets sweep points. workbookBlocked
  // is set only when an old workbook cannot be removed or the workbook cannot be written,
  // the cases a retry after closing the file can mend. After an error no workbook is left.
  MessageList ExportResultsToExcel(bool& workbookBlocked, const std::filesystem::path& excelPath,
                                   int32_t maxCurveSheets);
  // The desktop program's export of an open results file: makes it the current results path,
  // then ExportResultsToExcel with the other arguments.
  MessageList ExportResultsFileToExcel(bool& workbookBlocked, const std::filesystem::path& resultsFile,
                                       const std::filesystem::path& excelPath, int32_t maxCurveSheets);
  // Sets the REST client's proxy, server and user from config.ini and logs in; once
  // connected, a no-op. The cloud branch of StartSimulation needs it.
  MessageList Connect();
  // Status callback of the REST client, on the log websocket's I/O thread: writes the text
  // to the run log (status texts excepted), forgets the followed id when the websocket
  // failed, and hands the text to logCallback, whose list it returns.
  static MessageList OnCloudLogMessage(void* runner, std::wstring text, bool hasError, bool finished);
  // Follows the log of an existing cloud simulation; the run log beside resultsFile is
  // written anew only when writeRunLog is set and resultsFile passes IsSafeCloudResultsPath
  // (a look at the log alone leaves the run log of an earlier download as it is).
  MessageList ReconnectCloudSimulation(int64_t id, std::wstring resultsFile, bool writeRunLog = true);
  // Waits until `received` is set, the log websocket has ended or firstLogWait has passed.
  // Without a log message the run is detached (websocket stopped or joined, simulationId -1,
  // run log closed) and the error says why: the websocket's own errors, or that nothing came
  // in time and the simulation is still in the cloud.
  MessageList WaitForFirstCloudLog(const std::atomic<bool>& received);
  // Stops following a cloud run's log; the simulation itself goes on in the cloud. Closes the
  // run log, forgets the followed id and clears cloudRunActive.
  void DetachCloudRun();
  // Goes offline: not connected, the log websocket stopped (it holds the request lock), the
  // login forgotten under the request lock, the cloud run detached. A request in flight on
  // another thread ends first.
  void Disconnect();
  // The core versions offered to the user (oldest first) and the newest program version;
  // upToDate when the list is empty or this program's version is at least the newest.
  MessageList GetVersionInfo(std::vector<std::string>& coreVersions, std::string& newestVersion, bool& upToDate);
  // The maker's web host: "Cloud Settings"/"web host" when present, else the server address.
  std::string GetWebHost() const;
  // "Cloud Settings"/"remember password", copied to the cloud client; writes config.ini.
  MessageList SetRememberPassword(bool remember);
  bool GetRememberPassword() const;
  MessageList SetUsername(const std::string& name);
  // Connect with the given password instead of the remembered or asked one.
  MessageList ConnectWithPassword(const std::string& password);
  // Remembers the password for GetUsername, or removes that user's remembered one; neither
  // reports a failure.
  void RememberPassword(const std::string& password);
  void ForgetPassword();
  // Downloads the results of simulationId to resultsPath (whole or not at all), then deletes
  // the cloud copy. Refused before any request when resultsPath is not a safe results path.
  MessageList DownloadResults();
  // The desktop program's update: downloads the update archive and its signature from the
  // server root into a fresh private folder in tempDir, checks the signature with
  // updatePublicKey before anything is unpacked, unpacks, and installs the files over
  // programDirectory with "previous_" backups. The private folder goes on every way out;
  // on any failure the program folder is as it was.
  MessageList DownloadUpdate();
  // The folder the update installs into; the running program's folder by default.
  std::filesystem::path programDirectory;
  // The PEM Ed25519 key that update signatures are checked with: the one built in.
  std::string updatePublicKey;
  // Stops following the log first when the id is the one followed.
  MessageList DeleteCloudSimulation(int64_t id);
  // Logs the account and its contingents; the second form also hands them back.
  MessageList GetAccountInfo();
  MessageList GetAccountInfo(CloudQuotaRecord& quota);
  // Reads the settings file again into a private settings object in store-inputs mode (every
  // input data file it imports goes into the pack; the mode is off again on every way out),
  // builds the device's meshes once or per sweep point, and sets requiredRam,
  // meshSizeCumulative and sweepPoints. Logs "required RAM: <MB> MB".
  MessageList EstimateRequiredRam(const std::filesystem::path& settingsFile, HDF5FileClass& pack);

  // True when the file system reports any entry (file, folder, other) at the path.
  static bool FileExists(const std::filesystem::path& path);

  // The line handler of every local run: timestamps made readable, the piece logged (the
  // runner's own end marker closes the log instead) and handed to lineCallback.
  static void OnCoreOutputLine(const std::string& piece, bool endMarker, void* runner);

 private:
  // Connect, with the given password when there is one.
  MessageList ConnectWith(const std::string* password);
  // Checks the core, then starts the worker with the core, "settingsfile=<name>" and the
  // further arguments.
  MessageList StartLocalRun(const std::filesystem::path& settingsFile, const std::vector<std::string>& extraArguments,
                            bool wait);
  void JoinFinishedWorker();
  // The cloud branch of StartSimulation: pack, checks, create, follow the log.
  MessageList StartCloudRun(const std::filesystem::path& settingsFile, std::vector<std::string> overrideLines,
                            const std::string& coreVersion);
  // Hands the cloud client the optional "trusted certificates" file (relative to the config
  // folder) and the three service keys "public key", "name key" and "name iv".
  void ConfigureCloudClient();

  std::atomic<bool> localRunActive_{false};
  // Set once the worker has closed the run log for its end marker; from then on a new start
  // only waits for the owner's marker callback to return.
  std::atomic<bool> endMarkerSent_{false};
  std::mutex processMutex_;  // guards localProcess_ against a concurrent cancel
  std::unique_ptr<ChildProcess> localProcess_;
  std::thread worker_;
};
