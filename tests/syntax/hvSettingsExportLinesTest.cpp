// The settings lines the desktop program reads back from a settings object: the statements
// no setting took, and the generic export of a simplified-syntax file, which must read back
// in the generic syntax to the same lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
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

TEST(hvSettingsExportLines, GenericExportOfASimplifiedSyntaxReadsBackGenericToTheSameLines) {
  hvSettingsClass settings;
  MessageList messages = ReadAndEvaluate(settings, kExamples / "front-rear-unit-cell.txt");
  ASSERT_FALSE(messages.hasError) << FirstError(messages);
  const Lines lines = settings.GetGenericSettingsLines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "Syntax = 'generic';");
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& line) { return line.find("Syntax") == 0; }),
            1);

  TempFolder temp;
  const std::filesystem::path exported = temp / "generic.m";
  std::string text;
  for (const std::string& line : lines)
    if (line.find("[NOT ASSIGNED]") == std::string::npos) text += line + "\n";
  WriteText(exported, text);
  hvSettingsClass readBack;
  messages = ReadAndEvaluate(readBack, exported);
  ASSERT_FALSE(messages.hasError) << FirstError(messages);
  EXPECT_EQ(readBack.syntaxIndex, 0);
  // The contact-cell translation also writes settings that are inactive in the generic syntax
  // (a skin's conduction type without its sheet resistance); the read-back leaves exactly those
  // lines unused, and every other line comes back unchanged.
  // The read-back gives the export's lines in order; a line it leaves out is one it did not use.
  const Lines unused = readBack.GetUnusedSettings();
  const Lines again = readBack.GetGenericSettingsLines();
  size_t next = 0;
  for (const std::string& line : lines) {
    if (next < again.size() && again[next] == line) {
      ++next;
      continue;
    }
    EXPECT_NE(std::find(unused.begin(), unused.end(), line), unused.end()) << "lost in the read-back: " << line;
  }
  EXPECT_EQ(next, again.size()) << "read-back line not in the export: " << (next < again.size() ? again[next] : "");
  EXPECT_LT(unused.size(), 10u) << ::testing::PrintToString(unused);
}

}  // namespace
