#pragma once
// Helpers for tests that compare declared settings with their expected declaration: defaults
// as text, activity conditions record by record, and a walk over every node of a tree.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "settings/ParameterClass.h"

// The default of a setting as text: bools as 0 or 1, ints in decimals, the rest as declared;
// "none" for a setting without default.
inline std::string DefaultText(const ParameterClass& node) {
  if (!node.hasDefault) return "none";
  if (node.typeCode == ParameterTypeCode::Bool) return node.boolDefault ? "1" : "0";
  if (node.typeCode == ParameterTypeCode::Int) return std::to_string(node.intDefault);
  return node.textDefault;
}

// Calls the visitor on every node below the root, in name order; elements are not visited.
inline void ForEachNode(const ParameterClass& root, const std::string& path,
                        const std::function<void(const ParameterClass&, const std::string&)>& visit) {
  for (const auto& [key, child] : root.children) {
    const std::string childPath = path.empty() ? key : path + "." + key;
    visit(child, childPath);
    ForEachNode(child, childPath, visit);
  }
}

// The expected type, declared unit, default text and bounds of a setting; bounds in the
// internal unit of the setting's kind.
struct ExpectedSetting {
  const char* key;
  int32_t type;
  const char* unit;
  const char* defaultText;
  bool hasBounds;
  double lower;
  bool lowerError;
  double upper;
  bool upperError;
  bool positive;
};

inline void ExpectSetting(const ParameterClass& node, const ExpectedSetting& want) {
  EXPECT_EQ(node.typeCode, want.type) << want.key;
  EXPECT_EQ(node.unit.declaredUnit, want.unit) << want.key;
  EXPECT_EQ(DefaultText(node), want.defaultText) << want.key;
  EXPECT_EQ(node.hasBounds, want.hasBounds) << want.key;
  if (!want.hasBounds) return;
  EXPECT_DOUBLE_EQ(node.lowerBound, want.lower) << want.key;
  EXPECT_DOUBLE_EQ(node.upperBound, want.upper) << want.key;
  EXPECT_EQ(node.lowerIsError, want.lowerError) << want.key;
  EXPECT_EQ(node.upperIsError, want.upperError) << want.key;
  EXPECT_EQ(node.mustBePositive, want.positive) << want.key;
}

// One expected activity condition; a free-text condition keeps its text in `controlling`.
struct ExpectedCondition {
  enum Kind { And, Not, Or, Text };
  Kind kind;
  std::string base;
  std::string controlling;
  std::vector<std::string> values;
};

inline void ExpectConditions(const ParameterClass& node, const std::vector<ExpectedCondition>& expected,
                             const std::string& key) {
  ASSERT_EQ(node.conditions.size(), expected.size()) << key;
  for (size_t k = 0; k < expected.size(); ++k) {
    const ExpectedCondition& want = expected[k];
    const ParameterConditionRecord& got = node.conditions[k];
    const std::string where = key + " condition " + std::to_string(k);
    EXPECT_EQ(got.special, want.kind == ExpectedCondition::Text) << where;
    EXPECT_EQ(got.negated, want.kind == ExpectedCondition::Not) << where;
    EXPECT_EQ(got.alternative, want.kind == ExpectedCondition::Or) << where;
    if (want.kind == ExpectedCondition::Text) {
      EXPECT_EQ(got.conditionText, want.controlling) << where;
      EXPECT_TRUE(got.controllingName.empty()) << where;
      continue;
    }
    EXPECT_EQ(got.basePath.text, want.base) << where;
    EXPECT_EQ(got.controllingName, want.controlling) << where;
    EXPECT_EQ(got.values, want.values) << where;
    EXPECT_EQ(got.hasValues, !want.values.empty()) << where;
  }
}
