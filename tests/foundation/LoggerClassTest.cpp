/*
 * Checks how numbers are turned into text and where the global logger sends its lines. The logger
 * tests change GlobalLogger and LogLinePrefix, capture stdout while printing and compare the
 * console text, and where relevant the log file, with what is expected. Both globals are shared by
 * the whole process, so the fixture puts them back after each test.
 */
#include "foundation/LoggerClass.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <regex>
#include <sstream>

#include "CaptureStdout.h"

namespace {

struct FormatCase {
  double value;
  int digits;
  const char* text;
};

// Saves a copy of the global logger before a test and restores it afterwards, even when an
// assertion fails. The line prefix is reset to empty, not to an earlier value.
class LoggerTest : public ::testing::Test {
 protected:
  void SetUp() override { saved = GlobalLogger; }
  void TearDown() override {
    GlobalLogger = saved;
    LogLinePrefix.clear();
  }
  LoggerClass saved;
};

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

// Fixed notation covers magnitudes from 0.01 up to below 1000, and the choice is made before
// rounding: 999.96 prints as "1000" while 1000 prints as "1e+3". Trailing zeros go in "1.5e+3" but
// stay beside a two-digit exponent, as in "1.000e-10". Negative zero loses its sign.
TEST(FormatNumber, TableOfValues) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const FormatCase cases[] = {
      {1.5, 4, "1.5"},        {12.0, 4, "12"},          {100, 4, "100"},
      {0.05, 4, "0.05"},      {0.0123, 4, "0.0123"},    {-2.5, 4, "-2.5"},
      {999.96, 4, "1000"},    {1500, 4, "1.5e+3"},      {100000, 4, "1e+5"},
      {0.00001, 4, "1e-5"},   {12346, 4, "1.235e+4"},   {1e-10, 4, "1.000e-10"},
      {2e+20, 4, "2.000e+20"}, {1000, 4, "1e+3"},       {999.9, 4, "999.9"},
      {0.01, 4, "0.01"},      {0.00999, 4, "9.99e-3"},  {10, 4, "10"},
      {-0.0, 4, "0"},         {0.0, 7, "0"},            {123456, 2, "1.2e+5"},
      {12.5, 1, "1e+01"},     {-1500, 4, "-1.5e+3"},    {298.15, 10, "298.15"},
      {nan, 4, "nan"},        {inf, 4, "inf"},          {-inf, 4, "-inf"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FormatNumberDigits(c.value, c.digits), c.text) << c.value << " with " << c.digits;
  EXPECT_EQ(FormatNumber(1500), "1.5e+3");
}

TEST_F(LoggerTest, TimestampMarkerFollowsTheLinePrefix) {
  GlobalLogger.timestampPrefix = true;
  LogLinePrefix = "Sweep(1,2): ";
  const std::string out = CaptureStdout([] { GlobalLogger.Print("point done"); });
  // regex_match must cover the entire output, so extra text or a missing newline fails as well.
  EXPECT_TRUE(std::regex_match(out, std::regex("Sweep\\(1,2\\): TIMESTAMP[0-9]+: point done\n"))) << out;
  LogLinePrefix.clear();
  const std::string bare = CaptureStdout([] { GlobalLogger.Print("x"); });
  EXPECT_TRUE(std::regex_match(bare, std::regex("TIMESTAMP[0-9]+: x\n"))) << bare;
}

TEST_F(LoggerTest, DisabledLoggerWritesNowhere) {
  const auto path = std::filesystem::temp_directory_path() / "hv_logger_disabled.txt";
  // A file left by an earlier run would make the existence check below fail for the wrong reason.
  std::filesystem::remove(path);
  GlobalLogger.enabled = false;
  // File output and a writable path are set up on purpose, leaving the enabled flag as the only
  // thing that can suppress the line.
  GlobalLogger.logToFile = true;
  GlobalLogger.timestampPrefix = true;
  GlobalLogger.logFilePath = path;
  EXPECT_EQ(CaptureStdout([] { GlobalLogger.Print("hidden"); }), "");
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(LoggerTest, FileReceivesEveryLine) {
  const auto path = std::filesystem::temp_directory_path() / "hv_logger_lines.txt";
  // Starts without the file, so that the exact comparison sees just the two lines of this test.
  std::filesystem::remove(path);
  GlobalLogger.logToFile = true;
  GlobalLogger.logFilePath = path;
  const std::string out = CaptureStdout([] {
    GlobalLogger.Print("one");
    GlobalLogger.Print("two");
  });
  EXPECT_EQ(out, "one\ntwo\n");
  EXPECT_EQ(ReadFile(path), "one\ntwo\n");
  std::filesystem::remove(path);
}

TEST_F(LoggerTest, MissingLogFolderIsSilent) {
  GlobalLogger.logToFile = true;
  // The log file cannot be opened because its folder does not exist; the console line must come
  // out unchanged, with no complaint added to stdout.
  GlobalLogger.logFilePath = "/nonexistent-folder-hv/log.txt";
  EXPECT_EQ(CaptureStdout([] { GlobalLogger.Print("still on console"); }), "still on console\n");
}
