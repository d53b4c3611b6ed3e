/*
 * Checks how feature settings become shapes on a side of the domain: which settings are read for
 * each dimension count, and what areas, intervals, polygons and point tests follow. Most tests
 * fill a HandTree and pass it to Read, which sets the domain size, finalizes the tree and
 * initializes the geometry in that order. The overlap test evaluates settings lines instead, and
 * the copy-grid test sets the geometry's fields directly and compares its point test with a
 * brute-force one. Lengths are in cm, and the suffixes A and B stand for the first and second axis
 * of the feature's plane.
 */
#include "device/FeatureGeometryClass.h"

#include <gtest/gtest.h>

#include <cmath>

#include "EvaluatedCell.h"
#include "device/FeatureClass.h"

namespace {

constexpr double kPi = 3.14159265358979;

// A feature group by hand below a root that holds the dimension count.
struct HandTree {
  // One copy along each axis unless a test asks for more, as the settings default.
  explicit HandTree(int32_t dimensions) {
    // The count sits at the root, outside the Feature.Geometry group, so a geometry can only find
    // it through the finalized tree.
    root.Lookup("Domain.Dimensions")->intValue = dimensions;
    for (const char* key : {"RepetitionsX", "RepetitionsY", "RepetitionsZ"}) SetInt(key, 1);
  }
  ParameterClass& Geometry() { return *root.Lookup("Feature.Geometry"); }
  void Set(const std::string& key, double value) { Geometry().Lookup(key)->doubleValue = value; }
  void SetInt(const std::string& key, int32_t value) { Geometry().Lookup(key)->intValue = value; }
  void SetText(const std::string& key, const std::string& value) { Geometry().Lookup(key)->textValue = value; }
  // A rectangle on the plane, of the size and centre position along x (cm).
  void Rectangle(const std::string& plane, double sizeX, double positionX) {
    SetText("Plane", plane);
    SetText("Shape", "rectangle");
    Set("SizeX", sizeX);
    Set("PositionX", positionX);
  }
  ParameterClass root;
};

// Thickness 0.018 cm, x size 0.1 cm, y size 0.05 cm.
const std::array<double, 3> kSize{0.018, 0.1, 0.05};

// The size check returns from this helper before the loop could index past the shorter vector. It
// does not stop the calling test, which goes on after a mismatch.
void ExpectNear(const std::vector<double>& actual, const std::vector<double>& expected) {
  ASSERT_EQ(actual.size(), expected.size());
  for (size_t k = 0; k < actual.size(); ++k) EXPECT_NEAR(actual[k], expected[k], 1e-15) << k;
}

// May be called again with the same geometry after the tree was edited. The geometry keeps a
// pointer to the size, which is why kSize has static lifetime rather than being a local here.
MessageList Read(FeatureGeometryClass& geometry, HandTree& tree) {
  geometry.DomainSize = &kSize;
  tree.root.Finalize();  // the geometry reads the dimension count from its root
  bool changed = false;
  return geometry.Initialize(tree.Geometry(), &changed);
}

}  // namespace

// The rectangle, its three copies and the pitch are all set to show that they are ignored: the
// shape reads as 0 (full) with one copy. The point at x = 0.099 lies far outside the rectangle
// [0.005, 0.015] but inside the full plane.
TEST(FeatureGeometryClass, InOneDimensionEveryFeatureIsFull) {
  HandTree tree(1);
  tree.Rectangle("rear", 0.01, 0.01);
  tree.SetInt("RepetitionsX", 3);
  tree.Set("PitchX", 0.02);
  FeatureGeometryClass geometry;
  ASSERT_FALSE(Read(geometry, tree).hasError);
  EXPECT_EQ(geometry.Side, 0);
  EXPECT_EQ(geometry.Shape, 0);
  EXPECT_EQ(geometry.RepetitionsA, 1);
  EXPECT_NEAR(geometry.GetArea(), 0.1 * 0.05, 1e-15);
  EXPECT_TRUE(geometry.ContainsPoint(0.099, 0.001));
}

