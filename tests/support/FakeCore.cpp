// The project's fake hvcore: a small program that the job-runner, command-line, Excel,
// desktop and cloud tests run in place of the real core. It takes the core's command line
// (every argument one "parameter = value" settings line; settingsfile and resultsfile are
// read), opens the settings file in its working directory and acts on its script: the
// comment lines that start with "%fake ", in file order. Other lines are ignored, so a
// script can sit in a settings file that the real core also reads ('%' starts a comment).
//
//   %fake print <text>         writes the text and a line feed
//   %fake write <text>         writes the text alone
//   %fake repeat <count> <c>   writes the character c count times
//   %fake record <file>        writes to <file> one line "arg <text>" per argument (the
//                              program's own name first), then "cwd <folder>", "pid <n>"
//                              and "pgid <n>"
//   %fake copy-results <file>  copies <file> (the results fixture) to the results file:
//                              resultsfile, else "<settings stem>_results.h5" beside the
//                              settings file; an existing one is replaced
//   %fake sleep <ms>           waits
//   %fake ignore-term          ignores SIGTERM from then on (its children inherit that)
//   %fake spawn-child <file>   starts a child, in the fake's process group and holding its
//                              output open, that sleeps 60 s; writes its pid and a line
//                              feed to <file>
//   %fake raise <signal>       raises the signal (a number, or KILL, TERM, INT, SEGV)
//   %fake exit <status>        ends at once with the status
//
// Texts take the escapes \n, \r, \t, \\ and \xHH (two hex digits, any byte). File names
// are relative to the working directory, which is the settings file's folder in a run of
// the job runner. Without a script action "exit" the program ends with status 0. A settings
// file that cannot be read ends with "Error: ..." and status 255, as the real core would.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

void WriteOut(const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t count = write(STDOUT_FILENO, text.data() + done, text.size() - done);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return;
    done += static_cast<size_t>(count);
  }
}

std::string Trimmed(std::string text) {
  const size_t start = text.find_first_not_of(" \t");
  if (start == std::string::npos) return "";
  const size_t end = text.find_last_not_of(" \t");
  return text.substr(start, end - start + 1);
}

std::string Unescaped(const std::string& text) {
  std::string result;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 >= text.size()) {
      result += text[i];
      continue;
    }
    const char next = text[++i];
    if (next == 'n') {
      result += '\n';
    } else if (next == 'r') {
      result += '\r';
    } else if (next == 't') {
      result += '\t';
    } else if (next == 'x' && i + 2 < text.size()) {
      result += static_cast<char>(std::strtol(text.substr(i + 1, 2).c_str(), nullptr, 16));
      i += 2;
    } else {
      result += next;
    }
  }
  return result;
}

// The value of a settings line as the core reads it: outer double quotes and blanks off,
// cut at ';' and '%', split at '=', single quotes off the value.
bool ParseArgument(std::string text, std::string& name, std::string& value) {
  while (!text.empty() && text.front() == '"') text.erase(0, 1);
  while (!text.empty() && text.back() == '"') text.pop_back();
  text = Trimmed(text);
  if (text.empty() || text[0] == '-' || text[0] == '%') return false;
  text = text.substr(0, text.find_first_of(";%"));
  const size_t equals = text.find('=');
  if (equals == std::string::npos) return false;
  name = Trimmed(text.substr(0, equals));
  value = Trimmed(text.substr(equals + 1));
  while (!value.empty() && value.front() == '\'') value.erase(0, 1);
  while (!value.empty() && value.back() == '\'') value.pop_back();
  return true;
}

int SignalNumber(const std::string& text) {
  if (text == "KILL") return SIGKILL;
  if (text == "TERM") return SIGTERM;
  if (text == "INT") return SIGINT;
  if (text == "SEGV") return SIGSEGV;
  return std::atoi(text.c_str());
}

void SleepMilliseconds(long milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

}  // namespace

int main(int argumentCount, char** arguments) {
  std::string settingsFile;
  std::string resultsFile;
  for (int i = 1; i < argumentCount; ++i) {
    std::string name, value;
    if (!ParseArgument(arguments[i], name, value)) continue;
    if (name == "settingsfile") settingsFile = value;
    if (name == "resultsfile") resultsFile = value;
  }
  std::ifstream settings(settingsFile, std::ios::binary);
  if (settingsFile.empty() || !settings.is_open()) {
    WriteOut("Error: unable to read settings file, likely wrong file / pathname\n");
    return 255;
  }
  if (resultsFile.empty()) {
    const std::filesystem::path path(settingsFile);
    resultsFile = (path.parent_path() / (path.stem().string() + "_results.h5")).string();
  }

  const std::string prefix = "%fake ";
  for (std::string line; std::getline(settings, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string rest = line.substr(prefix.size());
    const size_t blank = rest.find(' ');
    const std::string action = rest.substr(0, blank);
    const std::string argument = blank == std::string::npos ? "" : rest.substr(blank + 1);
    if (action == "print") {
      WriteOut(Unescaped(argument) + "\n");
    } else if (action == "write") {
      WriteOut(Unescaped(argument));
    } else if (action == "repeat") {
      const size_t split = argument.find(' ');
      const long count = std::atol(argument.substr(0, split).c_str());
      const std::string character = split == std::string::npos ? "x" : Unescaped(argument.substr(split + 1));
      WriteOut(std::string(static_cast<size_t>(count > 0 ? count : 0), character.empty() ? 'x' : character[0]));
    } else if (action == "record") {
      std::ofstream record(argument, std::ios::binary | std::ios::trunc);
      for (int i = 0; i < argumentCount; ++i) record << "arg " << arguments[i] << "\n";
      std::error_code ignored;
      record << "cwd " << std::filesystem::current_path(ignored).string() << "\n";
      record << "pid " << getpid() << "\n";
      record << "pgid " << getpgrp() << "\n";
    } else if (action == "copy-results") {
      std::error_code failed;
      std::filesystem::copy_file(argument, resultsFile, std::filesystem::copy_options::overwrite_existing, failed);
      if (failed) {
        WriteOut("Error: cannot copy '" + argument + "' to '" + resultsFile + "'\n");
        return 255;
      }
    } else if (action == "sleep") {
      SleepMilliseconds(std::atol(argument.c_str()));
    } else if (action == "ignore-term") {
      signal(SIGTERM, SIG_IGN);
    } else if (action == "spawn-child") {
      const pid_t child = fork();
      if (child == 0) {
        SleepMilliseconds(60000);
        _exit(0);
      }
      std::ofstream(argument, std::ios::binary | std::ios::trunc) << child << "\n";
    } else if (action == "raise") {
      raise(SignalNumber(argument));
    } else if (action == "exit") {
      return std::atoi(argument.c_str());
    }
  }
  return 0;
}
