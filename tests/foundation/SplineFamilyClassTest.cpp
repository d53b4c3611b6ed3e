#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "foundation/SplineFamilyClass.h"

namespace {

using List = std::vector<double>;

// One-variable table of (2x + 1, x^2); records every x asked for and fails below failBelow.
struct FamilyProbe {
  List calls;
  double failBelow = -1e300;
};

MessageList FamilySample(void* userData, double x, List& values) {
  auto* probe = static_cast<FamilyProbe*>(userData);
  probe->calls.push_back(x);
  if (x < probe->failBelow) return MessageListWithError("sample failed");
  values = {2.0 * x + 1.0, x * x};
  return {};
}

// Two-variable table of (1 + 2u + 3v, u*v): linear along rows and across rows, so the
// interpolation reproduces it exactly.
struct GridProbe {
  std::vector<std::pair<double, double>> calls;
  double failAbove = 1e300;
};

MessageList GridSample(void* userData, double u, double v, List& values) {
  auto* probe = static_cast<GridProbe*>(userData);
  probe->calls.emplace_back(u, v);
  if (v > probe->failAbove) return MessageListWithError("grid sample failed");
  values = {1.0 + 2.0 * u + 3.0 * v, u * v};
  return {};
}

class ExpandingGridSplineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(table.Init({0, 1, 2, 3}, {0, 1, 2, 3}, 1.0, 1.0, GridSample, &probe).hasError);
    probe.calls.clear();
  }
  void ExpectExactAt(double u, double v) {
    List values;
    const MessageList messages = table.Evaluate(u, v, values);
    ASSERT_FALSE(messages.hasError) << messages.errors[0];
    ASSERT_EQ(values.size(), 2u);
    EXPECT_NEAR(values[0], 1.0 + 2.0 * u + 3.0 * v, 1e-12);
    EXPECT_NEAR(values[1], u * v, 1e-12);
  }
  GridProbe probe;
  ExpandingGridSpline table;
};

}  // namespace

TEST(SplineFamilyClass, SamplesOnlyOutsideItsGrid) {
  FamilyProbe probe;
  SplineFamilyClass family;
  ASSERT_FALSE(family.Init({0, 1, 2, 3}, 1.0, FamilySample, &probe).hasError);
  EXPECT_EQ(probe.calls, (List{0, 1, 2, 3}));
  EXPECT_EQ(family.Components, 2);
  probe.calls.clear();

  List values;
  ASSERT_FALSE(family.Evaluate(1.5, values).hasError);
  EXPECT_TRUE(probe.calls.empty());
  EXPECT_NEAR(values[0], 4.0, 1e-12);
  ASSERT_FALSE(family.Evaluate(2.0, values).hasError);
  EXPECT_NEAR(values[1], 4.0, 1e-12);  // a grid point gives its sample exactly

  // One and a half steps below: two new points at the front, each with its own sample.
  ASSERT_FALSE(family.Evaluate(-1.5, values).hasError);
  EXPECT_EQ(probe.calls, (List{-1, -2}));
  EXPECT_EQ(family.Grid, (List{-2, -1, 0, 1, 2, 3}));
  EXPECT_EQ(family.Samples[0], (List{-3, 4}));
  EXPECT_EQ(family.Samples[1], (List{-1, 1}));
  EXPECT_NEAR(values[0], -2.0, 1e-12);

  probe.calls.clear();
  ASSERT_FALSE(family.Evaluate(4.2, values).hasError);
  EXPECT_EQ(probe.calls, (List{4, 5}));
  EXPECT_EQ(family.Samples.back(), (List{11, 25}));
  EXPECT_NEAR(values[0], 9.4, 1e-12);
}

TEST(SplineFamilyClass, ErrorsStopTheOperation) {
  SplineFamilyClass family;
  List values{7.0};
  const MessageList early = family.Evaluate(0.0, values);
  EXPECT_EQ(early.errors, std::vector<std::string>{"ExpandingGridSpline not yet initialized"});
  EXPECT_EQ(values, List{7.0});

  FamilyProbe probe;
  probe.failBelow = -1.0;
  ASSERT_FALSE(family.Init({0, 1}, 1.0, FamilySample, &probe).hasError);
  const MessageList failed = family.Evaluate(-2.5, values);
  EXPECT_EQ(failed.errors, std::vector<std::string>{"sample failed"});
  EXPECT_EQ(family.Grid, (List{-1, 0, 1}));  // the point sampled before the failure stays
  ASSERT_FALSE(family.Evaluate(-0.5, values).hasError);
  EXPECT_NEAR(values[0], 0.0, 1e-12);

  probe.failBelow = 0.5;
  EXPECT_TRUE(family.Init({0, 1}, 1.0, FamilySample, &probe).hasError);
  EXPECT_FALSE(family.Initialized);
}

TEST_F(ExpandingGridSplineTest, InsideTheRowsAddsNothing) {
  ExpectExactAt(1.5, 1.5);
  EXPECT_TRUE(probe.calls.empty());
  EXPECT_EQ(table.Rows, 4);
}

