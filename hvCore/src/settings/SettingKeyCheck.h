#pragma once
// Judges the keys of settings lines against declared settings trees: a line whose key names no
// declared setting in any state (a typing error, a wrong case, a group that does not exist) is
// silently ignored by the walk that applies the lines, so it is reported here, with the
// declared key the user most likely meant. Lines of declared settings that are merely inactive
// are not judged here: their keys are declared.
#include <string>
#include <vector>

#include "foundation/MessageList.h"
#include "settings/ParameterClass.h"
#include "settings/SettingsFileEntry.h"

// The catalogue a settings list is judged against: the declared trees, whose settings are
// named by their dotted keys below the top node, and the plain keys read outside any tree.
struct SettingKeyCatalogue {
  std::vector<const ParameterClass*> trees;
  std::vector<std::string> plainKeys;
};

// Whether the key names a declared setting of the catalogue, whatever is written between the
// parentheses of its indexed groups. Groups, indexed groups and curve groups take no line and
// are no settings.
bool IsDeclaredSettingKey(const SettingKeyCatalogue& catalogue, const std::string& key);

// The declared key nearest to one that names no setting, with the key's own indices, or empty:
// a key that differs only in case first; otherwise one that differs in a single name part by at
// most two edits (insertions, deletions, substitutions or swaps of neighbouring letters, case
// ignored). Among equally near keys the first declared wins.
std::string NearestDeclaredKey(const SettingKeyCatalogue& catalogue, const std::string& key);

// One warning per line whose key names no declared setting, in list order:
// "'<key>' is not a setting; the line is ignored", followed by "; did you mean '<key>'?" when a
// declared key lies near.
MessageList ReportUnknownSettingLines(const SettingsLineList& lines, const SettingKeyCatalogue& catalogue);
