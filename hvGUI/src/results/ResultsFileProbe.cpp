/*
 * Forks a copy of the process, lets the child run the read and send its errors over a pipe, and
 * has the parent collect them against a deadline. Encode and Decode are the two ends of one format
 * and must change together. The parent takes the report over only when the child exited with
 * status 0 and the report parses up to its closing mark; otherwise its own message about the file
 * replaces the report.
 */
#include "results/ResultsFileProbe.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

// The child's report: "E" + error text per error, each as a 4-byte length and the bytes,
// then "K" when the read ended. A report without the closing "K" counts as a crash.
constexpr size_t maxReportBytes = size_t{1} << 20;

// A pipe may take fewer bytes than offered, so the loop goes on from done; a call broken off by a
// signal is repeated.
bool WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

std::string Encode(const MessageList& messages) {
  std::string report;
  for (const std::string& error : messages.errors) {
    const std::string text = error.substr(0, 64 * 1024);
    // The length goes out in the machine's own byte order, as both ends run the same program. The
    // error "abc" takes 8 bytes: the tag, four for the length 3, and the text.
    const auto length = static_cast<uint32_t>(text.size());
    report += 'E';
    report.append(reinterpret_cast<const char*>(&length), sizeof length);
    report += text;
    if (report.size() > maxReportBytes) break;
  }
  report += 'K';
  return report;
}

// False when the report is cut short or malformed.
bool Decode(const std::string& report, MessageList& messages) {
  size_t at = 0;
  while (at < report.size()) {
    const char tag = report[at++];
    // Bytes after the closing mark make the report malformed as well.
    if (tag == 'K') return at == report.size();
    uint32_t length = 0;
    if (tag != 'E' || report.size() - at < sizeof length) return false;
    std::memcpy(&length, report.data() + at, sizeof length);
    at += sizeof length;
    if (report.size() - at < length) return false;
    messages.AddError(report.substr(at, length));
    at += length;
  }
  return false;
}

[[noreturn]] void RunChild(int fd, const std::function<MessageList()>& read) {
  MessageList messages;
  try {
    messages = read();
  } catch (...) {
    messages.AddError("internal: reading the results file failed");
  }
  const bool sent = WriteAll(fd, Encode(messages));
  // _exit: no destructors, no exit handlers of the toolkit or the HDF5 library in the copy.
  _exit(sent ? 0 : 1);
}

}  // namespace

MessageList ProbeResultsFile(const std::filesystem::path& path,
                             const std::function<MessageList()>& read,
                             std::chrono::milliseconds limit) {
  MessageList messages;
  const std::string damaged =
      "the results file '" + path.filename().string() + "' is damaged and can not be read";
  int fds[2];
  if (pipe(fds) != 0) {
    messages.AddError("internal: the results file '" + path.filename().string() +
                      "' could not be checked: " + std::strerror(errno));
    return messages;
  }
  const pid_t child = fork();
  if (child < 0) {
    close(fds[0]);
    close(fds[1]);
    messages.AddError("internal: the results file '" + path.filename().string() +
                      "' could not be checked: " + std::strerror(errno));
    return messages;
  }
  if (child == 0) {
    close(fds[0]);
    RunChild(fds[1], read);
  }
  // The parent must give up its write end, or the read below would not see the end of the stream
  // when the child exits.
  close(fds[1]);
  std::string report;
  bool timedOut = false;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timedOut = true;
      break;
    }
    pollfd wait{fds[0], POLLIN, 0};
    // Waits at most a second per turn, which keeps the cast to int in range; the deadline is
    // checked again at the top.
    const int ready = poll(&wait, 1, static_cast<int>(std::min<int64_t>(left.count(), 1000)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) continue;
    char buffer[4096];
    const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // 0 means that the write end is closed; the exit status and Decode then settle whether the
    // report is complete.
    if (n <= 0) break;
    report.append(buffer, static_cast<size_t>(n));
    if (report.size() > maxReportBytes + 64 * 1024) {
      timedOut = true;
      break;
    }
  }
  close(fds[0]);
  if (timedOut) kill(child, SIGKILL);
  int status = 0;
  // Collects the child after a kill too, so no finished process entry stays behind.
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  const bool clean = !timedOut && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  MessageList reported;
  if (!clean || !Decode(report, reported)) {
    messages.AddError(damaged);
    return messages;
  }
  return reported;
}
