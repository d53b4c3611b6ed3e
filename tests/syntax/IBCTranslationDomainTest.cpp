// The IBC translation's domain, layout and checks: the domain size by domain type, the
// whole-cell pitch, the pad layout of a multi-domain cell, and every check with its exact text,
// after which nothing further is written.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <utility>

#include "IBCTranslationFixture.h"

namespace ibc_test {
namespace {

TEST_F(IBCTranslationTest, DomainSizeAndFingerCountFollowTheDomainType) {
  const double p = 1 * kMm;
  const double b = 30 * kMm;
  const struct {
    const char* label;
    Lines lines;
    int32_t dimensions;
    double wx;
    std::optional<double> wy;  // none: not written
    int32_t fingers;           // RepetitionsX of the p-type finger skin; 1: none written
    int32_t innerFingers;      // the same of the n-type one
  } cases[] = {
      {"standard", Standard(), 2, p / 2, std::nullopt, 1, 1},
      {"busbar-enhanced", BusbarEnhanced(), 3, p / 2, b / 2, 1, 1},
      {"pad-enhanced, 4 fingers per pad", PadEnhanced(), 3, 2 * p, b / 2, 3, 3},
      {"pad-enhanced, 3 fingers per pad", With(PadEnhanced(), {"FingersPerPad = 3"}), 3, 1.5 * p, b / 2, 2, 2},
      // In a whole cell the inner polarity has one finger less than the outer one.
      {"full", Full(), 3, 15.6, 15.6, 60, 59},
      {"multi-domain", MultiDomain(), 3, 4, 15.6, 21, 20},
  };
  for (const auto& c : cases) {
    // Adds the label to a failure message, since the cases share the same check lines.
    SCOPED_TRACE(c.label);
    TranslateValid(c.lines);
    EXPECT_EQ(Text(Generic(), "Domain.DeviceType"), "semiconductor device");
    EXPECT_DOUBLE_EQ(Number(Generic(), "Domain.Wz"), 160 * kUm);
    EXPECT_EQ(Integer(Generic(), "Domain.Dimensions"), c.dimensions);
    EXPECT_DOUBLE_EQ(Number(Generic(), "Domain.Wx"), c.wx);
    // Distinguishes a height that was left out from one written with some default value: the
    // two-dimensional standard cell must leave Wy unwritten.
    if (c.wy)
      EXPECT_DOUBLE_EQ(Number(Generic(), "Domain.Wy"), *c.wy);
    else
      EXPECT_FALSE(Written(Generic(), "Domain.Wy"));
    for (const auto& [skin, fingers] : {std::pair{"PSkin", c.fingers}, std::pair{"NSkin", c.innerFingers}}) {
      ParameterClass& fingerSkin = Feature("SkinFeature", skin);
      // A single finger is expressed by leaving the repetition count unwritten, not by writing 1.
      if (fingers == 1)
        EXPECT_FALSE(Written(fingerSkin, "Geometry.RepetitionsX")) << skin;
      else
        EXPECT_EQ(Integer(fingerSkin, "Geometry.RepetitionsX"), fingers) << skin;
    }
  }
}

// The width of the outer skin is what remains of the cell after the inner skins and the gaps. With
// p-type outside, inner skins of 0.07 cm and gaps of 0.002 cm take 59 * 0.074 = 4.366 cm of the
// 15.6 cm, which leaves 11.234 / 60 = 0.1872 cm for one outer skin.
TEST_F(IBCTranslationTest, WholeCellPitchHoldsBothSkinsAndTwoGaps) {
  const double X = 15.6;
  const double g = 20 * kUm;
  const int32_t nF = 60;
  // Both polarities take a turn on the outside, so a translation that ties the outer role to the
  // p-type would fail the second case.
  const struct {
    const char* label;
    Lines extra;
    const char* outer;  // skin of the outer polarity, whose width comes from the pitch
    const char* inner;
    double innerWidth;
  } cases[] = {
      {"p-type outer",
       {"PSkin.WidthFromPitch = 1", "NSkin.WidthFromPitch = 0", "NSkin.Width = 700"},
       "PSkin",
       "NSkin",
       700 * kUm},
      {"n-type outer",
       {"OuterFingerPolarity = 'n-type'", "NSkin.WidthFromPitch = 1", "PSkin.Width = 500"},
       "NSkin",
       "PSkin",
       500 * kUm},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TranslateValid(With(With(Full(), {"GapSkin.Enable = 1", "GapSkin.Width = 20"}), c.extra));
    ParameterClass& outer = Feature("SkinFeature", c.outer);
    ParameterClass& inner = Feature("SkinFeature", c.inner);
    // The finger region is the whole cell: nF outer skins, nF - 1 inner skins and 2 (nF - 1) gaps.
    const double outerWidth = (X - (2 * g + c.innerWidth) * (nF - 1)) / nF;
    // Compared with a relative tolerance because the width comes out of a subtraction and a
    // division, whose rounding depends on the order of the operations.
    EXPECT_LT(Relative(Number(outer, "Geometry.SizeX"), outerWidth), 1e-12);
    // The inner width is a plain setting converted to the tree's unit, so it has to match without
    // such a tolerance.
    EXPECT_DOUBLE_EQ(Number(inner, "Geometry.SizeX"), c.innerWidth);
    const double pitch = Number(outer, "Geometry.PitchX");
    EXPECT_LT(Relative(pitch, outerWidth + c.innerWidth + 2 * g), 1e-12);
    // The first outer finger touches the west edge; the inner ones sit half a pitch further.
    EXPECT_LT(Relative(Number(outer, "Geometry.PositionX"), outerWidth / 2), 1e-12);
    // Half a pitch puts an inner finger midway between two outer ones, with one gap on either
    // side.
    EXPECT_LT(Relative(Number(inner, "Geometry.PositionX"), outerWidth / 2 + pitch / 2), 1e-12);
  }
}

TEST_F(IBCTranslationTest, MultiDomainPadsSplitTheFingerPitchesBetweenTheOuterPadsEvenly) {
  // 21 fingers with the outer pads on the third: 16 finger pitches, 4 per pad pitch.
  TranslateValid(MultiDomain());
  // Pitch and start are read from the translated finger skin, so the pad checks hold for whatever
  // pitch the cell settings lead to.
  ParameterClass& fingerSkin = Feature("SkinFeature", "PSkin");
  const double p = Number(fingerSkin, "Geometry.PitchX");
  const double x1 = Number(fingerSkin, "Geometry.PositionX");
  // Both polarities are measured against the p-type finger skin: the n-type pads share the x
  // positions of the p-type ones.
  for (const char* name : {"PPad", "NPad"}) {
    ParameterClass& pad = Feature("PadFeature", name);
    EXPECT_LT(Relative(Number(pad, "Geometry.PitchX"), 4 * p), 1e-12) << name;
    // An outer pad on the third finger lies two pitches after the first finger centre x1.
    EXPECT_LT(Relative(Number(pad, "Geometry.PositionX"), 2 * p + x1), 1e-12) << name;
    EXPECT_EQ(Integer(pad, "Geometry.RepetitionsX"), 5) << name;
  }
}

// Every check ends the pass with its one error; the elements made before it stay, and nothing
// later is written: no further skin, no subdomain, no material and no probe.
TEST_F(IBCTranslationTest, EachCheckEndsThePassWithItsTextAndWritesNothingLater) {
  // An empty list, not an absent one: a case with it demands that no skin was made, whereas
  // std::nullopt skips the skin comparison and expects the pass to have reached the subdomains.
  const Lines none;
  // Checks on the first polarity's features stop the pass when only the front skin exists; those
  // on the second come after PSkin and so find two skins.
  const Lines front = {"FullFrontSkin"};
  const Lines frontAndP = {"FullFrontSkin", "PSkin"};
  // The pad cases count finger pitches between the outer pads. With 20 fingers and outer pads on
  // the third there are 19 - 2 * 2 = 15, which 4 gaps do not divide but 3 and 5 do, hence the
  // suggested 4 and 6 pads. With outer pads on the second there are 19 - 2 = 17, a prime, and the
  // list in the text stays empty.
  const struct {
    const char* label;
    // Cases 10 and 11 follow from the 1000 um pitch without gaps: an n-type skin of 400 um leaves
    // 600 um, too little for a 700 um p-type finger, and a p-type skin of 600 um leaves 400 um,
    // too little for a 500 um n-type finger. Case 12 exceeds 30 / 2 - 0.8 / 2 = 14.6 mm. In case
    // 13 two fingers per pad make a pad pitch of 2000 um, and equality is already refused.
    Lines lines;
    // Since the first failing check ends the pass, a case must satisfy the checks that run before
    // its own. Case 15 therefore shortens the fingers to 4 mm: at a busbar pitch of 10 mm the
    // finger length limit is 5 - 0.4 = 4.6 mm, and longer fingers would bring up the text of case
    // 12 instead.
    const char* error;
    std::optional<Lines> skins;  // none: the features were all made (subdomain checks)
  } cases[] = {
      {"1 standard with metal resistance",
       With(Standard(), With({"Solver.Electrical.MetalModelType = 'finite-differences'"},
                             BothPolarities({"Finger.Rsheet = 0.01"}))),
       "for a 'standard' unit cell type, Solver.Electrical.MetalModelType must be set to 'constant-potential'", none},
      {"2 m = 15 for 4 pad pitches",
       With(MultiDomain(), {"FingerNumber = 20", "FingersToOuterPad = 3", "PadNumber = 5"}),
       "the number of finger pitches between the outer pads must be dividable by PadNumber-1; for the given values "
       "of FingerNumber and FingersToOuterPad, possible values for PadNumber are: 4, 6",
       none},
      {"2 m = 17, a prime", With(MultiDomain(), {"FingerNumber = 20", "FingersToOuterPad = 2", "PadNumber = 5"}),
       "the number of finger pitches between the outer pads must be dividable by PadNumber-1; for the given values "
       "of FingerNumber and FingersToOuterPad, possible values for PadNumber are: ",
       none},
      {"3 pads at constant potential", With(Full(), {"Solver.Electrical.MetalModelType = 'constant-potential'"}),
       "when including solder pads, you must set Solver.Electrical.MetalModelType = 'finite-differences'", none},
      {"4", With(Standard(), {"NSkin.WidthFromPitch = 0", "NSkin.Width = 1100"}),
       "NSkinWidth can not be greater than the finger pitch", none},
      {"5", With(Standard(), {"PSkin.Width = 1100"}), "PSkinWidth can not be greater than the finger pitch", none},
      {"6", With(BusbarEnhanced(), {"BusbarPitch = 1.5", "NBusbar.SkinWidth = 1600"}),
       "NBusbarSkinWidth can not be greater than the busbar pitch", none},
      {"7", With(BusbarEnhanced(), {"BusbarPitch = 1.5", "PBusbar.SkinWidth = 1600"}),
       "PBusbarSkinWidth can not be greater than the busbar pitch", none},
      {"8", With(Standard(), {"PSkin.WidthFromPitch = 1"}),
       "only one of PSkin.WidthFromPitch and NSkin.WidthFromPitch can be enabled", none},
      {"9", With(Standard(), {"NSkin.WidthFromPitch = 0", "NSkin.Width = 400"}),
       "either PSkin.WidthFromPitch or NSkin.WidthFromPitch must be enabled", none},
      {"10",
       With(Standard(),
            {"NSkin.WidthFromPitch = 0", "NSkin.Width = 400", "PSkin.WidthFromPitch = 1", "PFinger.Width = 700"}),
       "the calculated width of the p-type skin region (finger pitch - NSkin.Width - 2 * gap width) is smaller than "
       "PFinger.Width",
       none},
      {"11", With(Standard(), {"NFinger.Width = 500"}),
       "the calculated width of the n-type skin region (finger pitch - PSkin.Width - 2 * gap width) is smaller than "
       "NFinger.Width",
       none},
      {"12 p-type", With(BusbarEnhanced(), {"PFinger.Length = 15"}),
       "PFinger.Length can not be larger than busbar pitch / 2 minus NBusbar.SkinWidth / 2", front},
      {"12 n-type", With(BusbarEnhanced(), {"NFinger.Length = 15"}),
       "NFinger.Length can not be larger than busbar pitch / 2 minus PBusbar.SkinWidth / 2", frontAndP},
      {"13 pad skin as wide as the pad pitch", With(PadEnhanced(), {"FingersPerPad = 2", "PPad.SkinSizeX = 2000"}),
       "pad size in x-direction can not be greater than the pad pitch", frontAndP},
      {"13 pad as wide as the pad pitch",
       With(PadEnhanced(), {"FingersPerPad = 2", "PPad.SkinSizeX = 2000", "PPad.SizeX = 2000"}),
       "pad size in x-direction can not be greater than the pad pitch", frontAndP},
      {"14 pad wider than its skin", With(PadEnhanced(), {"PPad.SizeX = 1300"}),
       "the pad size must be equal or smaller than the pad skin size", frontAndP},
      {"14 pad higher than its skin", With(PadEnhanced(), {"PPad.SizeY = 900"}),
       "the pad size must be equal or smaller than the pad skin size", frontAndP},
      {"15 pad skin as high as the busbar pitch",
       With(PadEnhanced(), With({"BusbarPitch = 10", "PPad.SkinSizeY = 10000"}, BothPolarities({"Finger.Length = 4"}))),
       "pad size in y-direction can not be greater than the busbar pitch", frontAndP},
      {"16", With(MultiDomain(), {"PadNumber = 3"}), "PadNumber must be at least 4 for a 'multi-domain' domain type",
       std::nullopt},
      {"17", With(MultiDomain(), {"BusbarNumber = 3"}),
       "BusbarNumber must be at least 4 for a 'multi-domain' domain type", std::nullopt},
      {"17 without pads", With(MultiDomain(), {"IncludeSolderPads = 0", "BusbarNumber = 3"}),
       "BusbarNumber must be at least 4 for a 'multi-domain' domain type", std::nullopt},
      {"one finger per polarity", With(Full(), {"FingerNumber = 1"}),
       "FingerNumber must be at least 2 for the 'full' and 'multi-domain' domain types", none},
      {"one finger per polarity, multi-domain", With(MultiDomain(), {"FingerNumber = 1", "IncludeSolderPads = 0"}),
       "FingerNumber must be at least 2 for the 'full' and 'multi-domain' domain types", none},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Compares the complete text, so a reworded message or a second error fails the case.
    EXPECT_EQ(OnlyError(Translate(c.lines)), c.error);
    // The skin list tells how far the pass got. With a list, it must have stopped before the
    // multi-domain settings; without one, the subdomain checks failed after these had been
    // switched on.
    if (c.skins) {
      EXPECT_EQ(Names("SkinFeature"), *c.skins);
      EXPECT_FALSE(Written(Generic(), "Domain.MultiDomain.Enable"));
    } else {
      EXPECT_TRUE(Written(Generic(), "Domain.MultiDomain.Enable"));
      // The inner subdomain is made before the checks on it run, and it stays in the tree after
      // they fail.
      EXPECT_EQ(Count("Domain.MultiDomain.SubDomain"), 1);
    }
    // Materials come after the checks, so a failed pass must leave this group inactive.
    EXPECT_FALSE(Generic().Lookup("Material")->active);
    EXPECT_EQ(Count("Probe"), 0);
    // Values written before the failing check must still be finite. A division by a count the
    // check is there to rule out, such as nF - 1 with one finger, would otherwise leave an
    // infinity or NaN in the tree.
    ForEachWrittenDouble(
        [](const ParameterClass& node) { EXPECT_TRUE(std::isfinite(node.doubleValue)) << node.fullName; });
  }
}

// Pins the order of the steps by what is already written at each error: first the pad number
// check, then OriginX and SizeX of the inner subdomain, then the busbar number check, and last
// OriginY and AreaFraction. Moving a check across one of these writes fails here.
TEST_F(IBCTranslationTest, PadNumberCheckRunsBeforeTheInnerSubdomainIsPlacedAndBusbarNumberCheckAfterItsWidth) {
  EXPECT_EQ(OnlyError(Translate(With(MultiDomain(), {"PadNumber = 3"}))),
            "PadNumber must be at least 4 for a 'multi-domain' domain type");
  // Element counts from zero, unlike the numbers in the settings text, so 0 is the first
  // subdomain.
  EXPECT_FALSE(Written(Element("Domain.MultiDomain.SubDomain", 0), "OriginX"));
  // The busbar check must not depend on solder pads, so it is tried with and without them.
  for (const Lines& extra : {Lines{"BusbarNumber = 3"}, Lines{"IncludeSolderPads = 0", "BusbarNumber = 3"}}) {
    EXPECT_EQ(OnlyError(Translate(With(MultiDomain(), extra))),
              "BusbarNumber must be at least 4 for a 'multi-domain' domain type");
    ParameterClass& inner = Element("Domain.MultiDomain.SubDomain", 0);
    EXPECT_TRUE(Written(inner, "OriginX"));
    EXPECT_TRUE(Written(inner, "SizeX"));
    EXPECT_FALSE(Written(inner, "OriginY"));
    EXPECT_FALSE(Written(inner, "AreaFraction"));
  }
}

TEST_F(IBCTranslationTest, WidthFromPitchFlagsMustBeSetForExactlyOnePolarityInEveryDomainType) {
  // The rule must hold whatever the domain type, because the width that is not taken from the
  // pitch fixes the other one.
  const Lines bases[] = {Standard(), BusbarEnhanced(), PadEnhanced(), Full(), MultiDomain()};
  for (const Lines& base : bases) {
    // The last line of the base labels the failures, so a base must not be empty.
    SCOPED_TRACE(base.back());
    // The bases already take the n-type width from the pitch, so one more line sets both flags.
    EXPECT_EQ(OnlyError(Translate(With(base, {"PSkin.WidthFromPitch = 1"}))),
              "only one of PSkin.WidthFromPitch and NSkin.WidthFromPitch can be enabled");
    // Clears the flag the base had set and gives an explicit width, which leaves neither polarity
    // to fill up the pitch.
    EXPECT_EQ(OnlyError(Translate(With(base, {"NSkin.WidthFromPitch = 0", "NSkin.Width = 400"}))),
              "either PSkin.WidthFromPitch or NSkin.WidthFromPitch must be enabled");
    // The flags are checked before the first feature is made, so not even the front skin may
    // exist.
    EXPECT_EQ(Count("SkinFeature"), 0);
  }
}

// The counterpart to the error cases: settings exactly on a limit, or just inside it, must be
// accepted. A check that used >= where > is meant, or lost a condition, fails here.
TEST_F(IBCTranslationTest, BoundaryCasesOfTheChecksPass) {
  const struct {
    const char* label;
    // The 14.6 mm are 30 / 2 - 0.8 / 2, the longest finger that case 12 of the error test allows.
    // The pad skin of 9999 um stays 1 um below the 10 mm busbar pitch, at which case 15 already
    // fails. Metal resistance in a standard cell is refused only while the electrical solver is
    // on.
    Lines lines;
  } cases[] = {
      {"pad exactly as large as its skin", With(PadEnhanced(), {"PPad.SizeX = 1200", "PPad.SizeY = 800"})},
      {"finger length exactly half the busbar pitch minus half the other busbar skin",
       With(BusbarEnhanced(), {"PFinger.Length = 14.6", "NFinger.Length = 14.6"})},
      {"standard with metal resistance and the electrical solver off",
       With(Standard(),
            With({"Solver.Electrical.MetalModelType = 'finite-differences'", "Solver.Electrical.Enable = 0"},
                 BothPolarities({"Finger.Rsheet = 0.01"})))},
      {"pad skin just below the busbar pitch",
       With(PadEnhanced(), With({"BusbarPitch = 10", "PPad.SkinSizeY = 9999"}, BothPolarities({"Finger.Length = 4"})))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(OnlyError(Translate(c.lines)), "");
    // Active materials show that the pass ran on past the checks and did not just end without an
    // error.
    EXPECT_TRUE(Generic().Lookup("Material")->active);
  }
}

}  // namespace
}  // namespace ibc_test
