#pragma once
// Runs one program as a child process for the job runner: posix_spawn with an argument
// vector (never a shell or a command text), the working directory set by the spawn, standard
// output through a pipe, standard input from /dev/null and its own process group, so a
// cancel reaches the program and everything it started. A cancel sends SIGTERM to the group
// and, when the group is still there after the grace period, SIGKILL. Processes are only
// ever signalled through the group recorded at the start, never looked up by name.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

// How a child ended, as waitpid reported it.
struct ChildExit {
  bool exited = false;     // ended by exit(): status holds its 8-bit status
  int status = 0;
  int signal = 0;          // the terminating signal when it did not exit
  bool cancelled = false;  // Terminate had signalled it before it ended
};

class ChildProcess {
 public:
  explicit ChildProcess(std::chrono::milliseconds killGrace = std::chrono::seconds(5));
  // A child still running is killed with its group and reaped, so none outlives its owner.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // arguments[0] is the program's own name as it sees it. False with the reason in error
  // when the program could not be started (missing folder or program, not executable), or
  // when Terminate was called before the start.
  bool Start(const std::filesystem::path& executable, const std::vector<std::string>& arguments,
             const std::filesystem::path& workingFolder, std::string& error);

  enum class ReadState { data, timeout, end };
  // Waits at most `wait` for output and appends what arrived to chunk. Sends the SIGKILL
  // when a cancel's grace period is over. `end` once the output is closed by every process.
  ReadState Read(std::string& chunk, std::chrono::milliseconds wait);
  // Waits for the child to end (the SIGKILL of a cancel included) and reaps it.
  ChildExit Wait();

  // SIGTERM to the child's process group. True when the group was signalled or no child is
  // running (also before the start, which then does not happen), false when kill failed.
  // Safe from any thread.
  bool Terminate();

  pid_t ProcessId() const;
  bool TerminateRequested() const;

 private:
  void KillAfterGrace();  // with mutex_ held

  const std::chrono::milliseconds killGrace_;
  mutable std::mutex mutex_;  // guards the fields below; the reaping happens under it
  pid_t pid_ = -1;            // also the process group id; -1 before the start
  bool reaped_ = false;
  bool terminateRequested_ = false;
  bool killed_ = false;
  std::chrono::steady_clock::time_point terminateTime_;
  int outputFd_ = -1;
};

// Starts the program detached from this one: the argument vector holds only its path, it
// gets a session of its own and the null device as standard streams, and it is never waited
// for, so it goes on when this program ends. False with the reason in error when it could not
// be started.
bool StartDetachedProgram(const std::filesystem::path& program, std::string& error);
