/*
 * Turns raw settings text into name and value entries and looks them up by name. ParseSettingsLine
 * strips the wrapping and trailing comments before it splits a statement, and FindSettingsLine
 * searches from the end of the list. Prepended lines therefore act as defaults that the list's own
 * entries override.
 */
#include "settings/SettingsFileEntry.h"

#include "foundation/TextHelpers.h"

// The other list must not be this one: a vector cannot insert a range of its own elements.
void SettingsLineList::PrependSettingsLines(const SettingsLineList& other) {
  insert(begin(), other.begin(), other.end());
}

void SettingsLineList::PrependSettingsLinesFromList(const SettingsLineHolder& holder) {
  const SettingsLineList copy = holder.HeldSettingsLines();  // the holder may be this list
  PrependSettingsLines(copy);
}

std::string InvalidSettingsLineText(const std::string& text) {
  return "invalid settings line '" + text +
         "' (all non-commented and non-empty lines must be in the form 'parameter = value')";
}

MessageList ParseSettingsLine(SettingsFileEntry& entry, const std::string& line) {
  MessageList messages;
  entry.source = line;
  std::string text = line;
  // The carriage return goes first, as it would otherwise shield a closing quote from the trim.
  TrimCharRight(text, '\r');
  TrimCharLeft(text, '"');
  TrimCharRight(text, '"');
  TrimLeft(text);
  TrimRight(text);
  entry.valid = false;
  if (text.empty() || text[0] == '%' || text[0] == '-') return messages;
  if (text.find('=') == std::string::npos) {
    messages.AddError(InvalidSettingsLineText(text));
    return messages;
  }
  // Kept whole for the error text, since the cuts below shorten the line.
  const std::string trimmed = text;
  if (const size_t semicolon = text.find(';'); semicolon != std::string::npos) {
    text.erase(semicolon);
    TrimRight(text);
  }
  if (const size_t percent = text.find('%'); percent != std::string::npos) {
    text.erase(percent);
    TrimRight(text);
  }
  // Reached by a line such as "; a = 1", which passes the '=' check above.
  if (text.empty()) {
    messages.AddError(InvalidSettingsLineText(""));
    return messages;
  }
  // Splitting at the first '=' keeps later ones in the value: "a = b=c" gives "b=c".
  const size_t equals = text.find('=');
  if (equals == std::string::npos) {
    // The only '=' stood behind the first ';' or '%': not a statement.
    messages.AddError(InvalidSettingsLineText(trimmed));
    return messages;
  }
  entry.name = text.substr(0, equals);
  TrimRight(entry.name);
  entry.value = text.substr(equals + 1);
  TrimLeft(entry.value);
  TrimRight(entry.value);
  entry.valid = true;
  return messages;
}

MessageList FindSettingsLine(SettingsLineList& lines, const std::string& name, bool optional,
                             std::string& value, bool& missing) {
  MessageList messages;
  missing = false;
  // With "a = 1" before "a = 2" this returns "2" and marks that entry alone; without a match,
  // value stays untouched.
  for (auto entry = lines.rbegin(); entry != lines.rend(); ++entry) {
    if (entry->name == name) {
      entry->used = true;
      value = entry->value;
      return messages;
    }
  }
  if (optional)
    missing = true;
  else
    messages.AddError("missing setting for required parameter '" + name + "'");
  return messages;
}