TEST(FeatureGeometryClass, ATwoDimensionalFrontFeatureReadsOnlyItsXAxis) {
  HandTree tree(2);
  tree.Rectangle("front", 0.01, 0.01);
  tree.Set("PitchX", 0.04);
  tree.SetInt("RepetitionsX", 2);
  // The y values differ from the results expected below, so a read of them would show: size B must
  // be the whole 0.05, centred at 0.025, with one copy instead of five.
  tree.Set("SizeY", 0.001);
  tree.Set("PositionY", 0.001);
  tree.Set("PitchY", 0.002);
  tree.SetInt("RepetitionsY", 5);
  FeatureGeometryClass geometry;
  ASSERT_FALSE(Read(geometry, tree).hasError);
  EXPECT_EQ(geometry.Side, 1);
  EXPECT_EQ(geometry.SizeB, 0.05);
  EXPECT_EQ(geometry.PositionB, 0.025);
  EXPECT_EQ(geometry.RepetitionsB, 1);
  std::vector<double> a, b;
  geometry.GetIntervals(a, b);
  // The copies are centred at 0.01 and 0.01 + 0.04 = 0.05, each reaching 0.005 to either side.
  ExpectNear(a, {0.005, 0.015, 0.045, 0.055});
  ExpectNear(b, {0.0, 0.05});
  EXPECT_NEAR(geometry.GetArea(), 2 * 0.01 * 0.05, 1e-15);
  // x = 0.05 is the centre of the second copy and x = 0.03 lies in the gap between the two.
  EXPECT_TRUE(geometry.ContainsPoint(0.05, 0.049));
  EXPECT_FALSE(geometry.ContainsPoint(0.03, 0.02));
}

TEST(FeatureGeometryClass, AShapeBeyondTheEdgeIsClippedOnlyInItsPolygons) {
  HandTree tree(2);
  tree.Rectangle("front", 0.02, 0.0);  // half of it lies west of the domain
  FeatureGeometryClass geometry;
  ASSERT_FALSE(Read(geometry, tree).hasError);
  // Only [0, 0.01] of the shape's [-0.01, 0.01] lies on the domain, so the area is half of 0.02 *
  // 0.05.
  EXPECT_NEAR(geometry.GetArea(), 0.01 * 0.05, 1e-15);
  // The point test works on the unclipped shape, so a point west of the domain still counts. The
  // intervals below keep the negative edge for the same reason.
  EXPECT_TRUE(geometry.ContainsPoint(-0.009, 0.02));
  std::vector<double> a, b;
  geometry.GetIntervals(a, b);
  ExpectNear(a, {-0.01, 0.01});
}

TEST(FeatureGeometryClass, APitchEqualToTheSizePassesAndASmallerOneFails) {
  for (const double shortfall : {0.0, 1e-9}) {
    SCOPED_TRACE(shortfall);
    HandTree tree(2);
    tree.Rectangle("rear", 0.02, 0.01);
    // A shortfall of 1e-9 cm must already be refused, so any tolerance in the pitch check has to
    // stay below that.
    tree.Set("PitchX", 0.02 - shortfall);
    tree.SetInt("RepetitionsX", 5);
    FeatureGeometryClass geometry;
    const MessageList messages = Read(geometry, tree);
    if (shortfall == 0.0) {
      ASSERT_FALSE(messages.hasError);
      // Centres run from 0.01 to 0.09 in steps of 0.02, so the last copy ends exactly at the
      // domain edge 0.1. Touching copies stay separate polygons and are not merged.
      EXPECT_EQ(geometry.Polygons.size(), 5u);
    } else {
      EXPECT_EQ(messages.errors,
                std::vector<std::string>{"feature geometry problem: the pitch is smaller than the feature size"});
    }
  }
}

