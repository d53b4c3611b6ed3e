// The settings lines the desktop program reads back from a settings object: the statements
// no setting took, and the generic export of every example, which must read back in the
// generic syntax to exactly the same lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "support/TempFolder.h"
#include "syntax/hvSettingsClass.h"

namespace {

using Lines = std::vector<std::string>;
const std::filesystem::path kExamples = HV_EXAMPLES;

std::string ReadText(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void WriteText(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::string FirstError(const MessageList& messages) { return messages.errors.empty() ? "" : messages.errors.front(); }

MessageList ReadAndEvaluate(hvSettingsClass& settings, const std::filesystem::path& path) {
  settings.Reset();
  MessageList messages = settings.ReadSettingsFromFile(path);
  if (messages.hasError) return messages;
  messages.Merge(settings.Evaluate());
  return messages;
}

TEST(hvSettingsExportLines, UnusedSettingsAreTheStatementsNoSettingTookInLineOrder) {
  TempFolder temp;
  const std::filesystem::path file = temp / "cell.txt";
  WriteText(file, ReadText(kExamples / "cell-1D.txt") + "\nFoo.Bar = 1;\n% a comment line\nOptical.Nonsense = 'x';\n");
  hvSettingsClass settings;
  const MessageList messages = ReadAndEvaluate(settings, file);
  ASSERT_FALSE(messages.hasError) << FirstError(messages);
  EXPECT_EQ(settings.GetUnusedSettings(), (Lines{"Foo.Bar = 1;", "Optical.Nonsense = 'x';"}));
}

TEST(hvSettingsExportLines, UnusedSettingsOfACleanFileAreNone) {
  hvSettingsClass settings;
  const MessageList messages = ReadAndEvaluate(settings, kExamples / "cell-1D.txt");
  ASSERT_FALSE(messages.hasError) << FirstError(messages);
  EXPECT_TRUE(settings.GetUnusedSettings().empty());
}

// The names of the lines a run used, without the sweep and optimisation definitions, which the
// export of one device does not carry, and without the file names of the run itself.
std::set<std::string> UsedDeviceSettingNames(const hvSettingsClass& settings) {
  std::set<std::string> names;
  for (const SettingsFileEntry& entry : settings.settingsLines) {
    if (!entry.used || entry.name.rfind("Sweep.", 0) == 0 || entry.name.rfind("Optim.", 0) == 0) continue;
    if (entry.name == "settingsfile" || entry.name == "resultsfile" || entry.name == "H5inputfile") continue;
    names.insert(entry.name);
  }
  return names;
}

// Every example's generic export, read back, is a generic settings file whose lines the run uses
// one and all, and which exports exactly the same lines again: no line lost, none added, none
// changed. For an example in the generic syntax the read-back also uses the very settings the
// original run used.
TEST(hvSettingsExportLines, GenericExportOfEveryExampleReadsBackToExactlyItsLines) {
  TempFolder temp;
  size_t simplified = 0, examples = 0;
  for (const auto& entry : std::filesystem::directory_iterator(kExamples)) {
    if (entry.path().extension() != ".txt") continue;
    SCOPED_TRACE(entry.path().filename().string());
    ++examples;
    hvSettingsClass settings;
    MessageList messages = ReadAndEvaluate(settings, entry.path());
    ASSERT_FALSE(messages.hasError) << FirstError(messages);
    const Lines lines = settings.GetGenericSettingsLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "Syntax = 'generic';");
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& line) { return line.find("Syntax") == 0; }),
              1);
    std::string text;
    for (const std::string& line : lines) {
      EXPECT_EQ(line.find("[NOT ASSIGNED]"), std::string::npos) << line;
      text += line + "\n";
    }
    const std::filesystem::path exported = temp / (entry.path().stem().string() + ".m");
    WriteText(exported, text);

    hvSettingsClass readBack;
    messages = ReadAndEvaluate(readBack, exported);
    ASSERT_FALSE(messages.hasError) << FirstError(messages);
    EXPECT_EQ(readBack.syntaxIndex, 0);
    EXPECT_EQ(readBack.GetUnusedSettings(), Lines{}) << "exported lines the read-back does not use";
    EXPECT_EQ(readBack.GetGenericSettingsLines(), lines);
    if (settings.syntaxIndex == 0)
      EXPECT_EQ(UsedDeviceSettingNames(readBack), UsedDeviceSettingNames(settings));
    else
      ++simplified;
  }
  EXPECT_GE(examples, 19u);
  EXPECT_GE(simplified, 1u) << "no example in a simplified syntax";
}

}  // namespace
