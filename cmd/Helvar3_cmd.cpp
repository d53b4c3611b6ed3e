// The console program Helvar3_cmd: one command word and its arguments, one job through the
// job runner, the Excel workbook after a run, and the exit code 0, or -1 when an error was
// collected. The core hvcore is looked for beside this program.
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "cmd/SimulationRunnerClass.h"
#include "foundation/LoggerClass.h"
#include "foundation/MessageList.h"
#include "foundation/TextHelpers.h"
#include "syntax/hvSettingsClass.h"

namespace {

constexpr const char* kProgramVersion = "2.5.2";
// The most sweep points whose curves get a sheet of their own.
constexpr int32_t kMaxCurveSheets = 21;

// How the last local run ended, as its end marker said; set on the run's worker thread.
enum class LocalRunEnd { none, success, error, abort, notStarted };
std::atomic<LocalRunEnd> localRunEnd{LocalRunEnd::none};

// The job runner's line callback: core lines go to the console as they are; end markers
// (and any line that contains the word) are not printed, the marker is kept for main.
void PrintLocalRunOutput(std::wstring line, void* /*user*/) {
  if (line.find(L"PROZESSEND") == std::wstring::npos) {
    std::cout << WideToUtf8(line) << std::flush;
    return;
  }
  const std::string marker = WideToUtf8(line);
  if (marker == kMarkerSuccess) localRunEnd = LocalRunEnd::success;
  if (marker == kMarkerError) localRunEnd = LocalRunEnd::error;
  if (marker == kMarkerAbort) localRunEnd = LocalRunEnd::abort;
  if (marker == kMarkerNotStarted) localRunEnd = LocalRunEnd::notStarted;
}

// Writes the workbook beside the results file; while the old workbook cannot be replaced,
// asks the user to close it and tries again after each line read, until standard input ends.
MessageList WriteWorkbookWithRetry(SimulationRunnerClass& runner) {
  const std::filesystem::path& results = runner.resultsPath;
  const std::filesystem::path excelPath = results.parent_path() / (results.stem().string() + ".xlsx");
  while (true) {
    bool blocked = false;
    MessageList attempt = runner.ExportResultsToExcel(blocked, excelPath, kMaxCurveSheets);
    if (!blocked) return attempt;
    std::cout << "Excel results file is currently open, please close it and press enter to retry" << std::endl;
    std::string answer;
    if (!std::getline(std::cin, answer)) return attempt;
  }
}

// A settings file that is not there is named in one line, before the reader looks for it.
MessageList ReadSettingsFile(hvSettingsClass& settings, const std::filesystem::path& settingsFile) {
  std::error_code failed;
  if (!std::filesystem::exists(settingsFile, failed))
    return MessageListWithError("the settings file '" + settingsFile.string() + "' does not exist");
  return settings.ReadSettingsFromFile(settingsFile);
}

MessageList StartLocal(SimulationRunnerClass& runner, hvSettingsClass& settings, const std::string& settingsArgument) {
  MessageList messages;
  std::error_code failed;
  // Absolute from here on, so results, run log and workbook land beside the settings file.
  const std::filesystem::path settingsFile = std::filesystem::absolute(settingsArgument, failed);
  if (failed) {
    messages.AddError("cannot resolve the settings file path '" + settingsArgument + "'");
    return messages;
  }
  messages.Merge(ReadSettingsFile(settings, settingsFile));
  if (messages.hasError) return messages;
  localRunEnd = LocalRunEnd::none;
  messages.Merge(runner.StartSimulation(settings, {}, {}, kProgramVersion, true));
  if (messages.hasError) return messages;
  const LocalRunEnd ending = localRunEnd.load();
  // An older results file at that path would be exported as this run's.
  if (ending == LocalRunEnd::notStarted || ending == LocalRunEnd::none) {
    messages.AddError("unkown problem starting local simulation, please report bug");
    return messages;
  }
  if (ending == LocalRunEnd::error)
    messages.AddError("the local simulation ended with an error, see the core's messages above");
  if (ending == LocalRunEnd::abort) messages.AddError("the local simulation was aborted");
  // What the core wrote stays useful after a failed run (a sweep whose later points failed),
  // so the workbook is written anyway; a file that holds only the run's description has
  // nothing to export, and the core has said what went wrong.
  if (ending != LocalRunEnd::success && !ResultsFileHoldsResults(runner.resultsPath)) return messages;
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  messages.Merge(WriteWorkbookWithRetry(runner));
  return messages;
}

// Shared between the log callback on the websocket's thread and the main thread: the status
// of the last log message (0 finished or nothing yet, 1 running, -2 ended with an error, -3 an
// error before the end) is stored before the flag is raised.
std::atomic<int32_t> cloudStatus{0};
std::atomic<bool> logReceived{false};

// A cloud start prints the new simulation's id before its log; log messages that arrive
// earlier (the websocket starts inside the start) are held until then.
std::mutex cloudLogMutex;
bool cloudLogShown = true;
std::string heldCloudLog;

void HoldCloudLog() {
  std::lock_guard<std::mutex> lock(cloudLogMutex);
  cloudLogShown = false;
}

void ShowCloudLog() {
  std::lock_guard<std::mutex> lock(cloudLogMutex);
  cloudLogShown = true;
  std::cout << heldCloudLog << std::flush;
  heldCloudLog.clear();
}

MessageList PrintCloudLog(void* /*user*/, std::wstring text, bool hasError, bool finished) {
  std::string lines;
  for (const std::wstring& piece : SplitWideString(text, "\n"))
    if (!piece.empty()) lines += WideToUtf8(piece) + "\n";
  {
    std::lock_guard<std::mutex> lock(cloudLogMutex);
    if (cloudLogShown)
      std::cout << lines << std::flush;
    else
      heldCloudLog += lines;
  }
  const int32_t status = finished ? (hasError ? -2 : 0) : (hasError ? -3 : 1);
  cloudStatus.store(status, std::memory_order_release);
  logReceived.store(true, std::memory_order_release);
  return MessageList();
}

// Reads the whole password line (blanks belong to the password), echo off on a terminal.
// At the end of input the password is empty and the login fails with its own error.
MessageList PromptPassword(void* /*user*/, std::string& userName, std::string& password, bool& /*remember*/) {
  std::cout << "please enter password for user '" << userName << "':" << std::endl;
  termios saved{};
  const bool terminal = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved) == 0;
  if (terminal) {
    termios silent = saved;
    silent.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(STDIN_FILENO, TCSANOW, &silent);
  }
  password.clear();
  std::string line;
  while (std::getline(std::cin, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    password = line;
    break;
  }
  if (terminal) {
    tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    std::cout << std::endl;
  }
  return MessageList();
}

MessageList PrintTransferProgress(uint64_t /*user*/, double downloadTotal, double downloadDone, double uploadTotal,
                                  double uploadDone) {
  if (downloadTotal <= 0.1 && uploadTotal <= 0.1) return MessageList();
  const std::string text =
      uploadTotal > downloadTotal
          ? "uploading input files: " + FormatNumber(uploadDone) + " / " + FormatNumber(uploadTotal) + " MB ..."
          : "downloading results: " + FormatNumber(downloadDone) + " / " + FormatNumber(downloadTotal) + " MB ...";
  std::cout << "\r\x1b[K\r" << text << std::flush;
  return MessageList();
}

// A decimal whole number as the standard conversion reads it: leading blanks and a sign, up
// to the first non-digit. False without a leading number or out of range.
bool ParseWholeNumber(const std::string& text, int64_t low, int64_t high, int64_t& value) {
  errno = 0;
  char* end = nullptr;
  const long long parsed = std::strtoll(text.c_str(), &end, 10);
  if (end == text.c_str() || errno == ERANGE || parsed < low || parsed > high) return false;
  value = parsed;
  return true;
}

// Said last when the log of a simulation was lost: the simulation itself goes on, and these
// commands reach it again.
std::string GoesOnInTheCloudText(int64_t id) {
  const std::string number = std::to_string(id);
  return "the simulation goes on in the cloud with SIMULATION ID " + number + ": 'Helvar3_cmd GET_LOG " + number +
         "' follows its log again, 'Helvar3_cmd DOWNLOAD_RESULTS " + number +
         "' fetches its results once it has finished";
}

// The followed simulation id is forgotten when the websocket fails, so the caller names it.
MessageList WaitAndDownloadResults(SimulationRunnerClass& runner, int64_t id) {
  MessageList messages;
  const MessageList joined = runner.rest.JoinWebsocket();
  if (runner.runLog.is_open()) runner.runLog.close();
  messages.Merge(joined);
  const int32_t status = cloudStatus.load(std::memory_order_acquire);
  if (status == -3 || messages.hasError) {
    // A dropped websocket reports its own error first, then what it means for the run.
    if (status == -3) messages.AddError("cloud connection problem, simulation is still present in the cloud");
    messages.AddError(GoesOnInTheCloudText(id));
    return messages;
  }
  if (status == -2) {
    // The points computed before the error are kept: download first, then delete.
    const MessageList downloaded = runner.DownloadResults();
    if (downloaded.hasError) {
      messages.AddWarning("the cloud simulation is kept, its results could not be downloaded: " +
                          (downloaded.errors.empty() ? std::string() : downloaded.errors[0]));
    } else {
      messages.AddWarning("the results computed before the error are in '" + runner.resultsPath.string() + "'");
    }
    messages.AddError("the cloud simulation ended with an error, see its log above");
    return messages;
  }
  messages.Merge(runner.DownloadResults());
  std::cout << "\n" << std::flush;
  if (messages.hasError) return messages;
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  messages.Merge(WriteWorkbookWithRetry(runner));
  return messages;
}

MessageList StartCloud(SimulationRunnerClass& runner, hvSettingsClass& settings, const std::string& command,
                       const std::string& settingsArgument, const char* cpuArgument) {
  MessageList messages;
  int64_t cpus = 1;
  if (cpuArgument != nullptr) {
    if (!ParseWholeNumber(cpuArgument, INT32_MIN, INT32_MAX, cpus))
      return MessageListWithError("the number of CPUs '" + std::string(cpuArgument) + "' is not a whole number");
    if (cpus < 1)
      return MessageListWithError("the number of CPUs must be at least 1, not '" + std::string(cpuArgument) + "'");
  }
  std::error_code failed;
  const std::filesystem::path settingsFile = std::filesystem::absolute(settingsArgument, failed);
  if (failed) return MessageListWithError("cannot resolve the settings file path '" + settingsArgument + "'");
  messages.Merge(ReadSettingsFile(settings, settingsFile));
  if (messages.hasError) return messages;
  messages.Merge(runner.Connect());
  if (messages.hasError) return messages;
  runner.cpus = static_cast<int32_t>(cpus);
  HoldCloudLog();
  const MessageList started = runner.StartSimulation(settings, {}, {}, kProgramVersion, true);
  // A simulation created on the service is reported even when following its log failed.
  if (runner.createdSimulationId != -1) {
    std::cout << "\nstarted simulation with SIMULATION ID:\n" << runner.createdSimulationId << std::flush;
  }
  messages.Merge(started);
  if (messages.hasError) {
    if (runner.createdSimulationId != -1) {
      std::cout << "\n" << std::flush;
      messages.AddError(GoesOnInTheCloudText(runner.createdSimulationId));
    }
    ShowCloudLog();
    return messages;
  }
  if (command == "START_DISCONNECT") {
    // The output ends with the id; the log stays with the simulation.
    runner.DetachCloudRun();
    return messages;
  }
  std::cout << "\n" << std::flush;
  ShowCloudLog();
  messages.Merge(WaitAndDownloadResults(runner, runner.createdSimulationId));
  return messages;
}

MessageList CloudById(SimulationRunnerClass& runner, const std::string& command, const std::string& idArgument) {
  MessageList messages;
  int64_t id = 0;
  if (!ParseWholeNumber(idArgument, INT64_MIN, INT64_MAX, id))
    return MessageListWithError("the simulation id '" + idArgument + "' is not a whole number");
  messages.Merge(runner.Connect());
  if (messages.hasError) return messages;
  std::vector<CloudSimulationRecord> list;
  messages.Merge(runner.rest.GetSimulationList(list));
  if (messages.hasError) return messages;
  const CloudSimulationRecord* found = nullptr;
  for (const CloudSimulationRecord& entry : list)
    if (entry.id == id) found = &entry;
  if (found == nullptr) {
    messages.AddError("SIMULATION ID " + idArgument + " does not exist");
    return messages;
  }
  if (command == "DELETE") {
    messages.Merge(runner.DeleteCloudSimulation(id));
    return messages;
  }
  logReceived = false;
  // Looking at the log leaves the run log beside the results as an earlier download wrote it.
  messages.Merge(runner.ReconnectCloudSimulation(id, found->resultsPath, command != "GET_LOG"));
  if (!messages.hasError) messages.Merge(runner.WaitForFirstCloudLog(logReceived));
  if (messages.hasError) {
    messages.AddError(GoesOnInTheCloudText(id));
    return messages;
  }
  const int32_t status = cloudStatus.load(std::memory_order_acquire);
  if (command == "GET_LOG") {
    // A running simulation keeps running; a finished one has sent its whole log in the
    // message just printed, so a service that never completes the close cannot keep us.
    runner.DetachCloudRun();
    if (status == -3) {
      messages.AddError("cloud connection problem, simulation is still present in the cloud");
      messages.AddError(GoesOnInTheCloudText(id));
    }
    return messages;
  }
  if (status > 0) {
    messages.AddError("simulation is not yet finished, can not download results");
    runner.DetachCloudRun();
    return messages;
  }
  messages.Merge(WaitAndDownloadResults(runner, id));
  return messages;
}

bool IsCloudCommand(const std::string& word) {
  return word == "START_WAIT" || word == "START_DISCONNECT" || word == "DOWNLOAD_RESULTS" || word == "GET_LOG" ||
         word == "DELETE";
}

constexpr const char* kCommandList = "START_LOCAL, START_WAIT, START_DISCONNECT, DOWNLOAD_RESULTS, GET_LOG and DELETE";

// The commands with their arguments, one line each, where the configuration lives and the
// exit codes.
std::string UsageText() {
  return "Usage: Helvar3_cmd <command> <argument> [<CPUs>]\n"
         "  START_LOCAL <settings file>                run hvcore (found beside this program) on the settings\n"
         "                                             file, then write the Excel workbook beside its results\n"
         "  START_WAIT <settings file> [<CPUs>]        run the settings file in the cloud, follow its log,\n"
         "                                             download the results and write the Excel workbook\n"
         "  START_DISCONNECT <settings file> [<CPUs>]  start the settings file in the cloud and print its id\n"
         "  DOWNLOAD_RESULTS <simulation id>           download a cloud simulation's results, then delete it\n"
         "  GET_LOG <simulation id>                    print the log of a cloud simulation\n"
         "  DELETE <simulation id>                     delete a cloud simulation\n"
         "  -h, --help                                 print this text and exit\n"
         "  --version                                  print the version and exit\n"
         "Commands are written in capitals. The cloud service and its account are set in config.ini\n"
         "in '" + UserConfigFolder().string() + "' ($XDG_CONFIG_HOME/Helvar3, by default ~/.config/Helvar3).\n"
         "Exit status: 0 on success, 255 (-1) after an error, which is printed.\n";
}

// '--help', '-h' and '--version' as the first argument answer at once, before the job runner
// makes its configuration folder.
bool AnsweredInfoOption(int argumentCount, char** arguments) {
  if (argumentCount < 2) return false;
  const std::string option = arguments[1];
  if (option == "--help" || option == "-h") {
    std::cout << "Helvar3 v" << kProgramVersion << " command-line tool\n\n" << UsageText() << std::flush;
    return true;
  }
  if (option == "--version") {
    std::cout << "Helvar3_cmd version " << kProgramVersion << std::endl;
    return true;
  }
  return false;
}

// A message's own closing line breaks are dropped: each message ends its line, none prints an
// empty one.
void PrintMessages(const MessageList& messages) {
  const auto line = [](const char* kind, std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    std::cout << kind << text << "\n";
  };
  for (const std::string& text : messages.warnings) line("Warning: ", text);
  for (const std::string& text : messages.errors) line("Error: ", text);
  std::cout << std::flush;
}

}  // namespace

