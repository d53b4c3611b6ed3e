// The engine's curve procedures on the example cells, checked against the physics they
// measure: the spectral response against the optics' absorption and the superposition of a
// linear device at short circuit; and the small rules behind them, as tables.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "EngineCell.h"
#include "driver/hvCoreCurves.h"

namespace {

struct CECase {
  double CE;
  double wavelength;
  bool warning, error;
};

TEST(CurveRules, CollectionEfficiencyAboveOneWarnsThenFails) {
  const CECase cases[] = {
      {0.97, 600.0, false, false}, {1.00009, 600.0, false, false}, {1.005, 600.0, true, false},
      {1.01, 700.0, true, false},  {1.02, 600.0, false, true},
  };
  for (const CECase& c : cases) {
    MessageList messages;
    CheckCollectionEfficiency(c.CE, c.wavelength, messages);
    EXPECT_EQ(messages.hasError, c.error) << c.CE;
    EXPECT_EQ(messages.warnings.size(), c.warning ? 1u : 0u) << c.CE;
    if (c.error)
      EXPECT_EQ(messages.errors.front(),
                "uphysical quantum efficiency detected, likely resulting from a numerical inaccuracy");
  }
  MessageList messages;
  CheckCollectionEfficiency(1.005, 600.0, messages);
  ASSERT_EQ(messages.warnings.size(), 1u);
  EXPECT_EQ(messages.warnings.front(),
            "slightly unphysical quantum efficiency > 1 @ 600 nm detected, likely resulting from a convergence "
            "issue; in case detailed skins are used, increasing mesh quality of the detailed skin may help");
}

TEST(CurveRules, TemperatureCoefficientIsRelativeChangePerKelvinInPercent) {
  struct Case {
    double X1, X2, DeltaT, expected;
  };
  const Case cases[] = {
      {0.700, 0.698, 1.0, -0.285714285714}, {40.0, 40.1, 5.0, 0.05}, {23.18, 22.5, 5.0, -0.586712683348}};
  for (const Case& c : cases) EXPECT_NEAR(TemperatureCoefficient(c.X1, c.X2, c.DeltaT), c.expected, 1e-10);
  EXPECT_NEAR(RecordThermalVoltage(298.15), 25.6926e-3, 1e-7);
}

Lines QELines(const std::string& type, const Lines& extra = {}) {
  Lines lines = {"Solver.SolutionType = 'QE-curve'", "Solver.QECurve.Type = '" + type + "'",
                 "Solver.QECurve.Side = 'front'", "Solver.QECurve.OperatingPoint = 'Vintern'",
                 "Solver.QECurve.Vintern = 0 V", "Solver.QECurve.JgenMonochromatic = 1 mA/cm2",
                 "Solver.QECurve.WavelengthStepSize = 'coarse'"};
  lines.insert(lines.end(), extra.begin(), extra.end());
  return lines;
}

std::vector<double> Curve(const ResultSet& results, const std::string& name) {
  const CurveResult* entry = results.Curves.Find(name);
  EXPECT_NE(entry, nullptr) << name;
  return entry != nullptr ? entry->values : std::vector<double>{};
}

// Under the monochromatic light alone, at short circuit, a lumped emitter collects all it
// absorbs: light absorbed at the front (below 400 nm) is collected whole, so EQE there is
// the front's Text of 0.95; no carrier is collected twice; IQE is EQE over that Text.
TEST_F(EngineCell, UnbiasedQECurveAtShortCircuitCollectsWhatTheFrontAbsorbs) {
  Run("cell-1D.txt", QELines("unbiased"));
  const std::vector<double> wavelengths = Curve(results, "QEwavelength");
  const std::vector<double> eqe = Curve(results, "EQE"), iqe = Curve(results, "IQE"), ce = Curve(results, "CE");
  ASSERT_EQ(wavelengths.size(), 39u);
  ASSERT_EQ(eqe.size(), 39u);
  ASSERT_EQ(iqe.size(), 39u);
  ASSERT_EQ(ce.size(), 39u);
  EXPECT_NEAR(wavelengths.front(), 250.0, 1e-9);
  for (size_t k = 0; k < eqe.size(); ++k) {
    SCOPED_TRACE(wavelengths[k]);
    EXPECT_NEAR(iqe[k], eqe[k] / 0.95, 1e-12);
    EXPECT_LE(ce[k], 1.0001);
    EXPECT_GT(ce[k], 0.9);
    EXPECT_LE(eqe[k], 0.95 * ce[k] * (1.0 + 1e-9)) << "no more absorbed than the front transmits";
    if (wavelengths[k] <= 400.0) {
      EXPECT_NEAR(ce[k], 1.0, 1e-4);
      EXPECT_NEAR(eqe[k], 0.95, 1e-4);
    }
  }
  // The long wavelengths pass the wafer: weak absorption, not weak collection.
  EXPECT_LT(eqe.back(), 0.1);
  EXPECT_GT(ce.back(), 0.9);
  EXPECT_EQ(engine.Jgen, 0.0);
  EXPECT_EQ(results.Curves.Find("QEwavelength")->Group, "spectral response");
  EXPECT_EQ(results.Curves.Find("EQE")->Unit, " ");
}

// At short circuit the quasi-neutral cell is nearly linear in its generation (its bias
// response dJ/dJg is constant to 1e-4 between 0.5 and 1.1 suns), so the response to added
// light hardly depends on the bias light beneath it.
TEST_F(EngineCell, BiasedQECurveAtShortCircuitMatchesTheUnbiasedOne) {
  const Lines grid = {"Solver.QECurve.WavelengthStepSize = 'user'",
                      "Solver.QECurve.WavelengthUser = [500, 700, 900, 1100] nm"};
  Run("cell-1D.txt", QELines("unbiased", grid));
  const std::vector<double> unbiased = Curve(results, "EQE");
  results.Clear();
  Run("cell-1D.txt", QELines("biased", grid));
  const std::vector<double> biased = Curve(results, "EQE"), iqe = Curve(results, "IQE");
  ASSERT_EQ(unbiased.size(), 4u);
  ASSERT_EQ(biased.size(), 4u);
  for (size_t k = 0; k < biased.size(); ++k) {
    EXPECT_NEAR(biased[k], unbiased[k], 3e-3) << k;
    EXPECT_NEAR(iqe[k], biased[k] / 0.95, 1e-12) << k;
  }
  EXPECT_LT(Scalar("Jterm"), -30.0) << "the operating point under the bias light";
  EXPECT_GT(engine.Jgen, 0.03);
}

// The settings syntax refuses an empty list, so an empty grid reaches the engine only from
// a tree edited in place. The unbiased operating point needs a first wavelength; the biased
// one with a constant monochromatic generation does not, and leaves the operating point
// with empty curves.
TEST_F(EngineCell, QECurveWithAnEmptyWavelengthListStopsOnlyWhereItNeedsOne) {
  ASSERT_FALSE(Init("cell-1D.txt", QELines("unbiased")).hasError);
  engine.QEWavelengths.clear();
  const MessageList run = engine.RunSimulation(results, 0);
  ASSERT_TRUE(run.hasError);
  EXPECT_EQ(run.errors.front(), "the list 'Solver.QECurve.WavelengthUser' is empty; give at least one wavelength");
  EXPECT_TRUE(results.Curves.empty());
  EXPECT_TRUE(results.Scalars.empty());

  results.Clear();
  ASSERT_FALSE(Init("cell-1D.txt", QELines("biased")).hasError);
  engine.QEWavelengths.clear();
  ASSERT_FALSE(engine.RunSimulation(results, 0).hasError);
  EXPECT_TRUE(Curve(results, "QEwavelength").empty());
  EXPECT_TRUE(Curve(results, "EQE").empty());
  EXPECT_LT(Scalar("Jterm"), -30.0) << "the operating point under the bias light";
}

}  // namespace
