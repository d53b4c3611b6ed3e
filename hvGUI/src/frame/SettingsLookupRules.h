#pragma once
// The text of the settings lookup: what a setting of the catalogue is (type, units, default,
// limits, activity conditions) as runs of styled text. Plain C++, so the help dialog only
// renders the runs and the wording is checked without a display.
#include <string>
#include <vector>

class ParameterClass;
class hvSettingsClass;

enum class LookupStyle { Normal, Bold, Red };

struct StyledRun {
  std::string text;
  LookupStyle style = LookupStyle::Normal;
  bool operator==(const StyledRun& other) const = default;
};

struct SettingsLookupResult {
  std::vector<StyledRun> runs;
  // The syntax the choice shows afterwards: the one searched, or the one the name was found in.
  std::string syntax;
};

// The name looked up for a typed text: the part before "=", trimmed, with index parts "(n)"
// removed while "(V)" is kept ("Material.User(1).Name" gives "Material.User.Name").
std::string NormaliseSettingName(const std::string& text);

// Appends the description of the node; null gives the red "not a valid setting" text.
void DescribeSetting(const ParameterClass* node, std::vector<StyledRun>& runs);

// The lookup of the text under the syntax ("generic" or a simplified syntax name). An empty
// text lists the syntax's top-level settings. A name missing there is searched in the generic
// tree, the simplified syntaxes, the global and the Sweep/Optim trees, in that order. A
// simplified syntax is declared on the given object (SelectSyntax), so callers pass an object
// of their own, never the program's loaded settings.
SettingsLookupResult LookupSetting(hvSettingsClass& settings, const std::string& syntax, const std::string& text);