int main(int argumentCount, char** arguments) {
  if (AnsweredInfoOption(argumentCount, arguments)) return 0;
  MessageList messages;
  int exitCode = 0;
  bool showUsage = false;
  {
    // Created while the logger is on: its set-up line (the config folder) reaches the console.
    SimulationRunnerClass runner;
    hvSettingsClass settings;
    // A config folder that cannot be made does not stop a local run; it is reported with
    // the errors of a command that fails.
    for (const std::string& text : runner.setupMessages.warnings) messages.AddWarning(text);
    for (const std::string& text : runner.setupMessages.errors) messages.AddWarning(text);
    GlobalLogger.enabled = false;
    runner.lineCallback = &PrintLocalRunOutput;
    runner.lineCallbackUser = nullptr;
    runner.logCallback = &PrintCloudLog;
    runner.logCallbackUser = nullptr;
    runner.rest.SetPasswordCallback(&PromptPassword, nullptr);
    runner.rest.SetProgressCallback(&PrintTransferProgress, 0);

    std::cout << "Helvar3 v" << kProgramVersion << " command-line tool"
              << "\n\n"
              << std::flush;
    if (argumentCount < 3) {
      messages.AddError("you must pass at least 2 arguments to Helvar3_cmd");
      showUsage = true;
    } else {
      const std::string command = arguments[1];
      const std::string argument = arguments[2];
      if (command == "START_LOCAL") {
        messages.Merge(StartLocal(runner, settings, argument));
      } else if (command == "START_WAIT" || command == "START_DISCONNECT") {
        messages.Merge(StartCloud(runner, settings, command, argument, argumentCount > 3 ? arguments[3] : nullptr));
      } else if (IsCloudCommand(command)) {
        messages.Merge(CloudById(runner, command, argument));
      } else {
        // A mistyped command in a batch script must not read as success.
        messages.AddError("unknown command '" + command + "'; the commands are " + kCommandList);
        showUsage = true;
      }
    }
    if (messages.hasError) {
      PrintMessages(messages);
      if (showUsage) std::cout << UsageText() << std::flush;
      exitCode = -1;
    }
  }
  return exitCode;
}
