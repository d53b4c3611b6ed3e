/*
 * Checks that the side names and their index map agree, and that the registered builder runs a
 * single time however often the tables are requested.
 */
#include "foundation/StartupTables.h"

#include <gtest/gtest.h>

namespace {
int builderCalls = 0;
void CountingBuilder() { ++builderCalls; }
}  // namespace

TEST(StartupTables, SideTablesAgree) {
  EXPECT_EQ(SideIndex.size(), 6u);
  EXPECT_EQ(SideIndex.at("north"), 5);
  EXPECT_EQ(SideIndex.count("North"), 0u);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(SideIndex.at(SideNames[i]), i);
  EXPECT_EQ(SidePlaneNames[0], "XY");
  EXPECT_EQ(SidePlaneNames[3], "ZY");
  EXPECT_EQ(SidePlaneNames[4], "ZX");
}

TEST(StartupTables, BuilderRunsOnceAndOnlyWhenSet) {
  BuildStartupTables();  // no builder yet: nothing happens
  // Must follow the call without a builder, which must not use up the single run.
  SetPathTableBuilder(&CountingBuilder);
  BuildStartupTables();
  BuildStartupTables();
  EXPECT_EQ(builderCalls, 1);
}
