// Defined generation through the preparation, the illumination solve and the hand-over to
// the bulk mesh: uniform rates and currents against their closed forms, depth profiles
// against Beer-Lambert, the lit side and the refused solves.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "PreparedCell.h"
#include "materials/PhysicalConstants.h"

namespace {

constexpr double q = PhysicalConstants::ElementaryCharge;

class DefinedGeneration : public PreparedCellTest {
 protected:
  double FrontJG() { return solver.frontResults.scalars["JG"]; }
  // The cell list of the one subcell: bulk entries with their depth range from the front.
  const Quasi1DOpticsClass& Object() {
    static const Quasi1DOpticsClass none;
    return solver.activeOptics.empty() ? none : *solver.activeOptics[0];
  }
};

// The profile as knots in um and rates in cm-3 s-1.
Lines Profile(const std::vector<double>& depths, const std::vector<double>& rates, bool cumulative) {
  auto list = [](const std::vector<double>& values) {
    std::string text = "[";
    for (size_t i = 0; i < values.size(); ++i) {
      char buffer[40];
      std::snprintf(buffer, sizeof buffer, "%.17g", values[i]);
      text += (i ? " " : "") + std::string(buffer);
    }
    return text + "]";
  };
  return Defined("profile", {"Profile.Type = 'XY'", "Profile.X = " + list(depths) + " um", "Profile.Y = " + list(rates),
                             std::string("Profile.Cumulative = ") + (cumulative ? "1" : "0")});
}

}  // namespace

TEST_F(DefinedGeneration, UniformJgenGivesEveryCellItsShareOfTheThickness) {
  Solve(Defined("uniform-Jgen", {"UniformJgen = 40 mA/cm2"}));
  ASSERT_EQ(solver.activeOptics.size(), 1u);
  const Quasi1DOpticsClass& optics = Object();
  const double W = domain.size[0];
  for (int32_t n = 0; n < optics.bulkCellCount; ++n) {
    const size_t i = static_cast<size_t>(optics.rearSkinCellIndex + 1 + n);
    EXPECT_NEAR(optics.bulkFront.spectral[i], 0.040 * optics.bulkCellWidths[i] / W, 1e-15) << i;
  }
  EXPECT_NEAR(optics.frontSkinFront.spectralLumped, 0.040 * optics.frontSkinCellWidths[0] / W, 1e-15);
  EXPECT_NEAR(FrontJG(), 0.040, 1e-12);
  EXPECT_NEAR(solver.jgFront, 0.040, 1e-12);
  EXPECT_NEAR(solver.jgMainCell, 0.040, 1e-12);
  // The current handed to the mesh is the one counted: the column values add up to it.
  EXPECT_NEAR(ColumnSum() / DomainArea(), solver.jgMainCell, 1e-12);
}

TEST_F(DefinedGeneration, UniformRateOverTheThicknessGivesQGW) {
  Solve(Defined("uniform-G", {"UniformG = 1e19 cm-3s-1"}));
  EXPECT_NEAR(FrontJG(), 0.028839168, 1e-9 * 0.028839168);
  EXPECT_NEAR(solver.jgMainCell, 0.028839168, 1e-9 * 0.028839168);
}

// G(d) = G0 exp(-d / L): the current of a slab is q G0 L (exp(-d1/L) - exp(-d2/L)).
TEST_F(DefinedGeneration, ExponentialProfileFollowsBeerLambertCellByCell) {
  const double G0 = 1e21, L = 20e-4;  // cm-3 s-1, cm
  std::vector<double> depths, rates;
  for (int i = 0; i < 200; ++i) {
    const double d = 180.0 * i / 199.0;  // um
    depths.push_back(d);
    rates.push_back(G0 * std::exp(-d * 1e-4 / L));
  }
  Solve(Profile(depths, rates, false));
  const double total = q * G0 * L * (1.0 - std::exp(-9.0));
  EXPECT_NEAR(FrontJG(), total, 1e-4 * total);
  const Quasi1DOpticsClass& optics = Object();
  const double W = domain.size[0];
  double z = optics.rearSkinCellWidths.empty() ? 0.0 : optics.rearSkinCellWidths[0];
  for (int32_t n = 0; n < optics.bulkCellCount; ++n) {
    const size_t i = static_cast<size_t>(optics.rearSkinCellIndex + 1 + n);
    const double w = optics.bulkCellWidths[i];
    const double d1 = W - z - w, d2 = W - z;
    const double expected = q * G0 * L * (std::exp(-d1 / L) - std::exp(-d2 / L));
    EXPECT_NEAR(optics.bulkFront.spectral[i], expected, 1e-3 * expected + 1e-12) << "cell " << i;
    z += w;
  }
}

