#pragma once
// The user configuration file config.ini in memory: named sections of text keys and text
// values, read from a plain INI text and written back in a fixed, sorted layout. The job
// runner owns the one instance; the class knows nothing of the meaning of any key. All texts
// are bytes exactly as stored in the file: no character-set conversion, escapes or quoting.
#include <cstdint>
#include <istream>
#include <map>
#include <ostream>
#include <string>
#include <vector>

class IniFile {
 public:
  // Every trimmed line that Read could not use, in file order; never written back.
  std::vector<std::string> rejectedLines;
  // Section name to key to value, both ordered byte-wise (std::string's comparison). A
  // section exists only once it holds a key.
  std::map<std::string, std::map<std::string, std::string>> sections;

  // Parses the stream from its position to its end and adds to sections and rejectedLines.
  // Lines are trimmed of the six ASCII white-space characters; ';' starts a whole-line
  // comment; "[name]" names the current section; "key = value" splits at the first '='.
  // The first occurrence of a key wins; later ones are rejected.
  void Read(std::istream& stream);
  // Each section as "[name]", its lines "key=value" and one empty line; every line ends in
  // a line feed followed by a flush. Failures leave the stream in its failed state.
  void Write(std::ostream& stream) const;

  bool HasKey(const std::string& section, const std::string& key) const;
  // False (the out value unchanged) when the key is missing.
  bool GetString(const std::string& section, const std::string& key, std::string& value) const;
  // Accepts exactly "TRUE", "true", "True", "1" and "FALSE", "false", "False", "0"; false
  // (the out value unchanged) for a missing key or any other word.
  bool GetBool(const std::string& section, const std::string& key, bool& value) const;
  void SetString(const std::string& section, const std::string& key, const std::string& value);
  void SetBool(const std::string& section, const std::string& key, bool value);
  void SetInt(const std::string& section, const std::string& key, int32_t value);
};