TEST(FeatureGeometryClass, AnInverseCoversTheRestOfThePlane) {
  HandTree tree(3);
  tree.Rectangle("rear", 0.02, 0.05);
  tree.Geometry().Lookup("Inverse")->boolValue = true;
  tree.Set("SizeY", 0.01);
  tree.Set("PositionY", 0.025);
  FeatureGeometryClass geometry;
  ASSERT_FALSE(Read(geometry, tree).hasError);
  // The whole plane of 0.005 cm2 less the rectangle of 0.0002 cm2 leaves 0.0048 cm2.
  EXPECT_NEAR(geometry.GetArea(), 0.1 * 0.05 - 0.02 * 0.01, 1e-15);
  // The centre of the rectangle is now in the hole, while a point well away from it is covered.
  EXPECT_FALSE(geometry.ContainsPoint(0.05, 0.025));
  EXPECT_TRUE(geometry.ContainsPoint(0.01, 0.01));

  // An inverse of shapes that cover the whole plane leaves nothing.
  tree.Set("SizeX", 0.2);
  // Centred at (0.05, 0.025), the shape spans [-0.05, 0.15] by [-0.025, 0.075] and so reaches past
  // all four edges of the plane.
  tree.Set("SizeY", 0.1);
  FeatureGeometryClass none;
  EXPECT_EQ(Read(none, tree).errors, std::vector<std::string>{"internal: no polygon created for this feature"});

  // A full feature does not read the flag and covers the whole plane.
  tree.SetText("Shape", "full");
  FeatureGeometryClass full;
  ASSERT_FALSE(Read(full, tree).hasError);
  // The tree still holds Inverse = true from above. If a full feature took it over, it would cover
  // nothing.
  EXPECT_FALSE(full.Inverse);
  EXPECT_NEAR(full.GetArea(), 0.1 * 0.05, 1e-15);
}

TEST(FeatureGeometryClass, ACircleIsA200Gon) {
  HandTree tree(3);
  tree.SetText("Plane", "front");
  tree.SetText("Shape", "circle");
  tree.Set("Diameter", 0.004);
  tree.Set("PositionX", 0.05);
  tree.Set("PositionY", 0.025);
  FeatureGeometryClass geometry;
  ASSERT_FALSE(Read(geometry, tree).hasError);
  const double disc = kPi * 0.004 * 0.004 / 4;
  // Area of the regular 200-gon inscribed in the circle: (n/2) sin(2 pi/n) r^2.
  EXPECT_NEAR(geometry.GetArea() / disc, 0.9998355, 1e-6);
  // This point is exactly one radius from the centre, so the edge counts as part of the circle.
  EXPECT_TRUE(geometry.ContainsPoint(0.05 + 0.002, 0.025));
  // The distance is 0.0015 * sqrt(2), about 0.00212, just beyond the radius of 0.002. A test
  // against the bounding square would wrongly accept the point.
  EXPECT_FALSE(geometry.ContainsPoint(0.05 + 0.0015, 0.025 + 0.0015));
}

// Zero copies are a valid setting, unlike an inverse whose shapes leave nothing, which is an error
// in the test above. With the inverse flag, no copies means that the whole plane is covered.
TEST(FeatureGeometryClass, ZeroRepetitionsCoverNothingWithoutAnError) {
  for (const bool inverse : {false, true}) {
    SCOPED_TRACE(inverse);
    HandTree tree(3);
    tree.Rectangle("front", 0.01, 0.05);
    tree.Geometry().Lookup("Inverse")->boolValue = inverse;
    tree.Set("SizeY", 0.01);
    tree.Set("PositionY", 0.02);
    tree.SetInt("RepetitionsY", 0);
    FeatureGeometryClass geometry;
    ASSERT_FALSE(Read(geometry, tree).hasError);
    // The vectors start with a value each to show that GetIntervals empties them rather than
    // appending to them.
    std::vector<double> a{1.0}, b{1.0};
    geometry.GetIntervals(a, b);
    EXPECT_TRUE(a.empty());
    EXPECT_TRUE(b.empty());
    EXPECT_EQ(geometry.ContainsPoint(0.05, 0.02), inverse);
    EXPECT_NEAR(geometry.GetArea(), inverse ? 0.1 * 0.05 : 0.0, 1e-15);
    EXPECT_EQ(geometry.Polygons.empty(), !inverse);
  }
}

// An unrecognised plane name gives no error and falls back to side 1.
TEST(FeatureGeometryClass, APlaneThatNamesNoSideIsTheFront) {
  HandTree tree(2);
  tree.SetText("Plane", "top");
  FeatureGeometryClass geometry;
  ASSERT_FALSE(Read(geometry, tree).hasError);
  EXPECT_EQ(geometry.Side, 1);
  // West side: the plane is ZY.
  tree.SetText("Plane", "west");
  // The same geometry is initialized again, so the side and extents of the first read must be
  // replaced.
  ASSERT_FALSE(Read(geometry, tree).hasError);
  EXPECT_EQ(geometry.Side, 2);
  // On the west side axis A runs along the thickness (0.018) and axis B along y (0.05).
  EXPECT_EQ(geometry.ExtentA, 0.018);
  EXPECT_EQ(geometry.ExtentB, 0.05);
}

