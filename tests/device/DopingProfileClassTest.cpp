/*
 * Checks a doping profile as a function of depth: its concentration, interval mean and junction
 * depth, and the sheet resistance and free-carrier absorptance derived from it. The first tests
 * read profiles from evaluated settings lines, the later ones set the fields directly and so
 * choose the type without Initialize. Settings lines give depths in um while the profile works in
 * cm, so 0.1 um is compared with 0.1e-4. The sheet resistance tests take their expected values
 * from the mobilities of the same silicon object that they hand to the profile.
 */
#include "device/DopingProfileClass.h"

#include <gtest/gtest.h>

#include <cmath>

#include "DeviceSettings.h"
#include "materials/MaterialTestHelpers.h"

namespace {

const std::string kProfile = "SkinFeature(1).Layer(1).DopingProfile.";

// Turns a few profile lines into an initialized profile: Read puts the path of the first layer's
// profile before each line, evaluates them together with the layer's name and type, and passes the
// resulting node to Initialize.
class DopingProfileFromSettings : public DeviceTree {
 protected:
  DopingProfileClass Read(const Lines& profileLines) {
    Lines lines = {"SkinFeature(1).Layer(1).Name = 'emitter'", "SkinFeature(1).Layer(1).Type = 'near-surface'"};
    for (const std::string& line : profileLines) lines.push_back(kProfile + line);
    Evaluate(lines);
    DopingProfileClass profile;
    bool changed = false;
    const MessageList messages = profile.Initialize(*Layer(0).FindNode("DopingProfile"), &changed);
    // EXPECT rather than ASSERT, because a fatal assertion returns without a value and can only
    // stand in a void function.
    EXPECT_FALSE(messages.hasError) << (messages.hasError ? messages.errors.front() : "");
    return profile;
  }
};

}  // namespace

TEST_F(DopingProfileFromSettings, GaussPeaksAtItsOffsetAndFallsToOneOverEAtOffsetPlusDepth) {
  const DopingProfileClass gauss = Read({"Type = 'gauss'", "DopingType = 'n-type'", "Npeak = 1e19",
                                         "Depth = 0.3 um", "Offset = 0.1 um"});
  EXPECT_EQ(gauss.GetType(), "gauss");
  EXPECT_EQ(gauss.nType, 1);
  EXPECT_DOUBLE_EQ(gauss.GetDoping(0.1e-4), 1e19);
  // Depth is the distance from the offset to the 1/e level, so that level is reached at 0.1 um +
  // 0.3 um = 0.4 um. The next check goes the other way, from this depth back to the concentration.
  EXPECT_NEAR(gauss.GetJunctionDepth(1e19 / std::exp(1.0)), 0.4e-4, 1e-12);
  EXPECT_NEAR(gauss.GetDoping(0.4e-4), 1e19 / std::exp(1.0), 1e6);
}

TEST_F(DopingProfileFromSettings, ErfcHasItsPeakAtTheOffsetAndThatJunctionDepthAtThePeakLevel) {
  const DopingProfileClass erfc = Read({"Type = 'erfc'", "DopingType = 'p-type'", "Npeak = 2e19",
                                        "Depth = 0.2 um", "Offset = 0.05 um"});
  EXPECT_EQ(erfc.nType, 0);
  EXPECT_DOUBLE_EQ(erfc.GetDoping(0.05e-4), 2e19);
  // At the peak level the inverse contributes nothing, so only the offset is left.
  EXPECT_NEAR(erfc.GetJunctionDepth(2e19), 0.05e-4, 1e-12);
  // Half the peak lies at erfc^-1(1/2) = 0.476936 depth factors beyond the offset, to the
  // accuracy of the closed-form inverse.
  EXPECT_NEAR(erfc.GetJunctionDepth(1e19), 0.05e-4 + 0.476936 * 0.2e-4, 1e-3 * 0.2e-4);
}

TEST_F(DopingProfileFromSettings, BoxIsItsPeakInsideAndZeroOnBothEdges) {
  const DopingProfileClass box = Read({"Type = 'box'", "DopingType = 'n-type'", "Npeak = 1e19", "Depth = 0.5 um"});
  EXPECT_EQ(box.GetDoping(0.25e-4), 1e19);
  EXPECT_EQ(box.GetDoping(0.0), 0.0);
  EXPECT_EQ(box.GetDoping(0.5e-4), 0.0);
  // The box fills 0.5 um of the 1 um interval, so the mean is 1e19 * 0.5 = 5e18. The interval
  // reaches past the lower edge on purpose.
  EXPECT_DOUBLE_EQ(box.GetAverageDoping(0.0, 1e-4), 5e18);
  EXPECT_DOUBLE_EQ(box.GetJunctionDepth(1e16), 0.5e-4);
}

