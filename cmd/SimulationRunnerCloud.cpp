// Cloud runs of the job runner: connecting the REST client, packing the input data files,
// checking the run against the user's contingents, creating the cloud simulation, following
// its log, downloading its results and deleting it.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "cmd/SimulationRunnerClass.h"
#include "foundation/HDF5FileClass.h"
#include "foundation/LoggerClass.h"
#include "foundation/TextHelpers.h"
#include "settings/SettingsRegistry.h"
#include "syntax/hvSettingsClass.h"

namespace {

// Runs a simulation on the remote service and keeps track of it from login to deletion.
// ConnectWith logs in once and sets connected; GetAccountInfo and GetVersionInfo call it
// themselves, while StartCloudRun, ReconnectCloudSimulation and DownloadResults expect that login
// to have happened. StartCloudRun packs the inputs, estimates memory, checks limits, creates the
// simulation and opens the websocket, whose messages arrive in OnCloudLogMessage on another
// thread. That thread shares simulationId with the rest, -1 meaning that no run is followed, so
// the id has to be set before the websocket starts. DownloadResults ends the run by fetching its
// file and deleting the cloud copy.
const char* const kInputPackName = "CloudInput.h5";
// Limits for a single simulation that hold for any user, on top of the personal ones in
// CloudQuotaRecord.
constexpr int32_t kMaxCloudCpus = 8;
constexpr double kMaxCloudRamGB = 30.0;

// The run log beside a results file: its folder, its stem and ".log".
std::filesystem::path RunLogPathFor(const std::filesystem::path& results) {
  // Only the last extension is replaced: '/data/run.v2.h5' gives '/data/run.v2.log'.
  return results.parent_path() / (results.stem().string() + ".log");
}

// Absolute, naming a '.h5' file, with no "." or ".." element.
bool IsPlainResultsPath(const std::filesystem::path& path) {
  // The test works on the text of the path and never touches the disk. The extension has to match
  // in case too, so 'run.H5' is refused, and so is a file named just '.h5', which has a stem but
  // no extension.
  if (!path.is_absolute() || !path.has_filename() || path.extension() != ".h5") return false;
  return std::none_of(path.begin(), path.end(), [](const std::filesystem::path& element) {
    return element == "." || element == "..";
  });
}

}  // namespace

// Relies on the sweepPoints that EstimateRequiredRam has counted. Without a sweep that count is 1,
// so 2 CPUs are refused; a sweep of 6 points takes up to 6 CPUs.
MessageList CheckCloudCpus(int32_t cpus, int32_t sweepPoints) {
  if (cpus > sweepPoints)
    return MessageListWithError(
        "the number of CPUs can not be larger than the number of sweep points; a simulation without a sweep can "
        "currently only be run on a single CPU");
  return MessageList();
}

// The first limit that is broken decides the message. The user's own limits come before the
// general ones, so a user allowed 4 CPUs who asks for 10 is told about the personal limit.
MessageList CheckCloudContingents(int32_t cpus, int32_t requiredRam, const CloudQuotaRecord& quota) {
  const double requiredGB = static_cast<double>(requiredRam) / 1e6;
  if (cpus > quota.cpuMax) return MessageListWithError("the number of CPUs exceeds your allowed number");
  // requiredRam is in kB and ramMax in GB, with 1e6 kB to the GB: an estimate of 12500000 is 12.5
  // GB and fails against an allowance of 12, whose limit is 12000000.
  if (static_cast<double>(requiredRam) > quota.ramMax * 1e6)
    return MessageListWithError("this simulation requires " + FormatNumberDigits(requiredGB, 2) +
                                " GB of RAM, which exceeds your allowance of " + FormatNumberDigits(quota.ramMax, 2) +
                                " GB");
  // Reached only by users whose own quota covers the request; 8 CPUs and exactly 30 GB still pass.
  if (cpus > kMaxCloudCpus) return MessageListWithError("a single simulation can at most use 8 CPUs");
  if (requiredGB > kMaxCloudRamGB)
    return MessageListWithError("this simulation requires " + FormatNumberDigits(requiredGB, 2) +
                                " GB of RAM, which exceeds the maximum possible 30 GB for a single simulation");
  // A negative cpuHoursMax means no limit. Usage equal to the limit still passes, so 100 used
  // hours of 100 allow one more start.
  if (quota.cpuHoursMax >= 0 && quota.cpuHoursCurrent > quota.cpuHoursMax)
    return MessageListWithError("you reached your personal CPU-hours limit");
  return MessageList();
}

