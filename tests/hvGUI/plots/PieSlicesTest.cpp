// The slices of a loss breakdown's pies and their colours, without a display.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "plots/PlotRules.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
using Breakdown = std::map<std::string, std::vector<LossEntry>>;

// Sums to T = 100: front 8.51, rear 91.49.
Breakdown FrontAndRear() {
  // The map iterates by key, so front comes before rear in the slices, counts and totals expected
  // below.
  return {{"front", {{"A1", "", 5}, {"A2", "", 3}, {"A3", "", 0.5}, {"A4", "", 0.01}}},
          {"rear", {{"B1", "", 91.4}, {"B2", "", 0.09}}}};
}

TEST(PieSlices, SmallLossesShareOneOtherSliceAfterTheNamedOnes) {
  const PieSlices pie = SliceLosses(FrontAndRear(), 150);
  // T / 150 is about 0.67, so A3 at 0.5 goes to "other". A4 at 0.01 and B2 at 0.09 lie below T /
  // 1000 = 0.1 and get no slice, which leaves rear without an "other".
  EXPECT_EQ(pie.labels, (std::vector<std::string>{"A1", "A2", "other", "B1"}));
  ASSERT_EQ(pie.values.size(), 4u);
  EXPECT_DOUBLE_EQ(pie.values[0], 5);
  EXPECT_DOUBLE_EQ(pie.values[1], 3);
  EXPECT_DOUBLE_EQ(pie.values[2], 0.5);
  EXPECT_DOUBLE_EQ(pie.values[3], 91.4);
  // Slices per group, with "other" counted: A1, A2 and "other", then B1. PieSliceColor takes such
  // a list to find the group of a slice.
  EXPECT_EQ(pie.counts, (std::vector<int>{3, 1}));
  EXPECT_EQ(pie.groupNames, (std::vector<std::string>{"front", "rear"}));
  ASSERT_EQ(pie.groupTotals.size(), 2u);
  // Group totals keep the dropped entries.
  EXPECT_DOUBLE_EQ(pie.groupTotals[0], 8.51);
  EXPECT_DOUBLE_EQ(pie.groupTotals[1], 91.49);
  EXPECT_EQ(pie.groupsGiven, 2u);
}

TEST(PieSlices, ThresholdFollowsTheSizeAndSeveralSmallEntriesAddUp) {
  // T / 1000 = 0.1: A3 0.5 is above T / size and gets its own slice.
  PieSlices pie = SliceLosses(FrontAndRear(), 1000);
  // Both limits are now 0.1, so nothing falls between them and there is no "other" slice.
  EXPECT_EQ(pie.labels, (std::vector<std::string>{"A1", "A2", "A3", "B1"}));
  EXPECT_EQ(pie.counts, (std::vector<int>{3, 1}));

  // T = 100, T / size = 10: two named, then 0.3 + 0.2 + 0.5 in "other"; order of entries free.
  pie = SliceLosses({{"g", {{"c", "", 0.3}, {"big", "", 60}, {"d", "", 0.5}, {"e", "", 0.2}, {"mid", "", 39}}}}, 10);
  EXPECT_EQ(pie.labels, (std::vector<std::string>{"big", "mid", "other"}));
  ASSERT_EQ(pie.values.size(), 3u);
  EXPECT_DOUBLE_EQ(pie.values[2], 1.0);
  EXPECT_EQ(pie.counts, (std::vector<int>{3}));
}

TEST(PieSlices, NaNEntriesCountNowhereAndEmptyGroupsAreLeftOut) {
  Breakdown losses = FrontAndRear();
  losses["front"].push_back({"bad", "", kNaN});
  // 0.001 is below T / 1000, so this group ends up with no slice. Its name sorts before "front",
  // so groupTotals[0] below also shows that its total is left out.
  losses["empty"] = {{"tiny", "", 0.001}};
  const PieSlices pie = SliceLosses(losses, 150);
  EXPECT_EQ(pie.labels, (std::vector<std::string>{"A1", "A2", "other", "B1"}));
  EXPECT_EQ(pie.groupNames, (std::vector<std::string>{"front", "rear"}));
  EXPECT_DOUBLE_EQ(pie.groupTotals[0], 8.51);
  // This counts the groups passed in, including the one left out of groupNames.
  EXPECT_EQ(pie.groupsGiven, 3u);

  const PieSlices none = SliceLosses({{"g", {{"a", "", kNaN}, {"b", "", kNaN}}}}, 150);
  EXPECT_TRUE(none.values.empty());
  EXPECT_TRUE(none.counts.empty());
}

void ExpectColor(const std::array<double, 3>& got, const std::array<double, 3>& want, int index) {
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[c], want[c], 1e-12) << "slice " << index << " channel " << c;
}

TEST(PieSlices, DetailedSlicesTakeTheirGroupsHueAndGrowingLightness) {
  const std::vector<int> counts = {3, 1};
  // The first three share magenta at lightness 0.25, 0.5 and 0.75. Index 3 lies past the 3 slices
  // of the first group, so it takes the red of the second.
  const std::array<double, 3> want[] = {{0.5, 0, 0.5}, {1, 0, 1}, {1, 0.5, 1}, {2.0 / 3, 0, 0}};
  for (int i = 0; i < 4; ++i) ExpectColor(PieSliceColor(i, 4, false, counts), want[i], i);
}

TEST(PieSlices, GroupPieSpansTheScaleAndOneSliceIsFinite) {
  // In a group pie the index stands for a whole group, so index 1 is already red although counts
  // puts it in the first group.
  ExpectColor(PieSliceColor(0, 2, true, {3, 1}), {0.8, 0, 0.8}, 0);
  ExpectColor(PieSliceColor(1, 2, true, {3, 1}), {0.8, 0, 0}, 1);
  // One slice (0 / 0 in the scale) and no counts take the first slice's colour.
  ExpectColor(PieSliceColor(0, 1, true, {2}), {0.8, 0, 0.8}, 0);
  ExpectColor(PieSliceColor(0, 1, false, {}), {0.8, 0, 0.8}, 0);
}

TEST(PieSlices, SlicesOfASeventhGroupAreBlack) {
  // Six groups of one slice take indices 0 to 5, so the seventh group holds indices 6 and 7.
  const std::vector<int> counts = {1, 1, 1, 1, 1, 1, 2};
  for (int i = 0; i < 6; ++i) {
    const std::array<double, 3> rgb = PieSliceColor(i, 8, false, counts);
    EXPECT_GT(rgb[0] + rgb[1] + rgb[2], 0) << "slice " << i;
  }
  for (int i = 6; i < 8; ++i) ExpectColor(PieSliceColor(i, 8, false, counts), {0, 0, 0}, i);
}

}  // namespace
