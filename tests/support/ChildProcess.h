#pragma once
// Runs a program as a child process for tests of whole programs: posix_spawn with an
// argument vector (no shell), the working directory set by the spawn, extra environment
// entries, standard output read through a pipe. A child that outlives its time limit is
// killed, so a hanging program fails its test instead of stalling the suite. A test that
// talks to the program passes converse: it gets the output so far and the write end of the
// child's standard input, before the first read and after each, and returns false to close
// that input (without converse the child inherits the test's standard input).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

struct ChildResult {
  bool started = false;
  bool timedOut = false;
  int exitCode = -1000;  // as the parent sees it: 0..255; -1000 when it did not exit normally
  int signal = 0;        // the signal that ended the child, 0 when it exited
  long maxResidentKiB = 0;  // the child's peak resident memory
  std::string output;    // everything written to standard output

  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    std::istringstream stream(output);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
  }
};

inline ChildResult RunChild(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                            const std::filesystem::path& workingFolder,
                            const std::vector<std::string>& extraEnvironment = {},
                            std::chrono::seconds timeLimit = std::chrono::seconds(120),
                            const std::function<bool(const std::string& output, int input)>& converse = {}) {
  ChildResult result;
  std::vector<std::string> argumentTexts = {program.string()};
  argumentTexts.insert(argumentTexts.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& text : argumentTexts) argv.push_back(text.data());
  argv.push_back(nullptr);

  std::vector<std::string> environmentTexts;
  for (char** entry = environ; *entry != nullptr; ++entry) environmentTexts.emplace_back(*entry);
  environmentTexts.insert(environmentTexts.end(), extraEnvironment.begin(), extraEnvironment.end());
  std::vector<char*> envp;
  for (std::string& text : environmentTexts) envp.push_back(text.data());
  envp.push_back(nullptr);

  int pipeEnds[2];
  if (pipe2(pipeEnds, O_CLOEXEC) != 0) return result;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
  int inputEnds[2] = {-1, -1};
  if (converse && pipe2(inputEnds, O_CLOEXEC) == 0)
    posix_spawn_file_actions_adddup2(&actions, inputEnds[0], STDIN_FILENO);
  posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());
  pid_t child = 0;
  const int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(pipeEnds[1]);
  if (inputEnds[0] >= 0) close(inputEnds[0]);
  const auto talk = [&] {
    if (inputEnds[1] >= 0 && !converse(result.output, inputEnds[1])) {
      close(inputEnds[1]);
      inputEnds[1] = -1;
    }
  };
  if (spawned != 0) {
    close(pipeEnds[0]);
    if (inputEnds[1] >= 0) close(inputEnds[1]);
    return result;
  }
  talk();
  result.started = true;

  const auto deadline = std::chrono::steady_clock::now() + timeLimit;
  char buffer[4096];
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      result.timedOut = true;
      kill(child, SIGKILL);
      break;
    }
    pollfd readable = {pipeEnds[0], POLLIN, 0};
    if (poll(&readable, 1, static_cast<int>(left.count())) <= 0) continue;
    const ssize_t count = read(pipeEnds[0], buffer, sizeof buffer);
    if (count <= 0) break;
    result.output.append(buffer, static_cast<size_t>(count));
    talk();
  }
  close(pipeEnds[0]);
  if (inputEnds[1] >= 0) close(inputEnds[1]);
  int status = 0;
  struct rusage usage {};
  wait4(child, &status, 0, &usage);
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  result.maxResidentKiB = usage.ru_maxrss;
  return result;
}
