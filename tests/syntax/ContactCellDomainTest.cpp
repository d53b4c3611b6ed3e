/*
 * Checks how a contact cell given as parameter lines is turned into the Domain group: the number
 * of dimensions, the extents in centimetres, and the errors that stop the translation. The tests
 * walk through sets of cases, translate the lines for a unit cell or a full cell, and read the
 * result back by key through the fixture. Those readers show the outcome of the latest Translate
 * call, so they must follow it within the same loop pass. The failing cases also pin the order of
 * the checks, by stating which keys exist when the error comes up.
 */
#include <gtest/gtest.h>

#include <string>

#include "ContactCellFixture.h"

namespace {

// Compared with the whole list of warnings, so a case that expects this text accepts no second
// one.
const char* const kLargeMultiple =
    "large common multiplier of front and rear contact pitch results in a large domain size and mesh";

const Lines kFrontFull = {"FrontContactShape = 'full'", "FrontMetalShape = 'full'"};

}  // namespace

// Domain.Wx is the least common multiple of the half pitches in whole micrometres: 600 and 500
// meet at 3000 um, or 0.3 cm. A full contact has no pitch, so the other side's half pitch counts
// alone. Spacings give Domain.Wy likewise, but their halves are truncated where half pitches are
// rounded: 166.5 becomes 166, which meets 250 at 20750 um, or 2.075 cm.
TEST_F(ContactCellTranslationTest, UnitCellDomainFollowsTheContactPattern) {
  const struct {
    const char* label;
    Lines extra;
    int32_t dimensions;
    // A negative number marks a key that must be absent, as both widths are in a one-dimensional
    // domain.
    double wx;  // cm; below 0: not written
    double wy;
    bool warning;
  } cases[] = {
      {"line contacts, pitches 1200/1000 um: half pitches 600 and 500", kRearLines, 2, 0.3, -1, false},
      {"pitches 1001/1000 um: 500.5 rounds to 501, multiple 250500 um", With(kRearLines, {"FrontContactPitch = 1001"}),
       2, 25.05, -1, true},
      {"front dot at 333 um, rear dash at 500 um: half spacings 166 and 250",
       With(kRearLines, {"FrontContactShape = 'dot'", "FrontContactSpacing = 333", "RearContactShape = 'dash'",
                         "RearContactSpacing = 500", "RearContactLength = 100"}),
       3, 0.3, 2.075, false},
      {"front dash, rear line: half the front spacing",
       With(kRearLines, {"FrontContactShape = 'dash'", "FrontContactSpacing = 400", "FrontContactLength = 100"}), 3,
       0.3, 0.02, false},
      {"rear dot, front line: half the rear spacing",
       With(kRearLines, {"RearContactShape = 'dot'", "RearContactSpacing = 600"}), 3, 0.3, 0.03, false},
      {"front line, rear full: half the front pitch", {}, 2, 0.06, -1, false},
      {"front full, rear line: half the rear pitch", With(kFrontFull, kRearLines), 2, 0.05, -1, false},
      {"both contacts full", kFrontFull, 1, -1, -1, false},
      {"busbar-enhanced, both contacts full", With(kBusbarEnhanced, kFrontFull), 3, 1.0, 2.5, false},
      {"busbar-enhanced, line contacts", With(kBusbarEnhanced, kRearLines), 3, 0.3, 2.5, false},
      {"busbar-enhanced with finite-differences metal", With(kBusbarEnhanced, kFiniteDifferences), 3, 0.06, 2.5, false},
      {"finite-differences metal with the electrical solver disabled",
       With(kFiniteDifferences, {"Solver.Electrical.Enable = 0"}), 2, 0.06, -1, false},
  };
  for (const auto& c : cases) {
    const MessageList messages = Translate(kUnitCell, With(kUnitCellLines, c.extra));
    EXPECT_EQ(OnlyError(messages), "") << c.label;
    // A missing warning and an unexpected one both fail. The width of 25.05 cm from the pitches
    // draws it, while the 2.075 cm from the spacings does not.
    EXPECT_EQ(messages.warnings, c.warning ? Lines{kLargeMultiple} : Lines{}) << c.label;
    EXPECT_EQ(Count("Domain.Dimensions"), c.dimensions) << c.label;
    EXPECT_EQ(Written("Domain.Wx"), c.wx >= 0) << c.label;
    if (c.wx >= 0) {
      EXPECT_DOUBLE_EQ(Number("Domain.Wx"), c.wx) << c.label;
    }
    EXPECT_EQ(Written("Domain.Wy"), c.wy >= 0) << c.label;
    if (c.wy >= 0) {
      EXPECT_DOUBLE_EQ(Number("Domain.Wy"), c.wy) << c.label;
    }
    EXPECT_DOUBLE_EQ(Number("Domain.Wz"), 160 * kUm) << c.label;
    EXPECT_EQ(Text("Domain.DeviceType"), "semiconductor device") << c.label;
  }
}

