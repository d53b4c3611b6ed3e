#pragma once
// Fixture of the contact-cell translation tests: a settings object with the real catalogue.
// A case selects a contact-cell syntax, applies settings lines to the simplified tree, resets
// the generic tree to its declared defaults and translates, the way evaluation does; the tests
// then read the generic keys and values the translation wrote.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "settings/SettingsFileEntry.h"
#include "syntax/ContactCellTranslation.h"
#include "syntax/hvSettingsClass.h"

using Lines = std::vector<std::string>;

inline const char* const kUnitCell = "front and rear contact unit cell";
inline const char* const kFullCell = "front and rear contact full cell";

inline Lines With(Lines lines, const Lines& more) {
  lines.insert(lines.end(), more.begin(), more.end());
  return lines;
}

// A standard unit cell: 'line' front contacts under H-pattern fingers, a full rear contact;
// constant-potential metal.
inline const Lines kUnitCellLines = {
    "UnitCellType = 'standard'",
    "CellThickness = 160",
    "Solver.SolutionType = 'dark JV-curve'",
    "Solver.Electrical.MetalModelType = 'constant-potential'",
    "Bulk.Electrical.Recombination.Type = 'intrinsic'",
    "Bulk.BackgroundDoping.NA = 1e15",
    "Bulk.BackgroundDoping.ND = 0",
    "FrontContactShape = 'line'",
    "FrontContactWidth = 30",
    "FrontContactPitch = 1200",
    "FrontContact.OhmicResistivity = 1e-3",
    "FrontMetalShape = 'H-pattern'",
    "FrontFingerWidth = 40",
    "FrontFingerShadingFraction = 0.9",
    "FrontMetalPolarity = 'n-type'",
    "RearContactShape = 'full'",
    "RearContact.OhmicResistivity = 1e-3",
    "RearMetalShape = 'full'",
    "RearMetalPolarity = 'p-type'",
};

// A full cell of 15.6 cm x 15.6 cm: 100 'line' front contacts under three H-pattern busbars,
// a full rear contact and metal.
inline const Lines kFullCellLines = {
    "FullCellDomainType = 'full'",
    "CellSizeX = 15.6",
    "CellSizeY = 15.6",
    "CellThickness = 160",
    "Solver.SolutionType = 'dark JV-curve'",
    "Solver.Electrical.MetalModelType = 'constant-potential'",
    "Bulk.Electrical.Recombination.Type = 'intrinsic'",
    "Bulk.BackgroundDoping.NA = 1e15",
    "Bulk.BackgroundDoping.ND = 0",
    "FrontContactShape = 'line'",
    "FrontContactWidth = 30",
    "FrontContactNumber = 100",
    "FrontContact.OhmicResistivity = 1e-3",
    "FrontMetalShape = 'H-pattern'",
    "FrontFingerWidth = 40",
    "FrontFingerShadingFraction = 0.9",
    "FrontMetalPolarity = 'n-type'",
    "FrontBusbarWidth = 1000",
    "FrontBusbarContactEnable = 0",
    "FrontEdgeDistanceX = 1000",
    "FrontEdgeDistanceY = 1000",
    "RearContactShape = 'full'",
    "RearContact.OhmicResistivity = 1e-3",
    "RearMetalShape = 'full'",
    "RearMetalPolarity = 'p-type'",
    "RearBusbarWidth = 1000",
    "RearBusbarContactEnable = 0",
    "BusbarNumber = 3",
};

// Additions to the unit cell: rear 'line' contacts under H-pattern fingers at a pitch of
// 1000 um; a busbar-enhanced cell with a busbar pitch of 50 mm; finite-differences metal.
inline const Lines kRearLines = {"RearContactShape = 'line'", "RearContactWidth = 30",
                                 "RearContactPitch = 1000",   "RearMetalShape = 'H-pattern'",
                                 "RearFingerWidth = 40",      "RearFingerShadingFraction = 1"};
inline const Lines kBusbarEnhanced = {
    "UnitCellType = 'busbar-enhanced'", "BusbarPitch = 50",      "FrontBusbarWidth = 1000",
    "FrontBusbarContactEnable = 0",     "RearBusbarWidth = 800", "RearBusbarContactEnable = 0"};
inline const Lines kFiniteDifferences = {"Solver.Electrical.MetalModelType = 'finite-differences'",
                                         "FrontMetalRsheet = 0.003", "RearMetalRsheet = 0.005"};

// Additions to the full cell: 80 rear 'line' contacts under H-pattern fingers, 1000 um from
// the edges; shingle front metal over a full rear, or shingle metal on both sides.
inline const Lines kFullRearLines = {"RearContactShape = 'line'", "RearContactWidth = 30",
                                     "RearContactNumber = 80",    "RearMetalShape = 'H-pattern'",
                                     "RearFingerWidth = 40",      "RearFingerShadingFraction = 1",
                                     "RearEdgeDistanceX = 1000",  "RearEdgeDistanceY = 1000"};
inline const Lines kShingleFront = {"FrontMetalShape = 'shingle'", "EdgeDistanceBusbar = 500", "CellOverlap = 1000"};
inline const Lines kShingleBoth = With(kShingleFront, {"RearMetalShape = 'shingle'"});

class ContactCellTranslationTest : public ::testing::Test {
 protected:
  void SetUp() override { settings.Reset(); }