TEST_F(DefinedGeneration, CumulativeProfileEndingInsideTheCellLeavesTheDeeperCellsDark) {
  // Cumulative generation of a uniform rate down to 100 um: G(d) d up to there, then flat.
  const double G0 = 1e19;
  std::vector<double> depths, rates;
  for (int i = 0; i <= 10; ++i) {
    depths.push_back(10.0 * i);
    rates.push_back(G0 * 10e-4 * i);
  }
  Solve(Profile(depths, rates, true));
  EXPECT_NEAR(FrontJG(), q * G0 * 0.01, 1e-9 * q * G0 * 0.01);
  const Quasi1DOpticsClass& optics = Object();
  const double W = domain.size[0];
  double z = optics.rearSkinCellWidths.empty() ? 0.0 : optics.rearSkinCellWidths[0];
  int dark = 0;
  for (int32_t n = 0; n < optics.bulkCellCount; ++n) {
    const size_t i = static_cast<size_t>(optics.rearSkinCellIndex + 1 + n);
    const double w = optics.bulkCellWidths[i];
    if (W - (z + w) >= 0.01) {  // the whole cell lies deeper than 100 um
      EXPECT_EQ(optics.bulkFront.spectral[i], 0.0) << "cell " << i;
      ++dark;
    }
    z += w;
  }
  EXPECT_GT(dark, 0);
}

TEST_F(DefinedGeneration, RearIlluminationSideLightsOnlyTheRear) {
  Solve(Defined("uniform-Jgen", {"UniformJgen = 40 mA/cm2", "IlluminationSide = 'rear'"}));
  EXPECT_FALSE(solver.FrontIllumination.enabled);
  EXPECT_TRUE(solver.RearIllumination.enabled);
  EXPECT_NEAR(solver.rearResults.scalars["JG"], 0.040, 1e-12);
  EXPECT_EQ(solver.frontResults.scalars.count("JG"), 0u);
  EXPECT_NEAR(solver.jgRear, 0.040, 1e-12);
  EXPECT_NEAR(solver.jgMainCell, 0.040, 1e-12);
  EXPECT_DOUBLE_EQ(solver.GetIlluminationPower(), 0.1);
}

TEST_F(DefinedGeneration, RatAndQuantumEfficiencySolvesAreRefused) {
  ASSERT_FALSE(Prepare(Defined("uniform-Jgen", {"UniformJgen = 40 mA/cm2"})).hasError);
  MessageList messages = solver.SolveRAT();
  ASSERT_EQ(messages.errors.size(), 1u);
  EXPECT_EQ(messages.errors[0], "internal: solving for RAT not supported by 'defined-generation' model type");
  messages = solver.SolveMonochromatic(800, 1e-3, false, false);
  ASSERT_EQ(messages.errors.size(), 1u);
  EXPECT_EQ(messages.errors[0],
            "solving for monochromatic illumination (=QE) not supported by 'defined-generation' model type");
}

TEST_F(DefinedGeneration, AFrontSubcellGetsItsUniformCurrent) {
  const std::string layer = "SkinFeature(1).Layer(1).";
  Solve(Defined("uniform-Jgen", {"UniformJgen = 40 mA/cm2", "UniformJgenFrontSubcell = 5 mA/cm2",
                                 "UniformJgenRearSubcell = 7 mA/cm2"}) +
        Lines{layer + "Name = 'top cell'", layer + "Type = 'lumped-subcell'", layer + "Material = 'Si'",
              layer + "Thickness = 500 nm", layer + "Subcell.JVType = 'two-diode'", layer + "Subcell.J01 = 1e-13",
              layer + "Subcell.J02 = 0", layer + "Subcell.Rseries = 0", layer + "Subcell.Rshunt = 1e11",
              layer + "Subcell.Jsc = 20"});
  ASSERT_TRUE(domain.sides[1].HasLumpedSubcell);
  EXPECT_NEAR(solver.jgSubcellFront, 0.005, 1e-12);
  // The rear skin holds no subcell: its current is not used.
  EXPECT_EQ(solver.jgSubcellRear, 0.0);
  EXPECT_NEAR(solver.jgMainCell, 0.040, 1e-12);
  EXPECT_NEAR(domain.skinFeatures[0].generationCurrent, 0.005, 1e-12);
}

TEST_F(DefinedGeneration, AProfileWithARepeatedDepthIsRefusedWhenRead) {
  const MessageList messages = Prepare(Profile({0, 10, 10, 20}, {1e19, 1e19, 2e19, 1e19}, false));
  ASSERT_EQ(messages.errors.size(), 2u);
  EXPECT_EQ(messages.errors[1],
            "the generation profile 'Optical.DefinedGeneration.Profile' can not be interpolated; give each depth once, "
            "with finite rates");
  EXPECT_TRUE(solver.activeOptics.empty());
}
