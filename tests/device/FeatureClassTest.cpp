/*
 * Checks how overlapping features share a plane, and how the feature classes read their settings
 * and sum their currents. ResolveFeatureOverlaps takes the geometries in order and cuts each later
 * one out of those before it, leaving visible polygons, an area and a fraction of the plane's area
 * in each. The reading tests either fill a bare group by hand or take one from the evaluated
 * generic cell, then pass it to Initialize.
 */
#include "device/FeatureClass.h"

#include <gtest/gtest.h>

#include "EvaluatedCell.h"

namespace {

using ClipperLib::cInt;

// A counter-clockwise rectangle from (a0, b0) to (a1, b1) in cm.
ClipperLib::Path Rectangle(double a0, double b0, double a1, double b1) {
  // Clipper works on integer coordinates, so lengths in cm are multiplied by Scale; the cast drops
  // what is left of a unit.
  const auto c = [](double x) { return static_cast<cInt>(x * FeatureGeometryClass::Scale); };
  return {{c(a0), c(b0)}, {c(a1), c(b0)}, {c(a1), c(b1)}, {c(a0), c(b1)}};
}

}  // namespace

TEST(ResolveFeatureOverlaps, LaterFeatureWinsAndFractionsAddUpToTheUnion) {
  DomainSideRecord rear;
  rear.planeArea = 0.01 * 0.01;
  ContactFeatureClass first, second;
  first.geometry.Polygons = {Rectangle(0.0, 0.0, 0.006, 0.01)};
  second.geometry.Polygons = {Rectangle(0.002, 0.002, 0.004, 0.008)};  // inside the first
  ASSERT_FALSE(ResolveFeatureOverlaps(rear, {&first.geometry, &second.geometry}).hasError);
  // The second rectangle lies wholly inside the first and punches a hole in it: 1.2e-5 and 4.8e-5
  // square cm are left visible, which is 0.12 and 0.48 of the 1e-4 plane.
  EXPECT_NEAR(second.geometry.GetArea(), 0.002 * 0.006, 1e-15);
  EXPECT_NEAR(first.geometry.GetArea(), 0.006 * 0.01 - 0.002 * 0.006, 1e-15);
  EXPECT_NEAR(first.geometry.VisibleFraction + second.geometry.VisibleFraction, 0.6, 1e-12);
  EXPECT_EQ(second.geometry.VisiblePolygons, second.geometry.Polygons);
}

TEST(ResolveFeatureOverlaps, PartialOverlapAndASingleFeature) {
  DomainSideRecord front;
  front.planeArea = 1.0;
  FeatureGeometryClass a, b;
  a.Polygons = {Rectangle(0.0, 0.0, 0.5, 1.0)};
  b.Polygons = {Rectangle(0.25, 0.0, 1.0, 0.5)};
  ASSERT_FALSE(ResolveFeatureOverlaps(front, {&a, &b}).hasError);
  // The rectangles share x from 0.25 to 0.5 and y from 0 to 0.5, an area of 0.125, which the
  // earlier one loses.
  EXPECT_NEAR(a.VisibleFraction, 0.5 - 0.125, 1e-12);
  EXPECT_NEAR(b.VisibleFraction, 0.375, 1e-12);
  // Union of the two: 0.5 + 0.375 - 0.125.
  EXPECT_NEAR(a.VisibleFraction + b.VisibleFraction, 0.75, 1e-12);

  // Each resolution starts from Polygons, not from the visible part left by the last one, so the
  // feature gets its full 0.5 back.
  ASSERT_FALSE(ResolveFeatureOverlaps(front, {&a}).hasError);
  EXPECT_NEAR(a.VisibleFraction, 0.5, 1e-12);
}

// A cached area would hide the new visible part from whoever reads it after the resolution.
TEST(ResolveFeatureOverlaps, AnAreaCachedBeforeIsRecomputed) {
  DomainSideRecord rear;
  FeatureGeometryClass a, b;
  a.Polygons = {Rectangle(0.0, 0.0, 1.0, 1.0)};
  a.SetVisiblePolygons(a.Polygons);
  // This read has to come before the resolution, as it is what puts an area in the cache.
  EXPECT_NEAR(a.GetArea(), 1.0, 1e-12);
  b.Polygons = {Rectangle(0.0, 0.0, 0.5, 1.0)};
  ASSERT_FALSE(ResolveFeatureOverlaps(rear, {&a, &b}).hasError);
  EXPECT_NEAR(a.GetArea(), 0.5, 1e-12);
}

