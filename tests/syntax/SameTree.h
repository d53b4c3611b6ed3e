#pragma once
// Node-by-node comparison of two settings trees, elements included: the full name, the
// activity and the value of every node. The nodes' own Equals treats groups without a value as
// equal and so cannot show a missing or renumbered element.
#include <gtest/gtest.h>

#include <string>

#include "settings/ParameterClass.h"

// Counts the nodes it compared, so that a caller can tell a real tree from an empty one.
inline void ExpectSameNodes(const ParameterClass& a, const ParameterClass& b, int& compared) {
  ++compared;
  const std::string& at = a.fullName;
  EXPECT_EQ(a.fullName, b.fullName);
  EXPECT_EQ(a.typeCode, b.typeCode) << at;
  EXPECT_EQ(a.active, b.active) << at;
  EXPECT_EQ(a.valueSet, b.valueSet) << at;
  EXPECT_EQ(a.boolValue, b.boolValue) << at;
  EXPECT_EQ(a.intValue, b.intValue) << at;
  EXPECT_EQ(a.doubleValue, b.doubleValue) << at;
  EXPECT_EQ(a.textValue, b.textValue) << at;
  EXPECT_EQ(a.doubleVector, b.doubleVector) << at;
  EXPECT_EQ(a.curveX, b.curveX) << at;
  EXPECT_EQ(a.curveY, b.curveY) << at;
  ASSERT_EQ(a.children.size(), b.children.size()) << at;
  for (const auto& [key, child] : a.children) {
    const auto other = b.children.find(key);
    ASSERT_NE(other, b.children.end()) << at << "." << key;
    ExpectSameNodes(child, other->second, compared);
  }
  ASSERT_EQ(a.elementCount, b.elementCount) << at;
  ASSERT_EQ(a.elementIndices, b.elementIndices) << at;
  ASSERT_EQ(a.elements.size(), b.elements.size()) << at;
  for (size_t k = 0; k < a.elements.size(); ++k) ExpectSameNodes(a.elements[k], b.elements[k], compared);
}
