/*
 * Checks the wavelength-dependent optics that TextClass serves: transmission, external absorption,
 * and the share of that absorption that generates. Curves come in either from parameter lines,
 * which the fixture's Read evaluates and passes to Initialize, or from direct calls on a local
 * object; the getters are then compared with values worked out by hand. Two relations run through
 * the tests: parasitic absorption is external absorption less the collected generation, and
 * transmission plus absorption must not exceed 1. Several errors are compared by their exact text,
 * so rewording one in the class breaks a test.
 */
#include "device/TextClass.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "EvaluatedCell.h"

namespace {

// Serves both as the prefix of the parameter lines and as the path of the group that Read
// initializes from, so the two cannot drift apart.
const std::string kFrontText = "Optical.TextZ.FrontText";

// Text 0.8 from 300 to 1200 nm, and the given Aext lines.
Lines FlatText(const Lines& more) {
  // The flat 0.8 leaves 1 - 0.8 = 0.2 for absorption between 300 and 1200 nm. The Aext and Agen
  // values in the tests below are chosen against that limit.
  return Lines{kFrontText + ".Type = 'Text'", kFrontText + ".Text.Type = 'XY'",
               kFrontText + ".Text.X = [300 1200] nm", kFrontText + ".Text.Y = [0.8 0.8]"} +
         more;
}

}  // namespace

// Holds the object under test as a member, so a test can inspect its curves after Read has
// returned the messages. GoogleTest builds a new fixture per test; a test that calls Read more
// than once has to reset optics itself.
class TextClassRead : public EvaluatedCell {
 protected:
  MessageList Read(const Lines& lines) {
    ParameterClass& group = Evaluated(lines, kFrontText);
    // Initialize needs somewhere to report a change; these tests judge the messages and the
    // resulting curves instead.
    bool changed = false;
    return optics.Initialize(group, &changed);
  }
  TextClass optics;
};

// The group is filled by hand and no Type is set. Generation must then be 0 while the collection
// fractions stay at the neutral factor 1, inside and outside the visible range alike. With no
// generation to subtract, parasitic absorption equals external absorption.
TEST(TextClass, InactiveTypeKeepsNoGenerationAndFullCollection) {
  ParameterClass group;
  group.active = true;
  group.Lookup("FacetAngle")->doubleValue = 0.5;
  TextClass optics;
  BuildConstant(optics.Aext, 0.04);
  ASSERT_FALSE(optics.ReadSettings(group).hasError);
  EXPECT_DOUBLE_EQ(optics.facetAngle, 0.5);
  EXPECT_FALSE(optics.subcellAbsorption);
  for (double wavelength : {250.0, 600.0, 1500.0}) {
    EXPECT_EQ(optics.Agen.Evaluate(wavelength), 0.0);
    EXPECT_EQ(optics.subcellCollectionFraction.Evaluate(wavelength), 1.0);
    EXPECT_EQ(optics.skinLayerCollectionFraction.Evaluate(wavelength), 1.0);
    EXPECT_EQ(optics.skinLayerAbsorptance.Evaluate(wavelength), 0.0);
    EXPECT_EQ(optics.GetGenerationAbsorptance(wavelength), 0.0);
    EXPECT_DOUBLE_EQ(optics.GetParasiticAbsorptance(wavelength), optics.GetExternalAbsorptance(wavelength));
  }
}

// Aext is 0.1 at 500 nm, within the 0.2 that Text leaves. Its 0.5 at 1300 nm would exceed that
// limit, but the point lies beyond the end of Text at 1200 nm and is accepted.
TEST_F(TextClassRead, AextBelowOneMinusTextPassesAndAPointOutsideTextIsNotTested) {
  const MessageList messages = Read(FlatText({kFrontText + ".Aext.Type = 'XY'", kFrontText + ".Aext.X = [500 1300] nm",
                                              kFrontText + ".Aext.Y = [0.1 0.5]"}));
  // The streamed text is evaluated when the assertion fails, so front() is not called on an empty
  // error list after a successful read.
  ASSERT_FALSE(messages.hasError) << messages.errors.front();
  EXPECT_EQ(optics.Type, "Text");
  EXPECT_NEAR(optics.GetTransmittance(700.0), 0.8, 1e-12);
  EXPECT_NEAR(optics.GetExternalAbsorptance(500.0), 0.1, 1e-12);
  // Clamped: constant beyond the last point.
  EXPECT_NEAR(optics.GetExternalAbsorptance(2000.0), 0.5, 1e-12);
  EXPECT_FALSE(optics.subcellAbsorption);
}

