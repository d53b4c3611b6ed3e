/*
 * Resolves a typed setting name to a node of a settings tree and turns that node into styled text.
 * LookupSetting picks the starting tree, cleans the name, falls back through the other trees and
 * passes the node, or null, to DescribeSetting. That appends heading, description, type, limits
 * and conditions, in this order, to the run vector it is given. The helpers share that vector and
 * append through Normal and Bold, so the order of calls is the order of the text.
 */
#include "frame/SettingsLookupRules.h"

#include "foundation/LoggerClass.h"
#include "foundation/TextHelpers.h"
#include "settings/ParameterClass.h"
#include "syntax/hvSettingsClass.h"

namespace {

using Runs = std::vector<StyledRun>;

// Extends the last run when it has the same style, so a new run begins only where the style
// changes: Normal "a", Normal "b", Bold "c" leaves two runs, "ab" and "c".
void Normal(Runs& runs, const std::string& text) {
  if (!runs.empty() && runs.back().style == LookupStyle::Normal)
    runs.back().text += text;
  else
    runs.push_back({text, LookupStyle::Normal});
}
void Bold(Runs& runs, const std::string& text) {
  if (!runs.empty() && runs.back().style == LookupStyle::Bold)
    runs.back().text += text;
  else
    runs.push_back({text, LookupStyle::Bold});
}

// A node that is its own parent counts as a root too. Roots get no name heading, no "Type: " and
// no "parameters:" line.
bool IsRoot(const ParameterClass& node) { return node.parentNode == nullptr || node.parentNode == &node; }

// A number in the node's declared unit, four significant digits.
std::string Scaled(const ParameterClass& node, double internal) {
  // A declared factor of zero is read as 1, which avoids a division by zero. With a factor of
  // 0.001, an internal 0.005 is shown as 5.
  const double factor = node.unit.declaredFactor != 0.0 ? node.unit.declaredFactor : 1.0;
  return FormatNumber(internal / factor);
}

// Supplies the closing parenthesis and line end for a parenthesis the caller has opened: items a
// and b give 'a', 'b') and a newline. UnitList has the same contract.
std::string QuotedList(const std::vector<std::string>& items) {
  std::string text;
  for (size_t i = 0; i < items.size(); ++i) text += "'" + items[i] + "'" + (i + 1 < items.size() ? ", " : ")\n");
  return text;
}

std::string UnitList(const ParameterClass& node) {
  std::string text;
  const std::vector<std::string>& names = node.unit.kindUnits;
  for (size_t i = 0; i < names.size(); ++i) text += names[i] + (i + 1 < names.size() ? ", " : ")\n");
  return text;
}

// Walks childOrder instead of the children map, so the list follows that order. A name without an
// entry in the map is skipped.
void ChildList(const ParameterClass& node, Runs& runs) {
  if (!IsRoot(node)) Bold(runs, "parameters:\n");
  for (const std::string& childName : node.childOrder) {
    const auto child = node.children.find(childName);
    if (child == node.children.end()) continue;
    // The full name is compared, so a nested node whose longer path ends in Syntax is still
    // listed.
    if (child->second.fullName == "Syntax" || child->second.disabled) continue;
    Normal(runs, child->second.fullName + "\n");
  }
}

void Default(Runs& runs, const std::string& text) {
  Bold(runs, "\nDefault: ");
  Normal(runs, text);
}

void TypeText(const ParameterClass& node, Runs& runs) {
  const std::string unit = node.unit.declaredUnit;
  switch (node.typeCode) {
    case ParameterTypeCode::Bool:
      Normal(runs, "boolean\n");
      if (node.hasDefault) Default(runs, std::string(node.boolDefault ? "1" : "0") + "\n");
      break;
    case ParameterTypeCode::Double:
      Normal(runs, "scalar [" + unit + "] (" + node.unit.kindName + ", possible units: " + UnitList(node));
      // The scalar default is held in internal units and needs the conversion; the vector default
      // further down does not.
      if (node.hasDefault) Default(runs, Scaled(node, node.doubleDefault) + " " + unit + "\n");
      break;
    case ParameterTypeCode::Int:
      Normal(runs, "integer\n");
      if (node.hasDefault) Default(runs, std::to_string(node.intDefault) + "\n");
      break;
    case ParameterTypeCode::Text:
      Normal(runs, "string (in 'single quotes')\n");
      if (node.hasDefault) Default(runs, "'" + node.textDefault + "'\n");
      break;
    case ParameterTypeCode::File:
      if (node.importedData.fileKind == 0)
        Normal(runs, "file (ascii file with two-column tabular data, optional with units in the header row)\n");
      else if (node.importedData.fileKind == 1)
        Normal(runs, "file (ascii file with 2D pixel data)\n");
      break;
    case ParameterTypeCode::Option:
      Normal(runs, "option (" + QuotedList(node.options));
      if (node.hasDefault) Default(runs, "'" + node.textDefault + "'\n");
      break;
    case ParameterTypeCode::Curve:
      Normal(runs, "tabular data (XY) input group\n\n");
      ChildList(node, runs);
      break;
    case ParameterTypeCode::DoubleVector:
      Normal(runs, "vector of scalars [" + unit + "] (" + node.unit.kindName + ", possible units: " + UnitList(node));
      // The vector's default list is kept in the declared unit.
      if (node.hasDefault && !node.doubleVectorDefault.empty())
        Default(runs, FormatNumber(node.doubleVectorDefault.front()) + " " + unit + "\n");
      break;
    case ParameterTypeCode::SweepValues:
      Normal(runs, "vector, element type (scalar, int or string) is the same as of the sweep parameter\n");
      break;
    case ParameterTypeCode::Group:
      // DescribeSetting writes no "Type: " for a root, so the group wording is dropped as well and
      // only the child names remain.
      if (!IsRoot(node)) Normal(runs, "parameter group\n\n");
      ChildList(node, runs);
      break;
    case ParameterTypeCode::Indexed:
      Normal(runs, "indexed parameter group\n\n");
      ChildList(node, runs);
      break;
    case ParameterTypeCode::OptimValue:
      Normal(runs, "double, unit is the same as of the optim parameter\n");
      break;
    default:
      break;
  }
}

// Bounds are stored in internal units and shown in the declared one. A bound marked as an error
// prints "<=", another one "<~". A lower bound of exactly 0 on a value that must be positive
// prints a strict "<". Bounds 0 and 0.01 with factor 0.001, unit mm and an upper error thus read 0
// mm < value <= 10 mm.
void Limits(const ParameterClass& node, Runs& runs) {
  if (!node.hasBounds) return;
  const std::string unit = node.unit.declaredUnit;
  Bold(runs, "\nLimits: ");
  std::string line = Scaled(node, node.lowerBound) + " " + unit;
  if (node.lowerBound == 0.0 && node.mustBePositive)
    line += " < ";
  else
    line += node.lowerIsError ? " <= " : " <~ ";
  line += " value ";
  line += node.upperIsError ? " <= " : " <~ ";
  line += Scaled(node, node.upperBound) + " " + unit + "\n";
  Normal(runs, line);
}

void Conditions(const ParameterClass& node, Runs& runs) {
  if (node.conditions.empty()) return;
  Bold(runs, "\nOnly required to set if:\n");
  // LookupRelative is a non-const walk that creates nothing on a declared tree.
  auto& walker = const_cast<ParameterClass&>(node);
  for (size_t i = 0; i < node.conditions.size(); ++i) {
    const ParameterConditionRecord& condition = node.conditions[i];
    std::string line;
    // The connective belongs to the condition it precedes, so the first condition's alternative
    // flag has no effect on the text.
    if (i > 0) line += condition.alternative ? "OR " : "AND ";
    if (condition.special) {
      line += condition.conditionText;
    } else {
      if (condition.negated) line += "NOT ";
      // The device type is written with a fixed path and is not looked up in the tree.
      if (condition.controllingName == "DeviceType") {
        line += "Domain.DeviceType";
      } else {
        // The name is resolved relative to the condition's base path; if that finds nothing, the
        // bare controlling name is shown.
        const ParameterClass* controlling = walker.LookupRelative(condition.basePath.GetParts(), condition.controllingName);
        line += controlling != nullptr ? controlling->fullName : condition.controllingName;
      }
      // Several values are joined with "or", as in X = 'a' or 'b'. A condition without values is
      // shown as a switch that must be 1.
      if (condition.hasValues && !condition.values.empty()) {
        line += " = ";
        for (size_t v = 0; v < condition.values.size(); ++v)
          line += (v > 0 ? " or " : "") + std::string("'") + condition.values[v] + "'";
      } else {
        line += " = 1";
      }
    }
    Normal(runs, line + "\n");
  }
}

}  // namespace

