/*
 * Checks a table of ray paths on textured surfaces, one row per half degree of texture angle, and
 * the selection of paths from it. The table's lists run in parallel: a weight and a path with the
 * same row and position belong together, and a path is the list of its incidence angles in
 * degrees. SelectPaths takes the nearest row, drops the light paths and rescales the rest, so the
 * tests check the stored rows first and then what is selected.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "texture/RantexGivenRows.h"
#include "texture/RantexPathTable.h"

namespace {

using Paths = std::vector<std::vector<double>>;

const std::vector<double>& FirstAngles(size_t row) { return RantexPaths().PathAngles[row].front(); }

TEST(RantexPathTable, HasNinetyRowsFrom30p25To74p75) {
  const RantexPathTable& table = RantexPaths();
  ASSERT_EQ(table.TextureAngles.size(), 90u);
  ASSERT_EQ(table.PathWeights.size(), 90u);
  ASSERT_EQ(table.PathAngles.size(), 90u);
  // Multiples of a quarter are exact in binary, so equality is allowed; row 49 is 30.25 + 24.5 =
  // 54.75. The tests below rely on this when they turn an angle into an index with (angle - 30.25)
  // / 0.5.
  for (size_t i = 0; i < 90; ++i) EXPECT_EQ(table.TextureAngles[i], 30.25 + 0.5 * i);
  EXPECT_EQ(table.TextureAngles[49], 54.75);
  EXPECT_EQ(FirstAngles(49).front(), 54.75);
}

TEST(RantexPathTable, EveryRowKeepsTheInvariants) {
  const RantexPathTable& table = RantexPaths();
  for (size_t i = 0; i < table.TextureAngles.size(); ++i) {
    const double alpha = table.TextureAngles[i];
    SCOPED_TRACE(alpha);
    const std::vector<double>& weights = table.PathWeights[i];
    const Paths& paths = table.PathAngles[i];
    ASSERT_EQ(weights.size(), paths.size());
    ASSERT_FALSE(paths.empty());
    double sum = 0.0, heaviest = 0.0;
    bool facing = false;
    for (size_t j = 0; j < paths.size(); ++j) {
      ASSERT_FALSE(paths[j].empty());
      EXPECT_EQ(paths[j].front(), alpha);
      for (double angle : paths[j]) {
        EXPECT_GT(angle, 0.0);
        EXPECT_LT(angle, 90.0);
      }
      EXPECT_GT(weights[j], 0.0);
      for (size_t other = 0; other < j; ++other) EXPECT_NE(paths[other], paths[j]);
      sum += weights[j];
      heaviest = std::max(heaviest, weights[j]);
      // A vertical ray reflected by a facet of angle alpha meets the facing facet at |180 - 3
      // alpha|, which is 15.75 degrees for 54.75. The tolerance leaves room for rounded angles.
      facing = facing ||
               (paths[j].size() > 1 && std::abs(paths[j][1] - std::abs(180.0 - 3.0 * alpha)) <= 1e-4);
    }
    EXPECT_NEAR(sum, 1.0, 1e-6);
    EXPECT_TRUE(facing) << "no path meets the facing facet";
    // Keeps a selection with the minimum 0.001 from coming back empty for any row.
    EXPECT_GT(heaviest, 0.001);
  }
}

TEST(RantexPathTable, GivenValuesAreStoredVerbatim) {
  const RantexPathTable& table = RantexPaths();
  for (const RantexGivenRow& given : RantexGivenRows()) {
    SCOPED_TRACE(given.textureAngle);
    const size_t row = static_cast<size_t>((given.textureAngle - 30.25) / 0.5);
    ASSERT_EQ(table.TextureAngles[row], given.textureAngle);
    const std::vector<double>& weights = table.PathWeights[row];
    const Paths& paths = table.PathAngles[row];
    if (given.complete) {
      EXPECT_EQ(paths.size(), given.paths.size());
    }
    for (const RantexGivenPath& path : given.paths) {
      // Positions count from 1. Without one the path is looked up by its angles and weight, and
      // must occur exactly once.
      if (path.position > 0) {
        const size_t j = static_cast<size_t>(path.position - 1);
        ASSERT_LT(j, paths.size());
        EXPECT_EQ(weights[j], path.weight);
        EXPECT_EQ(paths[j], path.angles);
      } else {
        int found = 0;
        for (size_t j = 0; j < paths.size(); ++j)
          if (paths[j] == path.angles && weights[j] == path.weight) ++found;
        EXPECT_EQ(found, 1);
      }
    }
  }
  EXPECT_EQ(table.PathAngles[89].size(), 50u);
}

struct Selection {
  double angle;
  double minimumWeight;
  double row;  // texture angle of the row expected
};

TEST(RantexPathTable, SelectsTheNearestRowWithTiesToTheLowerOne) {
  // 40.5 lies midway between 40.25 and 40.75 and goes to the lower row. An angle below the table,
  // such as 10, gets the first row and no error.
  const Selection cases[] = {
      {54.74, 0.001, 54.75}, {40.5, 0.001, 40.25}, {30.2, 0.001, 30.25},
      {10.0, 0.001, 30.25},  {74.6, 0.001, 74.75}, {50.2, 0.001, 50.25},
  };
  for (const Selection& c : cases) {
    SCOPED_TRACE(c.angle);
    std::vector<double> weights;
    Paths paths;
    const MessageList messages = RantexPathTable::SelectPaths(weights, paths, c.angle, c.minimumWeight);
    EXPECT_FALSE(messages.hasError);
    ASSERT_FALSE(paths.empty());
    EXPECT_EQ(paths.front().front(), c.row);
    double sum = 0.0;
    for (double weight : weights) sum += weight;
    EXPECT_NEAR(sum, 1.0, 1e-12);
  }
}

TEST(RantexPathTable, DropsPathsNotHeavierThanTheMinimumAndRenormalises) {
  std::vector<double> weights;
  Paths paths;
  RantexPathTable::SelectPaths(weights, paths, 54.74, 0.001);
  const std::vector<double> kept = {0.0864, 0.6999, 0.0408, 0.1092, 0.0124, 0.0451, 0.006};
  ASSERT_EQ(weights.size(), kept.size());
  for (size_t j = 0; j < kept.size(); ++j) EXPECT_NEAR(weights[j], kept[j] / 0.9998, 1e-12);
  EXPECT_EQ(paths[1], (std::vector<double>{54.75, 15.75}));

  RantexPathTable::SelectPaths(weights, paths, 31.75, 0.001);
  ASSERT_EQ(weights.size(), 2u);
  EXPECT_NEAR(weights[0], 0.8993 / 0.9999, 1e-12);
  EXPECT_NEAR(weights[1], 0.1006 / 0.9999, 1e-12);

  // Rows 66.25 and 67.75 each hold one path of weight exactly 0.001; it is not selected.
  const Paths atMinimum = {{66.25, 74.2112, 50.2278, 49.3736, 67.5996},
                           {67.75, 74.3315, 32.7172, 41.9188}};
  for (const std::vector<double>& dropped : atMinimum) {
    SCOPED_TRACE(dropped.front());
    const size_t row = static_cast<size_t>((dropped.front() - 30.25) / 0.5);
    size_t lighter = 0;
    // Counts the paths at or below the minimum, including the one at exactly 0.001, so the size
    // check fails if the selection compares with >= instead of >.
    for (double weight : RantexPaths().PathWeights[row]) lighter += weight <= 0.001;
    RantexPathTable::SelectPaths(weights, paths, dropped.front(), 0.001);
    EXPECT_EQ(paths.size(), RantexPaths().PathAngles[row].size() - lighter);
    for (const std::vector<double>& path : paths) EXPECT_NE(path, dropped);
  }
}

TEST(RantexPathTable, NoPathAboveTheMinimumLeavesBothListsEmpty) {
  // The lists start filled to show that old contents are removed. The heaviest path of this row
  // weighs 0.6999, so none passes 0.99. That is no error here, and a caller has to check for empty
  // lists.
  std::vector<double> weights = {0.5};
  Paths paths = {{1.0}};
  const MessageList messages = RantexPathTable::SelectPaths(weights, paths, 54.74, 0.99);
  EXPECT_FALSE(messages.hasError);
  EXPECT_TRUE(weights.empty());
  EXPECT_TRUE(paths.empty());
}

}  // namespace
