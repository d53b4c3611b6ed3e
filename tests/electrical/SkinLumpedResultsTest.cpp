/*
 * Checks which scalars a skin's record adds to a result set, in which units and under which
 * groups. The shared helper initialises a record for a detailed skin and then overwrites its
 * parameters, so no presolve runs and the expected numbers follow from the assigned values. The
 * tests change a parameter where needed, call WriteLumpedResults and look the entries up by name.
 */
#include <gtest/gtest.h>

#include "LumpedSkinFixture.h"
#include "electrical/SkinModelRecord.h"
#include "results/ResultSet.h"

namespace {

// A detailed skin's record with presolved parameters set by hand.
struct PresolvedSkin {
  LumpedSkin s;
  SkinModelRecord record;
  PresolvedSkin() {
    s.skin.ElectricalModelType = "detailed";
    s.AddLayer("near-surface", 1);
    s.skin.skinDepth = 3e-5;
    // EXPECT and not ASSERT, because a fatal assertion returns from its function and cannot be
    // used in a constructor.
    EXPECT_FALSE(record.Init(s.skin, 1e10, 300.0, false).hasError);
    record.Rsheet = 120.0;
    record.J0 = 2e-14;
    // Zero contact resistivity and a collection of one are the neutral values, for which no
    // rhoskin, colleff or depth entry appears.
    record.rhoVertical = 0.0;
    record.colleff = 1.0;
  }
};

}  // namespace

TEST(SkinLumpedResults, ALumpedRecordWritesNothing) {
  LumpedSkin s;
  SkinModelRecord record;
  ASSERT_FALSE(record.Init(s.skin, 1e10, 300.0, false).hasError);
  ResultSet results;
  EXPECT_FALSE(record.WriteLumpedResults(results).hasError);
  EXPECT_TRUE(results.Scalars.empty());
}

TEST(SkinLumpedResults, DetailedRecordWritesItsParametersWithUnitsAndGroups) {
  PresolvedSkin p;
  ResultSet results;
  ASSERT_FALSE(p.record.WriteLumpedResults(results).hasError);
  struct Expected {
    const char* name;
    double value;
    const char* unit;
    const char* group;
    const char* description;
  };
  // The record holds J0 in A/cm2, so 2e-14 becomes 20 fA/cm2. The density is the 1e10 given to
  // Init, and 2e-14 / (1e10)^2 gives 2e-34.
  const Expected expected[] = {
      {"Rsheet", 120.0, "Ohm", "Main", "sheet resistance"},
      {"J0skin", 20.0, "fA/cm2", "Main", "effective surface recombination parameter J0"},
      {"J0skin_ni", 1e10, "cm-3", "Secondary", "intrinsic charge carrier density corresponding to the value of J0"},
      {"J0skin_over_ni2", 2e-34, "Acm4", "Secondary",
       "J0 divided by ni^2, a more fundamental effective surface recombination parameter"},
  };
  EXPECT_EQ(results.Scalars.size(), 4u);
  for (const Expected& e : expected) {
    const ScalarResult* entry = results.Scalars.Find(e.name);
    ASSERT_NE(entry, nullptr) << e.name;
    EXPECT_NEAR(entry->value, e.value, 1e-12 * e.value) << e.name;
    EXPECT_EQ(entry->Unit, e.unit);
    EXPECT_EQ(entry->Group, e.group);
    EXPECT_EQ(entry->Description, e.description);
  }
  EXPECT_EQ(results.Scalars.Find("rhoskin"), nullptr);
  EXPECT_EQ(results.Scalars.Find("colleff"), nullptr);
  EXPECT_EQ(results.Scalars.Find("near-surface depth"), nullptr);
}

TEST(SkinLumpedResults, ContactAndCollectionResultsOnlyWhenTheyMeanSomething) {
  PresolvedSkin p;
  p.record.rhoVertical = 2e-3;
  p.record.colleff = 0.9;
  ResultSet results;
  ASSERT_FALSE(p.record.WriteLumpedResults(results).hasError);
  ASSERT_NE(results.Scalars.Find("rhoskin"), nullptr);
  // Unit conversions: 2e-3 Ohm cm2 is 2 mOhm cm2, a collection of 0.9 is 90 %, and the skin depth
  // of 3e-5 cm is 0.3 um.
  EXPECT_DOUBLE_EQ(results.Scalars.Find("rhoskin")->value, 2.0);
  EXPECT_EQ(results.Scalars.Find("rhoskin")->Unit, "mOhmcm2");
  ASSERT_NE(results.Scalars.Find("colleff"), nullptr);
  EXPECT_DOUBLE_EQ(results.Scalars.Find("colleff")->value, 90.0);
  EXPECT_EQ(results.Scalars.Find("colleff")->Unit, "%");
  ASSERT_NE(results.Scalars.Find("near-surface depth"), nullptr);
  EXPECT_DOUBLE_EQ(results.Scalars.Find("near-surface depth")->value, 0.3);
  EXPECT_EQ(results.Scalars.Find("near-surface depth")->Unit, "um");
}

TEST(SkinLumpedResults, WritingTwiceOverwritesAndKeepsTheIndices) {
  PresolvedSkin p;
  ResultSet results;
  ASSERT_FALSE(p.record.WriteLumpedResults(results).hasError);
  // The index is copied out before the second write, so the comparison does not rely on the entry
  // staying at one address.
  const int32_t index = results.Scalars.Find("J0skin")->Index;
  p.record.J0 = 3e-14;
  ASSERT_FALSE(p.record.WriteLumpedResults(results).hasError);
  EXPECT_EQ(results.Scalars.size(), 4u);
  EXPECT_DOUBLE_EQ(results.Scalars.Find("J0skin")->value, 30.0);
  EXPECT_EQ(results.Scalars.Find("J0skin")->Index, index);
}
