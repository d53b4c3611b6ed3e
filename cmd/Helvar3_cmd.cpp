// The console program Helvar3_cmd: one command word and its arguments, one job through the
// job runner, the Excel workbook after a run, and the exit code 0, or -1 when an error was
// collected. The core hvcore is looked for beside this program.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <iostream>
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

MessageList StartLocal(SimulationRunnerClass& runner, hvSettingsClass& settings, const std::string& settingsArgument) {
  MessageList messages;
  std::error_code failed;
  // Absolute from here on, so results, run log and workbook land beside the settings file.
  const std::filesystem::path settingsFile = std::filesystem::absolute(settingsArgument, failed);
  if (failed) {
    messages.AddError("cannot resolve the settings file path '" + settingsArgument + "'");
    return messages;
  }
  messages.Merge(settings.ReadSettingsFromFile(settingsFile));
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
  // What the core wrote stays useful after a failed run, so the workbook is written anyway.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  messages.Merge(WriteWorkbookWithRetry(runner));
  return messages;
}

bool IsCloudCommand(const std::string& word) {
  return word == "START_WAIT" || word == "START_DISCONNECT" || word == "DOWNLOAD_RESULTS" || word == "GET_LOG" ||
         word == "DELETE";
}

void PrintMessages(const MessageList& messages) {
  for (const std::string& text : messages.warnings) std::cout << "Warning: " << text << "\n";
  for (const std::string& text : messages.errors) std::cout << "Error: " << text << "\n";
  std::cout << std::flush;
}

}  // namespace

int main(int argumentCount, char** arguments) {
  MessageList messages;
  int exitCode = 0;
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

    std::cout << "Helvar3 v" << kProgramVersion << " command-line tool"
              << "\n\n"
              << std::flush;
    if (argumentCount < 3) {
      messages.AddError("you must pass at least 2 arguments to Helvar3_cmd");
    } else {
      const std::string command = arguments[1];
      const std::string argument = arguments[2];
      if (command == "START_LOCAL") {
        messages.Merge(StartLocal(runner, settings, argument));
      } else if (IsCloudCommand(command)) {
        messages.AddError("cloud commands are not yet available: the cloud client is not part of this build");
      }
    }
    if (messages.hasError) {
      PrintMessages(messages);
      exitCode = -1;
    }
  }
  return exitCode;
}