TEST_F(DopingProfileFromSettings, XYCurveEndsAtItsLastDepthAndInterpolatesItsJunction) {
  const DopingProfileClass xy = Read({"Type = 'XY'", "DopingType = 'n-type'", "X = [0 0.1 0.2 0.4] um",
                                      "Y = [1e20 5e19 1e18 1e15]"});
  EXPECT_NEAR(xy.GetDoping(0.1e-4), 5e19, 1e6);
  EXPECT_EQ(xy.GetDoping(0.5e-4), 0.0);
  EXPECT_DOUBLE_EQ(xy.Depth, 0.4e-4);
  // Levels outside the curve's range are clamped: 1e21 lies above the highest point (1e20) and
  // gives depth 0, 1e14 lies below the lowest (1e15) and gives the last depth.
  EXPECT_EQ(xy.GetJunctionDepth(1e21), 0.0);
  EXPECT_DOUBLE_EQ(xy.GetJunctionDepth(1e14), 0.4e-4);
  // Between 0.2 um (1e18) and 0.4 um (1e15) the straight line in concentration.
  const double level = 5e17;
  // The level 5e17 is 0.5005 of the way from 1e18 down to 1e15, which puts the junction at about
  // 0.3001 um. Interpolating the logarithm of the concentration would give a much smaller depth.
  EXPECT_NEAR(xy.GetJunctionDepth(level), 0.2e-4 + (level - 1e18) * 0.2e-4 / (1e15 - 1e18), 1e-12);
  // The mean over an interval is the curve's integral over it.
  EXPECT_NEAR(xy.GetAverageDoping(0.0, 0.1e-4), xy.curve.Integrate(0.0, 0.1e-4) / 0.1e-4, 1e3);
}

TEST_F(DopingProfileFromSettings, ConstIsTheConstantEverywhereWithAJunctionDepthOfZero) {
  const DopingProfileClass constant = Read({"Type = 'const'", "DopingType = 'n-type'", "Const = 3e18"});
  for (double z : {0.0, 1e-5, 1e-3}) EXPECT_EQ(constant.GetDoping(z), 3e18) << z;
  for (double b : {1e-6, 1e-4}) EXPECT_EQ(constant.GetAverageDoping(0.0, b), 3e18) << b;
  EXPECT_EQ(constant.Depth, 0.0);
  // The constant exceeds 1e16 at every depth, so there is no crossing to find, and the result is 0
  // rather than an infinite depth.
  EXPECT_EQ(constant.GetJunctionDepth(1e16), 0.0);
}

TEST(DopingProfile, EveryTypeIsZeroAboveTheInterfaceAndOffIsZeroEverywhere) {
  DopingProfileClass profile;
  profile.Npeak = 1e19;
  profile.Depth = 1e-5;
  profile.Offset = 0.0;
  profile.nType = 1;
  // The one-point curve gives the curve-based types data to read, so a zero above the interface
  // comes from the depth and not from a missing curve.
  ASSERT_FALSE(profile.curve.Build({0.0}, {1e18}).hasError);
  for (const char* type : {"off", "box", "gauss", "erfc", "const", "XY", "file", "incomplete-ionization"}) {
    profile.type = type;
    EXPECT_EQ(profile.GetDoping(-1e-9), 0.0) << type;
    EXPECT_EQ(profile.GetAverageDoping(-2e-5, -1e-5), 0.0) << type;
  }
  for (const char* type : {"off", "incomplete-ionization"}) {
    profile.type = type;
    // This depth is the middle of the range 0 to Depth, where a box with these fields would return
    // 1e19. The zero therefore follows from the type alone.
    EXPECT_EQ(profile.GetDoping(0.5e-5), 0.0) << type;
    EXPECT_EQ(profile.GetAverageDoping(0.0, 1e-5), 0.0) << type;
    EXPECT_EQ(profile.GetJunctionDepth(1e16), 0.0) << type;
    EXPECT_EQ(profile.GetType(), type);
  }
}

TEST(DopingProfile, GaussAndErfcMeansAreTheirMidpointValues) {
  DopingProfileClass profile;
  profile.Npeak = 1e19;
  profile.Depth = 2e-5;
  profile.Offset = 1e-5;
  profile.type = "gauss";
  // The mean of these types is one evaluation at the middle of the interval, (0 + 4e-5) / 2 =
  // 2e-5, not an integral as for the XY curve. On wide intervals it therefore differs from the
  // true mean.
  EXPECT_DOUBLE_EQ(profile.GetAverageDoping(0.0, 4e-5), profile.GetDoping(2e-5));
  profile.type = "erfc";
  EXPECT_DOUBLE_EQ(profile.GetAverageDoping(0.0, 4e-5), profile.GetDoping(2e-5));
}