std::string CloudRunLogLine(const std::string& settingsName, int32_t cpus, int32_t requiredRam, int32_t sweepPoints) {
  // Integer division drops the rest: 2500900 kB is logged as 2500 MB.
  return settingsName + ", " + std::to_string(cpus) + " CPUs, " + std::to_string(requiredRam / 1000) + " MB RAM, " +
         std::to_string(sweepPoints) + " sweep points";
}

// Adds a look at the disk to the textual check: the parent folder must exist already, since
// nothing here creates it. A failing lookup counts as no folder instead of throwing.
bool IsSafeCloudResultsPath(const std::filesystem::path& path) {
  if (!IsPlainResultsPath(path)) return false;
  std::error_code failed;
  return std::filesystem::is_directory(path.parent_path(), failed);
}

MessageList SimulationRunnerClass::Connect() { return ConnectWith(nullptr); }

MessageList SimulationRunnerClass::ConnectWithPassword(const std::string& password) { return ConnectWith(&password); }

// A null password selects the login that gets none from the caller. Each step needs the one before
// it: proxy, server, user, then authentication. While connected is set the call returns an empty
// list at once, so a password passed then is not tried.
MessageList SimulationRunnerClass::ConnectWith(const std::string* password) {
  MessageList messages;
  if (connected) return messages;
  if (GetUseProxy())
    messages.Merge(rest.SetProxy(GetProxyAddress()));
  else
    messages.Merge(rest.UnSetProxy());
  if (messages.hasError) return messages;
  messages.Merge(rest.SetServer(GetServerAddress(), GetServerPort(), GetUseHttps()));
  if (messages.hasError) return messages;
  messages.Merge(rest.SetUser(GetUsername()));
  if (messages.hasError) return messages;
  std::string token;
  messages.Merge(password != nullptr ? rest.AuthenticateWithPassword(*password, token) : rest.Authenticate(token));
  // Comes before the error check so that the token is wiped after a failed login as well.
  WipeSecret(token);
  if (messages.hasError) return messages;
  GlobalLogger.Print("authenticated");
  userRecord = rest.GetUserInfo();
  // Set after the last step that can fail, so a failed attempt leaves it false and the next call
  // starts again from the proxy.
  connected = true;
  GlobalLogger.Print("online");
  return messages;
}

// The entry is keyed by the configured username, as in ForgetPassword; after SetUsername both
// address another entry.
void SimulationRunnerClass::RememberPassword(const std::string& password) {
  rest.WriteStoredPassword(GetUsername(), password);
}

void SimulationRunnerClass::ForgetPassword() { rest.DeleteStoredPassword(GetUsername()); }

MessageList SimulationRunnerClass::GetAccountInfo() {
  CloudQuotaRecord quota;
  return GetAccountInfo(quota);
}

// Logs in if needed, then fetches the quota and prints it, which is what the overload without an
// argument is left with. If the login fails, quota is left as the caller passed it.
MessageList SimulationRunnerClass::GetAccountInfo(CloudQuotaRecord& quota) {
  MessageList messages = Connect();
  if (messages.hasError) return messages;
  messages.Merge(rest.GetUserContingents(quota));
  if (messages.hasError) return messages;
  GlobalLogger.Print("user '" + userRecord.username + "': " + std::to_string(quota.cpuMax) + " CPUs, " +
                     FormatNumberDigits(quota.ramMax, 3) + " GB RAM, CPU hours used " +
                     FormatNumberDigits(quota.cpuHoursCurrent, 4) + " of " +
                     (quota.cpuHoursMax < 0 ? std::string("unlimited") : FormatNumberDigits(quota.cpuHoursMax, 4)));
  return messages;
}

