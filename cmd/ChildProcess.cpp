/*
 * Starts a program with posix_spawn, hands on its output in chunks and collects how it ended. The
 * owner calls Start, then Read until it returns end, then Wait; a child blocked on a full pipe
 * would not end while nobody reads. Terminate sends only SIGTERM, and the later SIGKILL goes out
 * from inside Read or Wait, so a cancel relies on the owner still calling them. Signalling and
 * reaping both happen under the mutex, so the group of a reaped child is not signalled through a
 * reused id.
 */
#include "cmd/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

extern char** environ;

namespace {

// Owns a posix_spawn file-actions object for the scope of a start.
class SpawnActions {
 public:
  // The result is kept because only an object whose init succeeded may be destroyed.
  SpawnActions() { ok = posix_spawn_file_actions_init(&actions) == 0; }
  ~SpawnActions() {
    if (ok) posix_spawn_file_actions_destroy(&actions);
  }
  posix_spawn_file_actions_t actions;
  bool ok = false;
};

class SpawnAttributes {
 public:
  SpawnAttributes() { ok = posix_spawnattr_init(&attributes) == 0; }
  ~SpawnAttributes() {
    if (ok) posix_spawnattr_destroy(&attributes);
  }
  posix_spawnattr_t attributes;
  bool ok = false;
};

std::string ErrorText(int code) { return std::strerror(code); }

// How often Wait looks again while a child that closed its output is still running.
constexpr std::chrono::milliseconds kWaitPoll(20);

}  // namespace

ChildProcess::ChildProcess(std::chrono::milliseconds killGrace) : killGrace_(killGrace) {}

ChildProcess::~ChildProcess() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Start leaves pid_ at -1 when it fails, so this also skips a child that never ran. No grace
    // period applies here.
    if (pid_ > 0 && !reaped_) {
      kill(-pid_, SIGKILL);
      int status = 0;
      while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
      reaped_ = true;
    }
  }
  if (outputFd_ >= 0) close(outputFd_);
}

bool ChildProcess::Start(const std::filesystem::path& executable, const std::vector<std::string>& arguments,
                         const std::filesystem::path& workingFolder, std::string& error) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (pid_ > 0) {
    error = "internal: the child process was already started";
    return false;
  }
  if (terminateRequested_) {
    error = "cancelled before the start";
    return false;
  }
  // argv needs writable character pointers; they point into this copy, which must not change once
  // argv is filled.
  std::vector<std::string> texts = arguments;
  if (texts.empty()) texts.push_back(executable.string());
  std::vector<char*> argv;
  for (std::string& text : texts) argv.push_back(text.data());
  argv.push_back(nullptr);

  int pipeEnds[2];
  // Close-on-exec keeps both ends out of the child and of other programs started meanwhile; the
  // dup2 below gives the child a stdout without that flag.
  if (pipe2(pipeEnds, O_CLOEXEC) != 0) {
    error = "cannot create a pipe: " + ErrorText(errno);
    return false;
  }
  SpawnActions actions;
  SpawnAttributes attributes;
  sigset_t noSignals;
  sigemptyset(&noSignals);
  sigset_t defaults;
  sigemptyset(&defaults);
  // Ignored signals stay ignored across exec, so these are set back to default; otherwise a child
  // could inherit an ignored SIGTERM and miss the cancel.
  sigaddset(&defaults, SIGTERM);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGPIPE);
  // From here the first error code is kept and skips each remaining step, the spawn included.
  int failed = (actions.ok && attributes.ok) ? 0 : ENOMEM;
  if (failed == 0) failed = posix_spawn_file_actions_adddup2(&actions.actions, pipeEnds[1], STDOUT_FILENO);
  if (failed == 0)
    failed = posix_spawn_file_actions_addopen(&actions.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (failed == 0) failed = posix_spawn_file_actions_addchdir_np(&actions.actions, workingFolder.c_str());
  if (failed == 0)
    failed = posix_spawnattr_setflags(&attributes.attributes,
                                      POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  // Group 0 means a new group whose id is the child's own pid, which is why kill(-pid_) reaches
  // the whole group.
  if (failed == 0) failed = posix_spawnattr_setpgroup(&attributes.attributes, 0);
  if (failed == 0) failed = posix_spawnattr_setsigmask(&attributes.attributes, &noSignals);
  if (failed == 0) failed = posix_spawnattr_setsigdefault(&attributes.attributes, &defaults);
  pid_t child = -1;
  if (failed == 0)
    failed = posix_spawn(&child, executable.c_str(), &actions.actions, &attributes.attributes, argv.data(), environ);
  // The parent must drop its write end, or the pipe would never report end of file to Read.
  close(pipeEnds[1]);
  if (failed != 0) {
    close(pipeEnds[0]);
    error = ErrorText(failed);
    return false;
  }
  pid_ = child;
  outputFd_ = pipeEnds[0];
  return true;
}

void ChildProcess::KillAfterGrace() {
  if (!terminateRequested_ || killed_ || reaped_ || pid_ <= 0) return;
  // With a grace of 5 s and a cancel at second 10, calls before second 15 return here. killed_
  // then keeps the SIGKILL from being sent twice.
  if (std::chrono::steady_clock::now() - terminateTime_ < killGrace_) return;
  kill(-pid_, SIGKILL);
  killed_ = true;
}

ChildProcess::ReadState ChildProcess::Read(std::string& chunk, std::chrono::milliseconds wait) {
  if (outputFd_ < 0) return ReadState::end;
  pollfd readable = {outputFd_, POLLIN, 0};
  // Polled without the mutex, so Terminate can get in from another thread during the wait.
  const int ready = poll(&readable, 1, static_cast<int>(wait.count()));
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Checked after every poll, even when data is ready, so a child that keeps writing cannot put
    // off its SIGKILL.
    KillAfterGrace();
  }
  if (ready < 0) return errno == EINTR ? ReadState::timeout : ReadState::end;
  if (ready == 0) return ReadState::timeout;
  char buffer[8192];
  const ssize_t count = read(outputFd_, buffer, sizeof buffer);
  if (count < 0 && (errno == EINTR || errno == EAGAIN)) return ReadState::timeout;
  // A count of 0 means that every holder of the write end has closed it. The -1 makes later calls
  // return end at once.
  if (count <= 0) {
    close(outputFd_);
    outputFd_ = -1;
    return ReadState::end;
  }
  chunk.append(buffer, static_cast<size_t>(count));
  return ReadState::data;
}

