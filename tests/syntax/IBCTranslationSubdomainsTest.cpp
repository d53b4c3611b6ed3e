// The IBC translation's subdomains of a 'multi-domain' cell: an inner symmetry element and
// border strips whose area fractions add up to 1; one strip for both side borders when they
// are mirror images.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "IBCTranslationFixture.h"

namespace ibc_test {
namespace {

constexpr const char* kSubDomain = "Domain.MultiDomain.SubDomain";

// An optical layer of 80 nm; with another name the two skins differ.
Lines EdgeLayer(const std::string& side, const std::string& name) {
  const std::string layer = side + "EdgeSkin.Layer(1).";
  return {layer + "Name = '" + name + "'", layer + "Type = 'optical'", layer + "Thickness = 80 nm"};
}

TEST_F(IBCTranslationTest, SubdomainFractionsAddUpToOneAndMirrorImageBordersShareOneStrip) {
  const Lines bothEdges = {"WestEdgeSkin.Enable = 1", "EastEdgeSkin.Enable = 1"};
  const struct {
    const char* label;
    Lines lines;
    bool differ;
  } cases[] = {
      {"no perimeter or edge skins", MultiDomain(), false},
      {"no pads", With(MultiDomain(), {"IncludeSolderPads = 0"}), false},
      {"west edge skin only", With(MultiDomain(), {"WestEdgeSkin.Enable = 1"}), true},
      {"east edge skin only", With(MultiDomain(), {"EastEdgeSkin.Enable = 1"}), true},
      {"equal edge skins", With(With(With(MultiDomain(), bothEdges), EdgeLayer("West", "a")), EdgeLayer("East", "a")),
       false},
      {"edge skins with one differing layer",
       With(With(With(MultiDomain(), bothEdges), EdgeLayer("West", "a")), EdgeLayer("East", "b")), true},
      {"west perimeter skin only",
       With(MultiDomain(), {"WestPerimeterSkin.Enable = 1", "WestPerimeterSkin.Width = 200"}), true},
      {"equal perimeter skins",
       With(MultiDomain(), {"WestPerimeterSkin.Enable = 1", "WestPerimeterSkin.Width = 200",
                            "EastPerimeterSkin.Enable = 1", "EastPerimeterSkin.Width = 200"}),
       false},
      {"perimeter skins of different width",
       With(MultiDomain(), {"WestPerimeterSkin.Enable = 1", "WestPerimeterSkin.Width = 200",
                            "EastPerimeterSkin.Enable = 1", "EastPerimeterSkin.Width = 300"}),
       true},
  };
  const double X = 4;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TranslateValid(c.lines);
    EXPECT_TRUE(Generic().Lookup("Domain.MultiDomain.Enable")->boolValue);
    ASSERT_EQ(Count(kSubDomain), c.differ ? 5 : 4);
    double sum = 0;
    for (int32_t k = 0; k < Count(kSubDomain); ++k) {
      ParameterClass& subdomain = Element(kSubDomain, k);
      sum += Number(subdomain, "AreaFraction");
      EXPECT_EQ(Generic().Lookup(std::string(kSubDomain) + "(" + std::to_string(k + 1) + ").IsInner")->boolValue,
                k == 0);
    }
    EXPECT_NEAR(sum, 1, 1e-12);
    ParameterClass& left = Element(kSubDomain, 1);
    EXPECT_DOUBLE_EQ(Number(left, "OriginX"), 0);
    if (c.differ) {
      ParameterClass& right = Element(kSubDomain, 2);
      EXPECT_DOUBLE_EQ(Number(right, "OriginX") + Number(right, "SizeX"), X);
      EXPECT_DOUBLE_EQ(Number(right, "OriginY"), Number(left, "OriginY"));
    }
  }
}

// A 4 cm by 15.6 cm cell, 21 fingers with 600 um p-type skins outside, a 200 um west perimeter
// skin and none east, a 500 um n-busbar perimeter skin, 6 busbars with 800 um skins, 5 pads
// with the outer ones on the third finger.
TEST_F(IBCTranslationTest, SubdomainsOfOneWholeCellMatchAHandComputation) {
  TranslateValid(With(MultiDomain(), {"WestPerimeterSkin.Enable = 1", "WestPerimeterSkin.Width = 200",
                                      "NBusbarPerimeterSkin.Enable = 1", "NBusbarPerimeterSkin.Width = 500"}));
  const double X = 4, Y = 15.6;
  const double x1 = 0.02 + 0.03;  // west + half the outer skin
  const double xN = X - 0.03;
  const double p = (xN - x1) / 20;  // 0.196 cm
  const double y1 = 0.05 + 0.04;    // perimeter + half the n-busbar skin
  const double yN = Y - 0.04;
  const double b = (yN - y1) / 5.5;
  const double padPitch = 4 * p;   // 16 finger pitches over 4 pad pitches
  const double xPad = 2 * p + x1;  // on the third finger
  const double hBot = y1 + b / 2;
  const double hTop = (Y - yN) + b / 2;
  const double wL = xPad;
  const double wR = X - (4 * padPitch + xPad);
  const double hMid = Y - (hBot + hTop) / 2;
  const double wMid = X - (wL + wR) / 2;
  const double ox = 2 * padPitch + xPad;  // the third of five pads
  const double oy = 2 * b + y1;           // the third of six n-type busbars
  const double area = X * Y;
  const double fL = hMid * wL / area, fR = hMid * wR / area, fB = wMid * hBot / area, fT = wMid * hTop / area;
  const struct {
    const char* label;
    double originX, sizeX, originY, sizeY, fraction;
  } expected[] = {
      {"inner", ox, padPitch / 2, oy, b / 2, 1 - fL - fR - fB - fT},
      {"left", 0, wL, oy, b / 2, fL},
      {"right", X - wR, wR, oy, b / 2, fR},
      {"bottom", ox, padPitch / 2, 0, hBot, fB},
      {"top", ox, padPitch / 2, Y - hTop, hTop, fT},
  };
  ASSERT_EQ(Count(kSubDomain), 5);
  for (int32_t k = 0; k < 5; ++k) {
    const auto& e = expected[k];
    SCOPED_TRACE(e.label);
    ParameterClass& subdomain = Element(kSubDomain, k);
    EXPECT_NEAR(Number(subdomain, "OriginX"), e.originX, 1e-12);
    EXPECT_NEAR(Number(subdomain, "SizeX"), e.sizeX, 1e-12);
    EXPECT_NEAR(Number(subdomain, "OriginY"), e.originY, 1e-12);
    EXPECT_NEAR(Number(subdomain, "SizeY"), e.sizeY, 1e-12);
    EXPECT_NEAR(Number(subdomain, "AreaFraction"), e.fraction, 1e-12);
  }
  // The unequal borders of this cell: the pads do not sit symmetrically in x.
  EXPECT_GT(std::abs(wL - wR), 0.01);
}

TEST_F(IBCTranslationTest, WithoutPadsTheInnerSubdomainStartsOnTheMiddleOuterFinger) {
  const struct {
    int32_t fingers;
    int32_t pitchesToMiddle;
  } cases[] = {{20, 9}, {21, 10}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fingers);
    TranslateValid(With(MultiDomain(), {"IncludeSolderPads = 0", "FingerNumber = " + std::to_string(c.fingers)}));
    ParameterClass& fingerSkin = Feature("SkinFeature", "PSkin");
    const double p = Number(fingerSkin, "Geometry.PitchX");
    const double x1 = Number(fingerSkin, "Geometry.PositionX");
    ParameterClass& inner = Element(kSubDomain, 0);
    EXPECT_NEAR(Number(inner, "OriginX"), c.pitchesToMiddle * p + x1, 1e-12);
    EXPECT_NEAR(Number(inner, "SizeX"), p / 2, 1e-12);
  }
}

TEST_F(IBCTranslationTest, WithoutPadsOrSidePerimeterSkinsTheSideStripsReachHalfAPitchPastTheOuterFinger) {
  // The west edge skin makes the borders differ, so both strips are written.
  TranslateValid(With(MultiDomain(), {"IncludeSolderPads = 0", "WestEdgeSkin.Enable = 1"}));
  const double p = Number(Feature("SkinFeature", "PSkin"), "Geometry.PitchX");
  const double outerSkin = 600 * kUm;
  ASSERT_EQ(Count(kSubDomain), 5);
  EXPECT_NEAR(Number(Element(kSubDomain, 1), "SizeX"), (outerSkin + p) / 2, 1e-12);
  EXPECT_NEAR(Number(Element(kSubDomain, 2), "SizeX"), (outerSkin + p) / 2, 1e-12);
}

TEST_F(IBCTranslationTest, AFullCellHasNoSubdomains) {
  TranslateValid(Full());
  EXPECT_FALSE(Written(Generic(), "Domain.MultiDomain.Enable"));
  EXPECT_EQ(Count(kSubDomain), 0);
}

}  // namespace
}  // namespace ibc_test
