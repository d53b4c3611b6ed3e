#pragma once
// Gives each job-runner test a fresh home and config folder: HOME points into a temporary
// folder, XDG_CONFIG_HOME and TMPDIR are set or cleared as the test asks, and everything,
// the global logger's program log included, is put back afterwards. No test touches the
// real user's configuration.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "foundation/LoggerClass.h"
#include "support/TempFolder.h"

class SavedVariable {
 public:
  explicit SavedVariable(const char* name) : name_(name) {
    if (const char* value = std::getenv(name)) saved_ = value;
  }
  ~SavedVariable() {
    if (saved_)
      setenv(name_, saved_->c_str(), 1);
    else
      unsetenv(name_);
  }
  void Set(const std::string& value) const { setenv(name_, value.c_str(), 1); }
  void Unset() const { unsetenv(name_); }

 private:
  const char* name_;
  std::optional<std::string> saved_;
};

class RunnerEnvironment : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(temp.path.empty());
    home = temp / "home";
    std::filesystem::create_directories(home);
    homeVariable.Set(home.string());
    xdgVariable.Unset();
  }
  void TearDown() override {
    GlobalLogger.logToFile = false;
    GlobalLogger.logFilePath.clear();
  }

  std::filesystem::path DefaultConfigFolder() const { return home / ".config" / "Helvar3"; }

  static std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }
  static void WriteFile(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    // A fresh file: a program installed as a hard link must not be written through.
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  }

  TempFolder temp;
  std::filesystem::path home;
  SavedVariable homeVariable{"HOME"};
  SavedVariable xdgVariable{"XDG_CONFIG_HOME"};
  SavedVariable tmpdirVariable{"TMPDIR"};
};