// Sheet resistance against the material's own mobilities.
class SheetResistance : public ::testing::Test {
 protected:
  SheetResistance() : si(MakeSilicon()) {}
  // Mobility of the majority carriers at concentration N, which must be positive because the
  // minority concentration is 1e20 / N; for N = 1e19 that is 10. The material is set to this state
  // before it is asked for its mobilities. The two calls take the pair in opposite order,
  // acceptors first and then donors first.
  double MajorityMobility(double N, bool nType) {
    const double minority = 1e20 / N;
    const double donors = nType ? N : minority, acceptors = nType ? minority : N;
    si.SetDopingAndTemperature(acceptors, donors, acceptors, donors, 300.0);
    double muN = 0.0, muP = 0.0;
    si.GetMobilities(donors, acceptors, donors, acceptors, muN, muP);
    return nType ? muN : muP;
  }
  SiMaterialClass si;
};

TEST_F(SheetResistance, BoxIsTheExactValueOfAUniformLayerOfItsDepth) {
  DopingProfileClass box;
  box.type = "box";
  box.nType = 1;
  box.Npeak = 1e19;
  box.Depth = 0.5e-4;
  // A negative start value cannot pass for a result if the call leaves the output alone.
  double Rsheet = -1.0;
  const MessageList messages = box.ComputeSheetResistance(si, 1e-4, Rsheet);
  ASSERT_FALSE(messages.hasError) << messages.errors.front();
  ASSERT_TRUE(std::isfinite(Rsheet));
  EXPECT_NEAR(Rsheet, 1.0 / (1.602176e-19 * MajorityMobility(1e19, true) * 1e19 * 5e-5), 1e-9 * Rsheet);
  // A box deeper than the layer conducts over the layer's thickness only.
  box.Depth = 2e-4;
  ASSERT_FALSE(box.ComputeSheetResistance(si, 1e-4, Rsheet).hasError);
  EXPECT_NEAR(Rsheet, 1.0 / (1.602176e-19 * MajorityMobility(1e19, true) * 1e19 * 1e-4), 1e-9 * Rsheet);
}

TEST_F(SheetResistance, OnePointCurveIsAUniformLayerOfTheThickness) {
  DopingProfileClass constant;
  constant.type = "const";
  constant.nType = 0;
  // One point at depth 0 stands for the whole layer: 2e18 over 3e-5 cm gives 6e13 carriers per
  // square cm.
  ASSERT_FALSE(constant.curve.Build({0.0}, {2e18}).hasError);
  double Rsheet = -1.0;
  ASSERT_FALSE(constant.ComputeSheetResistance(si, 3e-5, Rsheet).hasError);
  EXPECT_NEAR(Rsheet, 1.0 / (1.602176e-19 * MajorityMobility(2e18, false) * 2e18 * 3e-5), 1e-9 * Rsheet);
}

TEST_F(SheetResistance, GaussAgreesWithAFineMidpointQuadrature) {
  DopingProfileClass gauss;
  gauss.type = "gauss";
  gauss.nType = 1;
  gauss.Npeak = 1e20;
  gauss.Depth = 0.3e-4;
  gauss.Offset = 0.0;
  for (double thickness : {0.5e-4, 1e-4, 3e-4}) {
    double Rsheet = -1.0;
    ASSERT_FALSE(gauss.ComputeSheetResistance(si, thickness, Rsheet).hasError);
    const int points = 10000;
    const double h = thickness / points;
    double conductance = 0.0;
    for (int i = 0; i < points; ++i) {
      const double N = gauss.GetDoping((i + 0.5) * h);
      // The slices lie side by side for a current along the layer, so their conductances add up
      // and the resistance is the inverse of the sum.
      conductance += 1.602176e-19 * MajorityMobility(N, true) * N * h;
    }
    EXPECT_NEAR(Rsheet, 1.0 / conductance, 5e-3 / conductance) << thickness;
  }
}

TEST_F(SheetResistance, CurvePointsOfZeroConcentrationConductNothingAndStayFinite) {
  DopingProfileClass xy;
  xy.type = "XY";
  xy.nType = 1;
  xy.curve.FixedAbove = true;
  // Constant down to 0.5e-4, then falling linearly to exactly zero at the far side of the layer,
  // so the last point has no majority carriers.
  ASSERT_FALSE(xy.curve.Build({0.0, 0.5e-4, 1e-4}, {1e19, 1e19, 0.0}).hasError);
  double Rsheet = -1.0;
  ASSERT_FALSE(xy.ComputeSheetResistance(si, 1e-4, Rsheet).hasError);
  EXPECT_TRUE(std::isfinite(Rsheet));
  EXPECT_GT(Rsheet, 0.0);
  EXPECT_EQ(MajorityConductivity(si, 0.0, true), 0.0);
  // A positive concentration can be as troublesome as zero: 1e20 / 1e-300, the minority term used
  // in MajorityMobility, overflows a double.
  EXPECT_EQ(MajorityConductivity(si, 1e-300, true), 0.0);
}

