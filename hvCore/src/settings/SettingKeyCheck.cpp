#include "settings/SettingKeyCheck.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace {

// Edits that still count as a near key.
constexpr int kMaxEdits = 2;

// One name part of a dotted key: a name, and for an element of an indexed group the text
// written between its parentheses.
struct KeyPart {
  std::string name;
  bool indexed = false;
  std::string index;
};

KeyPart ReadPart(const std::string& text) {
  KeyPart part;
  const size_t open = text.find('(');
  if (open != std::string::npos && open > 0 && text.size() >= open + 2 && text.back() == ')') {
    const std::string index = text.substr(open + 1, text.size() - open - 2);
    // A second pair of parentheses is part of no key the walk builds.
    if (index.find_first_of("()") == std::string::npos) {
      part.name = text.substr(0, open);
      part.indexed = true;
      part.index = index;
      return part;
    }
  }
  part.name = text;
  return part;
}

// The parts between the dots that stand outside parentheses, so an index such as 1.5 stays
// within its part.
std::vector<KeyPart> SplitKey(const std::string& key) {
  std::vector<KeyPart> parts;
  std::string current;
  int depth = 0;
  for (const char c : key) {
    if (c == '(') ++depth;
    if (c == ')' && depth > 0) --depth;
    if (c == '.' && depth == 0) {
      parts.push_back(ReadPart(current));
      current.clear();
    } else {
      current += c;
    }
  }
  parts.push_back(ReadPart(current));
  return parts;
}

bool IsSetting(const ParameterClass& node) {
  return node.typeCode != ParameterTypeCode::Group && node.typeCode != ParameterTypeCode::Indexed &&
         node.typeCode != ParameterTypeCode::Curve;
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualIgnoringCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return Lower(x) == Lower(y);
         });
}

// Insertions, deletions, substitutions and swaps of neighbouring characters that turn one
// text into the other, case ignored; anything above kMaxEdits counts as kMaxEdits + 1.
int EditsIgnoringCase(const std::string& a, const std::string& b) {
  const size_t n = a.size(), m = b.size();
  if ((n > m ? n - m : m - n) > static_cast<size_t>(kMaxEdits)) return kMaxEdits + 1;
  std::vector<std::vector<int>> d(n + 1, std::vector<int>(m + 1));
  for (size_t i = 0; i <= n; ++i) d[i][0] = static_cast<int>(i);
  for (size_t j = 0; j <= m; ++j) d[0][j] = static_cast<int>(j);
  for (size_t i = 1; i <= n; ++i) {
    for (size_t j = 1; j <= m; ++j) {
      const int cost = Lower(a[i - 1]) == Lower(b[j - 1]) ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      if (i > 1 && j > 1 && Lower(a[i - 1]) == Lower(b[j - 2]) && Lower(a[i - 2]) == Lower(b[j - 1]))
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return std::min(d[n][m], kMaxEdits + 1);
}

// How far a declared name part lies from a written one: 0 when they differ at most in case,
// otherwise the edits between them; an indexed group and a plain name never match.
int PartEdits(const std::string& declaredName, bool declaredIndexed, const KeyPart& written) {
  if (declaredIndexed != written.indexed) return kMaxEdits + 1;
  if (EqualIgnoringCase(declaredName, written.name)) return 0;
  return std::max(1, EditsIgnoringCase(declaredName, written.name));
}

// The nearest key found so far: its declared names and its edits.
struct NearKey {
  std::vector<std::string> names;
  int edits = kMaxEdits + 1;
  bool found = false;
};

// Walks the declared children in declaration order. Parts that differ only in case are free;
// one part (and only one) may differ by up to kMaxEdits edits.
void SearchNear(const ParameterClass& node, const std::vector<KeyPart>& parts, size_t depth, bool partChanged,
                int edits, std::vector<std::string>& names, NearKey& best) {
  if (depth == parts.size()) {
    if (IsSetting(node) && (!best.found || edits < best.edits)) {
      best.names = names;
      best.edits = edits;
      best.found = true;
    }
    return;
  }
  for (const std::string& childName : node.childOrder) {
    const auto child = node.children.find(childName);
    if (child == node.children.end()) continue;
    const int partEdits =
        PartEdits(childName, child->second.typeCode == ParameterTypeCode::Indexed, parts[depth]);
    if (partEdits > kMaxEdits || (partEdits > 0 && partChanged)) continue;
    names.push_back(childName);
    SearchNear(child->second, parts, depth + 1, partChanged || partEdits > 0, edits + partEdits, names, best);
    names.pop_back();
  }
}

// The declared names written back with the key's own indices.
std::string JoinWithIndices(const std::vector<std::string>& names, const std::vector<KeyPart>& parts) {
  std::string key;
  for (size_t k = 0; k < names.size(); ++k) {
    if (k > 0) key += '.';
    key += names[k];
    if (parts[k].indexed) key += "(" + parts[k].index + ")";
  }
  return key;
}

}  // namespace

bool IsDeclaredSettingKey(const SettingKeyCatalogue& catalogue, const std::string& key) {
  if (std::find(catalogue.plainKeys.begin(), catalogue.plainKeys.end(), key) != catalogue.plainKeys.end())
    return true;
  const std::vector<KeyPart> parts = SplitKey(key);
  for (const ParameterClass* tree : catalogue.trees) {
    const ParameterClass* node = tree;
    for (const KeyPart& part : parts) {
      const auto child = node->children.find(part.name);
      if (child == node->children.end() || (child->second.typeCode == ParameterTypeCode::Indexed) != part.indexed) {
        node = nullptr;
        break;
      }
      node = &child->second;
    }
    if (node != nullptr && IsSetting(*node)) return true;
  }
  return false;
}

std::string NearestDeclaredKey(const SettingKeyCatalogue& catalogue, const std::string& key) {
  const std::vector<KeyPart> parts = SplitKey(key);
  NearKey best;
  if (parts.size() == 1) {
    for (const std::string& plain : catalogue.plainKeys) {
      const int edits = PartEdits(plain, false, parts[0]);
      if (edits <= kMaxEdits && (!best.found || edits < best.edits)) best = {{plain}, edits, true};
    }
  }
  std::vector<std::string> names;
  for (const ParameterClass* tree : catalogue.trees) SearchNear(*tree, parts, 0, false, 0, names, best);
  return best.found ? JoinWithIndices(best.names, parts) : std::string();
}

MessageList ReportUnknownSettingLines(const SettingsLineList& lines, const SettingKeyCatalogue& catalogue) {
  MessageList messages;
  for (const SettingsFileEntry& line : lines) {
    if (!line.valid || IsDeclaredSettingKey(catalogue, line.name)) continue;
    std::string warning = "'" + line.name + "' is not a setting; the line is ignored";
    const std::string near = NearestDeclaredKey(catalogue, line.name);
    if (!near.empty()) warning += "; did you mean '" + near + "'?";
    messages.AddWarning(warning);
  }
  return messages;
}
