// The plot tabs' arithmetic without a display: log-axis choice, series colours, the legend
// point, the tick walk, zoom factors, zoom and pan of a contour view, resampling positions,
// the equal-scale geometry and the pie colour scale.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "plots/PlotRules.h"

namespace {

// NaN is unequal even to itself, so the NaN case below passes only if the geometry comes back
// without having been computed from it.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Three conditions must hold together: a minimum above 0, a ratio strictly above 100 and a maximum
// above 1. So 10 .. 1000, exactly two decades, stays linear, and 0.001 .. 1 stays linear although
// it spans three.
TEST(PlotRules, AxisTurnsLogOnlyAboveTwoDecadesOfPositiveValuesReachingPastOne) {
  struct Case {
    double min, max;
    bool log;
  } cases[] = {
      {1, 1000, true},       {0, 1000, false},    {-1, 1000, false}, {0.001, 1, false},
      {0.0001, 0.5, false},  {10, 1000, false},   {10, 1000.001, true}, {2, 201, true},
  };
  for (const Case& c : cases) EXPECT_EQ(AutoLogAxis(c.min, c.max), c.log) << c.min << " .. " << c.max;
}

TEST(PlotRules, SeriesColoursRunThroughThePaletteTwiceThenGrey) {
  const std::vector<std::array<int, 3>> palette = {{27, 158, 119}, {217, 95, 2},  {117, 112, 179}, {231, 41, 138},
                                                   {102, 166, 30}, {230, 171, 2}, {166, 118, 29},  {102, 102, 102}};
  for (int i = 0; i < 8; ++i) {
    const std::array<int, 4> first = SeriesColor(palette, i, 1.0);
    // Indices i and i + 8 share a palette entry; the second round adds 50 to each channel and
    // stops at 255.
    const std::array<int, 4> second = SeriesColor(palette, i + 8, 1.0);
    for (int c = 0; c < 3; ++c) {
      EXPECT_EQ(first[c], palette[i][c]) << i;
      EXPECT_EQ(second[c], std::min(255, palette[i][c] + 50)) << i + 8;
    }
    EXPECT_EQ(first[3], 255);
  }
  EXPECT_EQ(SeriesColor(palette, 13, 1.0)[1], 221);  // 171 + 50
  EXPECT_EQ(SeriesColor(palette, 9, 1.0)[0], 255);   // 217 + 50 capped
  // There is no third round: from index 16 on the palette is no longer used.
  for (int index : {16, 17, 40}) EXPECT_EQ(SeriesColor(palette, index, 1.0), (std::array<int, 4>{50, 50, 50, 255}));
  // Opacity becomes the alpha value by truncation: 0.25 * 255 = 63.75 gives 63.
  EXPECT_EQ(SeriesColor(palette, 0, 0.25)[3], 63);
}

TEST(PlotRules, LegendSitsFivePercentInsideTheLeftAxisStartNeverNegative) {
  // Five percent of 640 x 480 is 32 and 24 pixels, added to the axis start. In the second call -20
  // + 5 and -30 + 5 are still negative and become 0.
  const std::array<float, 2> inside = LegendPoint(640, 480, 60, 40);
  EXPECT_FLOAT_EQ(inside[0], 60 + 32);
  EXPECT_FLOAT_EQ(inside[1], 40 + 24);
  const std::array<float, 2> clamped = LegendPoint(100, 100, -20, -30);
  EXPECT_FLOAT_EQ(clamped[0], 0);
  EXPECT_FLOAT_EQ(clamped[1], 0);
}

TEST(LegendCorner, TakesTheCornerCoveringFewestPointsWithTiesInReadingOrder) {
  // Data area 100..500 x 50..350; a box 100 x 40, 5 pixels inside.
  const std::array<float, 4> area = {100, 50, 500, 350};
  // The result is the box's lower left corner with y counted upwards: right is 500 - 5 - 100 =
  // 395, top is 350 - 5 - 40 = 305. On a tie the order is top right, top left, bottom right,
  // bottom left.
  const std::array<float, 2> topRight = {395, 305}, topLeft = {105, 305}, bottomRight = {395, 55},
                             bottomLeft = {105, 55};
  const struct {
    std::vector<std::array<float, 2>> points;
    std::array<float, 2> expected;
  } cases[] = {
      {{}, topRight},
      {{{450, 330}}, topLeft},
      {{{450, 330}, {150, 330}}, bottomRight},
      {{{450, 330}, {150, 330}, {450, 70}}, bottomLeft},
      // Fewest, not none: two points top right, one in each other corner.
      {{{450, 330}, {460, 330}, {150, 330}, {450, 70}, {150, 70}}, topLeft},
      // Points just outside a box's margin do not count against it.
      {{{380, 330}, {450, 290}}, topRight},
  };
  for (const auto& c : cases) {
    const std::array<float, 2> point = LegendCorner(area, 100, 40, 5, c.points);
    EXPECT_FLOAT_EQ(point[0], c.expected[0]) << c.points.size();
    EXPECT_FLOAT_EQ(point[1], c.expected[1]) << c.points.size();
  }
  // A box wider than the area stays at its left edge.
  EXPECT_FLOAT_EQ(LegendCorner(area, 900, 40, 5, {})[0], 105);
}

// Drops the unlabelled minor ticks, so the tests can compare the labels without counting what lies
// between them.
std::vector<std::string> Labels(const std::vector<AxisTick>& ticks) {
  std::vector<std::string> labels;
  for (const AxisTick& tick : ticks)
    if (!tick.label.empty()) labels.push_back(tick.label);
  return labels;
}

// Three full decades give nine ticks apiece, one major and eight minor. The decade from 100 adds
// 100, 200 and 300, since log10(300) = 2.48 is still below 2.5 and log10(400) = 2.60 is not: 30 in
// all.
TEST(PlotRules, DecadeAxisLabelsEverySpacingthDecadeWithMinorTicksUpToTheVisibleEnd) {
  // Visible from 0.1 to about 316 (decades -1 to 2.5), widened to whole decades -1 .. 3.
  const std::vector<AxisTick> ticks = WalkTicks(-1, 3, 1, true, -1, 2.5);
  EXPECT_EQ(Labels(ticks), (std::vector<std::string>{"0.1", "1", "10", "100"}));
  // Minor ticks at 2..9 times each decade up to 300; nothing beyond 2.5 decades.
  ASSERT_EQ(ticks.size(), 3u * 9 + 3);
  // Tick values on a log axis are decades, not data values; the first minor tick after 0.1 stands
  // at log10(0.2) = -0.70.
  EXPECT_NEAR(ticks[1].value, std::log10(0.2), 1e-6);
  EXPECT_TRUE(ticks[1].label.empty());
  EXPECT_NEAR(ticks.back().value, std::log10(300.0), 1e-6);
  EXPECT_TRUE(ticks.back().label.empty());
  for (const AxisTick& tick : ticks) EXPECT_LE(tick.value, 2.5 + 1e-6);

  // With a spacing of two decades the walk labels decades -1 and 1; the next one, 3, is the
  // widened end.
  EXPECT_EQ(Labels(WalkTicks(-1, 3, 2, true, -1, 2.5)), (std::vector<std::string>{"0.1", "10"}));
  // A tick exactly at the widened end is never drawn.
  const std::vector<AxisTick> whole = WalkTicks(0, 2, 1, true, 0, 2);
  EXPECT_EQ(Labels(whole), (std::vector<std::string>{"1", "10"}));
}

// Without a whole decade in view there might be no power of ten to label, so the minor ticks get
// the text. log10(6) = 0.78 is inside the view, log10(7) = 0.85 is outside.
TEST(PlotRules, LogAxisShorterThanADecadeLabelsEveryTick) {
  // 2 .. 6.3 (decades 0.3 .. 0.8): the ticks at 2, 3, 4, 5 and 6, each labelled.
  EXPECT_EQ(Labels(WalkTicks(0, 1, 1, true, 0.3, 0.8)), (std::vector<std::string>{"2", "3", "4", "5", "6"}));
}

TEST(PlotRules, LinearTicksHaveThreeSignificantDigitsAndAZeroReadsZero) {
  // The end of 0.31 lies past 0.3 so that the tick at 0.3 is still reached. Adding 0.1 three times
  // to -0.3 in floating point leaves a tiny remainder, which must read "0" and not something like
  // 2.8e-17.
  const std::vector<AxisTick> ticks = WalkTicks(-0.3, 0.31, 0.1, false, -0.3, 0.3);
  EXPECT_EQ(Labels(ticks), (std::vector<std::string>{"-0.3", "-0.2", "-0.1", "0", "0.1", "0.2", "0.3"}));
  // Here the end coincides with 1300, so that tick is left out. Three digits cannot show 1000 in
  // full, hence the exponent.
  EXPECT_EQ(Labels(WalkTicks(1000, 1300, 100, false, 1000, 1300)),
            (std::vector<std::string>{"1e+3", "1.1e+3", "1.2e+3"}));
}

TEST(PlotRules, NiceSpacingWidensTheRangeAndDecadeAxesUseWholeDecades) {
  double start = 0.13, end = 9.7;
  // start and end are passed by reference and widened by the call, so the checks below look at the
  // new values.
  const double spacing = TickSpacing(start, end, 300, false);
  EXPECT_GT(spacing, 0);
  EXPECT_LE(start, 0.13);
  EXPECT_GE(end, 9.7);
  // A remainder of 0 means that the widened start is a multiple of the spacing.
  EXPECT_NEAR(std::remainder(start, spacing), 0, 1e-9);

  double logStart = -1, logEnd = 2.5;
  EXPECT_GE(TickSpacing(logStart, logEnd, 300, true), 1);
  // -1 is already a whole decade and stays; 2.5 moves up to 3.
  EXPECT_EQ(logStart, -1);
  EXPECT_EQ(logEnd, 3);
  // -1 is what TickSpacing returns when no ticks are possible, so WalkTicks must accept it and
  // return nothing rather than step backwards.
  EXPECT_TRUE(WalkTicks(0, 1, -1, false, 0, 1).empty());
  // A chart without size or a NaN range from a singular transform gets no ticks.
  double zeroStart = 0, zeroEnd = 1, nanStart = std::nan(""), nanEnd = 1, flat = 2, flatEnd = 2;
  EXPECT_EQ(TickSpacing(zeroStart, zeroEnd, 0, false), -1);
  EXPECT_EQ(TickSpacing(nanStart, nanEnd, 300, true), -1);
  // A range of no length has no spacing either.
  EXPECT_EQ(TickSpacing(flat, flatEnd, 300, false), -1);
}

TEST(PlotRules, DragAndWheelZoomFactors) {
  // Half the chart height changes the factor by two: 200 of 400 pixels give 0.5 or 2, and the full
  // height gives 0.25. Without a height the factor is 1 and nothing is divided by it.
  EXPECT_FLOAT_EQ(DragZoomFactor(100, 300, 400), 0.5f);  // upward by half the height
  EXPECT_FLOAT_EQ(DragZoomFactor(300, 100, 400), 2.0f);
  EXPECT_FLOAT_EQ(DragZoomFactor(0, 400, 400), 0.25f);
  EXPECT_FLOAT_EQ(DragZoomFactor(10, 50, 0), 1.0f);
  // The factor is a power of two of the rotation over 10, so opposite turns cancel.
  EXPECT_FLOAT_EQ(WheelZoomFactor(10), 2.0f);
  EXPECT_FLOAT_EQ(WheelZoomFactor(-10), 0.5f);
  EXPECT_FLOAT_EQ(WheelZoomFactor(0), 1.0f);
}

TEST(PlotRules, ZoomNarrowsAboutTheCentreAndNeverLeavesTheData) {
  // A factor above 1 narrows the view. An end beyond the data is cut off without shifting the
  // other: 2 .. 6 at 0.5 becomes 0 .. 8. On a log axis this happens in decades: 100 .. 1000 at
  // 0.25 spans 0.5 to 4.5, and the top is cut to 4, so the view is sqrt(10) .. 10000.
  struct Case {
    AxisRange view, data;
    double factor;
    bool log;
    AxisRange expected;
  } cases[] = {
      {{0, 10}, {0, 10}, 2, false, {2.5, 7.5}},
      {{0, 10}, {0, 10}, 0.5, false, {0, 10}},
      {{2, 6}, {0, 10}, 0.5, false, {0, 8}},
      {{1, 10000}, {1, 10000}, 2, true, {10, 1000}},
      {{10, 1000}, {1, 10000}, 0.5, true, {1, 10000}},
      {{100, 1000}, {1, 10000}, 0.25, true, {std::sqrt(10.0), 10000}},
  };
  for (const Case& c : cases) {
    const AxisRange zoomed = ZoomRange(c.view, c.data, c.factor, c.log);
    EXPECT_NEAR(zoomed.min, c.expected.min, 1e-9 * c.expected.max) << c.factor;
    EXPECT_NEAR(zoomed.max, c.expected.max, 1e-9 * c.expected.max) << c.factor;
  }
}

TEST(PlotRules, PanStopsAtTheDataEdgeInDecadesOnALogAxis) {
  // Unlike a zoom, a pan keeps the width of the view and shortens the step at the edge: 2 .. 4
  // moved by 100 stops at 8 .. 10. On a log axis the step counts decades, so 10 .. 100 moved by 5
  // gets only two and stops at 1000 .. 10000.
  struct Case {
    AxisRange view, data;
    double delta;
    bool log;
    AxisRange expected;
  } cases[] = {
      {{2, 4}, {0, 10}, 3, false, {5, 7}},
      {{2, 4}, {0, 10}, 100, false, {8, 10}},
      {{2, 4}, {0, 10}, -100, false, {0, 2}},
      {{10, 100}, {1, 10000}, 1, true, {100, 1000}},
      {{10, 100}, {1, 10000}, 5, true, {1000, 10000}},
      {{10, 100}, {1, 10000}, -5, true, {1, 10}},
  };
  for (const Case& c : cases) {
    const AxisRange panned = PanRange(c.view, c.data, c.delta, c.log);
    EXPECT_NEAR(panned.min, c.expected.min, 1e-9 * c.expected.max) << c.delta;
    EXPECT_NEAR(panned.max, c.expected.max, 1e-9 * c.expected.max) << c.delta;
  }
}

TEST(PlotRules, SamplesCoverOnlyTheDataPartOfTheViewEvenlyInValueOrDecades) {
  const AxisRange sampled = SampledRange({-5, 20}, {0, 10});
  EXPECT_EQ(sampled.min, 0);
  EXPECT_EQ(sampled.max, 10);
  const AxisRange inside = SampledRange({2, 3}, {0, 10});
  EXPECT_EQ(inside.min, 2);
  EXPECT_EQ(inside.max, 3);
  // A view that misses the data has no common part, so the whole data range is sampled instead of
  // an empty one.
  const AxisRange beside = SampledRange({20, 30}, {0, 10});
  EXPECT_EQ(beside.min, 0);
  EXPECT_EQ(beside.max, 10);
  // Both ends are sampled, so ten positions over 0 .. 9 lie exactly 1 apart.
  const std::vector<double> linear = SamplePositions({0, 9}, 10, false);
  ASSERT_EQ(linear.size(), 10u);
  for (int i = 0; i < 10; ++i) EXPECT_NEAR(linear[i], i, 1e-12);
  const std::vector<double> decades = SamplePositions({1, 1000}, 4, true);
  ASSERT_EQ(decades.size(), 4u);
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(decades[i], std::pow(10.0, i), 1e-9 * decades[i]);
  // A log axis over data reaching 0 starts three decades below the top instead of at -inf.
  const std::vector<double> fromZero = SamplePositions({0, 100}, 2, true);
  EXPECT_NEAR(fromZero[0], 0.1, 1e-12);
  EXPECT_NEAR(fromZero[1], 100, 1e-9);
}

TEST(PlotRules, EqualAxesHalveTheHeightOfASquareChartForDataTwiceAsWideAndStayThere) {
  const std::array<double, 4> square = {0.1, 0.1, 0.5, 0.5};
  // The geometry is x, y, width and height. 400 pixels for 20 units make 20 pixels per unit, so 10
  // units need 200 pixels, half the height: 0.25 instead of 0.5. The centre 0.1 + 0.25 = 0.35
  // stays.
  const std::array<double, 4> once = AxisEqualGeometry(square, square, 400, 400, 20, 10);
  EXPECT_NEAR(once[0], 0.1, 1e-12);
  EXPECT_NEAR(once[2], 0.5, 1e-12);
  EXPECT_NEAR(once[3], 0.25, 1e-12);
  EXPECT_NEAR(once[1] + once[3] / 2, 0.35, 1e-12);  // same centre
  // The chart now is 400 x 200 pixels: a second fit changes nothing.
  const std::array<double, 4> twice = AxisEqualGeometry(once, square, 400, 200, 20, 10);
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(twice[k], once[k], 1e-12) << k;
  // Taller data narrow the width instead.
  const std::array<double, 4> tall = AxisEqualGeometry(square, square, 400, 400, 10, 20);
  // With the data turned round, 20 units over 400 pixels leave 200 pixels for the width.
  EXPECT_NEAR(tall[2], 0.25, 1e-12);
  EXPECT_NEAR(tall[3], 0.5, 1e-12);
}

TEST(PlotRules, EqualAxesKeepTheGeometryOfAWindowNotLaidOutOrAnEmptyView) {
  // A zero size would divide by zero, and NaN or infinity would spread into the chart's position;
  // in these cases the first argument comes back exactly.
  const std::array<double, 4> geometry = {0.13, 0.19, 0.56, 0.77};
  struct Case {
    double px, py, width, height;
  } cases[] = {{0, 0, 10, 10}, {400, 0, 10, 10}, {400, 400, 0, 10}, {400, 400, 10, 0}, {kNaN, 400, 10, 10},
               {400, 400, std::numeric_limits<double>::infinity(), 10}};
  for (const Case& c : cases) {
    const std::array<double, 4> kept = AxisEqualGeometry(geometry, geometry, c.px, c.py, c.width, c.height);
    EXPECT_EQ(kept, geometry) << c.px << " " << c.py << " " << c.width << " " << c.height;
  }
}

TEST(PlotRules, ValueToColorRunsFromMagentaToRedAndLightnessBlendsToWhiteOrBlack) {
  // The scale is not even in hue. Values 0, 0.2 and 0.4 lie 60 degrees apart at 300, 240 and 180,
  // but 0.8 is already at 36 degrees, where even steps would give 60.
  struct Case {
    double value;
    double r, g, b;
  } cases[] = {{1.0, 1, 0, 0}, {0.8, 1, 0.6, 0}, {0.4, 0, 1, 1}, {0.2, 0, 0, 1}, {0.0, 1, 0, 1}};
  for (const Case& c : cases) {
    double r, g, b;
    ValueToColor(c.value, 0.5, r, g, b);
    EXPECT_NEAR(r, c.r, 0.01) << c.value;
    EXPECT_NEAR(g, c.g, 0.01) << c.value;
    EXPECT_NEAR(b, c.b, 0.01) << c.value;
  }
  // At the two extremes of lightness the value no longer matters: the sum is 3 for white and 0 for
  // black.
  for (double value : {0.0, 0.3, 0.8, 1.0}) {
    double r, g, b;
    ValueToColor(value, 1.0, r, g, b);
    EXPECT_NEAR(r + g + b, 3.0, 1e-12) << value;
    ValueToColor(value, 0.0, r, g, b);
    EXPECT_EQ(r + g + b, 0.0) << value;
  }
  double r, g, b;
  ValueToColor(0.4, 0.75, r, g, b);  // half way from cyan to white
  EXPECT_NEAR(r, 0.5, 0.01);
  EXPECT_NEAR(g, 1.0, 0.01);
}

}  // namespace