// Halves below 1 um truncate to 0, which has no usable common multiple. At the other end, 99999
// and 100001 um give the halves 49999 and 50000; they share no factor, so their multiple is
// 2499950000, above 2^31 = 2147483648. The half pitches 49999 and 50001 reach 2499999999 in the
// same way.
TEST_F(ContactCellTranslationTest, UnitCellDomainErrorsStopBeforeAnyFeature) {
  const struct {
    const char* label;
    Lines extra;
    const char* error;
  } cases[] = {
      {"standard cell with finite-differences metal", kFiniteDifferences,
       "for a 'standard' unit cell type, Solver.Electrical.MetalModelType must be set to 'constant-potential'"},
      {"dash on both sides with spacings of 1 um: both half spacings truncate to 0",
       With(kRearLines, {"FrontContactShape = 'dash'", "FrontContactSpacing = 1", "FrontContactLength = 10",
                         "RearContactShape = 'dash'", "RearContactSpacing = 1", "RearContactLength = 10"}),
       "for 'dash' or 'dot' contacts on both sides, 'FrontContactSpacing' and 'RearContactSpacing' must be at least "
       "2 um"},
      {"one spacing of 1.5 um",
       With(kRearLines, {"FrontContactShape = 'dot'", "FrontContactSpacing = 1.5", "RearContactShape = 'dot'",
                         "RearContactSpacing = 500"}),
       "for 'dash' or 'dot' contacts on both sides, 'FrontContactSpacing' and 'RearContactSpacing' must be at least "
       "2 um"},
      {"half spacings 49999 and 50000 um: the multiple passes 2^31 um",
       With(kRearLines, {"FrontContactShape = 'dot'", "FrontContactSpacing = 99999", "RearContactShape = 'dot'",
                         "RearContactSpacing = 100001"}),
       "the common multiple of half the 'FrontContactSpacing' and half the 'RearContactSpacing' is too large: "
       "adjust the contact spacings"},
      {"half pitches 49999 and 50001 um", With(kRearLines, {"FrontContactPitch = 99998", "RearContactPitch = 100002"}),
       "the common multiple of half the 'FrontContactPitch' and half the 'RearContactPitch' is too large: adjust "
       "the contact pitches"},
  };
  for (const auto& c : cases) {
    const MessageList messages = Translate(kUnitCell, With(kUnitCellLines, c.extra));
    EXPECT_EQ(OnlyError(messages), c.error) << c.label;
    // A domain error must leave neither features nor a width behind.
    EXPECT_EQ(Names("ContactFeature"), Lines{}) << c.label;
    EXPECT_FALSE(Written("Domain.Wx")) << c.label;
  }
}

TEST_F(ContactCellTranslationTest, EveryFullCellDomainTypeSpansTheWholeCell) {
  for (const char* type : {"full", "half-symmetry", "quarter-symmetry", "multi-domain"}) {
    const MessageList messages =
        Translate(kFullCell, With(kFullCellLines, {"FullCellDomainType = '" + std::string(type) + "'"}));
    EXPECT_EQ(OnlyError(messages), "") << type;
    EXPECT_EQ(Count("Domain.Dimensions"), 3) << type;
    EXPECT_DOUBLE_EQ(Number("Domain.Wx"), 15.6) << type;
    EXPECT_DOUBLE_EQ(Number("Domain.Wy"), 15.6) << type;
    EXPECT_DOUBLE_EQ(Number("Domain.Wz"), 160 * kUm) << type;
  }
}

