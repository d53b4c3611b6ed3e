/*
 * Checks how the full-cell contact syntax becomes subdomains, edge skins and illumination
 * rectangles in the generic tree. A test appends extra settings lines to a base cell, runs
 * Translate and reads the generic keys back through the fixture's accessors. The cases depend on
 * line order: a later line for the same key must win over an earlier one, as when 81 rear contacts
 * replace 80. Translate resets the generic tree first, so a case in a loop does not see what the
 * case before it wrote there. Expected lengths are in cm, while contact widths and edge distances
 * are set in micrometres.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "ContactCellFixture.h"

namespace {

// A rectangle in cm, given by its lower corner and its size, plus the share of the cell it stands
// for. The share can exceed the rectangle's own area, because a subdomain also represents its
// mirror images and periodic repeats.
struct Area {
  double originX;
  double sizeX;
  double originY;
  double sizeY;
  // Weight between 0 and 1. The quarter-symmetry rectangle covers a quarter of the cell, for
  // example, yet has weight 1.
  double areaFraction;
};

// 101 front and 81 rear 'line' contacts under H-pattern fingers, 0.1 cm from the edges, three
// busbars; multi-domain.
const Lines kMultiDomain =
    With(With({"FullCellDomainType = 'multi-domain'", "FrontContactNumber = 101"}, kFullRearLines),
         {"RearContactNumber = 81"});

// Edges that break both symmetries.
const Lines kAsymmetric = {"WestEdgeSkin.Enable = 1", "NorthEdgeSkin.Enable = 1"};

// Cell width and height in cm. They must match CellSizeX and CellSizeY in kFullCellLines, since
// the expected values are computed from them.
constexpr double kW = 15.6;
constexpr double kH = 15.6;

}  // namespace

class ContactCellSubDomains : public ContactCellTranslationTest {
 protected:
  // Reads the subdomains back in element order. Number fails the test for a key that was not
  // written and yields -1, so an incomplete subdomain shows up here and not only in the later
  // comparison.
  std::vector<Area> SubDomains() {
    std::vector<Area> areas;
    ParameterClass* group = settings.genericTree.FindNode("Domain.MultiDomain.SubDomain");
    // A missing group gives an empty list, the same result as a group without elements.
    if (group == nullptr) return areas;
    // Element numbers in keys start at 1, so k runs up to and including the element count.
    for (size_t k = 1; k <= group->elements.size(); ++k) {
      const std::string key = "Domain.MultiDomain.SubDomain(" + std::to_string(k) + ").";
      areas.push_back({Number(key + "OriginX"), Number(key + "SizeX"), Number(key + "OriginY"), Number(key + "SizeY"),
                       Number(key + "AreaFraction")});
    }
    return areas;
  }

  // The subdomains equal the expected ones, and their area fractions add up to 1.
  void ExpectSubDomains(const std::vector<Area>& expected, const std::string& label) {
    const std::vector<Area> areas = SubDomains();
    // The size check must come before the loop, which indexes both lists with k. A failed ASSERT
    // leaves only this helper; the calling test goes on with its next case.
    ASSERT_EQ(areas.size(), expected.size()) << label;
    double sum = 0.0;
    for (size_t k = 0; k < areas.size(); ++k) {
      EXPECT_NEAR(areas[k].originX, expected[k].originX, 1e-12) << label << " subdomain " << k + 1;
      EXPECT_NEAR(areas[k].sizeX, expected[k].sizeX, 1e-12) << label << " subdomain " << k + 1;
      EXPECT_NEAR(areas[k].originY, expected[k].originY, 1e-12) << label << " subdomain " << k + 1;
      EXPECT_NEAR(areas[k].sizeY, expected[k].sizeY, 1e-12) << label << " subdomain " << k + 1;
      EXPECT_NEAR(areas[k].areaFraction, expected[k].areaFraction, 1e-12) << label << " subdomain " << k + 1;
      sum += areas[k].areaFraction;
    }
    // The sum is tested apart from the single fractions, so a wrong set of expected weights is
    // caught as well.
    EXPECT_NEAR(sum, 1.0, 1e-12) << label;
    EXPECT_TRUE(Flag("Domain.MultiDomain.Enable")) << label;
  }
};

TEST_F(ContactCellSubDomains, FullDomainWritesNoMultiDomainSetting) {
  ASSERT_EQ(OnlyError(Translate(kFullCell, With(With(kFullCellLines, kShingleFront), {"WestEdgeSkin.Enable = 1"}))),
            "");
  // rfind with start position 0 can match only at the beginning of the key, so it returns 0
  // exactly for keys with this prefix.
  for (const auto& [key, value] : WrittenValues()) EXPECT_NE(key.rfind("Domain.MultiDomain", 0), 0u) << key;
  EXPECT_EQ(settings.genericTree.FindNode("Domain.MultiDomain.SubDomain")->elementCount, 0);
  // Edge skins and the shingle illumination are there all the same.
  EXPECT_EQ(Names("SkinFeature").back(), "WestEdgeSkin");
  EXPECT_EQ(Text("Optical.FrontIllumination.Shape"), "rectangle");
}

TEST_F(ContactCellSubDomains, SymmetricDomainsAreOneSubdomainOfTheWholeWeight) {
  // The halved direction depends on the metal: an H-pattern cell keeps its width and halves its
  // height to 7.8 cm, a shingle cell keeps its height and halves its width. The one rectangle has
  // weight 1 in either case.
  const struct {
    const char* label;
    Lines extra;
    Area area;
  } cases[] = {
      {"half-symmetry: lower half of an H-pattern cell",
       {"FullCellDomainType = 'half-symmetry'"},
       {0, kW, 0, kH / 2, 1}},
      {"half-symmetry with shingle: left half, full height",
       With(kShingleFront, {"FullCellDomainType = 'half-symmetry'"}),
       {0, kW / 2, 0, kH, 1}},
      {"quarter-symmetry", {"FullCellDomainType = 'quarter-symmetry'"}, {0, kW / 2, 0, kH / 2, 1}},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(OnlyError(Translate(kFullCell, With(kFullCellLines, c.extra))), "") << c.label;
    ExpectSubDomains({c.area}, c.label);
    // The inner mark belongs to multi-domain cells; a symmetry domain must leave it unwritten.
    EXPECT_FALSE(Written("Domain.MultiDomain.SubDomain(1).IsInner")) << c.label;
  }
}

TEST_F(ContactCellSubDomains, MultiDomainCutsTheCellIntoAPeriodicInnerPartAndEdgeStrips) {
  // gcd(100, 80) = 20: half period p = (15.6 - 0.2) / 20 / 2 = 0.385 cm, strips x = 0.1 + 0.385.
  const double p = 0.385;
  // Strip width: the edge distance of 0.1 cm plus one half period.
  const double x = 0.485;
  // With three busbars a row is 5.2 cm high, so q is 2.6 cm.
  const double q = kH / 3 / 2;  // half a busbar row
  // Share of the cell left after removing a strip of width x at west and east and a band of height
  // q at south and north: 10.4 * 14.63 / 243.36, about 0.625.
  const double inner = (kH - 2 * q) * (kW - 2 * x) / (kH * kW);
  // Share of a single south or north band between the strips, about 0.156. With both bands and
  // both strips (0.97 / 15.6, about 0.062) the total is 1.
  const double band = (kW - 2 * x) * q / (kH * kW);
  // Expected order is inner part, west strip, east strip, south band, north band. When an edge
  // pair is symmetric, only its west or south member appears and carries double weight. A
  // differing J02 at one edge splits just that pair: the east-edge case has two strips of x / kW
  // but still one south band of 2 * band. Shingle cells have no bands, and their parts span the
  // full height.
  const struct {
    const char* label;
    bool shingle;
    Lines extra;
    std::vector<Area> areas;
  } cases[] = {
      {"H-pattern, symmetric",
       false,
       {},
       {{kW / 2 - p, p, kH / 2 - q, q, inner}, {0, x, kH / 2 - q, q, 2 * x / kW}, {kW / 2 - p, p, 0, q, 2 * band}}},
      {"H-pattern, neither edge pair symmetric",
       false,
       kAsymmetric,
       {{kW / 2 - p, p, kH / 2 - q, q, inner},
        {0, x, kH / 2 - q, q, x / kW},
        {kW - x, x, kH / 2 - q, q, x / kW},
        {kW / 2 - p, p, 0, q, band},
        {kW / 2 - p, p, kH - q, q, band}}},
      {"H-pattern, only the rear full skin's east edge J02 differs",
       false,
       {"FullRearSkin.Lumped.Electrical.EastEdgeJ02 = 1e-9"},
       {{kW / 2 - p, p, kH / 2 - q, q, inner},
        {0, x, kH / 2 - q, q, x / kW},
        {kW - x, x, kH / 2 - q, q, x / kW},
        {kW / 2 - p, p, 0, q, 2 * band}}},
      {"shingle, symmetric: inner part (15.6 - 0.97) / 15.6",
       true,
       kShingleBoth,
       {{kW / 2 - p, p, 0, kH, (15.6 - 0.97) / 15.6}, {0, x, 0, kH, 2 * x / kW}}},
      {"shingle, only the rear full skin's west edge J02 differs",
       true,
       With(kShingleBoth, {"FullRearSkin.Lumped.Electrical.WestEdgeJ02 = 1e-9"}),
       {{kW / 2 - p, p, 0, kH, (kW - 2 * x) / kW}, {0, x, 0, kH, x / kW}, {kW - x, x, 0, kH, x / kW}}},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(OnlyError(Translate(kFullCell, With(With(kFullCellLines, kMultiDomain), c.extra))), "") << c.label;
    ExpectSubDomains(c.areas, c.label);
    // Only the inner part of an H-pattern cell is marked, for the edge losses.
    EXPECT_EQ(Written("Domain.MultiDomain.SubDomain(1).IsInner"), !c.shingle) << c.label;
    if (!c.shingle) {
      EXPECT_TRUE(Flag("Domain.MultiDomain.SubDomain(1).IsInner")) << c.label;
    }
    // Starts at 2 because subdomain 1 is the inner part, checked above.
    for (size_t k = 2; k <= c.areas.size(); ++k)
      EXPECT_FALSE(Written("Domain.MultiDomain.SubDomain(" + std::to_string(k) + ").IsInner")) << c.label;
  }
}

TEST_F(ContactCellSubDomains, StripStepFollowsTheContactGrids) {
  const double p = 0.385;
  // Worked values: 101 and 21 contacts give a half period of 0.385 cm and a strip of 0.1 + 0.77 =
  // 0.87 cm. Edge distances of 0.5 cm leave 14.6 cm for the contacts, so the half period is 14.6 /
  // 40 = 0.365 cm and the strip 0.5 + 0.73 = 1.23 cm. With a full front contact the inner width is
  // 15.4 / 80 = 0.1925 cm and the strip 0.2925 cm.
  const struct {
    const char* label;
    Lines extra;
    double halfPeriod;
    double strip;
  } cases[] = {
      // g = 20 = 21 - 1: the rear grid is the common one, so the step doubles to 0.77 cm.
      {"101 and 21 contacts", {"RearContactNumber = 21"}, p, 0.1 + 2 * p},
      // x edge distance 0.5 cm: the step of 0.385 cm is rounded up to two steps.
      {"edge distances of 0.5 cm",
       {"FrontEdgeDistanceX = 5000", "RearEdgeDistanceX = 5000"},
       (kW - 1.0) / 40,
       0.5 + 2 * (kW - 1.0) / 40},
      // A full front contact counts as one: the rear pitch 15.4 / 80 and the rear edge distance.
      {"full front contact", {"FrontContactShape = 'full'", "FrontMetalShape = 'full'"}, 15.4 / 80, 0.1 + 15.4 / 80},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(OnlyError(Translate(kFullCell, With(With(kFullCellLines, kMultiDomain), c.extra))), "") << c.label;
    const std::vector<Area> areas = SubDomains();
    // Three parts are expected because both edge pairs are symmetric here; the check also guards
    // the indexing below.
    ASSERT_EQ(areas.size(), 3u) << c.label;
    EXPECT_NEAR(areas[0].sizeX, c.halfPeriod, 1e-12) << c.label;
    // The inner part ends at the vertical centre line of the cell, so its origin moves left as the
    // half period grows.
    EXPECT_NEAR(areas[0].originX, kW / 2 - c.halfPeriod, 1e-12) << c.label;
    EXPECT_NEAR(areas[1].sizeX, c.strip, 1e-12) << c.label;
    // The factor 2 counts the east strip, which the west one represents.
    EXPECT_NEAR(areas[1].areaFraction, 2 * c.strip / kW, 1e-12) << c.label;
  }
}

TEST_F(ContactCellSubDomains, MultiDomainNeedsContactGridsWithACommonPeriod) {
  // A common period needs at least one interval between contacts. One contact per side, or one
  // contact opposite a full one, gives gcd(0, 0) = 0 and therefore no period to cut by.
  const struct {
    const char* label;
    Lines extra;
    const char* error;
  } cases[] = {
      {"100 and 81 contacts: gcd(99, 80) = 1",
       {"FrontContactNumber = 100"},
       "multi-domain modeling is only sensible for non-odd front and rear contact numbers, i.e. having a reasonable "
       "large greatest common divisor of Nfront-1 and Nrear-1: (slightly) adjust front and rear contact numbers"},
      {"different x edge distances",
       {"FrontEdgeDistanceX = 900"},
       "multi-domain modeling with both-side local contacts only works if 'FrontEdgeDistanceX' and "
       "'RearEdgeDistanceX' are equal"},
      {"one front contact, full rear contact",
       {"FrontContactNumber = 1", "RearContactShape = 'full'", "RearMetalShape = 'full'"},
       "multi-domain modeling needs more than one contact on the front or the rear side: raise "
       "'FrontContactNumber' or 'RearContactNumber', or choose another 'FullCellDomainType'"},
      {"one contact per side",
       {"FrontContactNumber = 1", "RearContactNumber = 1", "WestEdgeSkin.Enable = 1"},
       "multi-domain modeling needs more than one contact on the front or the rear side: raise "
       "'FrontContactNumber' or 'RearContactNumber', or choose another 'FullCellDomainType'"},
  };
  // The order of the cases matters: the check after the loop reads the tree left by the last one,
  // so the case that enables the west edge skin has to stay at the end.
  for (const auto& c : cases) {
    EXPECT_EQ(OnlyError(Translate(kFullCell, With(With(kFullCellLines, kMultiDomain), c.extra))), c.error) << c.label;
    // The edge skins and the switch are written before the error.
    EXPECT_TRUE(Flag("Domain.MultiDomain.Enable")) << c.label;
    // A failed translation must not leave some of the subdomains behind.
    EXPECT_EQ(SubDomains().size(), 0u) << c.label;
  }
  // The last case has a west edge skin.
  EXPECT_EQ(Names("SkinFeature").back(), "WestEdgeSkin");
}

TEST_F(ContactCellSubDomains, EdgeSkinsCoverTheirEdgeInWestEastSouthNorthOrder) {
  // The north lines come before the west line on purpose: the resulting order must not follow the
  // order of the input.
  ASSERT_EQ(OnlyError(Translate(kFullCell, With(kFullCellLines, {"NorthEdgeSkin.Enable = 1",
                                                                 "NorthEdgeSkin.Lumped.Electrical.NorthEdgeJ02 = 2e-9",
                                                                 "WestEdgeSkin.Enable = 1"}))),
            "");
  EXPECT_EQ(Names("SkinFeature"), (Lines{"FullFrontSkin", "FullRearSkin", "WestEdgeSkin", "NorthEdgeSkin"}));
  const std::string west = Element("SkinFeature", "WestEdgeSkin");
  const std::string north = Element("SkinFeature", "NorthEdgeSkin");
  EXPECT_EQ(Text(west + "Geometry.Plane"), "west");
  EXPECT_EQ(Text(north + "Geometry.Plane"), "north");
  for (const std::string& skin : {west, north}) {
    EXPECT_EQ(Text(skin + "Geometry.Shape"), "full") << skin;
    // Enable is a switch of the simplified syntax only, so the generic skin has no such node at
    // all; an unwritten node would not be enough.
    EXPECT_EQ(Find(skin + "Enable"), nullptr) << skin;
  }
  EXPECT_DOUBLE_EQ(Number(north + "Lumped.Electrical.NorthEdgeJ02"), 2e-9);
}

TEST_F(ContactCellSubDomains, ShingleIlluminationLeavesOutTheOverlap) {
  // The appended CellOverlap replaces the 1000 from kShingleFront. The value 0 covers the limit
  // where the rectangle is as large as the cell.
  for (const int overlapUm : {1000, 0}) {
    const double o = overlapUm * kUm;
    ASSERT_EQ(OnlyError(Translate(kFullCell, With(With(kFullCellLines, kShingleFront),
                                                  {"CellOverlap = " + std::to_string(overlapUm)}))),
              "")
        << overlapUm;
    // The two sides lose opposite ends of the cell. For an overlap of 0.1 cm both rectangles are
    // 15.5 cm high; the front one is centred at 7.85 cm and spans 0.1 to 15.6, the rear one is
    // centred at 7.75 cm and spans 0 to 15.5. Without overlap both centres lie at 7.8 cm.
    for (const auto& [side, positionY] : {std::pair{"Front", (kH - o) / 2 + o}, std::pair{"Rear", (kH - o) / 2}}) {
      const std::string area = std::string("Optical.") + side + "Illumination.";
      EXPECT_EQ(Text(area + "Shape"), "rectangle") << side;
      EXPECT_DOUBLE_EQ(Number(area + "PositionX"), kW / 2) << side;
      EXPECT_DOUBLE_EQ(Number(area + "PositionY"), positionY) << side;
      EXPECT_DOUBLE_EQ(Number(area + "SizeX"), kW) << side;
      EXPECT_DOUBLE_EQ(Number(area + "SizeY"), kH - o) << side;
    }
  }
}

TEST_F(ContactCellSubDomains, WithoutShingleTheIlluminationCoversTheCell) {
  // The simplified syntax places the illumination itself; a line for its shape has no effect.
  ASSERT_EQ(OnlyError(Translate(kFullCell, With(kFullCellLines, {"Optical.FrontIllumination.Shape = 'rectangle'"}))),
            "");
  for (const char* side : {"Optical.FrontIllumination.", "Optical.RearIllumination."}) {
    // Read through Find and not Text, because Text would fail if "full" were merely the default
    // and had not been written.
    const ParameterClass* shape = Find(std::string(side) + "Shape");
    ASSERT_NE(shape, nullptr) << side;
    EXPECT_EQ(shape->textValue, "full") << side;
    // A full shape needs no rectangle, so its position and size must stay unwritten.
    for (const char* length : {"PositionX", "PositionY", "SizeX", "SizeY"})
      EXPECT_FALSE(Written(std::string(side) + length)) << side << length;
  }
}
