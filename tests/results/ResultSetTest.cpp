/*
 * Checks the container that carries results from a calculation to the file: what a new, cleared,
 * copied or partly taken over set holds, and how saving of large data is decided. FilledSet gives
 * nearly every table and flag a value that differs from the default, so anything lost or wrongly
 * kept shows up. The scalar, PLA and CLA tables are also reached together through PerPointTables,
 * whose references must point into the set they were asked from.
 */
#include <gtest/gtest.h>

#include "results/ResultSet.h"

namespace {

// A set holding results in every table and every flag that Clear resets.
ResultSet FilledSet() {
  ResultSet set;
  SetScalarResult(set.Scalars.Scalar("Voc"), 0.7, "V", "Main", "open-circuit voltage");
  SetScalarResult(set.OptimScalars.Scalar("R2"), 0.9, "", "Main", "fit");
  SetScalarResult(set.PLA.Scalar("emitter"), 1.0, "mW/cm2", "PLA", "loss");
  SetScalarResult(set.CLA.Scalar("bulk"), 2.0, "mA/cm2", "CLA", "loss");
  SetCurveResult(set.Curves.Curve("JV"), std::vector<double>{1, 2}, "mA/cm2", "JV", "curve");
  SetCurveResult(set.OptimCurves.Curve("fit"), std::vector<double>{3}, "", "Optim", "fit");
  set.hasMaps = set.hasSpatial = set.hasResults = set.hasLineProfiles = true;
  set.saveMaps = set.saveSpatial = set.saveMapsAutomatic = set.saveSpatialAutomatic = true;
  set.isTransient = set.isSnapshot = set.isDetailed = true;
  set.Nx = 3;
  set.Ny = 4;
  set.Nz = 5;
  set.pointCount = 6;
  set.datasetCounter = 7;
  set.SetPathPrefix("t=0/");
  set.X = {0, 1, 2};
  set.ZFace = {0.5};
  set.snapshotNames = {"t=0"};
  set.Wx = 0.1;
  return set;
}

}  // namespace

TEST(ResultSet, ANewSetHasNoResultsAndOnePoint) {
  const ResultSet set;
  EXPECT_FALSE(set.hasResults);
  EXPECT_FALSE(set.hasMaps || set.hasSpatial || set.hasLineProfiles);
  EXPECT_FALSE(set.saveMaps || set.saveSpatial || set.saveMapsAutomatic ||
               set.saveSpatialAutomatic);
  EXPECT_EQ(set.pointCount, 1);
  EXPECT_EQ(set.datasetCounter, 0);
  EXPECT_EQ(set.resultsFile, nullptr);
  // The order Scalars, PLA, CLA and the group names belong together; the copy test below picks the
  // PLA table by its position 1.
  const auto tables = set.PerPointTables();
  EXPECT_EQ(&tables[0].table, &set.Scalars);
  EXPECT_EQ(&tables[1].table, &set.PLA);
  EXPECT_EQ(&tables[2].table, &set.CLA);
  EXPECT_EQ(tables[0].groupName, "Scalars");
  EXPECT_EQ(tables[1].groupName, "PLA");
  EXPECT_EQ(tables[2].groupName, "CLA");
}

TEST(ResultSet, ClearEmptiesTablesAndResultFlagsOnly) {
  ResultSet set = FilledSet();
  set.Clear();
  EXPECT_TRUE(set.Scalars.empty() && set.OptimScalars.empty() && set.PLA.empty() &&
              set.CLA.empty() && set.Curves.empty() && set.OptimCurves.empty());
  EXPECT_FALSE(set.hasMaps || set.hasSpatial || set.hasResults || set.hasLineProfiles);

  // A second set built the same way gives the expected values. Clear removes results, while save
  // choices, run kind, path prefix, grid and counters describe the run and have to survive it.
  const ResultSet untouched = FilledSet();
  EXPECT_TRUE(set.saveMaps && set.saveSpatial && set.saveMapsAutomatic && set.saveSpatialAutomatic);
  EXPECT_TRUE(set.isTransient && set.isSnapshot && set.isDetailed);
  EXPECT_EQ(set.pathPrefix, untouched.pathPrefix);
  EXPECT_EQ(set.X, untouched.X);
  EXPECT_EQ(set.ZFace, untouched.ZFace);
  EXPECT_EQ(set.snapshotNames, untouched.snapshotNames);
  EXPECT_EQ(set.Nx, 3);
  EXPECT_EQ(set.Nz, 5);
  EXPECT_EQ(set.Wx, 0.1);
  EXPECT_EQ(set.pointCount, 6);
  EXPECT_EQ(set.datasetCounter, 7);
}