TEST_F(ExpandingGridSplineTest, OneRowBelowGainsARow) {
  ExpectExactAt(1.5, 1.0);
  EXPECT_EQ(table.RowValues, (List{-1, 0, 1, 2, 3}));
  EXPECT_EQ(table.Rows, 5);
  EXPECT_EQ(table.SplineRows, 5u);
  // The new row is sampled at u - s, u, u + s, then gains one point to surround u.
  ASSERT_GE(probe.calls.size(), 3u);
  EXPECT_EQ(probe.calls[0], std::make_pair(0.5, -1.0));
  EXPECT_EQ(probe.calls[1], std::make_pair(1.5, -1.0));
  EXPECT_EQ(probe.calls[2], std::make_pair(2.5, -1.0));
  EXPECT_EQ(table.RowGrids[0], (List{-0.5, 0.5, 1.5, 2.5}));
}

TEST_F(ExpandingGridSplineTest, FarAboveGainsRowsUpToOneStepBeyond) {
  ExpectExactAt(1.5, 5.0);
  EXPECT_EQ(table.RowValues, (List{0, 1, 2, 3, 4, 5, 6}));
  for (size_t row = 4; row < 7; ++row) {
    EXPECT_EQ(table.RowGrids[row].size(), 4u) << row;
    EXPECT_EQ(table.RowSamples[row].size(), 4u) << row;
  }
  // Rows 0 to 2 are not used and not touched.
  EXPECT_EQ(table.RowGrids[0], (List{0, 1, 2, 3}));
}

TEST_F(ExpandingGridSplineTest, RowsGainPointsUntilUIsSurrounded) {
  const struct {
    double u;
    List grid;
  } cases[] = {{2.5, {0, 1, 2, 3, 4}}, {0.5, {-1, 0, 1, 2, 3}}, {1.5, {0, 1, 2, 3}}};
  for (const auto& c : cases) {
    SetUp();
    ExpectExactAt(c.u, 1.5);
    for (size_t row = 0; row < 4; ++row) EXPECT_EQ(table.RowGrids[row], c.grid) << c.u;
    EXPECT_EQ(probe.calls.size(), 4 * (c.grid.size() - 4)) << c.u;
  }
}

TEST_F(ExpandingGridSplineTest, AvoidZeroKeepsTheMiddlePointOffZero) {
  table.AvoidZero = true;
  ExpectExactAt(0.0, 4.5);
  ASSERT_GE(probe.calls.size(), 3u);
  EXPECT_EQ(probe.calls[0], std::make_pair(-1.0, 4.0));
  EXPECT_EQ(probe.calls[1], std::make_pair(1.0 / 3.0, 4.0));
  EXPECT_EQ(probe.calls[2], std::make_pair(1.0, 4.0));
}

TEST_F(ExpandingGridSplineTest, AdaptiveStepFollowsTheFirstComponent) {
  table.AdaptiveStep = true;
  table.MinStepU = 0.1;
  table.StepFactorU = 0.05;
  ExpectExactAt(-0.05, 1.5);
  // Row v = 0: t = f(0, 0) = 1 and then f(-0.1, 0) = 0.8 give steps raised to MinStepU;
  // row v = 3: t = f(0, 3) = 10 gives 0.5, then t = f(-0.5, 3) = 9 gives 0.45.
  ASSERT_EQ(table.RowGrids[0].size(), 6u);
  EXPECT_NEAR(table.RowGrids[0][0], -0.2, 1e-15);
  EXPECT_NEAR(table.RowGrids[0][1], -0.1, 1e-15);
  ASSERT_EQ(table.RowGrids[3].size(), 6u);
  EXPECT_NEAR(table.RowGrids[3][0], -0.95, 1e-15);
  EXPECT_NEAR(table.RowGrids[3][1], -0.5, 1e-15);
  table.StepFactorU = 1.0;  // t*factor above StepU is capped at StepU
  ExpectExactAt(3.5, 1.5);
  EXPECT_NEAR(table.RowGrids[3].back(), 5.0, 1e-15);
}

TEST_F(ExpandingGridSplineTest, ErrorsAreReturned) {
  ExpandingGridSpline fresh;
  List values;
  EXPECT_EQ(fresh.Evaluate(0, 0, values).errors,
            std::vector<std::string>{"ExpandingGridSpline not yet initialized"});
  EXPECT_EQ(fresh.Extend(0, 0).errors,
            std::vector<std::string>{"ExpandingGridSpline not yet initialized"});

  probe.failAbove = 4.5;
  EXPECT_EQ(table.Evaluate(1.5, 5.0, values).errors,
            std::vector<std::string>{"grid sample failed"});
  EXPECT_EQ(table.RowValues, (List{0, 1, 2, 3, 4}));  // the row sampled before stays

  // Rows out of order leave too few rows on one side after the extension.
  GridProbe other;
  ExpandingGridSpline unordered;
  ASSERT_FALSE(unordered.Init({0, 1, 2, 3}, {3, 0, 1, 2}, 1.0, 1.0, GridSample, &other).hasError);
  EXPECT_EQ(unordered.Evaluate(1.5, 1.5, values).errors,
            std::vector<std::string>{"ExpandingGridSpline: not enough rows each side"});

  table.Clear();
  EXPECT_EQ(table.Rows, 0);
  EXPECT_TRUE(table.Evaluate(1.5, 1.5, values).hasError);
}
