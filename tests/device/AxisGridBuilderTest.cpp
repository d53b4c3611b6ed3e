/*
 * Exercises the grading of one mesh axis, from a single graded run up to a whole axis with
 * refinement positions, side records and a circle. Each test fills a MeshAxisRecord, calls
 * BuildAxisGrid or GradeSegment on it and reads the result back from the same record. Side records
 * are attached by pointer, so they have to exist while the build runs. ExpectTiling holds the
 * invariants shared by the successful builds, and the tests add exact counts, widths or error
 * texts for their own case.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <random>

#include "device/DomainSideRecord.h"
#include "device/MeshClass.h"

namespace {

// An axis of length L from 0 with the steps of a typical z grid.
MeshAxisRecord Axis(double length, double minStep, double maxStep) {
  // Length equals TotalLength and Origin keeps its default, so both ends of this axis are ends of
  // the domain. A test that wants an inner piece changes Origin and TotalLength afterwards.
  MeshAxisRecord axis;
  axis.Length = axis.TotalLength = length;
  axis.MinStep = minStep;
  axis.MaxStep = maxStep;
  axis.EdgeStep = minStep;
  return axis;
}

double Sum(const std::vector<double>& values) { return std::accumulate(values.begin(), values.end(), 0.0); }

// Widths tile the axis and the interior faces meet the node centres half a width away.
void ExpectTiling(const MeshAxisRecord& axis) {
  EXPECT_NEAR(Sum(axis.Widths), axis.Length, axis.Length / 1e6);
  // Fatal because the loops below index Widths with positions of the other vector. An ASSERT in a
  // helper leaves just the helper, and the calling test goes on.
  ASSERT_EQ(axis.Positions.size(), axis.Widths.size());
  EXPECT_EQ(axis.NodeCount, static_cast<int32_t>(axis.Positions.size()));
  // Equal neighbours are allowed, since several end nodes of zero width can share the position of
  // the surface.
  for (size_t k = 1; k < axis.Positions.size(); ++k) EXPECT_LE(axis.Positions[k - 1], axis.Positions[k]) << k;
  // n interior nodes have n + 1 faces. With no interior node a single face remains, and the loop
  // below does not run.
  ASSERT_EQ(axis.Boundaries.size(), static_cast<size_t>(axis.InteriorNodeCount) + 1);
  for (int32_t j = 0; j < axis.InteriorNodeCount; ++j) {
    // Boundaries starts at the first interior face, while Widths and Positions also hold the end
    // nodes in front, hence the shift by LeadingNodeCount for the node but not for its faces.
    const size_t k = static_cast<size_t>(axis.LeadingNodeCount + j);
    EXPECT_GT(axis.Widths[k], 0.0);
    EXPECT_NEAR(axis.Boundaries[j] + axis.Widths[k] / 2, axis.Positions[k], 1e-12);
    EXPECT_NEAR(axis.Boundaries[j + 1] - axis.Widths[k] / 2, axis.Positions[k], 1e-12);
  }
}

// Faces of the interior nodes that lie within tol of x.
int CountFacesNear(const MeshAxisRecord& axis, double x, double tol) {
  // Faces are counted, not merely searched for, so that an edge that produced two faces gives 2
  // and fails a check for 1.
  int count = 0;
  for (double face : axis.Boundaries) count += std::fabs(face - x) <= tol ? 1 : 0;
  return count;
}

}  // namespace

// The cases fill this struct by position, so the order of its members has to match the order of
// the values in the table.
struct TilingCase {
  const char* name;
  double length, minStep, maxStep, resolution, inflation;
  std::vector<double> positions;
  bool skinBelow, skinAbove, metalBelow, metalAbove;
};

TEST(BuildAxisGrid, WidthsTileTheAxisAndFeatureEdgesAreFaces) {
  // The last case has edges 0.0031 and 0.00311, just 1e-5 apart with a minimum step of 1e-4, so a
  // feature gap narrower than the minimum step must still keep both faces.
  const std::vector<TilingCase> cases = {
      {"bare z axis", 0.018, 6e-5, 0.018 / 15, 5, 2.1, {}, false, false, false, false},
      {"skins both sides", 0.018, 6e-5, 0.0012, 5, 2.1, {}, true, true, false, false},
      {"skins and metal", 0.018, 1e-4, 1.0, 3, 2.4, {}, true, true, true, true},
      {"finger edges", 0.1, 0.0025, 0.1 / 15, 5, 2.1, {0.002, 0.004, 0.06, 0.07}, true, false, false, true},
      {"close edges", 0.01, 1e-4, 1e-3, 8, 1.815, {0.003, 0.0031, 0.00311, 0.009}, false, true, false, false},
  };
  for (const TilingCase& c : cases) {
    SCOPED_TRACE(c.name);
    DomainSideRecord below, above;
    below.HasSkin = c.skinBelow;
    above.HasSkin = c.skinAbove;
    below.NearSurfaceDepth = above.NearSurfaceDepth = 1e-5;
    below.HasMetalNode = c.metalBelow;
    above.HasMetalNode = c.metalAbove;
    MeshAxisRecord axis = Axis(c.length, c.minStep, c.maxStep);
    axis.LowerSide = &below;
    axis.UpperSide = &above;
    axis.RefinementPositions = c.positions;
    // Giving every position the same side makes neighbouring edges bound a shared segment, for
    // which the resolution sets the least node count. Edges of different sides follow another
    // rule, tested further down.
    axis.RefinementSides.assign(c.positions.size(), 1);
    const MessageList messages = BuildAxisGrid(axis, c.resolution, c.inflation);
    // The streamed text is evaluated just when the assertion fails, so front() is not called on an
    // empty error list.
    ASSERT_FALSE(messages.hasError) << messages.errors.front();
    ExpectTiling(axis);
    for (double p : c.positions) EXPECT_EQ(CountFacesNear(axis, p, 1e-12), 1) << p;
    // Between feature edges there are at least 'resolution' elements on a shared segment.
    if (c.positions.size() >= 2) {
      int between = 0;
      // Counts nodes in the first gap. For the close edges this asks for 8 nodes within 0.003 to
      // 0.0031, a mean width of at most 1.25e-5, well under the minimum step of 1e-4.
      for (double x : axis.InteriorPositions) between += x > c.positions[0] && x < c.positions[1] ? 1 : 0;
      EXPECT_GE(between, c.resolution);
    }
  }
}

TEST(BuildAxisGrid, RandomAxesTileExactly) {
  // The fixed seed repeats the same draws on each run. An extra draw anywhere in the loop shifts
  // the values of everything drawn after it, in this trial and the later ones.
  std::mt19937 random(20261219);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int trial = 0; trial < 200; ++trial) {
    SCOPED_TRACE(trial);
    const double length = 0.001 + unit(random) * 0.5;
    // The minimum step is 0.0001 to 0.0201 of the length and the maximum 0.02 to 0.52 of it, so
    // the two can come out almost equal or even slightly reversed.
    MeshAxisRecord axis = Axis(length, length * (1e-4 + unit(random) * 0.02), length * (0.02 + unit(random) * 0.5));
    // The edge step runs from 0.2 to 1.2 times the minimum step, so it may lie on either side of
    // it.
    axis.EdgeStep = axis.MinStep * (0.2 + unit(random));
    DomainSideRecord below, above;
    below.HasSkin = unit(random) < 0.5;
    above.HasSkin = unit(random) < 0.5;
    below.NearSurfaceDepth = length * 1e-3 * unit(random);
    above.NearSurfaceDepth = length * 1e-3 * unit(random);
    below.HasMetalNode = unit(random) < 0.5;
    above.HasSubcell = unit(random) < 0.3;
    axis.LowerSide = &below;
    axis.UpperSide = &above;
    const int count = static_cast<int>(unit(random) * 8);
    for (int k = 0; k < count; ++k) axis.RefinementPositions.push_back(unit(random) * length);
    // Positions are put in ascending order before the sides are added. The sides then alternate 0,
    // 1, 0 along the axis, and neighbouring positions belong to different sides.
    std::sort(axis.RefinementPositions.begin(), axis.RefinementPositions.end());
    for (int k = 0; k < count; ++k) axis.RefinementSides.push_back(k % 2);
    if (unit(random) < 0.3) axis.CircleExtents = {0.2 * length, 0.5 * length};
    // Resolution is a whole number from 3 to 8 and inflation lies between 1.2 and 2.7.
    const MessageList messages = BuildAxisGrid(axis, 3 + std::floor(unit(random) * 6), 1.2 + unit(random) * 1.5);
    ASSERT_FALSE(messages.hasError) << messages.errors.front();
    ExpectTiling(axis);
  }
}

// The first width is h, then every width grows by the inflation q, h q^k, until the rest is
// split into two equal nodes that end the run exactly at its target.
TEST(GradeSegment, WidthsGrowGeometricallyAndEndAtTheTarget) {
  MeshAxisRecord axis;
  const double h = 1e-4, q = 1.6, D = 0.05;
  // The limit of 1e10 is far above the run length, so the growth alone shapes the widths: 1e-4,
  // 1.6e-4, 2.56e-4 and so on.
  ASSERT_FALSE(axis.GradeSegment(0.0, D, h, 1e10, q).hasError);
  const size_t n = axis.Widths.size();
  // Guards the indices n - 1 and n - 2 below and makes sure that enough geometric widths exist to
  // compare.
  ASSERT_GT(n, 6u);
  for (size_t k = 0; k + 2 < n; ++k) EXPECT_NEAR(axis.Widths[k], h * std::pow(q, double(k)), 1e-12 * D) << k;
  EXPECT_NEAR(axis.Widths[n - 1], axis.Widths[n - 2], 1e-15);
  EXPECT_NEAR(axis.Positions.back() + axis.Widths.back() / 2, D, 1e-15);
  EXPECT_NEAR(Sum(axis.Widths), D, 1e-15);

  // The same run graded downward is its mirror image, appended ascending.
  MeshAxisRecord mirrored;
  // Start and target are exchanged, so the small first step h now sits at D. Because nodes are
  // stored ascending, it ends up as the last width, which is why index k is compared with n - 1 -
  // k.
  ASSERT_FALSE(mirrored.GradeSegment(D, 0.0, h, 1e10, q).hasError);
  ASSERT_EQ(mirrored.Widths.size(), n);
  for (size_t k = 0; k < n; ++k) {
    EXPECT_NEAR(mirrored.Widths[k], axis.Widths[n - 1 - k], 1e-15);
    EXPECT_NEAR(mirrored.Positions[k], D - axis.Positions[n - 1 - k], 1e-15);
  }
}

TEST(GradeSegment, StepLimitAndStepProfileBoundEveryWidth) {
  MeshAxisRecord limited;
  ASSERT_FALSE(limited.GradeSegment(0.0, 0.1, 1e-4, 2e-3, 2.0).hasError);
  for (double w : limited.Widths) EXPECT_LE(w, 2e-3 * (1 + 1e-12));
  EXPECT_NEAR(Sum(limited.Widths), 0.1, 1e-14);
  // 0.1 / 2e-3 is 50 nodes if all had the largest width. The run starts at 1e-4, so it needs more
  // than that.
  EXPECT_GT(limited.Widths.size(), 0.1 / 2e-3);

  MeshAxisRecord profiled;
  ASSERT_FALSE(profiled.StepProfile.Build({0.0}, {5e-4}).hasError);
  // The start profile replaces the first step passed to GradeSegment, 2e-5 instead of 1e-4, and
  // the step profile caps the widths at 5e-4 although the limit argument is 1e10.
  ASSERT_FALSE(profiled.StartStepProfile.Build({0.0}, {2e-5}).hasError);
  ASSERT_FALSE(profiled.GradeSegment(0.0, 0.02, 1e-4, 1e10, 2.0).hasError);
  EXPECT_NEAR(profiled.Widths.front(), 2e-5, 1e-18);
  for (double w : profiled.Widths) EXPECT_LE(w, 5e-4 * (1 + 1e-12));
  EXPECT_NEAR(Sum(profiled.Widths), 0.02, 1e-14);
}

TEST(GradeSegment, ShortRunsGetOneTwoOrThreeNodes) {
  const double h = 1e-3;
  // Taken from a default record so that the thresholds below move with the tolerance the grading
  // uses.
  const double T = MeshAxisRecord().MergeTolerance;
  struct Case {
    double D;
    size_t nodes;
  };
  // Each threshold is tested at its last accepted length, one tolerance above it, and just beyond.
  // With h = 1e-3 a run of 1.33e-3 + T is one node and 1.33e-3 + 2 T is two. The run of 10 h has
  // four: h, 2 h and the remaining 7 h as two of 3.5 h.
  const std::vector<Case> cases = {{1.33 * h + T, 1}, {1.33 * h + 2 * T, 2}, {2.5 * h + T, 2},
                                   {2.5 * h + 2 * T, 3}, {3.66 * h + T, 3}, {10 * h, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.D / h);
    MeshAxisRecord axis;
    ASSERT_FALSE(axis.GradeSegment(0.0, c.D, h, 1e10, 2.0).hasError);
    EXPECT_EQ(axis.Widths.size(), c.nodes);
    EXPECT_NEAR(Sum(axis.Widths), c.D, 1e-15);
    // A single node takes the whole run and so is wider than h. With two or three nodes the first
    // keeps h, for example h and 1.5 h + T for a run of 2.5 h + T.
    if (c.nodes >= 2 && c.nodes <= 3) {
      EXPECT_NEAR(axis.Widths.front(), h, 1e-15);
    }
  }
}

TEST(BuildAxisGrid, APositionWithinTheMergeToleranceAddsNoFace) {
  MeshAxisRecord single = Axis(0.01, 1e-4, 1e-3);
  single.RefinementPositions = {0.004};
  single.RefinementSides = {1};
  MeshAxisRecord doubled = single;
  // The second position is 5e-9 behind the first and has the other side, so the merge must also
  // keep its side from changing the segments.
  doubled.RefinementPositions = {0.004, 0.004 + 0.5e-8};
  doubled.RefinementSides = {1, 0};
  ASSERT_FALSE(BuildAxisGrid(single, 5, 2.0).hasError);
  ASSERT_FALSE(BuildAxisGrid(doubled, 5, 2.0).hasError);
  // Compares the faces bit for bit, with no tolerance: a merged position must not even shift the
  // arithmetic of the others.
  EXPECT_EQ(doubled.Boundaries, single.Boundaries);
  // A position just inside the interior end adds none either.
  MeshAxisRecord atEnd = single;
  // atEnd is a copy of a record that was already built, so the equality below also requires the
  // build to replace the old faces and not append to them.
  atEnd.RefinementPositions = {0.004, 0.01 - 0.5e-8};
  atEnd.RefinementSides = {1, 1};
  ASSERT_FALSE(BuildAxisGrid(atEnd, 5, 2.0).hasError);
  EXPECT_EQ(atEnd.Boundaries, single.Boundaries);
}

TEST(BuildAxisGrid, AMidpointInsideACircleLimitsTheSegmentSteps) {
  const double r = 4;
  MeshAxisRecord axis = Axis(0.1, 5e-3, 0.05);
  axis.RefinementPositions = {0.04, 0.06};
  axis.RefinementSides = {1, 1};
  axis.CircleExtents = {0.04, 0.06};
  ASSERT_FALSE(BuildAxisGrid(axis, r, 2.0).hasError);
  ExpectTiling(axis);
  // The circle spans 0.02, so with r = 4 the limit is 0.02 / 32 = 6.25e-4, eight times finer than
  // the minimum step of 5e-3. At least 32 nodes must then fit between the edges.
  const double e = 0.02 / (8 * r);
  int inside = 0;
  for (size_t k = 0; k < axis.Positions.size(); ++k) {
    if (axis.Positions[k] > 0.04 && axis.Positions[k] < 0.06) {
      EXPECT_LE(axis.Widths[k], e * (1 + 1e-12));
      ++inside;
    }
  }
  EXPECT_GE(inside, 8 * r);
  // Outside the circle the steps are not limited by it.
  EXPECT_GT(*std::max_element(axis.Widths.begin(), axis.Widths.end()), 2 * e);
}

TEST(BuildAxisGrid, ABareAxisIsOneOpenSegmentGradedFromBothEnds) {
  MeshAxisRecord axis = Axis(0.02, 1.0, 1.0);  // steps that would not bound anything
  ASSERT_FALSE(BuildAxisGrid(axis, 3, 2.0).hasError);
  ExpectTiling(axis);
  EXPECT_EQ(axis.LeadingNodeCount, 0);
  EXPECT_LE(axis.Widths.front(), 0.02 / 4 + 1e-15);
  EXPECT_LE(axis.Widths.back(), 0.02 / 4 + 1e-15);
  // Symmetric about the middle.
  const size_t n = axis.Widths.size();
  // With one node the mirror comparison would compare the width with itself and prove nothing.
  ASSERT_GE(n, 2u);
  for (size_t k = 0; k < n; ++k) EXPECT_NEAR(axis.Widths[k], axis.Widths[n - 1 - k], 1e-15);
}

TEST(BuildAxisGrid, EndNodesStandForMetalSubcellAndSkin) {
  DomainSideRecord rear, front;
  rear.HasMetalNode = rear.HasSubcell = rear.HasSkin = true;
  rear.NearSurfaceDepth = 2e-5;
  front.HasSkin = front.HasMetalNode = true;
  front.NearSurfaceDepth = 1e-5;
  MeshAxisRecord axis = Axis(0.018, 6e-5, 0.0012);
  axis.LowerSide = &rear;
  axis.UpperSide = &front;
  ASSERT_FALSE(BuildAxisGrid(axis, 5, 2.1).hasError);
  ExpectTiling(axis);
  // Three nodes of zero width at 0 come first, then the skin node, 2e-5 wide and centred at 1e-5.
  // The interior therefore starts at index 4 with its first face at 2e-5.
  EXPECT_EQ(axis.LeadingNodeCount, 4);
  EXPECT_EQ(axis.LowerSurfaceIndex, 1);
  for (size_t k = 0; k < 3; ++k) {
    EXPECT_EQ(axis.Positions[k], 0.0);
    EXPECT_EQ(axis.Widths[k], 0.0);
  }
  EXPECT_NEAR(axis.Positions[3], 1e-5, 1e-18);
  EXPECT_EQ(axis.Widths[3], 2e-5);
  EXPECT_NEAR(axis.Boundaries.front(), 2e-5, 1e-18);
  const size_t n = axis.Positions.size();
  EXPECT_EQ(axis.Widths[n - 1], 0.0);
  EXPECT_EQ(axis.Positions[n - 1], 0.018);
  EXPECT_EQ(axis.Widths[n - 2], 1e-5);
  // At the upper end the metal node is the last one and has zero width. The surface index points
  // to the skin node before it, and those two nodes are the 2 in the interior count below.
  EXPECT_EQ(axis.UpperSurfaceIndex, static_cast<int32_t>(n) - 2);
  EXPECT_NEAR(axis.Boundaries.back(), 0.018 - 1e-5, 1e-15);
  EXPECT_EQ(axis.InteriorNodeCount, static_cast<int32_t>(n) - 4 - 2);
}

TEST(BuildAxisGrid, OnlyTheDomainEndsGetEndNodes) {
  DomainSideRecord west, east;
  west.HasSkin = east.HasSkin = true;
  west.HasMetalNode = east.HasMetalNode = true;
  west.NearSurfaceDepth = east.NearSurfaceDepth = 1e-4;

  MeshAxisRecord inner = Axis(0.02, 1e-3, 0.01);
  // The piece covers 0.04 to 0.06 of a domain of 0.1. Both side records ask for skin and metal,
  // yet neither end touches the domain end, so no end nodes appear and both surface indices are
  // -1.
  inner.TotalLength = 0.1;
  inner.Origin = 0.04;
  inner.LowerSide = &west;
  inner.UpperSide = &east;
  ASSERT_FALSE(BuildAxisGrid(inner, 3, 2.0).hasError);
  ExpectTiling(inner);
  EXPECT_EQ(inner.LeadingNodeCount, 0);
  EXPECT_EQ(inner.LowerSurfaceIndex, -1);
  EXPECT_EQ(inner.UpperSurfaceIndex, -1);
  // Faces are domain coordinates with Origin included, not distances from the start of the piece.
  EXPECT_NEAR(inner.Boundaries.front(), 0.04, 1e-15);
  EXPECT_NEAR(inner.Boundaries.back(), 0.06, 1e-15);

  // 0.1 + 0.2 is not 0.3 in floating point; the east end is found all the same.
  MeshAxisRecord east0 = Axis(0.2, 1e-3, 0.01);
  east0.Origin = 0.1;
  east0.TotalLength = 0.3;
  // Makes sure the sum really differs from 0.3 here; if it were equal, the tolerant comparison of
  // the ends would not be tested.
  ASSERT_NE(east0.Origin + east0.Length, east0.TotalLength);
  east0.LowerSide = &west;
  east0.UpperSide = &east;
  ASSERT_FALSE(BuildAxisGrid(east0, 3, 2.0).hasError);
  ExpectTiling(east0);
  EXPECT_EQ(east0.LeadingNodeCount, 0);
  EXPECT_EQ(east0.Widths.back(), 0.0);  // the east metal node
  EXPECT_EQ(east0.UpperSurfaceIndex, east0.NodeCount - 2);
  EXPECT_EQ(east0.Widths[static_cast<size_t>(east0.UpperSurfaceIndex)], 1e-4);
}

TEST(BuildAxisGrid, ANonPositiveInteriorHasNoInteriorNodes) {
  DomainSideRecord rear, front;
  rear.HasSkin = front.HasSkin = true;
  // The two skins of 5e-3 fill the axis of 0.01 exactly. The build accepts this: two skin nodes
  // remain, sharing the one face at 5e-3.
  rear.NearSurfaceDepth = front.NearSurfaceDepth = 5e-3;
  MeshAxisRecord axis = Axis(0.01, 1e-4, 1e-3);
  axis.LowerSide = &rear;
  axis.UpperSide = &front;
  ASSERT_FALSE(BuildAxisGrid(axis, 3, 2.0).hasError);
  EXPECT_EQ(axis.InteriorNodeCount, 0);
  EXPECT_EQ(axis.NodeCount, 2);
  EXPECT_EQ(axis.Boundaries, std::vector<double>{5e-3});
}

TEST(BuildAxisGrid, TooManyNodesEndWithTheNodeCountError) {
  // A step of 1e-8 with inflation 1 cannot grow, so length 1.0 would take about 1e8 nodes, a
  // hundred times the limit.
  MeshAxisRecord axis = Axis(1.0, 1e-8, 1e-8);
  axis.RefineLowerEnd = axis.RefineUpperEnd = true;
  const MessageList messages = BuildAxisGrid(axis, 3, 1.0);
  ASSERT_TRUE(messages.hasError);
  EXPECT_EQ(messages.errors, std::vector<std::string>{NodeCountLimitText()});
  // The record may be left partly filled after the error, but the build has to stop before it
  // stores more nodes than the limit.
  EXPECT_LE(axis.Positions.size(), static_cast<size_t>(MaxAxisNodeCount));
  EXPECT_EQ(NodeCountLimitText(),
            "the mesh needs more than 1000000 nodes along one axis; check the mesh settings 'Quality', 'dzmin', "
            "'dzmax', 'dxmin', 'dxmax', 'dymin' and 'dymax'");
}

// Between edges of two different sides each half of the gap gets one, two or three nodes of
// at least the minimum step where it fits, instead of a run graded from a much smaller step.
TEST(BuildAxisGrid, AGapBetweenEdgesOfDifferentSidesGetsOneTwoOrThreeNodesPerHalf) {
  const double h = 1e-3;
  struct Case {
    double halfGap;
    int nodes;
  };
  // Halves of 1.2 h, 2 h and 3 h fall under the limits 1.33 h, 2.5 h and 3.66 h for one, two and
  // three nodes, giving 2, 4 and 6 for the whole gap. The first is below the resolution of 3,
  // which does not apply between different sides.
  for (const Case& c : std::vector<Case>{{1.2 * h, 2}, {2.0 * h, 4}, {3.0 * h, 6}}) {
    SCOPED_TRACE(c.halfGap / h);
    MeshAxisRecord axis = Axis(0.1, h, 0.05);
    axis.RefinementPositions = {0.04, 0.04 + 2 * c.halfGap};
    axis.RefinementSides = {1, 0};
    ASSERT_FALSE(BuildAxisGrid(axis, 3, 2.0).hasError);
    ExpectTiling(axis);
    int between = 0;
    for (double x : axis.Positions) between += x > 0.04 && x < 0.04 + 2 * c.halfGap ? 1 : 0;
    EXPECT_EQ(between, c.nodes);
  }
}

TEST(BuildAxisGrid, SkinsDeeperThanTheAxisGiveInconsistentCoordinates) {
  DomainSideRecord rear, front;
  rear.HasSkin = front.HasSkin = true;
  // The skins take 0.012 of an axis of 0.01, so the interior would run backwards from 0.006 to
  // 0.004. That is an error, unlike skins that just fill the axis.
  rear.NearSurfaceDepth = front.NearSurfaceDepth = 6e-3;
  MeshAxisRecord axis = Axis(0.01, 1e-4, 1e-3);
  axis.LowerSide = &rear;
  axis.UpperSide = &front;
  EXPECT_EQ(BuildAxisGrid(axis, 3, 2.0).errors, std::vector<std::string>{"internal: inconsistent coordinates"});
}