  // Selects the syntax and applies the lines to its tree; the lines must apply without error.
  void Apply(const std::string& syntax, const Lines& texts) {
    settings.SelectSyntax(syntax);
    ApplyAgain(texts);
  }
  // Applies the lines to the tree selected last, as the next point of a sweep does.
  void ApplyAgain(const Lines& texts) {
    applied_ = false;
    lines.clear();
    for (const std::string& text : texts) {
      SettingsFileEntry entry;
      ParseSettingsLine(entry, text);
      ASSERT_TRUE(entry.valid) << text;
      lines.push_back(entry);
    }
    const MessageList applied = settings.simplifiedTree.ApplySettingsLines(lines);
    ASSERT_FALSE(applied.hasError) << applied.errors.front();
    applied_ = true;
  }

  // Applies the lines, then resets the generic tree and translates, as evaluation does.
  MessageList Translate(const std::string& syntax, const Lines& texts) {
    applied_ = false;
    Apply(syntax, texts);
    if (!applied_) return MessageListWithError("the lines did not apply");
    return TranslateAgain();
  }
  // Translates the lines applied last once more, starting from a reset generic tree.
  MessageList TranslateAgain() {
    settings.genericTree.ResetToDefault();
    settings.genericTree.SetActive();
    return TranslateContactCellSyntax(settings.simplifiedTree, settings.genericTree, settings.syntaxIndex);
  }

  // The generic node at the key ("G(n)" picks element n); null when there is none.
  ParameterClass* Find(const std::string& key) { return settings.genericTree.ResolveSettingName(key).node; }
  // Whether the translation wrote the generic setting: it is active and holds a value.
  bool Written(const std::string& key) {
    ParameterClass* node = Find(key);
    return node != nullptr && node->active && node->valueSet;
  }
  // The written value; a key that was not written fails the test.
  double Number(const std::string& key) {
    EXPECT_TRUE(Written(key)) << key;
    ParameterClass* node = Find(key);
    return node ? node->doubleValue : -1.0;
  }
  int32_t Count(const std::string& key) {
    EXPECT_TRUE(Written(key)) << key;
    ParameterClass* node = Find(key);
    return node ? node->intValue : -1;
  }
  std::string Text(const std::string& key) {
    EXPECT_TRUE(Written(key)) << key;
    ParameterClass* node = Find(key);
    return node ? node->textValue : "<none>";
  }
  bool Flag(const std::string& key) {
    EXPECT_TRUE(Written(key)) << key;
    ParameterClass* node = Find(key);
    return node != nullptr && node->boolValue;
  }

  // The Name of every element of the generic indexed group, in element order.
  Lines Names(const std::string& group) {
    Lines names;
    ParameterClass* node = settings.genericTree.FindNode(group);
    if (node == nullptr) return {"<no group " + group + ">"};
    for (ParameterClass& element : node->elements) names.push_back(element.children["Name"].textValue);
    return names;
  }
  // The element of the group whose Name is given, as a key prefix "Group(n)."; "" when none.
  std::string Element(const std::string& group, const std::string& name) {
    ParameterClass* node = settings.genericTree.FindNode(group);
    if (node == nullptr) return "";
    for (size_t k = 0; k < node->elements.size(); ++k)
      if (node->elements[k].children["Name"].textValue == name)
        return group + "(" + std::to_string(node->elementIndices[k]) + ").";
    ADD_FAILURE() << "no element " << name << " in " << group;
    return "";
  }

  // Every setting of the generic tree that holds an active value, by its key with element
  // numbers, with the value as it would be written back.
  std::map<std::string, std::string> WrittenValues() {
    std::map<std::string, std::string> values;
    Visit(settings.genericTree, "", [&](ParameterClass& node, const std::string& key) {
      values[key] = node.typeCode == ParameterTypeCode::Double ? std::to_string(node.doubleValue)
                    : node.typeCode == ParameterTypeCode::Int  ? std::to_string(node.intValue)
                    : node.typeCode == ParameterTypeCode::Bool ? std::to_string(node.boolValue)
                                                               : node.textValue;
    });
    return values;
  }
  // Calls the visitor on every active leaf setting that holds a value.
  static void Visit(ParameterClass& node, const std::string& key,
                    const std::function<void(ParameterClass&, const std::string&)>& visit) {
    const auto below = [&](const std::string& name) { return key.empty() ? name : key + "." + name; };
    if (node.typeCode == ParameterTypeCode::Indexed) {
      for (size_t k = 0; k < node.elements.size(); ++k)
        for (auto& [name, child] : node.elements[k].children)
          Visit(child, key + "(" + std::to_string(node.elementIndices[k]) + ")." + name, visit);
      return;
    }
    if (node.typeCode == ParameterTypeCode::Group || node.typeCode == ParameterTypeCode::Curve) {
      for (auto& [name, child] : node.children) Visit(child, below(name), visit);
      return;
    }
    if (node.active && node.valueSet) visit(node, key);
  }

  hvSettingsClass settings;
  SettingsLineList lines;

 private:
  bool applied_ = false;
};

// The one error of the list, or "" when there is none.
inline std::string OnlyError(const MessageList& messages) {
  if (messages.errors.empty()) return "";
  EXPECT_EQ(messages.errors.size(), 1u) << messages.errors.back();
  return messages.errors.front();
}

inline constexpr double kUm = 1e-4;  // cm per micrometre