// Busbars on one side are enough for a full cell, but two sides with different kinds are refused
// even though both have busbars.
TEST_F(ContactCellTranslationTest, FullCellMetalShapesNeedBusbarsOfOneKind) {
  const struct {
    const char* label;
    Lines extra;
    const char* error;
  } cases[] = {
      {"shingle front metal with H-pattern rear metal",
       With(kShingleFront, {"RearMetalShape = 'H-pattern'", "RearFingerWidth = 40", "RearFingerShadingFraction = 1"}),
       "'shingle' and 'H-pattern' metallization shape can not be mixed"},
      {"both metal shapes full without shingle: no busbar rows", kFrontFull,
       "a full cell needs busbars: set 'FrontMetalShape' or 'RearMetalShape' to 'H-pattern' (with 'BusbarNumber') "
       "or to 'shingle'"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(OnlyError(Translate(kFullCell, With(kFullCellLines, c.extra))), c.error) << c.label;
    // The error comes after the dimensions and before the domain size.
    EXPECT_EQ(Count("Domain.Dimensions"), 3) << c.label;
    EXPECT_FALSE(Written("Domain.Wx")) << c.label;
    EXPECT_FALSE(Written("Domain.Wy")) << c.label;
  }
}

// Mirroring lays an edge onto its opposite, so the two must agree. A half domain compares south
// with north, but with shingle metal it compares west with east and lets south and north differ. A
// quarter domain needs both pairs equal and refuses shingle metal even when the edges match. The
// J02 cases show that edge values inside the full front and rear skins are compared too, not just
// the edge skin groups.
TEST_F(ContactCellTranslationTest, SymmetricDomainsNeedTheMirroredEdgesAlike) {
  const char* const halfSouthNorth =
      "for a half-symmetry domain, the settings for SouthEdgeSkin and NorhtEdgeSkin must be identical";
  const char* const halfWestEast =
      "for a half-symmetry shingle domain, the settings for WestEdgeSkin and EastEdgeSkin must be identical";
  const char* const quarterWestEast =
      "for a quarter-symmetry domain, the settings for WestEdgeSkin and EastEdgeSkin must be identical";
  const char* const quarterSouthNorth =
      "for a quarter-symmetry domain, the settings for SouthEdgeSkin and NorhtEdgeSkin must be identical";
  const Lines half = {"FullCellDomainType = 'half-symmetry'"};
  const Lines quarter = {"FullCellDomainType = 'quarter-symmetry'"};
  const struct {
    const char* label;
    Lines extra;
    // Empty where the translation must succeed.
    const char* error;
  } cases[] = {
      {"half: south edge skin differs from north", With(half, {"SouthEdgeSkin.Enable = 1"}), halfSouthNorth},
      {"half: only the rear full skin's south edge J02 differs",
       With(half, {"FullRearSkin.Lumped.Electrical.SouthEdgeJ02 = 1e-9"}), halfSouthNorth},
      {"half: only the front full skin's north edge J02 differs",
       With(half, {"FullFrontSkin.Lumped.Electrical.NorthEdgeJ02 = 1e-9"}), halfSouthNorth},
      {"half: west and east may differ", With(half, {"WestEdgeSkin.Enable = 1"}), ""},
      {"half: equal J02 on both mirrored edges",
       With(half, {"FullRearSkin.Lumped.Electrical.SouthEdgeJ02 = 1e-9",
                   "FullRearSkin.Lumped.Electrical.NorthEdgeJ02 = 1e-9"}),
       ""},
      {"half shingle: west edge skin differs from east", With(With(half, kShingleFront), {"WestEdgeSkin.Enable = 1"}),
       halfWestEast},
      {"half shingle: only the rear full skin's east edge J02 differs",
       With(With(half, kShingleFront), {"FullRearSkin.Lumped.Electrical.EastEdgeJ02 = 1e-9"}), halfWestEast},
      {"half shingle: south and north may differ", With(With(half, kShingleFront), {"NorthEdgeSkin.Enable = 1"}), ""},
      {"quarter: east differs", With(quarter, {"EastEdgeSkin.Enable = 1"}), quarterWestEast},
      {"quarter: only the rear full skin's west edge J02 differs",
       With(quarter, {"FullRearSkin.Lumped.Electrical.WestEdgeJ02 = 1e-9"}), quarterWestEast},
      {"quarter: north differs", With(quarter, {"NorthEdgeSkin.Enable = 1"}), quarterSouthNorth},
      {"quarter with shingle, all edges alike", With(quarter, kShingleFront),
       "a quarter-symmetry domain is not compatible with shingle layout"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(OnlyError(Translate(kFullCell, With(kFullCellLines, c.extra))), c.error) << c.label;
    // The symmetry is checked after the domain size is written and before any feature.
    EXPECT_DOUBLE_EQ(Number("Domain.Wy"), 15.6) << c.label;
    // A case that succeeds goes on to create contact features, so the empty list is required only
    // after an error.
    if (*c.error) {
      EXPECT_EQ(Names("ContactFeature"), Lines{}) << c.label;
    }
  }
}