ChildExit ChildProcess::Wait() {
  ChildExit result;
  while (true) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (pid_ <= 0 || reaped_) return result;
      KillAfterGrace();
      int status = 0;
      // WNOHANG keeps the lock short; the sleep below runs without it, which leaves room for
      // Terminate between two looks.
      const pid_t done = waitpid(pid_, &status, WNOHANG);
      // 0 means still running. On an error other than EINTR the child counts as reaped, and the
      // result has exited false and signal 0.
      if (done == pid_ || (done < 0 && errno != EINTR)) {
        reaped_ = true;
        result.cancelled = terminateRequested_;
        if (done == pid_ && WIFEXITED(status)) {
          result.exited = true;
          result.status = WEXITSTATUS(status);
        } else if (done == pid_ && WIFSIGNALED(status)) {
          result.signal = WTERMSIG(status);
        }
        return result;
      }
    }
    std::this_thread::sleep_for(kWaitPoll);
  }
}

bool ChildProcess::Terminate() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Only the first request sets the time, so repeated cancels do not extend the grace period.
  if (!terminateRequested_) terminateTime_ = std::chrono::steady_clock::now();
  terminateRequested_ = true;
  if (pid_ <= 0 || reaped_) return true;
  return kill(-pid_, SIGTERM) == 0;
}

pid_t ChildProcess::ProcessId() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return pid_;
}

bool ChildProcess::TerminateRequested() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return terminateRequested_;
}

bool StartDetachedProgram(const std::filesystem::path& program, std::string& error) {
  SpawnActions files;
  SpawnAttributes attributes;
  if (!files.ok || !attributes.ok) {
    error = "cannot prepare the start";
    return false;
  }
  for (int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (posix_spawn_file_actions_addopen(&files.actions, stream, "/dev/null",
                                         stream == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0) != 0) {
      error = "cannot prepare the start";
      return false;
    }
  }
  // A session of its own has no controlling terminal, so a Ctrl-C or hang-up on the starter's
  // terminal does not reach the program.
  if (posix_spawnattr_setflags(&attributes.attributes, POSIX_SPAWN_SETSID) != 0) {
    error = "cannot prepare the start";
    return false;
  }
  std::string path = program.string();
  char* argv[] = {path.data(), nullptr};
  pid_t pid = -1;
  const int result = posix_spawn(&pid, path.c_str(), &files.actions, &attributes.attributes, argv, environ);
  if (result != 0) {
    error = ErrorText(result);
    return false;
  }
  return true;
}