// The settings here are evaluated from text lines, so lengths given in um arrive in the geometry
// as cm: 400 um becomes 0.04.
class FeatureGeometryRead : public EvaluatedCell {};

TEST_F(FeatureGeometryRead, OverlappingRearContactsShareTheUnionOfThePlane) {
  ParameterClass& contacts = Evaluated(
      {"Domain.Dimensions = 2", "Domain.Wx = 1000 um", "SkinFeature(1).Geometry.Shape = 'full'",
       "SkinFeature(2).Geometry.Shape = 'full'", "MetalFeature(1).Geometry.Shape = 'full'",
       "ContactFeature(1).Geometry.Plane = 'rear'",
       "ContactFeature(1).Geometry.Shape = 'rectangle'", "ContactFeature(1).Geometry.SizeX = 400 um",
       "ContactFeature(1).Geometry.PositionX = 300 um", "ContactFeature(2).Geometry.Shape = 'rectangle'",
       "ContactFeature(2).Geometry.SizeX = 300 um", "ContactFeature(2).Geometry.PositionX = 450 um"},
      "ContactFeature");
  std::array<double, 3> size{0.018, 0.1, 1.0};
  ContactFeatureClass first, second;
  for (ContactFeatureClass* contact : {&first, &second}) {
    contact->geometry.DomainSize = &size;
    bool changed = false;
    // Settings lines count features from 1, GetElement from 0.
    const MessageList messages = contact->Initialize(*contacts.GetElement(contact == &first ? 0 : 1), &changed);
    ASSERT_FALSE(messages.hasError) << messages.errors.front();
  }
  EXPECT_NEAR(first.geometry.GetArea(), 0.04 * 1.0, 1e-12);
  DomainSideRecord rear;
  // The visible fractions are relative to this area, so it has to be set before the overlaps are
  // resolved.
  rear.planeArea = 0.1 * 1.0;
  // The contact later in the list keeps the overlap [0.03, 0.05]. The second therefore shows its
  // full 0.03 of 0.1, and the first only [0.01, 0.03], a fraction of 0.2.
  ASSERT_FALSE(ResolveFeatureOverlaps(rear, {&first.geometry, &second.geometry}).hasError);
  // Union of [0.01, 0.05] and [0.03, 0.06] along x over the whole y size.
  EXPECT_NEAR(first.geometry.VisibleFraction + second.geometry.VisibleFraction, 0.05 / 0.1, 1e-9);
  EXPECT_NEAR(second.geometry.VisibleFraction, 0.03 / 0.1, 1e-9);
}

TEST(FeatureGeometryClass, AnInverseBeyondTheClippingRangeIsAnInternalError) {
  HandTree tree(2);
  tree.Rectangle("front", 0.01, 0.05);
  tree.Geometry().Lookup("Inverse")->boolValue = true;
  const std::array<double, 3> huge{0.018, 1e9, 1.0};  // 1e19 clipping units
  FeatureGeometryClass geometry;
  // Read is not used here because it would put kSize in place of the huge domain. The order stays
  // the same: size, Finalize, Initialize.
  geometry.DomainSize = &huge;
  tree.root.Finalize();
  bool changed = false;
  EXPECT_EQ(geometry.Initialize(tree.Geometry(), &changed).errors,
            std::vector<std::string>{"internal: inverse clipping error"});
}