// Differs from the accepted case above in one number: 0.25 at 500 nm, where Text leaves 0.2.
TEST_F(TextClassRead, AextAboveOneMinusTextIsRefused) {
  const MessageList messages = Read(FlatText({kFrontText + ".Aext.Type = 'XY'", kFrontText + ".Aext.X = [500 1300] nm",
                                              kFrontText + ".Aext.Y = [0.25 0.5]"}));
  // Has to be a fatal assertion: without an error, front() below would read from an empty vector.
  ASSERT_TRUE(messages.hasError);
  EXPECT_EQ(messages.errors.front(),
            "if Aext is defined together with Text, Aext must be smaller or equal to 1 - Text at each wavelength");
}

TEST_F(TextClassRead, AgenAboveOneMinusTextMinusAextIsRefused) {
  const MessageList messages = Read(FlatText({kFrontText + ".Aext.Type = 'XY'", kFrontText + ".Aext.X = [400 800] nm",
                                              kFrontText + ".Aext.Y = [0.1 0.1]", kFrontText + ".Agen.Type = 'XY'",
                                              kFrontText + ".Agen.X = [600 700] nm",
                                              kFrontText + ".Agen.Y = [0.05 0.15]"}));
  ASSERT_TRUE(messages.hasError);
  EXPECT_EQ(messages.errors.front(),
            "if Agen is defined together with Text, Agen must be smaller or equal to 1 - Text - Aext at each "
            "wavelength");
}

// Agen merges into Aext on the grid of whichever curve has more points.
TEST_F(TextClassRead, AgenMergesIntoAextOnTheFinerGrid) {
  struct Case {
    std::string agenX, agenY;
    size_t knots;
  };
  const Lines aext = {kFrontText + ".Aext.Type = 'XY'", kFrontText + ".Aext.X = [400 500 600 700 800] nm",
                      kFrontText + ".Aext.Y = [0.1 0.08 0.06 0.04 0.02]"};
  // Three Agen points against five of Aext keep the Aext grid; seven points replace it with the
  // Agen grid.
  for (const Case& c : {Case{"[450 650 850]", "[0.05 0.05 0.05]", 5},
                        Case{"[350 450 550 650 750 850 950]", "[0.05 0.05 0.05 0.05 0.05 0.05 0.05]", 7}}) {
    // Starts the second case from an empty object, so that the Aext merged in the first one cannot
    // carry over.
    optics = TextClass();
    const MessageList messages =
        Read(FlatText(aext + Lines{kFrontText + ".Agen.Type = 'XY'", kFrontText + ".Agen.X = " + c.agenX + " nm",
                                   kFrontText + ".Agen.Y = " + c.agenY}));
    ASSERT_FALSE(messages.hasError) << messages.errors.front();
    EXPECT_TRUE(optics.subcellAbsorption);
    ASSERT_EQ(optics.Aext.X.size(), c.knots) << c.agenX;
    // At each knot of the merged curve: the given Aext there plus 0.05.
    SplineClass given;
    // Aext is rebuilt separately because the merge overwrites it and its new knots may lie off the
    // given ones. At 350 nm, for example, the clamped curve still gives 0.1, so the merged value
    // is 0.15.
    ASSERT_FALSE(BuildClamped(given, {400, 500, 600, 700, 800}, {0.1, 0.08, 0.06, 0.04, 0.02}).hasError);
    for (size_t k = 0; k < optics.Aext.X.size(); ++k)
      EXPECT_NEAR(optics.Aext.Y[k], given.Evaluate(optics.Aext.X[k]) + 0.05, 1e-12) << optics.Aext.X[k];
    EXPECT_NEAR(optics.Aext.X.front(), c.knots == 5 ? 400.0 : 350.0, 1e-9);
    EXPECT_NEAR(optics.GetGenerationAbsorptance(600.0), 0.05, 1e-9);
    // Merging must not turn generation into loss: at 600 nm the merged Aext is 0.06 + 0.05 = 0.11,
    // and taking off the generating 0.05 returns the given 0.06.
    EXPECT_NEAR(optics.GetParasiticAbsorptance(600.0), given.Evaluate(600.0), 1e-9);
  }
}