// Nothing is created in the cloud until the pack, the estimate and the limit checks have
// succeeded. overrideLines is taken by value, so the line added below does not reach the caller's
// list.
MessageList SimulationRunnerClass::StartCloudRun(const std::filesystem::path& settingsFile,
                                                 std::vector<std::string> overrideLines,
                                                 const std::string& coreVersion) {
  MessageList messages;
  const std::filesystem::path folder = settingsFile.parent_path();
  const std::filesystem::path packPath = folder / kInputPackName;
  {
    // The block ends the pack's life before CreateSimulation is given its path. Close runs even
    // when the estimate failed, because errors are looked at only after the block.
    HDF5FileClass pack;
    if (pack.CreateFile(packPath).hasError)
      return MessageListWithError("the cloud input file 'CloudInput.h5' cannot be created in folder '" +
                                  folder.string() + "'; check that the folder exists and is writable");
    messages.Merge(EstimateRequiredRam(settingsFile, pack));
    messages.Merge(pack.Close());
  }
  if (messages.hasError) return messages;
  // Has to follow EstimateRequiredRam, which sets sweepPoints, requiredRam and meshSizeCumulative
  // as members.
  messages.Merge(CheckCloudCpus(cpus, sweepPoints));
  if (messages.hasError) return messages;
  CloudQuotaRecord quota;
  messages.Merge(rest.GetUserContingents(quota));
  if (messages.hasError) return messages;
  messages.Merge(CheckCloudContingents(cpus, requiredRam, quota));
  if (messages.hasError) return messages;

  // The name in this line must stay equal to kInputPackName; it tells the core where to find its
  // packed inputs.
  overrideLines.push_back("H5inputfile='CloudInput.h5';");
  GlobalLogger.Print(CloudRunLogLine(settingsFile.filename().string(), cpus, requiredRam, sweepPoints));
  int64_t newId = -1;
  messages.Merge(rest.CreateSimulation(coreVersion, settingsFile, resultsPath, packPath, overrideLines, cpus,
                                       requiredRam, meshSizeCumulative, sweepPoints, newId));
  if (messages.hasError) return messages;
  // Kept even if the websocket then fails to start, so the id of the simulation that now exists in
  // the cloud is not lost.
  createdSimulationId = newId;
  std::error_code failed;
  // The local pack is no longer needed once the simulation is created; failing to delete it is
  // ignored and does not fail the run.
  std::filesystem::remove(packPath, failed);
  // Both set before the websocket starts: a websocket that fails at once clears the id on its
  // thread, and a run that ends at once can have its results downloaded, which clears the
  // flag, before StartWebsocket returns here.
  simulationId = newId;
  cloudRunActive = true;
  messages.Merge(rest.StartWebsocket(newId));
  if (messages.hasError) {
    cloudRunActive = false;
    return messages;
  }
  GlobalLogger.Print("online simulation started");
  return messages;
}