namespace {

// Whether some copy of the unclamped shape holds the point, trying every copy.
bool InAnyCopy(const FeatureGeometryClass& g, double a, double b) {
  bool hit = false;
  for (int32_t i = 0; i < g.RepetitionsA; ++i) {
    for (int32_t j = 0; j < g.RepetitionsB; ++j) {
      // The position is that of the first copy, and the others follow at whole multiples of the
      // pitch.
      const double cA = i * g.PitchA + g.PositionA, cB = j * g.PitchB + g.PositionB;
      if (g.Shape == 2)
        hit = hit || std::hypot(a - cA, b - cB) <= g.Diameter / 2 + g.Tolerance;
      else
        hit = hit || (std::fabs(a - cA) <= g.SizeA / 2 + g.Tolerance && std::fabs(b - cB) <= g.SizeB / 2 + g.Tolerance);
    }
  }
  // The comparison flips the result for an inverse. Without copies hit stays false, so an inverse
  // then holds every point.
  return hit != g.Inverse;
}

}  // namespace

// A grid of many copies is tested only near the point; the answer must be that of trying
// every copy, also on the edges of the copies (within the tolerance and just beyond it),
// between them and beyond the grid.
TEST(FeatureGeometryClass, PointTestsOfCopyGridsAgreeWithTryingEveryCopy) {
  struct Grid {
    const char* what;
    int32_t shape, repetitionsA, repetitionsB;
    double pitchA, pitchB, size, position;
    bool inverse;
  };
  // The cases include a zero pitch along an axis with one copy, pitches equal to the size so that
  // neighbours share edges, and a grid without copies. A search that derives copy indices from the
  // pitch has to handle each of them.
  const std::vector<Grid> grids = {
      {"130 fingers", 1, 130, 1, 0.12, 0.0, 0.01, 0.06, false},
      {"pads on busbars", 1, 6, 5, 2.6, 3.1, 0.2, 1.3, false},
      {"20 x 20 circles", 2, 20, 20, 0.05, 0.05, 0.02, 0.025, false},
      {"inverse of touching squares", 1, 10, 10, 0.01, 0.01, 0.01, 0.005, true},
      {"no copies", 1, 0, 3, 0.1, 0.1, 0.01, 0.05, false},
  };
  for (const Grid& grid : grids) {
    SCOPED_TRACE(grid.what);
    // Initialize is not called, so the point test has to work from the fields set here alone.
    FeatureGeometryClass g;
    g.Shape = grid.shape;
    g.RepetitionsA = grid.repetitionsA;
    g.RepetitionsB = grid.repetitionsB;
    g.PitchA = grid.pitchA;
    g.PitchB = grid.pitchB;
    g.SizeA = g.SizeB = g.Diameter = grid.size;
    g.PositionA = g.PositionB = grid.position;
    g.Inverse = grid.inverse;
    std::vector<double> as, bs;
    // One position before the first copy and one after the last are included. The maximum keeps
    // sample points around the origin even for the grid with no copies.
    for (int32_t i = -1; i <= std::max(grid.repetitionsA, 1); ++i) {
      const double centre = i * grid.pitchA + grid.position;
      // The offsets give the centre, the edge, half a tolerance and one tolerance beyond it, two
      // tolerances beyond it, and the middle between two copies.
      for (const double offset : {0.0, 0.5 * grid.size, 0.5 * grid.size + 0.5 * g.Tolerance,
                                  0.5 * grid.size + g.Tolerance, 0.5 * grid.size + 2 * g.Tolerance, 0.5 * grid.pitchA})
        for (const double sign : {-1.0, 1.0}) as.push_back(centre + sign * offset);
    }
    for (int32_t j = -1; j <= std::max(grid.repetitionsB, 1); ++j) {
      const double centre = j * grid.pitchB + grid.position;
      for (const double offset : {0.0, 0.5 * grid.size, 0.5 * grid.size + g.Tolerance, 0.3 * grid.size})
        for (const double sign : {-1.0, 1.0}) bs.push_back(centre + sign * offset);
    }
    int hits = 0;
    for (const double a : as) {
      for (const double b : bs) {
        // At exactly one tolerance from an edge rounding decides the outcome, so the centres and
        // limits in ContainsPoint must round to the same answer as in InAnyCopy.
        ASSERT_EQ(g.ContainsPoint(a, b), InAnyCopy(g, a, b)) << "a " << a << ", b " << b;
        hits += g.ContainsPoint(a, b) ? 1 : 0;
      }
    }
    // Guards against both tests agreeing merely because no sample point was ever covered.
    if (grid.repetitionsA > 0) {
      EXPECT_GT(hits, 0);
    }
  }
}