// Agen has five points and Aext two, so a merge would show as a grid of five. The size staying at
// 2 proves that a zero Agen is skipped.
TEST_F(TextClassRead, AgenZeroEverywhereLeavesAextAlone) {
  const MessageList messages = Read(FlatText({kFrontText + ".Aext.Type = 'XY'", kFrontText + ".Aext.X = [400 800] nm",
                                              kFrontText + ".Aext.Y = [0.1 0.02]", kFrontText + ".Agen.Type = 'XY'",
                                              kFrontText + ".Agen.X = [400 500 600 700 800] nm",
                                              kFrontText + ".Agen.Y = [0 0 0 0 0]"}));
  ASSERT_FALSE(messages.hasError) << messages.errors.front();
  EXPECT_FALSE(optics.subcellAbsorption);
  EXPECT_EQ(optics.Aext.X.size(), 2u);
}

TEST(TextClass, ShadingScalesEveryGetter) {
  TextClass optics;
  ASSERT_FALSE(optics.SetFromDetailedOptics({400, 800}, {0.7, 0.8}, {0.2, 0.1}, {{0.1, 0.05}, {0.06, 0.04}},
                                            {{0.08, 0.04}, {0.05, 0.03}}, {0, 1}, {0.9, 0.8})
                   .hasError);
  // The copy has the same curves and differs in shading alone, so each ratio must be 1 - 0.05 =
  // 0.95.
  TextClass shaded = optics;
  shaded.shading = 0.05;
  for (double wavelength : {400.0, 600.0, 800.0}) {
    EXPECT_NEAR(shaded.GetTransmittance(wavelength), 0.95 * optics.GetTransmittance(wavelength), 1e-14);
    EXPECT_NEAR(shaded.GetExternalAbsorptance(wavelength), 0.95 * optics.GetExternalAbsorptance(wavelength), 1e-14);
    EXPECT_NEAR(shaded.GetGenerationAbsorptance(wavelength), 0.95 * optics.GetGenerationAbsorptance(wavelength),
                1e-14);
    EXPECT_NEAR(shaded.GetSkinLayerGenerationAbsorptance(wavelength),
                0.95 * optics.GetSkinLayerGenerationAbsorptance(wavelength), 1e-14);
    EXPECT_NEAR(shaded.GetParasiticAbsorptance(wavelength), 0.95 * optics.GetParasiticAbsorptance(wavelength), 1e-14);
    // Guards against an empty comparison: with zero generation, the scaling checks above would
    // hold for any factor.
    EXPECT_GT(optics.GetGenerationAbsorptance(wavelength), 0.0);
  }
}

TEST(TextClass, DetailedOpticsSplitsGeneratingFromParasiticAbsorption) {
  // One object is set three times, so each call must replace what the previous one left:
  // subcellAbsorption returns to false, and the skin-side generation of 0.15 drops to 0.
  TextClass optics;
  // One subcell-side layer: all of its absorption generates, collected at 0.9.
  ASSERT_FALSE(optics.SetFromDetailedOptics({500, 900}, {0.6, 0.6}, {0.3, 0.3}, {{0.3, 0.3}}, {{0.3, 0.3}}, {1}, {0.9})
                   .hasError);
  EXPECT_TRUE(optics.subcellAbsorption);
  // 0.3 collected at 0.9 gives 0.27; the uncollected 0.03 counts as parasitic.
  EXPECT_NEAR(optics.GetGenerationAbsorptance(700.0), 0.27, 1e-12);
  EXPECT_NEAR(optics.GetSkinLayerGenerationAbsorptance(700.0), 0.0, 1e-12);
  EXPECT_NEAR(optics.GetParasiticAbsorptance(700.0), 0.03, 1e-12);
  ASSERT_EQ(optics.layerAbsorptances.size(), 1u);

  // Two skin-side layers: the collection-weighted share of their sum.
  ASSERT_FALSE(optics.SetFromDetailedOptics({500, 900}, {0.6, 0.6}, {0.3, 0.3}, {{0.1, 0.1}, {0.2, 0.2}},
                                            {{0.1, 0.1}, {0.1, 0.1}}, {0, 0}, {1.0, 0.5})
                   .hasError);
  EXPECT_FALSE(optics.subcellAbsorption);
  // The generating absorptances, 0.1 in both layers, are weighted here and not the layer totals of
  // 0.1 and 0.2: 0.1 * 1.0 + 0.1 * 0.5 = 0.15.
  EXPECT_NEAR(optics.GetSkinLayerGenerationAbsorptance(700.0), 0.1 + 0.05, 1e-12);
  EXPECT_NEAR(optics.GetParasiticAbsorptance(700.0), 0.3 - 0.15, 1e-12);

  // No layer: nothing generates.
  ASSERT_FALSE(optics.SetFromDetailedOptics({500, 900}, {0.6, 0.6}, {0.3, 0.2}, {}, {}, {}, {}).hasError);
  EXPECT_EQ(optics.GetGenerationAbsorptance(700.0), 0.0);
  EXPECT_EQ(optics.GetSkinLayerGenerationAbsorptance(700.0), 0.0);
  EXPECT_DOUBLE_EQ(optics.GetParasiticAbsorptance(600.0), optics.GetExternalAbsorptance(600.0));
}

