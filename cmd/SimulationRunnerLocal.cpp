// Local runs of hvcore: the start, the worker that reads the core's output, the run log,
// the end marker and the cancel.
#include <cstdio>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "cmd/SimulationRunnerClass.h"
#include "foundation/LoggerClass.h"
#include "foundation/TextHelpers.h"
#include "settings/SettingsFileEntry.h"
#include "syntax/hvSettingsClass.h"

namespace {

// How long the worker waits for output before it looks at a pending cancel again.
constexpr std::chrono::milliseconds kReadWait(100);

// Pieces are first read as UTF-8. Bytes that are not valid UTF-8 make Utf8ToWide throw, and then
// the whole piece, not only the bad bytes, is converted by WideFromNarrow. A character split
// between two pieces would trigger this, which is why CoreOutputPieces::Append avoids such cuts.
std::wstring DecodePiece(const std::string& piece) {
  try {
    return Utf8ToWide(piece);
  } catch (const std::range_error&) {
    return WideFromNarrow(piece);
  }
}

// One enclosing pair of double quotes is the caller's own wrapping of a command-line word.
std::string WithoutEnclosingQuotes(std::string line) {
  if (line.size() >= 2 && line.front() == '"' && line.back() == '"') line = line.substr(1, line.size() - 2);
  return line;
}

bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

size_t Utf8SequenceLength(unsigned char lead) {
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 1;
}

}  // namespace

// Cancellation is tested first, so a cancelled core that still exits with 0 is reported as
// aborted, not as a success. Exit status 1 counts as an abort too; other statuses and an end by
// signal give the error marker.
const char* EndMarkerFor(const ChildExit& ending) {
  if (ending.cancelled) return kMarkerAbort;
  if (ending.exited && ending.status == 0) return kMarkerSuccess;
  if (ending.exited && ending.status == 1) return kMarkerAbort;
  return kMarkerError;
}

// Turns CR LF into LF even when the pair is split between two reads: "a\r" followed by "\nb" sends
// "a\n" and keeps "b". The held return lives in pendingReturn_ between calls, and a return without
// a line feed after it is kept as a character.
void CoreOutputPieces::Feed(const std::string& bytes) {
  for (const char c : bytes) {
    if (pendingReturn_) {
      pendingReturn_ = false;
      if (c != '\n') Append('\r');
    }
    if (c == '\r') {
      pendingReturn_ = true;
      continue;
    }
    Append(c);
  }
}

// Must follow the last Feed: it sends a held return and a last line without line end, which would
// otherwise be lost. With nothing held, the sink is not called.
void CoreOutputPieces::Finish() {
  if (pendingReturn_) Append('\r');
  pendingReturn_ = false;
  if (!piece_.empty()) sink_(std::exchange(piece_, std::string()));
}

void CoreOutputPieces::Append(char c) {
  piece_ += c;
  if (c == '\n') {
    sink_(std::exchange(piece_, std::string()));
    return;
  }
  if (piece_.size() < kMaxPieceBytes) return;
  // Full. When its last character is cut short, that character starts the next piece.
  size_t cut = piece_.size();
  // Steps back over at most three continuation bytes, the most a UTF-8 character has, to its lead
  // byte. If the full piece ends in E2 82, the lead asks for 3 bytes but only 2 are there, so both
  // move to the next piece; with E2 82 AC complete, nothing moves.
  size_t start = cut - 1;
  for (int back = 0; start > 0 && back < 3 && IsContinuationByte(piece_[start]); ++back) --start;
  const unsigned char lead = static_cast<unsigned char>(piece_[start]);
  if ((lead & 0xC0) == 0xC0 && start + Utf8SequenceLength(lead) > cut) cut = start;
  std::string rest = piece_.substr(cut);
  piece_.erase(cut);
  sink_(std::exchange(piece_, std::move(rest)));
}

// Runs on the calling thread until the process has ended. The handler gets the pieces in order and
// then one end marker, also when the start fails; without a handler the output goes to stdout.
// Returns the exit status, 1 after a cancel, -1 when the start failed, or 128 plus the signal,
// such as 137 for signal 9.
int RunCommandAndReadOutput(ChildProcess& process, const std::filesystem::path& executable,
                            const std::vector<std::string>& arguments, const std::filesystem::path& workingFolder,
                            CoreOutputHandler handler, void* user) {
  std::string error;
  if (!process.Start(executable, arguments, workingFolder, error)) {
    const bool cancelled = process.TerminateRequested();
    if (handler != nullptr) handler(cancelled ? kMarkerAbort : kMarkerNotStarted, true, user);
    return cancelled ? 1 : -1;
  }
  CoreOutputPieces pieces([handler, user](std::string piece) {
    if (handler != nullptr) {
      handler(piece, false, user);
    } else {
      std::fwrite(piece.data(), 1, piece.size(), stdout);
      std::fflush(stdout);
    }
  });
  while (true) {
    std::string chunk;
    const ChildProcess::ReadState state = process.Read(chunk, kReadWait);
    if (state == ChildProcess::ReadState::end) break;
    if (state == ChildProcess::ReadState::data) pieces.Feed(chunk);
  }
  pieces.Finish();
  const ChildExit ending = process.Wait();
  if (handler != nullptr) handler(EndMarkerFor(ending), true, user);
  if (ending.cancelled) return 1;
  if (ending.exited) return ending.status;
  return 128 + ending.signal;
}