// Cuts at each "(" and then drops what stands before the matching ")". For "A(2).B(V) = 3" the
// pieces are "A", "2).B" and "V)", which rebuild to "A.B(V)".
std::string NormaliseSettingName(const std::string& text) {
  std::string name = SplitString(text, "=").empty() ? std::string() : SplitString(text, "=").front();
  TrimRight(name);
  TrimLeft(name);
  std::string rebuilt;
  for (const std::string& piece : SplitString(name, "(")) {
    // A piece without ")" has no index part to remove, such as the text before the first
    // parenthesis, and is kept whole.
    if (piece.find(')') == std::string::npos) {
      rebuilt += piece;
      continue;
    }
    const std::vector<std::string> parts = SplitString(piece, ")");
    if (!parts.empty() && parts[0] == "V") rebuilt += "(V)";
    if (parts.size() > 1) rebuilt += parts[1];
  }
  return rebuilt;
}

// Appends to the runs and does not clear them, so LookupSetting can chain several trees into one
// text. A null or disabled node gets a single red run and nothing else.
void DescribeSetting(const ParameterClass* node, std::vector<StyledRun>& runs) {
  if (node == nullptr) {
    runs.push_back({"not a valid setting, double-check your input", LookupStyle::Red});
    return;
  }
  if (node->disabled) {
    runs.push_back({"this setting is only available in the 'generic' syntax", LookupStyle::Red});
    return;
  }
  const bool root = IsRoot(*node);
  if (!root) Bold(runs, node->fullName + "\n\n");
  if (!node->description.empty()) {
    Bold(runs, "Description: ");
    Normal(runs, node->description + "\n\n");
  }
  if (!root) Bold(runs, "Type: ");
  TypeText(*node, runs);
  Limits(*node, runs);
  Conditions(*node, runs);
}