TEST(TextClass, RextGivesTransmissionAndAMismatchChangesNothing) {
  TextClass optics;
  ASSERT_FALSE(optics.SetFromRext({400, 800, 1200}, {0.1, 0.1, 0.1}).hasError);
  EXPECT_NEAR(optics.GetTransmittance(800.0), 0.9, 1e-12);
  EXPECT_NEAR(optics.GetTransmittance(600.0), 0.9, 1e-12);

  // Copied before the failing call, to show that the lengths are checked before Text is touched.
  const std::vector<double> before = optics.Text.Y;
  const MessageList messages = optics.SetFromRext({400, 800}, {0.3});
  ASSERT_TRUE(messages.hasError);
  EXPECT_EQ(messages.errors, std::vector<std::string>{"internal: mismatch between wl and Rext during setting Text"});
  EXPECT_EQ(optics.Text.Y, before);
}

// Transmission is 1 - A and the whole of A generates with full collection, so nothing is left as
// parasitic: at 800 nm, 0.6 generates and 0.4 passes.
TEST(TextClass, AbsorptanceLimitMakesAllAbsorptionGenerate) {
  TextClass optics;
  ASSERT_FALSE(optics.SetFromAbsorptance({400, 800, 1200}, {0.9, 0.6, 0.0}).hasError);
  EXPECT_TRUE(optics.subcellAbsorption);
  EXPECT_NEAR(optics.GetTransmittance(800.0), 0.4, 1e-12);
  EXPECT_NEAR(optics.GetGenerationAbsorptance(800.0), 0.6, 1e-12);
  EXPECT_NEAR(optics.GetParasiticAbsorptance(800.0), 0.0, 1e-12);
  EXPECT_NEAR(optics.GetTransmittance(300.0), 0.1, 1e-12);  // clamped below the first point
}

TEST(TextClass, AbsorptanceWithNaNOrRepeatedWavelengthIsAnError) {
  TextClass optics;
  EXPECT_TRUE(optics.SetFromAbsorptance({400, 800}, {0.5, std::nan("")}).hasError);
  // Two points at one wavelength span an interval of zero width, over which no slope can be
  // formed.
  EXPECT_TRUE(optics.SetFromAbsorptance({400, 400}, {0.5, 0.4}).hasError);
}

TEST_F(TextClassRead, DetailedTypeReadsItsOpticalStack) {
  const std::string layer = kFrontText + ".Layer";
  const MessageList messages =
      Read({kFrontText + ".Type = 'detailed'", kFrontText + ".Detailed.SurfaceMorphology = 'planar'",
            layer + "(1).Material = 'Si'", layer + "(1).Thickness = 100 nm", layer + "(1).EtaColl = 0.5",
            layer + "(1).Cell = 'SubCell'", layer + "(2).Material = 'Si'", layer + "(2).Thickness = 50 nm",
            layer + "(2).EtaColl = 0.2"});
  ASSERT_FALSE(messages.hasError) << messages.errors.front();
  EXPECT_EQ(optics.Type, "detailed");
  EXPECT_EQ(optics.surfaceMorphology, "planar");
  ASSERT_EQ(optics.ownLayers.size(), 2u);
  EXPECT_EQ(optics.ownLayers[0].type, "optical");
  // Layer 1 names the SubCell and is marked 1; layer 2 gives no Cell and falls to 0, the skin
  // side. The entries must keep the layer order, because the sides and the efficiencies are
  // matched to the layers by index.
  EXPECT_EQ(optics.subcellSide, (std::vector<int32_t>{1, 0}));
  EXPECT_EQ(optics.collectionEfficiencies, (std::vector<double>{0.5, 0.2}));
}