// Parses the argument as a settings line and demands the same name and value back, so a path the
// syntax would alter is refused before the run. Quotes at the ends fail because they are trimmed
// from the parsed value only: 'a' comes back as a. An empty list means the argument passed.
MessageList CheckCoreArgument(const std::string& argument, const std::string& name, const std::string& value,
                              const std::filesystem::path& path) {
  SettingsFileEntry entry;
  const MessageList parsed = ParseSettingsLine(entry, argument);
  std::string read = entry.value;
  TrimCharLeft(read, '\'');
  TrimCharRight(read, '\'');
  const bool lineEnd = value.find_first_of("\r\n") != std::string::npos;
  if (!parsed.hasError && entry.valid && entry.name == name && read == value && !lineEnd) return {};
  return MessageListWithError("the path '" + path.string() +
                              "' cannot be handed to the core as a settings line (';', '%', a line end, or blanks or "
                              "quotes at its ends); please rename the folder or file");
}

// Runs on the worker thread, with the runner passed through the void pointer. At the end marker
// the log is closed and endMarkerSent_ set before the callback, so an owner told of the end can
// start the next run from another thread. The flush after each piece keeps the log file current
// during the run.
void SimulationRunnerClass::OnCoreOutputLine(const std::string& piece, bool endMarker, void* runner) {
  auto* self = static_cast<SimulationRunnerClass*>(runner);
  std::string text = piece;
  if (endMarker) {
    self->runLog.close();
    self->endMarkerSent_ = true;
  } else {
    ReplaceTimestamps(text);
    if (self->runLog.is_open()) {
      self->runLog.write(text.data(), static_cast<std::streamsize>(text.size()));
      self->runLog.flush();
    }
  }
  if (self->lineCallback != nullptr) self->lineCallback(DecodePiece(text), self->lineCallbackUser);
}

void SimulationRunnerClass::JoinFinishedWorker() {
  if (worker_.joinable()) worker_.join();
}

MessageList SimulationRunnerClass::StartSimulation(const hvSettingsClass& settings,
                                                   std::vector<std::string> overrideLines,
                                                   std::filesystem::path resultsFile, std::string coreVersion,
                                                   bool wait) {
  const std::string busy = "a local simulation is already running; wait for its end or cancel it";
  // A thread that has finished stays joinable until it is joined, so joinable alone does not mean
  // a run is going on; endMarkerSent_ tells the two apart.
  if (worker_.joinable()) {
    // The worker's own thread (an owner starting from its marker callback) cannot wait for itself.
    if (!endMarkerSent_ || worker_.get_id() == std::this_thread::get_id()) return MessageListWithError(busy);
    JoinFinishedWorker();
  }
  MessageList messages;
  if (runLog.is_open()) runLog.close();
  GlobalLogger.Print("starting simulation");
  cloudRunActive = false;

  if (settings.settingsFilePath.empty())
    return MessageListWithError("no settings file has been read; read one before starting a simulation");
  std::error_code failed;
  const std::filesystem::path settingsFile = std::filesystem::absolute(settings.settingsFilePath, failed);
  const bool explicitResults = !resultsFile.empty();
  std::filesystem::path results = explicitResults ? resultsFile : settings.resultsFilePath;
  if (results.empty())
    return MessageListWithError("no results file is known for the settings file '" + settingsFile.string() +
                                "'; give a results path or set 'resultsfile'");
  // The core is started in the settings file's folder, so a relative results path would be
  // resolved there instead of against this program's working folder.
  results = std::filesystem::absolute(results, failed);
  if (!connected) {
    // The core reads each argument as a settings line; refuse a name it would read differently.
    const std::string settingsName = settingsFile.filename().string();
    messages.Merge(CheckCoreArgument("settingsfile=" + settingsName, "settingsfile", settingsName, settingsFile));
    if (messages.hasError) return messages;
    if (explicitResults)
      messages.Merge(CheckCoreArgument("resultsfile=" + results.string() + ";", "resultsfile", results.string(),
                                       results));
    if (messages.hasError) return messages;
  }
  resultsPath = results;

  // A run log of an earlier run is replaced; a folder of that name is never removed.
  const std::filesystem::path logPath = resultsPath.parent_path() / (resultsPath.stem().string() + ".log");
  // symlink_status does not follow links, so a link with the log's name is itself removed and its
  // target kept. For results in /d/run.csv the log is /d/run.log.
  if (!std::filesystem::is_directory(std::filesystem::symlink_status(logPath, failed)))
    std::filesystem::remove(logPath, failed);
  runLog.open(logPath, std::ios::out | std::ios::binary | std::ios::trunc);

  if (connected) return StartCloudRun(settingsFile, std::move(overrideLines), coreVersion);
  std::vector<std::string> arguments;
  for (std::string& line : overrideLines) arguments.push_back(WithoutEnclosingQuotes(std::move(line)));
  if (explicitResults) arguments.push_back("resultsfile=" + resultsPath.string() + ";");
  messages.Merge(StartLocalRun(settingsFile, arguments, wait));
  return messages;
}

