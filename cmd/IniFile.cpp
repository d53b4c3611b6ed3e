/*
 * Turns INI text into the nested sections map and back, with typed access on top. Read adds to
 * whatever the map already holds, so a second stream fills gaps but does not override. The Bool
 * and Int methods go through the string ones, so the map holds nothing but text. Comments and the
 * original order are lost between Read and Write.
 */
#include "cmd/IniFile.h"

namespace {

// Exactly the six ASCII white-space characters; bytes of 0x80 and above never count,
// whatever the locale.
bool IsIniBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

void TrimIniBlanksRight(std::string& text) {
  size_t end = text.size();
  while (end > 0 && IsIniBlank(text[end - 1])) --end;
  text.erase(end);
}

void TrimIniBlanksLeft(std::string& text) {
  size_t start = 0;
  while (start < text.size() && IsIniBlank(text[start])) ++start;
  text.erase(0, start);
}

}  // namespace

void IniFile::Read(std::istream& stream) {
  std::string section;
  for (std::string line; std::getline(stream, line);) {
    // getline strips just the line feed, so this also removes the carriage return of a CRLF file.
    TrimIniBlanksRight(line);
    TrimIniBlanksLeft(line);
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      // "[]" gives the empty name, which keys before the first header also get. A rejected header
      // leaves section as it was.
      if (line.size() >= 2 && line.back() == ']')
        section = line.substr(1, line.size() - 2);
      else
        rejectedLines.push_back(line);
      continue;
    }
    const size_t equals = line.find('=');
    if (equals == std::string::npos || equals == 0) {
      rejectedLines.push_back(line);
      continue;
    }
    std::string key = line.substr(0, equals);
    std::string value = line.substr(equals + 1);
    TrimIniBlanksRight(key);
    TrimIniBlanksLeft(value);
    // key and value are copies, so line is still whole when it is rejected. The section entry is
    // created here, not at its header.
    if (!sections[section].emplace(std::move(key), std::move(value)).second) rejectedLines.push_back(line);
  }
}

void IniFile::Write(std::ostream& stream) const {
  for (const auto& [name, keys] : sections) {
    stream << '[' << name << ']' << std::endl;
    for (const auto& [key, value] : keys) stream << key << '=' << value << std::endl;
    stream << std::endl;
  }
}

bool IniFile::HasKey(const std::string& section, const std::string& key) const {
  const auto found = sections.find(section);
  return found != sections.end() && found->second.count(key) != 0;
}

bool IniFile::GetString(const std::string& section, const std::string& key, std::string& value) const {
  // at() throws on a missing entry, so HasKey has to come first.
  if (!HasKey(section, key)) return false;
  value = sections.at(section).at(key);
  return true;
}

bool IniFile::GetBool(const std::string& section, const std::string& key, bool& value) const {
  std::string text;
  if (!GetString(section, key, text)) return false;
  if (text == "TRUE" || text == "true" || text == "True" || text == "1") {
    value = true;
    return true;
  }
  if (text == "FALSE" || text == "false" || text == "False" || text == "0") {
    value = false;
    return true;
  }
  return false;
}

void IniFile::SetString(const std::string& section, const std::string& key, const std::string& value) {
  // Unlike Read, this replaces an existing value.
  sections[section][key] = value;
}

void IniFile::SetBool(const std::string& section, const std::string& key, bool value) {
  SetString(section, key, value ? "true" : "false");
}

void IniFile::SetInt(const std::string& section, const std::string& key, int32_t value) {
  SetString(section, key, std::to_string(value));
}
