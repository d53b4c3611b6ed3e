#pragma once
// Starts the loopback test service (loopback_service.py) as a child process for the cloud
// client's tests and reads what it announces and records. The child ends when its standard
// input closes, which the destructor does; a child that does not end in time is killed by
// its process id.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/TempFolder.h"

extern char** environ;

class LoopbackService {
 public:
  // Empty when the service started; otherwise what went wrong. options: the REST table's
  // users and replies (see DEFAULT_OPTIONS in the service); passed on the command line, so
  // no password of a test lands in a file.
  std::string Start(const nlohmann::json& options = nlohmann::json::object()) {
    if (folder.path.empty()) return "no temporary folder";
    std::vector<std::string> texts = {HV_SYSTEM_PYTHON3, HV_LOOPBACK_SERVICE, "--folder", folder.path.string(),
                                      "--life", "240", "--options", options.dump()};
    std::vector<char*> argv;
    for (std::string& text : texts) argv.push_back(text.data());
    argv.push_back(nullptr);
    int input[2];
    int output[2];
    if (pipe2(input, O_CLOEXEC) != 0) return "no pipe";
    if (pipe2(output, O_CLOEXEC) != 0) return "no pipe";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(input[0]);
    close(output[1]);
    stdinOfChild = input[1];
    if (spawned != 0) {
      pid = -1;
      close(output[0]);
      return "can not start " + texts[0];
    }
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (line.find('\n') == std::string::npos) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd readable = {output[0], POLLIN, 0};
      if (left.count() <= 0 || poll(&readable, 1, static_cast<int>(left.count())) <= 0) break;
      char buffer[4096];
      const ssize_t count = read(output[0], buffer, sizeof buffer);
      if (count <= 0) break;
      line.append(buffer, static_cast<size_t>(count));
    }
    close(output[0]);
    try {
      announcement = nlohmann::json::parse(line);
      httpsPort = announcement.at("https_port").get<int>();
      untrustedHttpsPort = announcement.at("untrusted_https_port").get<int>();
      httpPort = announcement.at("http_port").get<int>();
      closableHttpPort = announcement.at("closable_http_port").get<int>();
      caFile = announcement.at("ca_file").get<std::string>();
      publicKey = announcement.at("public_key").get<std::string>();
      nameKey = announcement.at("name_key").get<std::string>();
      ivSource = announcement.at("iv_source").get<std::string>();
      recordsFile = announcement.at("records_file").get<std::string>();
      proxyPort = announcement.at("proxy_port").get<int>();
      silentPort = announcement.at("silent_port").get<int>();
      webHttpsPort = announcement.at("web_https_port").get<int>();
    } catch (const std::exception& exception) {
      return std::string("the service announced no usable line: ") + exception.what() + ": " + line;
    }
    return {};
  }

  ~LoopbackService() {
    if (stdinOfChild >= 0) close(stdinOfChild);
    if (pid <= 0) return;
    for (int i = 0; i < 100; ++i) {
      if (waitpid(pid, nullptr, WNOHANG) == pid) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }

  // Every request recorded so far, in arrival order of their records.
  std::vector<nlohmann::json> Records() const {
    std::vector<nlohmann::json> records;
    std::ifstream in(recordsFile);
    for (std::string line; std::getline(in, line);)
      if (!line.empty()) records.push_back(nlohmann::json::parse(line));
    return records;
  }

  // The records whose target starts with the prefix (the service sees "/" + path).
  std::vector<nlohmann::json> RecordsOf(const std::string& targetPrefix) const {
    std::vector<nlohmann::json> selected;
    for (const nlohmann::json& record : Records())
      if (record.at("target").get<std::string>().rfind("/" + targetPrefix, 0) == 0) selected.push_back(record);
    return selected;
  }

  TempFolder folder;
  nlohmann::json announcement;
  int httpsPort = 0;
  int untrustedHttpsPort = 0;
  int httpPort = 0;
  int closableHttpPort = 0;
  std::string caFile;
  std::string publicKey;
  std::string nameKey;
  std::string ivSource;
  std::string recordsFile;
  // The CONNECT proxy and the listener that never speaks.
  int proxyPort = 0;
  int silentPort = 0;
  // The maker's web site with the changelog.
  int webHttpsPort = 0;

 private:
  pid_t pid = -1;
  int stdinOfChild = -1;
};

// Base64 as the service writes the recorded bytes.
inline std::string DecodeBase64(const std::string& text) {
  static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  int bits = 0;
  unsigned value = 0;
  for (char c : text) {
    const size_t index = alphabet.find(c);
    if (index == std::string::npos) continue;
    value = (value << 6) | static_cast<unsigned>(index);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((value >> bits) & 0xFF);
    }
  }
  return out;
}

// The body of the service's large and cut targets: byte i is (31 i + 7) mod 256.
inline std::string PatternBytes(size_t count) {
  std::string bytes(count, '\0');
  for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<char>((31 * (i % 256) + 7) % 256);
  return bytes;
}