// The previous worker must have been joined, as StartSimulation does: assigning to a joinable
// std::thread ends the program, and the old worker would still be using the ChildProcess replaced
// here.
MessageList SimulationRunnerClass::StartLocalRun(const std::filesystem::path& settingsFile,
                                                 const std::vector<std::string>& extraArguments, bool wait) {
  MessageList messages;
  std::error_code failed;
  if (!std::filesystem::exists(coreExecutable, failed)) {
    messages.AddError("the helvar3 core executable '" + coreExecutable.string() +
                      "' was not found, cannot run local simulation");
    return messages;
  }
  std::vector<std::string> arguments = {coreExecutable.string(), "settingsfile=" + settingsFile.filename().string()};
  AppendList(arguments, extraArguments);
  const std::filesystem::path folder = settingsFile.parent_path();
  std::string described = "running '" + coreExecutable.string() + "' in '" + folder.string() + "' with the arguments";
  for (size_t i = 1; i < arguments.size(); ++i) described += " '" + arguments[i] + "'";
  GlobalLogger.Print(described);

  {
    std::lock_guard<std::mutex> lock(processMutex_);
    localProcess_ = std::make_unique<ChildProcess>(cancelGracePeriod);
  }
  // Both flags are set before the thread exists. Set afterwards, they could overwrite what a very
  // short run has already stored, and the runner would look busy for good.
  endMarkerSent_ = false;
  localRunActive_ = true;
  ChildProcess* process = localProcess_.get();
  const std::filesystem::path executable = coreExecutable;
  try {
    // The executable, arguments and folder are captured as copies because this function may return
    // while the worker still uses them.
    worker_ = std::thread([this, process, executable, arguments, folder] {
      RunCommandAndReadOutput(*process, executable, arguments, folder, &SimulationRunnerClass::OnCoreOutputLine, this);
      localRunActive_ = false;
    });
  } catch (const std::system_error& problem) {
    localRunActive_ = false;
    messages.AddError(std::string("cannot start the worker thread of the local run: ") + problem.what());
    return messages;
  }
  if (wait) worker_.join();
  GlobalLogger.Print("offline simulation started");
  return messages;
}

// True can also mean there was nothing to stop. The worker is not joined here and still sends the
// end marker.
bool SimulationRunnerClass::CancelLocalRun() {
  std::lock_guard<std::mutex> lock(processMutex_);
  if (!localProcess_ || !localRunActive_) return true;
  return localProcess_->Terminate();
}

MessageList SimulationRunnerClass::Abort(bool& stopped) {
  MessageList messages;
  stopped = false;
  // Offline only this runner's own core process group is signalled. Online a followed cloud
  // run is left and deleted on the service; a refused delete is returned at once.
  if (!connected) {
    stopped = CancelLocalRun();
  } else if (cloudRunActive) {
    const int64_t id = simulationId;
    rest.StopWebsocket();
    simulationId = -1;
    if (id > 0) {
      messages.Merge(rest.DeleteSimulation(id));
      if (messages.hasError) return messages;
    }
    cloudRunActive = false;
    stopped = true;
  }
  GlobalLogger.Print("simulation aborted by user");
  return messages;
}

SimulationRunnerClass::~SimulationRunnerClass() {
  // The worker uses this object and a joinable std::thread must not be destroyed, so a live run is
  // cancelled and then waited for before the log is closed.
  if (worker_.joinable()) {
    if (localRunActive_) CancelLocalRun();
    worker_.join();
  }
  // A log websocket still running is stopped, so the client's destructor never waits on the
  // service.
  rest.StopWebsocket();
  if (runLog.is_open()) runLog.close();
}
