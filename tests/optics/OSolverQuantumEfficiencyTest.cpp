// Quantum efficiency of the prepared optics cell under AM1.5g with a Green 2002 Z: the
// monochromatic solve of every grid wavelength against the spectral solve, and its
// normalisation to the shaded generation, also on a fully shaded front. No free carriers
// absorb, so all that the bulk absorbs generates.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "PreparedCell.h"
#include "materials/PhysicalConstants.h"
#include "optics/WavelengthTables.h"

namespace {

const Lines kMonochromatic = {"Optical.MonochromaticIllumination.Enable = 1",
                              "Optical.MonochromaticIllumination.Side = 'front'",
                              "Optical.MonochromaticIllumination.Wavelength = 800 nm",
                              "Optical.MonochromaticIllumination.Flux = 1e17", "Material.Si.FCAModel = 'off'"};

class OSolverQuantumEfficiency : public PreparedCellTest {};

}  // namespace

TEST_F(OSolverQuantumEfficiency, EQEAgainstTheSpectrumGivesTheGenerationCurrentAndStaysBelowOneMinusR) {
  ASSERT_FALSE(Prepare(kMonochromatic).hasError);
  solver.monoEnabled = false;  // the spectral solve alone
  ASSERT_FALSE(solver.SolveIllumination().hasError);
  const OpticalResultMaps spectral = solver.frontResults;
  const double JG = spectral.scalars.at("JG");
  const SpectralTables& tables = GetSpectralTables();
  const std::vector<double>& flux = solver.FrontIllumination.photonCurrent;
  const std::vector<double>& Rext = spectral.curves.at("Rext").values;
  const std::vector<double>& Aext = spectral.curves.at("Aext").values;
  const std::vector<double>& abb = spectral.curves.at("AbbBulk").values;
  ASSERT_EQ(flux.size(), tables.illumWavelengths.size());
  const double J = 1e-3;
  double integrated = 0.0;
  for (size_t i = 0; i < flux.size(); ++i) {
    const double lambda = tables.illumWavelengths[i];
    SCOPED_TRACE(lambda);
    const MessageList messages = solver.SolveMonochromatic(lambda, J, false, true);
    ASSERT_FALSE(messages.hasError);
    const double EQE = solver.monoResults.scalars.at("JG") / J;
    integrated += flux[i] * EQE;
    EXPECT_LE(EQE, 1.0 - Rext[i] + 1e-12);
    // Nothing but the films absorbs before the bulk, so the internal efficiency is the
    // bulk's absorption of what enters.
    const double IQE = EQE / (1.0 - Rext[i] - Aext[i]);
    EXPECT_LE(IQE, 1.0 + 1e-12);
    EXPECT_NEAR(IQE, abb[i] / (1.0 - Rext[i] - Aext[i]), 1e-10);
    // Normalised to the shaded generation: the applied flux generates exactly J.
    EXPECT_NEAR(solver.monoScale * solver.monoResults.scalars.at("JGshaded"), J, 1e-12 * J);
  }
  EXPECT_NEAR(integrated, JG, 1e-10 * JG);
  EXPECT_GT(JG, 0.03);
}

TEST_F(OSolverQuantumEfficiency, AFullyShadedFrontCanNotBeNormalisedAndGeneratesNothing) {
  metalShading = 1.0;
  ASSERT_FALSE(Prepare(kMonochromatic).hasError);
  ASSERT_NEAR(solver.activeOptics.at(0)->frontMetallisedFraction, 1.0, 1e-12);
  const double J = 1e17 * PhysicalConstants::ElementaryCharge;
  const MessageList messages = solver.SolveMonochromatic(800, J, false, true);
  ASSERT_FALSE(messages.hasError);
  ASSERT_EQ(messages.warnings.size(), 1u);
  EXPECT_EQ(messages.warnings[0], "no generation from monochromatic light at 800 nm; its generation can not be normalised");
  EXPECT_EQ(solver.monoScale, 1.0);
  EXPECT_EQ(solver.monoFluxApplied, J);
  ASSERT_FALSE(solver.ComputeGenerationCurrent(1.0, false).hasError);
  EXPECT_TRUE(std::isfinite(solver.jgFront));
  EXPECT_TRUE(std::isfinite(solver.jgMainCell));
  EXPECT_NEAR(solver.jgMainCell, 0.0, 1e-15);
}