TEST_F(SheetResistance, FailingConductivityCurveLeavesTheOutputUnchanged) {
  DopingProfileClass gauss;
  gauss.type = "gauss";
  gauss.nType = 1;
  gauss.Npeak = 1e19;
  gauss.Depth = 1e-5;
  gauss.Offset = 0.0;
  double Rsheet = 42.0;
  // A thickness of 0 puts every sample at the same depth.
  EXPECT_TRUE(gauss.ComputeSheetResistance(si, 0.0, Rsheet).hasError);
  EXPECT_EQ(Rsheet, 42.0);
}

// Free-carrier absorptance of 100 slices; silicon's free-carrier model is linear in n and p,
// so it is zero without carriers.
class FreeCarrierAbsorptance : public SheetResistance {
 protected:
  DopingProfileClass Off() {
    DopingProfileClass profile;
    profile.type = "off";
    profile.nType = 1;
    return profile;
  }
};

TEST_F(FreeCarrierAbsorptance, ConstantAbsorptionGivesTheProductOfTheSliceFactors) {
  DopingProfileClass profile = Off();
  const std::vector<double> A = profile.ComputeFreeCarrierAbsorptance(si, 0.0, 0.0, {800.0, 1100.0}, {1e3, 1e3}, 3e-4);
  ASSERT_EQ(A.size(), 2u);
  for (double a : A) EXPECT_NEAR(a, 0.25952, 1e-5);
  // Each slice absorbs 1e3 * 3e-4 / 100 = 0.003, so 1 - 0.997^100 = 0.25952. The exponential law
  // would give 0.25918, which the tolerance above tells apart.
  EXPECT_NEAR(A[0], 1.0 - std::pow(1.0 - 1e3 * 3e-4 / 100.0, 100), 1e-12);
  EXPECT_EQ(profile.donors.size(), 100u);
}

TEST_F(FreeCarrierAbsorptance, StrongAbsorptionIsOneAndNeverLeavesTheUnitInterval) {
  DopingProfileClass profile = Off();
  // alpha*t/100 = 1, 3 and 30: every slice absorbs everything.
  const std::vector<double> A =
      profile.ComputeFreeCarrierAbsorptance(si, 0.0, 0.0, {300.0, 350.0, 400.0}, {1e6 / 3.0, 1e6, 1e7}, 3e-4);
  for (double a : A) EXPECT_EQ(a, 1.0);
  // These values run through the point where a slice absorbs everything: 3.4e5 gives 1.02 per
  // slice and 9e5 gives 2.7. Without a limit the latter leaves a factor of -1.7, whose 100th power
  // is huge.
  for (double alpha : {1e2, 1e4, 2e5, 3.4e5, 6e5, 9e5}) {
    const double a = profile.ComputeFreeCarrierAbsorptance(si, 0.0, 0.0, {500.0}, {alpha}, 3e-4)[0];
    EXPECT_GE(a, 0.0) << alpha;
    EXPECT_LE(a, 1.0) << alpha;
  }
}

TEST_F(FreeCarrierAbsorptance, NoAbsorptionGivesZeroAndNoWavelengthsNoResult) {
  DopingProfileClass profile = Off();
  EXPECT_EQ(profile.ComputeFreeCarrierAbsorptance(si, 0.0, 0.0, {1000.0}, {0.0}, 1e-4), std::vector<double>{0.0});
  EXPECT_TRUE(profile.ComputeFreeCarrierAbsorptance(si, 0.0, 0.0, {}, {}, 1e-4).empty());
}

TEST_F(FreeCarrierAbsorptance, SlicesLieOnTheBackgroundWithTheProfileOnTheDopantSide) {
  DopingProfileClass box;
  box.type = "box";
  box.nType = 0;
  box.Npeak = 1e19;
  box.Depth = 0.5e-4;
  box.ComputeFreeCarrierAbsorptance(si, 1e15, 2e16, {1000.0}, {0.0}, 1e-4);
  // The box is p-type, so the donors stay at their background and the acceptors gain the peak. The
  // first slice must take its value from inside the box, since the box is zero at depth 0 itself;
  // the last slice lies beyond 0.5e-4 and sees the background only.
  EXPECT_EQ(box.donors.front(), 2e16);
  EXPECT_DOUBLE_EQ(box.acceptors.front(), 1e15 + 1e19);
  EXPECT_EQ(box.acceptors.back(), 1e15);
}