// Called for each piece of log with the runner as user pointer. Ordinary text gets its timestamps
// replaced and goes to the run log; status lines skip the file. Both are then passed to
// logCallback, whose result is returned.
MessageList SimulationRunnerClass::OnCloudLogMessage(void* user, std::wstring text, bool hasError, bool finished) {
  auto* runner = static_cast<SimulationRunnerClass*>(user);
  // Status lines are recognised by these case-sensitive fragments; 'Initiat' matches both
  // 'Initiating' and 'Initiated'.
  if (text.find(L"Initiat") == std::wstring::npos && text.find(L"Waiting") == std::wstring::npos) {
    std::string narrow = WideToUtf8(text);
    ReplaceTimestamps(narrow);
    text = Utf8ToWide(narrow);
    // Flushed per message, so the file on disk keeps up with the run.
    if (runner->runLog.is_open()) runner->runLog << narrow << std::flush;
  } else {
    text += L"\n";
  }
  // An error with finished set is the run's own end and gets a text if it has none. An error
  // without it means that the log stream broke, so the run is no longer followed: the log is
  // closed and the id cleared.
  if (hasError) {
    if (finished) {
      if (text.empty()) text = L"Error: unknown error";
    } else {
      if (runner->runLog.is_open()) runner->runLog.close();
      runner->simulationId = -1;
    }
  }
  if (runner->logCallback == nullptr) return MessageList();
  return runner->logCallback(runner->logCallbackUser, text, hasError, finished);
}

// Follows a simulation that already exists in the cloud. resultsFile becomes resultsPath, where
// DownloadResults later writes.
MessageList SimulationRunnerClass::ReconnectCloudSimulation(int64_t id, std::wstring resultsFile, bool writeRunLog) {
  MessageList messages;
  cloudRunActive = true;
  resultsPath = std::filesystem::path(WideToUtf8(resultsFile));
  // A stream that is still open would refuse the open below.
  if (runLog.is_open()) runLog.close();
  if (writeRunLog && IsSafeCloudResultsPath(resultsPath)) {
    const std::filesystem::path logPath = RunLogPathFor(resultsPath);
    std::error_code failed;
    // An old log or link is removed first, so the open creates a new file instead of writing
    // through a link. A folder of that name stays; the open then fails and the run goes on without
    // a log file.
    if (!std::filesystem::is_directory(std::filesystem::symlink_status(logPath, failed)))
      std::filesystem::remove(logPath, failed);
    runLog.open(logPath, std::ios::out | std::ios::binary | std::ios::trunc);
  }
  // Set before the websocket starts and never after, so a websocket that fails at any moment
  // leaves -1.
  simulationId = id;
  messages.Merge(rest.StartWebsocket(id));
  if (messages.hasError) return messages;
  GlobalLogger.Print("cloud simulation reconnected");
  return messages;
}