TEST(ResultSet, ACopyOwnsItsTablesAndKeepsIndices) {
  ResultSet source = FilledSet();
  const int32_t vocIndex = source.Scalars.Find("Voc")->Index;
  ResultSet copy = source;
  EXPECT_EQ(copy.Scalars.Find("Voc")->Index, vocIndex);
  EXPECT_EQ(copy.Curves.Find("JV")->values, (std::vector<double>{1, 2}));
  EXPECT_EQ(copy.pathPrefix, "t=0/");
  EXPECT_EQ(copy.datasetCounter, 7);

  // The tables are handed out by reference. If a copy kept references to the source's tables, the
  // entries added here would turn up in the source, which the loop further down rules out.
  const auto copyTables = copy.PerPointTables();
  for (const auto& [table, group] : copyTables) {
    EXPECT_TRUE(&table == &copy.Scalars || &table == &copy.PLA || &table == &copy.CLA) << group;
    SetScalarResult(table.Scalar("added"), 1.0, "", "", "");
  }
  copy.Curves.Curve("only in the copy");
  for (const auto& [table, group] : source.PerPointTables())
    EXPECT_EQ(table.Find("added"), nullptr) << group;
  EXPECT_EQ(source.Curves.Find("only in the copy"), nullptr);

  ResultSet assigned;
  // Assignment is checked apart from copy construction, as each could go wrong alone. Clearing the
  // assigned set's PLA table must leave the source's full.
  assigned = source;
  assigned.PerPointTables()[1].table.clear();
  EXPECT_TRUE(assigned.PLA.empty());
  EXPECT_FALSE(source.PLA.empty());
}

TEST(ResultSet, AutomaticSavingIsDecidedAtBothThresholds) {
  const struct {
    int64_t elements;
    int32_t points;
    bool maps, spatial;
  } cases[] = {
      {10000, 1, true, true},     // spatial limit reached exactly
      {10001, 1, true, false},    // one element above it
      {100000, 1, true, false},   // map limit reached exactly
      {100001, 1, false, false},  // one element above it
      {5000, 2, true, true},      // the point count multiplies
      {50001, 2, false, false},
      {INT64_MAX / 2, 3, false, false},  // a product beyond int64 saves nothing
  };
  // Elements times points is compared with 10000 for spatial data and 100000 for maps, both
  // inclusive: 5000 x 2 just fits both, 50001 x 2 = 100002 fits neither. In the last case a
  // wrapped product would be negative and look small, so the overflow has to be caught.
  for (const auto& c : cases) {
    ResultSet set;
    set.pointCount = c.points;
    set.saveMapsAutomatic = set.saveSpatialAutomatic = true;
    set.ResolveAutomaticSaving(c.elements);
    EXPECT_EQ(set.saveMaps, c.maps) << c.elements << " x " << c.points;
    EXPECT_EQ(set.saveSpatial, c.spatial) << c.elements << " x " << c.points;
    // The automatic flags are cleared once decided, so a later call with another size does not
    // change the choice.
    EXPECT_FALSE(set.saveMapsAutomatic || set.saveSpatialAutomatic);
  }
}

TEST(ResultSet, SavingThatWasDecidedIsLeftAlone) {
  ResultSet set;
  set.saveMaps = false;
  set.saveSpatial = true;
  set.ResolveAutomaticSaving(1);
  EXPECT_FALSE(set.saveMaps);
  EXPECT_TRUE(set.saveSpatial);
  // Now the maps alone are automatic. A million elements is above both limits, yet the spatial
  // choice stays true because its own flag is clear.
  set.saveMapsAutomatic = true;
  set.ResolveAutomaticSaving(1000000);
  EXPECT_FALSE(set.saveMaps);
  EXPECT_TRUE(set.saveSpatial);
}

TEST(ResultSet, APointSetTakesTheMainSetsPerPointTablesAndCurves) {
  ResultSet main = FilledSet();
  ResultSet point;
  SetScalarResult(point.Scalars.Scalar("stale"), 1.0, "", "", "");
  // Taking over replaces the tables instead of adding to them, so the stale entry goes. Indices
  // come along unchanged, which keeps the results of a point in the same order as in the main set.
  point.TakePointResults(main);
  EXPECT_EQ(point.Scalars.Find("stale"), nullptr);
  ASSERT_NE(point.Scalars.Find("Voc"), nullptr);
  EXPECT_EQ(point.Scalars.Find("Voc")->Index, main.Scalars.Find("Voc")->Index);
  EXPECT_NE(point.PLA.Find("emitter"), nullptr);
  EXPECT_NE(point.CLA.Find("bulk"), nullptr);
  EXPECT_NE(point.Curves.Find("JV"), nullptr);
  EXPECT_TRUE(point.hasResults);
  // Fit results, maps and grid belong to the whole run and stay out of the point's set.
  EXPECT_TRUE(point.OptimScalars.empty());
  EXPECT_TRUE(point.OptimCurves.empty());
  EXPECT_FALSE(point.hasMaps);
  EXPECT_TRUE(point.X.empty());
}

TEST(ResultSet, SweepPrefixesCountFromOne) {
  // The arguments count from zero and the names from one, so (2, 11) becomes "Sweep(3,12)/". The
  // slash at the end lets the prefix stand directly before a result's path.
  EXPECT_EQ(SweepPointPrefix(0, 0), "Sweep(1,1)/");
  EXPECT_EQ(SweepPointPrefix(1, 0), "Sweep(2,1)/");
  EXPECT_EQ(SweepPointPrefix(2, 11), "Sweep(3,12)/");
}
