/*
 * Checks how one line of settings text becomes an entry with a name and a value, and how a list of
 * entries is searched and combined. The search takes the last match, so position in the list
 * decides precedence: lines put in front act as fallbacks for those behind. A search also marks
 * the entry it used.
 */
#include "settings/SettingsFileEntry.h"

#include <gtest/gtest.h>

namespace {
// Returns the entry and hands over the messages only if the caller passes a place for them;
// otherwise they are dropped.
SettingsFileEntry Parse(const std::string& line, MessageList* messages = nullptr) {
  SettingsFileEntry entry;
  MessageList list = ParseSettingsLine(entry, line);
  if (messages) *messages = list;
  return entry;
}

SettingsLineList Lines(std::initializer_list<const char*> texts) {
  SettingsLineList lines;
  for (const char* text : texts) lines.push_back(Parse(text));
  return lines;
}
}  // namespace

// The value ends at the first ';' or '%', even inside single quotes, so 'x;y' yields 'x with its
// opening quote. Double quotes around the whole line are removed, single quotes around a value are
// kept, and source holds the line untouched.
TEST(ParseSettingsLine, StatementsAndTheirValues) {
  const struct {
    const char* line;
    const char* name;
    const char* value;
  } cases[] = {
      {"a = 1; b = 2", "a", "1"},
      {"Name = 'x;y'", "Name", "'x"},
      {"T = 300 % kelvin", "T", "300"},
      {"\"Solver.SolutionType = 'QE-curve'\"", "Solver.SolutionType", "'QE-curve'"},
      {"T = 300\r", "T", "300"},
      {"  Material.User(1).Name\t=  'Si'  ", "Material.User(1).Name", "'Si'"},
      {"Empty =", "Empty", ""},
      {"= 5", "", "5"},
  };
  for (const auto& c : cases) {
    MessageList messages;
    const SettingsFileEntry entry = Parse(c.line, &messages);
    EXPECT_FALSE(messages.hasError) << c.line;
    EXPECT_TRUE(entry.valid) << c.line;
    EXPECT_EQ(entry.name, c.name) << c.line;
    EXPECT_EQ(entry.value, c.value) << c.line;
    EXPECT_EQ(entry.source, c.line);
    EXPECT_FALSE(entry.used);
  }
}

TEST(ParseSettingsLine, NonStatementsGiveNoMessage) {
  for (const char* line : {"", "   ", "\"\"", "  % comment = 1", "-----", "\r"}) {
    MessageList messages;
    const SettingsFileEntry entry = Parse(line, &messages);
    EXPECT_FALSE(entry.valid) << line;
    EXPECT_EQ(messages.errorCount + messages.warningCount, 0) << line;
  }
}

// An '=' after a ';' does not count as an assignment. The message quotes the line without its
// outer blanks.
TEST(ParseSettingsLine, LinesWithoutAssignmentAreErrors) {
  const std::string tail = "' (all non-commented and non-empty lines must be in the form 'parameter = value')";
  const struct {
    const char* line;
    std::string quoted;
  } cases[] = {{"abc", "abc"}, {"  abc  ", "abc"}, {"abc ; x = 1", "abc ; x = 1"}, {"; x = 1", ""}};
  for (const auto& c : cases) {
    MessageList messages;
    const SettingsFileEntry entry = Parse(c.line, &messages);
    EXPECT_FALSE(entry.valid) << c.line;
    EXPECT_TRUE(entry.name.empty());
    ASSERT_EQ(messages.errorCount, 1) << c.line;
    EXPECT_EQ(messages.errors[0], "invalid settings line '" + c.quoted + tail);
  }
}

TEST(FindSettingsLine, LastEntryWinsAndIsMarkedUsed) {
  SettingsLineList lines = Lines({"T = 300", "X = 1", "T = 310"});
  std::string value;
  bool missing = true;
  const MessageList messages = FindSettingsLine(lines, "T", false, value, missing);
  EXPECT_FALSE(messages.hasError);
  EXPECT_FALSE(missing);
  EXPECT_EQ(value, "310");
  EXPECT_FALSE(lines[0].used);
  EXPECT_TRUE(lines[2].used);
  // Names match byte for byte.
  EXPECT_FALSE(FindSettingsLine(lines, "x", true, value, missing).hasError);
  // The third argument true makes the key optional: its absence raises no error, is reported
  // through missing, and leaves value at the 310 found before.
  EXPECT_TRUE(missing);
  EXPECT_EQ(value, "310");
}

TEST(FindSettingsLine, MissingRequiredKeyIsAnError) {
  SettingsLineList lines = Lines({"= 5"});
  std::string value = "unchanged";
  bool missing = false;
  MessageList messages = FindSettingsLine(lines, "T", false, value, missing);
  ASSERT_EQ(messages.errorCount, 1);
  EXPECT_EQ(messages.errors[0], "missing setting for required parameter 'T'");
  // For a required key the error message is the only signal: missing is not raised, so callers
  // have to check the messages.
  EXPECT_FALSE(missing);
  EXPECT_EQ(value, "unchanged");
}

TEST(SettingsLineList, CommandLineWinsOverPrependedFileLines) {
  SettingsLineList commandLine = Lines({"T = 310", "Solver.SolutionType = 'QE-curve'"});
  const SettingsLineList file = Lines({"T = 300", "Other = 2"});
  // The file's lines go in front of the command line's, so the backward search meets T = 310
  // before T = 300.
  commandLine.PrependSettingsLines(file);
  ASSERT_EQ(commandLine.size(), 4u);
  EXPECT_EQ(commandLine[0].value, "300");
  EXPECT_EQ(commandLine[1].name, "Other");
  std::string value;
  bool missing;
  FindSettingsLine(commandLine, "T", false, value, missing);
  EXPECT_EQ(value, "310");

  // A minimal holder shows that the list is fetched through HeldSettingsLines, so any type that
  // implements it can supply lines.
  struct Holder : SettingsLineHolder {
    SettingsLineList held;
    const SettingsLineList& HeldSettingsLines() const override { return held; }
  } holder;
  holder.held = Lines({"Early = 1"});
  commandLine.PrependSettingsLinesFromList(holder);
  EXPECT_EQ(commandLine.front().name, "Early");
  EXPECT_EQ(commandLine.size(), 5u);
}