SettingsLookupResult LookupSetting(hvSettingsClass& settings, const std::string& syntax, const std::string& text) {
  SettingsLookupResult result;
  result.syntax = syntax;
  ParameterClass* tree = syntax == "generic" ? &settings.genericTree : &settings.SelectSyntax(syntax);
  // Tests the text as typed, before normalising. The three trees are described one after another
  // under a single heading.
  if (text.empty()) {
    Bold(result.runs, "'" + syntax + "' syntax settings:\n\nparameters:\n");
    DescribeSetting(&settings.globalTree, result.runs);
    DescribeSetting(&settings.sweepOptimTree, result.runs);
    DescribeSetting(tree, result.runs);
    return result;
  }
  const std::string name = NormaliseSettingName(text);
  ParameterClass* found = tree->FindNode(name);
  if (found == nullptr) {
    found = settings.genericTree.FindNode(name);
    if (found != nullptr) result.syntax = "generic";
  }
  // Stops at the first syntax that has the name. SelectSyntax runs on the caller's object for each
  // syntax tried, so the object is left on the last one.
  for (size_t i = 0; found == nullptr && i < settings.syntaxNames.size(); ++i) {
    found = settings.SelectSyntax(settings.syntaxNames[i]).FindNode(name);
    if (found != nullptr) result.syntax = settings.syntaxNames[i];
  }
  // A hit in one of these two trees leaves result.syntax at the syntax asked for, since they
  // belong to none. If both miss, the null node yields the red text.
  if (found == nullptr) found = settings.globalTree.FindNode(name);
  if (found == nullptr) found = settings.sweepOptimTree.FindNode(name);
  DescribeSetting(found, result.runs);
  return result;
}