// Polls every 20 ms until the flag is raised, the websocket task has ended or firstLogWait has
// passed. The last two detach from the run and return an error, but leave the simulation in the
// cloud.
MessageList SimulationRunnerClass::WaitForFirstCloudLog(const std::atomic<bool>& received) {
  // A steady clock keeps the wait the same length when the system time is changed.
  const auto deadline = std::chrono::steady_clock::now() + firstLogWait;
  while (!received.load(std::memory_order_acquire)) {
    // A run that ended without a log message (a corrupt one) has nothing more to wait for;
    // the flag is raised before a run ends, so it is looked at once more.
    if (rest.websocketRunning && rest.websocketTask.valid() &&
        rest.websocketTask.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
      if (received.load(std::memory_order_acquire)) break;
      // The task's own error is preferred; the general text is added only when it ended without
      // one.
      MessageList ended = rest.JoinWebsocket();
      DetachCloudRun();
      if (!ended.hasError) ended.AddError("the cloud service ended the log without sending any");
      return ended;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      DetachCloudRun();
      return MessageListWithError("no log received from the cloud service within " +
                                  FormatNumber(std::chrono::duration<double>(firstLogWait).count()) +
                                  " s; the simulation is still present in the cloud");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return MessageList();
}

// Stops following a run without deleting it or logging out. The websocket is stopped first because
// OnCloudLogMessage writes to runLog and simulationId from its thread.
void SimulationRunnerClass::DetachCloudRun() {
  rest.StopWebsocket();
  simulationId = -1;
  cloudRunActive = false;
  if (runLog.is_open()) runLog.close();
}

// The websocket is stopped before the logout; DetachCloudRun then resets the run's state. With
// connected false, the next Connect goes through the whole login again.
void SimulationRunnerClass::Disconnect() {
  connected = false;
  rest.StopWebsocket();
  rest.Logout();
  DetachCloudRun();
  GlobalLogger.Print("offline");
}

// Reads into locals and assigns the outputs at the end, so they keep their old values when the
// login or the request fails. An empty version list counts as up to date.
MessageList SimulationRunnerClass::GetVersionInfo(std::vector<std::string>& coreVersions, std::string& newestVersion,
                                                  bool& upToDate) {
  MessageList messages = Connect();
  if (messages.hasError) return messages;
  std::vector<std::string> versions;
  std::string newest;
  messages.Merge(rest.GetVersionInfo(versions, newest));
  if (messages.hasError) return messages;
  // A newest version that cannot be read compares as reached, so it offers no update.
  upToDate = versions.empty() || VersionAtLeast(HV_PROJECT_VERSION, newest);
  coreVersions = std::move(versions);
  newestVersion = std::move(newest);
  return messages;
}

// Falls back to the server address when the setting is missing or empty.
std::string SimulationRunnerClass::GetWebHost() const {
  std::string host;
  if (config.GetString("Cloud Settings", "web host", host) && !host.empty()) return host;
  return GetServerAddress();
}

// The REST client holds its own copy of the flag, so both are set; the change applies to this
// session even if writing the configuration fails.
MessageList SimulationRunnerClass::SetRememberPassword(bool remember) {
  config.SetBool("Cloud Settings", "remember password", remember);
  rest.rememberPassword = remember;
  return WriteConfig();
}

bool SimulationRunnerClass::GetRememberPassword() const {
  bool remember = false;
  config.GetBool("Cloud Settings", "remember password", remember);
  return remember;
}

// Reaches the REST client at the next real login, where ConnectWith passes it to SetUser; an open
// session keeps its user.
MessageList SimulationRunnerClass::SetUsername(const std::string& name) {
  config.SetString("Cloud Settings", "username", name);
  return WriteConfig();
}

// The path is checked before anything is changed, so a refused path leaves the run active and its
// results in the cloud.
MessageList SimulationRunnerClass::DownloadResults() {
  MessageList messages;
  // Where the service asked us to write must be a plain absolute '.h5' path; only then does
  // a vanished folder get its own message.
  std::error_code failed;
  const std::filesystem::path folder = resultsPath.parent_path();
  if (!IsPlainResultsPath(resultsPath))
    return MessageListWithError("the results path '" + resultsPath.string() +
                                "' of the cloud simulation is not an absolute path to an '.h5' file; the results "
                                "stay in the cloud");
  if (!std::filesystem::exists(folder, failed))
    return MessageListWithError("the path to the original settingsfile does not exist anymore: " + folder.string());
  cloudRunActive = false;
  // Copied once, so that the size, the download and the deletion concern the same run even if the
  // log callback clears simulationId meanwhile.
  const int64_t id = simulationId;
  double size = -1.0;
  messages.Merge(rest.GetFileSize(id, size));
  // Holds the size while the download runs and -1 outside it; a size that could not be read also
  // shows as -1.
  fileSizeMB = size;
  messages.Merge(rest.DownloadFile(id, resultsPath));
  fileSizeMB = -1.0;
  // An error from the size request or the download ends here, before the deletion, so the cloud
  // copy is kept.
  if (messages.hasError) return messages;
  GlobalLogger.Print("simulation results downloaded");
  // A failed deletion is reported to the caller although the results are already on disk.
  const MessageList deleted = rest.DeleteSimulation(id);
  messages.Merge(deleted);
  if (!deleted.hasError) GlobalLogger.Print("downloaded cloud simulation deleted");
  return messages;
}

// If the run being followed is the one to delete, its log is stopped and its id cleared first;
// other simulations are deleted without touching the current run.
MessageList SimulationRunnerClass::DeleteCloudSimulation(int64_t id) {
  if (id == simulationId) {
    rest.StopWebsocket();
    simulationId = -1;
  }
  return rest.DeleteSimulation(id);
}
