/*
 * Tests a table of curves, one per row value y over shared knots x, evaluated either smoothly or
 * at the nearest entry. Build takes the rows in any order and sorts them; the evaluators then take
 * y before x and return a message list beside the value. The helpers wrap these calls so that a
 * test can compare plain numbers, mostly taken from the plane x + 10 y. A table that Build refuses
 * must hold no curves and fail on evaluation.
 */
#include "foundation/SplineGridClass.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

std::string FirstError(const MessageList& messages) {
  return messages.errors.empty() ? std::string() : messages.errors.front();
}

// z = x + 10 y on the knots x = 0, 0.5, 1, one row per y.
std::vector<std::vector<double>> PlaneRows(const std::vector<double>& ys) {
  // The rows come out in the order of ys, so a shuffled ys gives a shuffled table that still
  // describes the same plane.
  std::vector<std::vector<double>> z;
  for (double y : ys) z.push_back({10 * y, 0.5 + 10 * y, 1 + 10 * y});
  return z;
}

const std::vector<double> knots = {0, 0.5, 1};

double Smooth(SplineGridClass& grid, double y, double x) {
  // Starting from NaN makes a comparison fail if the call leaves the value unwritten.
  double value = std::nan("");
  const MessageList messages = grid.EvaluateSmooth(y, x, value);
  EXPECT_FALSE(messages.hasError) << FirstError(messages);
  return value;
}

double Nearest(const SplineGridClass& grid, double y, double x) {
  double value = std::nan("");
  const MessageList messages = grid.EvaluateNearest(y, x, value);
  EXPECT_FALSE(messages.hasError) << FirstError(messages);
  return value;
}

}  // namespace

TEST(SplineGridClass, SmoothEvaluationReproducesAPlaneInAnyRowOrder) {
  for (const std::vector<double>& ys : {std::vector<double>{0, 1, 2}, {2, 1, 0}, {1, 2, 0}}) {
    SplineGridClass grid;
    ASSERT_FALSE(grid.Build(ys, knots, PlaneRows(ys)).hasError);
    EXPECT_EQ(grid.rowValues, (std::vector<double>{0, 1, 2}));
    // On the plane these are 0.25 + 5 = 5.25 and 0.8 + 17.5 = 18.3.
    EXPECT_NEAR(Smooth(grid, 0.5, 0.25), 5.25, 1e-12);
    EXPECT_NEAR(Smooth(grid, 1.75, 0.8), 18.3, 1e-12);
    EXPECT_NEAR(Smooth(grid, 2, 1), 21, 1e-12);
    // Outside a row's knots the row's end value.
    EXPECT_NEAR(Smooth(grid, 1, -1), 10, 1e-12);
    EXPECT_NEAR(Smooth(grid, 0, 3), 1, 1e-12);
  }
}

TEST(SplineGridClass, OneRowIsItsOwnLinearInterpolationAndTwoRowsAreJoinedLinearly) {
  SplineGridClass one;
  ASSERT_FALSE(one.Build({3}, {0, 1, 3}, {{2, 4, 0}}).hasError);
  // With one row, y has no influence: x = 0.5 lies midway between 2 and 4, and x = 2 midway
  // between 4 and 0.
  EXPECT_NEAR(Smooth(one, -50, 0.5), 3, 1e-12);
  EXPECT_NEAR(Smooth(one, 50, 2), 2, 1e-12);

  SplineGridClass two;
  ASSERT_FALSE(two.Build({0, 1}, knots, PlaneRows({0, 1})).hasError);
  EXPECT_NEAR(Smooth(two, 0.3, 0.5), 3.5, 1e-12);
}

TEST(SplineGridClass, NearestTakesTheLowerRowAndTheHigherKnotOnTies) {
  SplineGridClass grid;
  ASSERT_FALSE(grid.Build({2, 0, 1}, knots, PlaneRows({2, 0, 1})).hasError);
  EXPECT_EQ(Nearest(grid, 0.5, 0.1), 0);      // row y = 0, knot 0
  EXPECT_EQ(Nearest(grid, 0.6, 0.25), 10.5);  // row y = 1, halfway: knot 0.5
  EXPECT_EQ(Nearest(grid, 1.5, 0.75), 11);    // row y = 1, halfway: knot 1
  EXPECT_EQ(Nearest(grid, 9, -4), 20);        // last row, first value
  EXPECT_EQ(Nearest(grid, -9, 4), 1);         // first row, last value
}

TEST(SplineGridClass, RangesAreTheTablesExtremes) {
  SplineGridClass grid;
  // Rows and knots are both unsorted, and the lowest and highest z sit in different rows, so a
  // scan of one row or of the end entries would miss them.
  ASSERT_FALSE(grid.Build({1, -2}, {3, -1, 0}, {{5, 7, -4}, {0, 9, 1}}).hasError);
  double xMin, xMax, yMin, yMax, zMin, zMax;
  grid.GetRanges(xMin, xMax, yMin, yMax, zMin, zMax);
  EXPECT_EQ(xMin, -1);
  EXPECT_EQ(xMax, 3);
  EXPECT_EQ(yMin, -2);
  EXPECT_EQ(yMax, 1);
  EXPECT_EQ(zMin, -4);
  EXPECT_EQ(zMax, 9);
}

TEST(SplineGridClass, BadShapesRepeatedRowsAndNonFiniteValuesAreRefused) {
  const double inf = INFINITY;
  // The messages count Z rows from 1, so "Z row 2" is index 1. Non-finite numbers are refused with
  // the message of the underlying curve class.
  const struct {
    std::vector<double> rows, x;
    std::vector<std::vector<double>> z;
    std::string error;
  } cases[] = {
      {{0, 1, 2}, {0, 1}, {{0, 1}, {1, 2}}, "curve table: 2 Z rows for 3 row values"},
      {{0, 1}, {0, 1, 2}, {{0, 1, 2}, {1, 2}}, "curve table: Z row 2 has 2 values for 3 X values"},
      {{0, 1.5, 1.5}, {0, 1}, {{0, 1}, {1, 2}, {2, 3}}, "curve table: row value 1.5 is repeated"},
      {{0, inf}, {0, 1}, {{0, 1}, {1, 2}}, "SplineClass: NaN or Inf values detected"},
      {{0, 1}, {0, 1}, {{0, std::nan("")}, {1, 2}}, "SplineClass: NaN or Inf values detected"},
      {{}, {0, 1}, {}, "curve table: 0 Z rows for 0 row values"},
  };
  for (const auto& c : cases) {
    SplineGridClass grid;
    EXPECT_EQ(FirstError(grid.Build(c.rows, c.x, c.z)), c.error);
    double value = 0;
    EXPECT_TRUE(grid.EvaluateSmooth(0, 0, value).hasError) << c.error;
    EXPECT_TRUE(grid.curves.empty());
  }
}