TEST(ResolveFeatureOverlaps, ACoordinateBeyondTheClippingRangeIsAnError) {
  DomainSideRecord rear;
  FeatureGeometryClass a, b;
  const ClipperLib::Path stale = Rectangle(0.0, 0.0, 0.5, 0.5);
  a.VisiblePolygons = {stale};
  // 5e18 still fits a signed 64-bit integer but exceeds the range Clipper accepts, about 4.6e18.
  // The failure must come back as a message, not as an exception.
  a.Polygons = {{{0, 0}, {static_cast<cInt>(5e18), 0}, {static_cast<cInt>(5e18), 10}, {0, 10}}};
  b.Polygons = {Rectangle(0.0, 0.0, 0.1, 0.1)};
  const MessageList messages = ResolveFeatureOverlaps(rear, {&a, &b});
  ASSERT_TRUE(messages.hasError);
  EXPECT_EQ(messages.errors, std::vector<std::string>{"internal: feature overlap clipping error"});
}

TEST(FeatureClass, CurrentIsAPlainSum) {
  MetalFeatureClass metal;
  metal.AddCurrent(5.0);
  // The 5.0 must be gone afterwards, leaving 1e-3 - 4e-4 = 6e-4 to within a few rounding errors.
  metal.ResetCurrent();
  metal.AddCurrent(1e-3);
  metal.AddCurrent(-4e-4);
  EXPECT_NEAR(metal.GetCurrent(), 6e-4, 4 * std::numeric_limits<double>::epsilon() * 6e-4);
}

TEST(FeatureClass, ANameWithASlashIsRefused) {
  ParameterClass group;
  group.Lookup("Name")->textValue = "front/contact";
  ContactFeatureClass contact;
  bool changed = false;
  const MessageList messages = contact.Initialize(group, &changed);
  ASSERT_TRUE(messages.hasError);
  EXPECT_EQ(messages.errors.front(), "a feature name must not contain a slash '/': front/contact");
}

TEST(FeatureClass, IlluminationIsNamedAndReadsItsGeometryFromItsOwnGroup) {
  ParameterClass group;
  IllumFeatureClass illumination;
  illumination.geometry.OwnSettings = false;
  bool changed = false;
  ASSERT_FALSE(illumination.Initialize(group, &changed).hasError);
  // The group was given no name, so this one comes from the class itself; SetName can still
  // replace it.
  EXPECT_EQ(illumination.Name, "Illumination");
  illumination.SetName("mono. illum.");
  EXPECT_EQ(illumination.Name, "mono. illum.");
}

TEST(FeatureClass, PadPolarityIsKeptForAnUnknownText) {
  const struct {
    const char* polarity;
    int32_t expected;
  } cases[] = {{"n-type", 1}, {"p-type", 0}, {"", 2}};
  for (const auto& c : cases) {
    ParameterClass group;
    group.Lookup("Name")->textValue = "pad";
    group.Lookup("Electrical.Polarity")->textValue = c.polarity;
    group.Lookup("Electrical.ContactResistivity")->doubleValue = 1e-3;
    group.Lookup("Optical.ShadingFraction")->doubleValue = 0.02;
    // A new pad for each case, so that no polarity is carried over from the case before.
    PadFeatureClass pad;
    bool changed = false;
    ASSERT_FALSE(pad.Initialize(group, &changed).hasError);
    EXPECT_EQ(pad.Polarity, c.expected) << c.polarity;
    EXPECT_EQ(pad.ContactResistivity, 1e-3);
    EXPECT_EQ(pad.ShadingFraction, 0.02);
  }
}

class FeatureRead : public EvaluatedCell {};

TEST_F(FeatureRead, MetalAndContactsReadTheirGroups) {
  for (const char* polarity : {"n-type", "p-type"}) {
    // Settings count features from 1 and GetElement from 0, so both name the same metal. The group
    // is looked up again after each evaluation.
    ParameterClass& metalGroup =
        *Evaluated({std::string("MetalFeature(1).Electrical.Polarity = '") + polarity + "'"}, "MetalFeature")
             .GetElement(0);
    MetalFeatureClass metal;
    bool changed = false;
    ASSERT_FALSE(metal.Initialize(metalGroup, &changed).hasError);
    EXPECT_EQ(metal.Name, "front grid");
    EXPECT_EQ(metal.Polarity, std::string(polarity) == "n-type" ? 1 : 0);
    EXPECT_DOUBLE_EQ(metal.ShadingFraction, 0.03);
  }
  ContactFeatureClass contact;
  bool changed = false;
  // Takes the second contact from the tree left by the last evaluation in the loop.
  ASSERT_FALSE(contact.Initialize(*settings.genericTree.Lookup("ContactFeature")->GetElement(1), &changed).hasError);
  EXPECT_EQ(contact.Name, "rear contact");
  EXPECT_NEAR(contact.contactResistance.ohmicResistivity, 1e-3, 1e-15);
}
