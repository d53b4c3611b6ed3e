#pragma once
// One parsed "parameter = value" statement of a settings file or of the core's command
// line, the ordered list of them that the settings object keeps, and the lookup rule by
// which a setting finds its line: the last entry with the same name wins.
#include <string>
#include <vector>

#include "foundation/MessageList.h"

struct SettingsFileEntry {
  std::string name;    // full dotted key as written; empty unless the line is a statement
  std::string value;   // value text as written (quotes, brackets and units still in it)
  std::string source;  // the line or argument exactly as received
  bool used = false;   // set when FindSettingsLine returns this entry
  bool valid = false;  // true only for a line that parsed as a statement
};

class SettingsLineList;

// Whatever keeps settings lines supplied before the settings are read (the run object).
class SettingsLineHolder {
 public:
  virtual ~SettingsLineHolder() = default;
  virtual const SettingsLineList& HeldSettingsLines() const = 0;
};

// Ordered settings lines; an entry nearer the end has priority.
class SettingsLineList : public std::vector<SettingsFileEntry> {
 public:
  // Puts copies of the other list's entries, in their order, in front of this list's own.
  void PrependSettingsLines(const SettingsLineList& other);
  void PrependSettingsLinesFromList(const SettingsLineHolder& holder);
};

// Parses one line into a freshly made entry. Comment, empty and '-' lines are no statement
// and give no message; a line without '=' is an error quoting the trimmed line.
MessageList ParseSettingsLine(SettingsFileEntry& entry, const std::string& line);

// Finds the last entry named exactly `name`, marks it used and returns its value. When
// there is none, an optional setting only sets `missing`; a required one is an error.
MessageList FindSettingsLine(SettingsLineList& lines, const std::string& name, bool optional,
                             std::string& value, bool& missing);

// "invalid settings line '<text>' (all non-commented ...)"
std::string InvalidSettingsLineText(const std::string& text);
