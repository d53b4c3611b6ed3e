// The engine's curve procedures on the example cells, checked against the physics they
// measure: the spectral response against the optics' absorption and the superposition of a
// linear device at short circuit; and the small rules behind them, as tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "EngineCell.h"
#include "device/SettingAccess.h"
#include "driver/hvCoreCurves.h"

namespace {

struct CECase {
  double CE;
  double wavelength;
  bool biased;
  bool warning, error;
};

TEST(CurveRules, CollectionEfficiencyAboveOneWarnsThenFails) {
  const CECase cases[] = {
      {0.97, 600.0, false, false, false}, {1.00009, 600.0, false, false, false}, {1.005, 600.0, false, true, false},
      {1.01, 700.0, false, true, false},  {1.02, 600.0, false, false, true},     {1.00009, 400.0, true, false, false},
      {1.0003, 400.0, true, true, false}, {1.02, 400.0, true, false, true},
  };
  for (const CECase& c : cases) {
    MessageList messages;
    CheckCollectionEfficiency(c.CE, c.wavelength, c.biased, messages);
    EXPECT_EQ(messages.hasError, c.error) << c.CE;
    EXPECT_EQ(messages.warnings.size(), c.warning ? 1u : 0u) << c.CE;
    if (c.error) {
      EXPECT_EQ(messages.errors.front(),
                "uphysical quantum efficiency detected, likely resulting from a numerical inaccuracy");
    }
  }
  MessageList messages;
  CheckCollectionEfficiency(1.005, 600.0, false, messages);
  ASSERT_EQ(messages.warnings.size(), 1u);
  EXPECT_EQ(messages.warnings.front(),
            "slightly unphysical quantum efficiency > 1 @ 600 nm detected, likely resulting from a convergence "
            "issue; in case detailed skins are used, increasing mesh quality of the detailed skin may help");
  // Under bias light the excess is physical, and the warning names its cause.
  MessageList biased;
  CheckCollectionEfficiency(1.0003, 400.0, true, biased);
  ASSERT_EQ(biased.warnings.size(), 1u);
  EXPECT_EQ(biased.warnings.front(),
            "differential quantum efficiency > 1 @ 400 nm under bias light: the added light's majority current "
            "raises the ohmic field in the bulk, which collects more of the bias light's carriers where they "
            "recombine (the excess grows with the bulk resistivity); a larger excess likely results from a "
            "convergence issue; in case detailed skins are used, increasing mesh quality of the detailed skin may "
            "help");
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

// The two-diode fit of the light curves of both one-dimensional examples, cells without a
// shunt and with a series resistance of a few mOhm cm2 ("RsLoss" about 0.02): it succeeds,
// follows the curve within 0.05 mA/cm2 (RMS of the model's current at the curve's voltages),
// finds no shunt and a resistance below 0.1 Ohm cm2. It once accepted a fit of the quasi-
// neutral curve with a shunt of 495 Ohm cm2 and residuals of 1 mA/cm2 (R2 0.9994), and
// failed on the detailed one.
TEST_F(EngineCell, TheTwoDiodeFitOfTheOneDimensionalExamplesFollowsTheirCurves) {
  for (const char* example : {"cell-1D.txt", "cell-1D-detailed.txt"}) {
    SCOPED_TRACE(example);
    results.Clear();
    const MessageList init = Init(example, {"Solver.SolutionType = 'light JV-curve'"});
    ASSERT_FALSE(init.hasError) << init.errors.front();
    const MessageList run = engine.RunSimulation(results, 0);
    ASSERT_FALSE(run.hasError) << run.errors.front();
    EXPECT_TRUE(run.warnings.empty()) << run.warnings.front();
    TwoDiodeModel fitted = engine.JVRecord.model;
    EXPECT_EQ(Scalar("TwoDiodeFit: J01"), fitted.J01);
    EXPECT_EQ(Scalar("TwoDiodeFit: J02"), fitted.J02);
    EXPECT_GT(Scalar("TwoDiodeFit: Rshunt"), 1e4);
    EXPECT_GT(Scalar("TwoDiodeFit: Rseries"), 0.0);
    EXPECT_LT(Scalar("TwoDiodeFit: Rseries"), 0.1);
    double squares = 0.0;
    const std::vector<CellJVPoint>& points = engine.JVRecord.points;
    for (const CellJVPoint& point : points) {
      double J = 0.0;
      ASSERT_FALSE(fitted.CurrentAtVoltage(point.Vterm, J).hasError);
      squares += (J - point.Jterm) * (J - point.Jterm);
    }
    EXPECT_LT(std::sqrt(squares / static_cast<double>(points.size())) * 1000.0, 0.05) << "mA/cm2";
  }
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
// light hardly depends on the bias light beneath it (on the standard mesh here; the test of
// the front collection below covers the meshes).
TEST_F(EngineCell, BiasedQECurveAtShortCircuitMatchesTheUnbiasedOne) {
  const Lines grid = {"Solver.QECurve.WavelengthStepSize = 'user'",
                      "Solver.QECurve.WavelengthUser = [500, 700, 900, 1100] nm", "Bulk.Mesh.Quality = 'standard'"};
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

// Under bias light the collection efficiency is differential, the collected part of the
// added light's generation. That light's holes cross the p-type base to the rear contact and
// raise its ohmic field, which drifts the bias light's electrons towards the junction: where
// the bias light loses carriers, more of them are collected, and CE exceeds 1. The closed form:
// the bias light is absorbed at the rear surface (300 nm from the rear), the junction at the
// front has no recombination (J0 = 0), the base none either, the rear a recombination velocity
// S (its J0). The bias electrons cross the base of width W by diffusion and by the drift
// u = mu_n E = mu_n Jmono rho, the added light's hole current over the base conductivity, and
// the rear takes S n(W):
//   eta(a) = 1 / (1 + x (1 - exp(-a)) / a),  a = u W / D = Jmono rho W / Vt,  x = S W / D,
// with x set by the bias light's own collection eta(0) = Jsc / Jb. So the added light collects
//   CE = 1 + Jb (eta(a) - eta(0)) / Jmono,
// which grows with the base resistivity and vanishes for a rear without losses. A model that
// left the field out would read CE <= 1; one whose field took the electrons' mobility for the
// holes' would read about a third of the excess.
TEST_F(EngineCell, BiasedCollectionAboveOneIsTheOhmicFieldOfTheAddedLight) {
  struct Case {
    double rho, J0rear;  // Ohm cm, A/cm2
  };
  const Case cases[] = {{1.0, 1.5e-12}, {3.0, 1.5e-12}, {1.0, 6e-12}, {1.0, 0.0}};
  const Lines dropped = {"Bulk.Electrical.Recombination.Type",
                         "Bulk.BackgroundDoping",
                         "Optical.FrontIllumination",
                         "SkinFeature(1).Lumped.Electrical.ContactedRecombination.J0",
                         "SkinFeature(1).Lumped.Electrical.NonContactedRecombination.J0",
                         "SkinFeature(2).Lumped.Electrical.ContactedRecombination.J0",
                         "SkinFeature(2).Lumped.Electrical.NonContactedRecombination.J0"};
  const double W = 180e-4, Vt = RecordThermalVoltage(298.15), Jmono = 1e-3;
  for (const Case& c : cases) {
    char rho[32], J0[32];
    std::snprintf(rho, sizeof rho, "%g Ohmcm", c.rho);
    std::snprintf(J0, sizeof J0, "%g A/cm2", c.J0rear);
    SCOPED_TRACE(std::string(rho) + ", rear J0 " + J0);
    results.Clear();
    Run("cell-1D.txt",
        QELines("biased", {"Solver.QECurve.WavelengthStepSize = 'user'", "Solver.QECurve.WavelengthUser = [300] nm",
                           "Thermal.T = 298.15 K", "Bulk.Mesh.Quality = 'fine'",
                           "Bulk.Electrical.Recombination.Type = 'off'",
                           "Bulk.BackgroundDoping.SettingType = 'dopingtype-resistivity'",
                           "Bulk.BackgroundDoping.DopingType = 'p-type'",
                           std::string("Bulk.BackgroundDoping.Resistivity = ") + rho,
                           "Optical.FrontIllumination.Enable = 0", "Optical.RearIllumination.Enable = 1",
                           "Optical.RearIllumination.Spectrum.Type = 'monochromatic'",
                           "Optical.RearIllumination.Spectrum.MonoWavelength = 300 nm",
                           "Optical.RearIllumination.Spectrum.MonoFlux = 2.5e17 cm-2s-1",
                           "Optical.TextZ.RearZ.Type = 'Green02-limit'", "Optical.TextZ.RearText.Type = 'Text'",
                           "Optical.TextZ.RearText.Text.Type = 'const'", "Optical.TextZ.RearText.Text.Const = 1",
                           "SkinFeature(1).Lumped.Electrical.ContactedRecombination.J0 = 0 A/cm2",
                           "SkinFeature(1).Lumped.Electrical.NonContactedRecombination.J0 = 0 A/cm2",
                           std::string("SkinFeature(2).Lumped.Electrical.ContactedRecombination.J0 = ") + J0,
                           std::string("SkinFeature(2).Lumped.Electrical.NonContactedRecombination.J0 = ") + J0}),
        dropped);
    const std::vector<double> ce = Curve(results, "CE");
    ASSERT_EQ(ce.size(), 1u);
    const double Jb = engine.Jgen, eta0 = -engine.Jsc / Jb;
    ASSERT_GT(Jb, 0.035) << "the bias light, absorbed at the rear";
    const double x = 1.0 / eta0 - 1.0, a = Jmono * c.rho * W / Vt;
    const double expected = 1.0 + Jb * (1.0 / (1.0 + x * -std::expm1(-a) / a) - eta0) / Jmono;
    // The closed form leaves out the bias electrons' share of the conductivity and the mesh;
    // they take up to 1.6 % of the excess here.
    EXPECT_NEAR(ce[0] - 1.0, expected - 1.0, 0.025 * (expected - 1.0) + 1e-5);
  }
}

// The full drift-diffusion solver reads the same differential collection above 1 as the
// quasi-neutral one: the detailed example cell with an emitter that loses nothing of the blue
// light (1e18 cm-3 at the surface, no surface recombination) and the lossy rear of the
// example, under bias light at short circuit. Without bias light CE stays below 1.
TEST_F(EngineCell, DetailedSolverReadsTheBiasedCollectionAboveOneAsTheQuasiNeutralOne) {
  const Lines dropped = {"Solver.Electrical.BulkModelType", "SkinFeature(1).Layer(1).DopingProfile.Npeak",
                         "SkinFeature(1).Layer(1).SurfaceRecombination"};
  const Lines cell = {"Solver.QECurve.WavelengthStepSize = 'user'", "Solver.QECurve.WavelengthUser = [300, 400] nm",
                      "SkinFeature(1).Layer(1).DopingProfile.Npeak = 1e18 cm-3",
                      "SkinFeature(1).Layer(1).SurfaceRecombination.Type = 'off'"};
  const Lines quasiNeutral = {"Solver.Electrical.BulkModelType = 'quasi-neutral'",
                              "SkinFeature(1).Detailed.Multiscale.ModelType = 'single point'",
                              "SkinFeature(2).Detailed.Multiscale.ModelType = 'single point'",
                              "ContactFeature(1).OhmicResistivity = 1e-6 Ohmcm2",
                              "ContactFeature(2).OhmicResistivity = 1e-6 Ohmcm2"};
  std::vector<double> gain[2];
  for (int model = 0; model < 2; ++model) {
    SCOPED_TRACE(model == 0 ? "full" : "quasi-neutral");
    std::vector<double> ce[2];
    for (int biased = 0; biased < 2; ++biased) {
      Lines lines = QELines(biased ? "biased" : "unbiased", cell);
      if (model == 0)
        lines.push_back("Solver.Electrical.BulkModelType = 'full'");
      else
        lines.insert(lines.end(), quasiNeutral.begin(), quasiNeutral.end());
      results.Clear();
      Run("cell-1D-detailed.txt", lines, dropped);
      ce[biased] = Curve(results, "CE");
      ASSERT_EQ(ce[biased].size(), 2u);
    }
    for (size_t k = 0; k < 2; ++k) {
      EXPECT_LT(ce[0][k], 1.0) << k;
      EXPECT_GT(ce[1][k], 1.0 + 5e-4) << k;
      gain[model].push_back(ce[1][k] - ce[0][k]);
    }
  }
  for (size_t k = 0; k < 2; ++k) EXPECT_NEAR(gain[1][k], gain[0][k], 0.02 * gain[0][k]) << k;
}

// The short-circuit search extrapolates Jsc from points it solves below the maximum power
// point; the curve is measured at the last of them, as at that internal voltage given.
TEST_F(EngineCell, QECurveAtTheShortCircuitPointHoldsTheSearchsLastVoltage) {
  const Lines grid = {"Solver.QECurve.WavelengthStepSize = 'user'", "Solver.QECurve.WavelengthUser = [500, 900] nm"};
  Lines atJsc = QELines("biased", grid);
  atJsc.push_back("Solver.QECurve.OperatingPoint = 'Jsc'");
  Run("cell-1D.txt", atJsc);
  const std::vector<double> searched = Curve(results, "EQE");
  const double held = engine.Solver.InternalVoltage;
  ASSERT_FALSE(engine.JVRecord.points.empty());
  EXPECT_EQ(held, engine.JVRecord.points.back().Vintern);
  EXPECT_GT(held, 0.1) << "the search stays above short circuit";
  char V[32];
  std::snprintf(V, sizeof V, "%.17g V", held);
  results.Clear();
  Lines given = QELines("biased", grid);
  given.push_back(std::string("Solver.QECurve.Vintern = ") + V);
  Run("cell-1D.txt", given);
  const std::vector<double> atVoltage = Curve(results, "EQE");
  ASSERT_EQ(searched.size(), 2u);
  ASSERT_EQ(atVoltage.size(), 2u);
  for (size_t k = 0; k < 2; ++k) EXPECT_NEAR(searched[k], atVoltage[k], 1e-6) << k;
}

// The skin QE curve of the skin example on a few wavelengths: 300 nm is absorbed within the
// first 20 nm, 900 nm throughout the skin and beyond it.
Lines SkinQELines(const std::string& type, const Lines& extra = {}) {
  Lines lines = {"Solver.SolutionType = 'skin QE-curve'", "Solver.QECurve.Type = '" + type + "'",
                 "Solver.QECurve.WavelengthStepSize = 'user'", "Solver.QECurve.WavelengthUser = [300, 450, 600, 900] nm"};
  lines.insert(lines.end(), extra.begin(), extra.end());
  return lines;
}
const Lines kSkinQEDropped = {"Solver.QECurve.Type", "Solver.QECurve.WavelengthStepSize"};

// A skin without any recombination, in the bulk model or at its surface, collects all it
// absorbs: CE is 1, so the EQE is the fraction of the incident light the optics put into the
// skin; at 300 nm that is all that enters, the front's Text of 0.95.
TEST_F(EngineCell, SkinQECurveOfASkinWithoutRecombinationIsTheFractionItAbsorbs) {
  for (const char* type : {"unbiased", "biased"}) {
    SCOPED_TRACE(type);
    results.Clear();
    Lines dropped = kSkinQEDropped;
    dropped.insert(dropped.end(), {"Bulk.Electrical.Recombination.Type", "SkinFeature(1).Layer(1).SurfaceRecombination"});
    Run("skin-QE.txt",
        SkinQELines(type, {"Bulk.Electrical.Recombination.Type = 'off'",
                           "SkinFeature(1).Layer(1).SurfaceRecombination.Type = 'off'"}),
        dropped);
    const std::vector<double> wavelengths = Curve(results, "QEwavelength");
    const std::vector<double> eqe = Curve(results, "EQE"), iqe = Curve(results, "IQE"), ce = Curve(results, "CE");
    ASSERT_EQ(eqe.size(), 4u);
    ASSERT_EQ(ce.size(), 4u);
    for (size_t k = 0; k < eqe.size(); ++k) {
      EXPECT_NEAR(ce[k], 1.0, 1e-6) << wavelengths[k];
      EXPECT_NEAR(iqe[k], eqe[k] / 0.95, 1e-12) << wavelengths[k];
      if (k > 0) {
        EXPECT_LT(eqe[k], eqe[k - 1]) << "weaker absorption in a thin skin at " << wavelengths[k];
      }
    }
    EXPECT_NEAR(eqe[0], 0.95, 1e-6);
    EXPECT_EQ(engine.Solver.InternalVoltage, 0.6) << "the skin is held at its bulk-side split";
  }
}

// The emitter of the example with its 1e6 cm/s surface. Without bias light the skin's whole
// generation is the monochromatic one, so at each wavelength CE is the skin model's
// collection efficiency colleff and EQE the fraction the optics put into the skin times
// colleff; CE is lowest where the light is absorbed next to the surface; at 300 nm
// everything entering is absorbed in the skin, so EQE = 0.95 CE. The bias light barely
// changes a skin in low injection.
TEST_F(EngineCell, SkinQECurveCollectsWhatTheSkinModelLeavesOfItsGeneration) {
  for (const char* wavelength : {"300", "450", "600", "900"}) {
    SCOPED_TRACE(wavelength);
    results.Clear();
    Run("skin-QE.txt",
        SkinQELines("unbiased", {std::string("Solver.QECurve.WavelengthUser = [") + wavelength + "] nm"}),
        kSkinQEDropped);
    ASSERT_FALSE(engine.Solver.SkinRecords.empty());
    const double colleff = engine.Solver.SkinRecords.front().colleff;
    const double absorbed = engine.Solver.Optics.jgMainCell / engine.Solver.Optics.monoFluxApplied;
    EXPECT_NEAR(Curve(results, "CE").at(0), colleff, 1e-6);
    EXPECT_NEAR(Curve(results, "EQE").at(0), absorbed * colleff, 1e-6);
    EXPECT_LE(absorbed, 0.95) << "what enters through the front's Text";
  }

  results.Clear();
  Run("skin-QE.txt", SkinQELines("unbiased"), kSkinQEDropped);
  const std::vector<double> eqe = Curve(results, "EQE"), iqe = Curve(results, "IQE"), ce = Curve(results, "CE");
  ASSERT_EQ(ce.size(), 4u);
  for (size_t k = 0; k < ce.size(); ++k) {
    EXPECT_GT(ce[k], 0.0) << k;
    EXPECT_LE(ce[k], 1.0) << k;
    EXPECT_LE(iqe[k], ce[k] + 1e-6) << "not all light entering is absorbed in the skin, " << k;
  }
  EXPECT_NEAR(eqe[0], 0.95 * ce[0], 1e-6);
  EXPECT_LT(ce[0], 0.5 * ce[3]) << "the surface recombines most of what is absorbed next to it";
  const std::vector<double> unbiased = ce;

  results.Clear();
  Run("skin-QE.txt", SkinQELines("biased"), kSkinQEDropped);
  const std::vector<double> biased = Curve(results, "CE");
  ASSERT_EQ(biased.size(), 4u);
  for (size_t k = 0; k < biased.size(); ++k) EXPECT_NEAR(biased[k], unbiased[k], 2e-3) << k;
  EXPECT_GT(engine.Solver.TotalJg, 1e-3) << "the bias light is on";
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


// ---- the curves on an ideal diode put behind the engine's one electrical solve ----------

// The 1-D example cell with its real optics, whose electrical solve is replaced by the ideal
// diode J = J0 (exp(V/Vt) - 1) - S Jg (A/cm2): Jg the one-sun generation of the optics' last
// solve (every procedure solves its optics at one sun), S the suns of the solver, Vt that of
// the terminal records, which follows the temperature.
class IdealDiodeEngine : public hvCoreClass {
 public:
  double J0 = 1e-13;
  double JL = 0.0;  // the one-sun generation at the start, for the closed forms
  int solves = 0;
  double Current(double V) const {
    const double S = Solver.Illuminated ? Solver.GenerationScale : 0.0;
    return J0 * std::expm1(V / JVRecord.Vt) - S * Solver.Jg;
  }

 protected:
  MessageList SolveElectricalPoint(double V, int32_t) override {
    ++solves;
    Solver.InternalVoltage = V;
    Solver.Totals.Clear();
    Solver.Totals.TerminalCurrent = Current(V) / Solver.ReferenceAreaFactor();
    return {};
  }
};

struct ErrorCase {
  const char* label;
  Lines lines;
  std::string error;
};

// An external circuit of a series resistance of 0.5 Ohm cm2 alone.
const Lines kSeriesOnly = {"ExternalCircuit.Enable = 1", "ExternalCircuit.Rseries = 0.5 Ohmcm2",
                           "ExternalCircuit.Rshunt = 1e10 Ohmcm2", "ExternalCircuit.DiodeJ0 = 0 Acm-2",
                           "ExternalCircuit.DiodeIdeality = 2"};

// Lambert's W of x > 0 by Newton's method on w exp(w) = x.
double LambertW(double x) {
  double w = std::log(x) - std::log(std::log(x));
  for (int k = 0; k < 50; ++k) w -= (w * std::exp(w) - x) / (std::exp(w) * (1.0 + w));
  return w;
}

class IdealDiode : public EngineCell {
 protected:
  // Initialises the diode engine on the 1-D cell with the given lines and takes its one-sun
  // generation from the real optics.
  void Start(const Lines& lines) {
    const MessageList init = Init("cell-1D.txt", lines, {}, &core);
    ASSERT_FALSE(init.hasError) << init.errors.front();
    if (core.Solver.Illuminated) {
      ASSERT_FALSE(core.Solver.Solve(0, false, true).hasError);
      core.JL = core.Solver.GetJgen();
    }
    Vt = core.JVRecord.Vt;
  }
  MessageList RunCore() { return core.RunSimulation(results, 2); }
  // The point ends with the error before any electrical solve and writes no scalar.
  void ExpectRefusedBeforeAnySolve(const std::string& error) {
    core.solves = 0;
    const MessageList run = RunCore();
    ASSERT_TRUE(run.hasError);
    EXPECT_EQ(run.errors.front(), error);
    EXPECT_EQ(core.solves, 0);
    EXPECT_TRUE(results.Scalars.empty());
  }
  double Voc() const { return Vt * std::log1p(core.JL / core.J0); }
  // The maximum power point of the ideal diode: (1 + V/Vt) exp(V/Vt) = (JL + J0) / J0.
  double Vmpp() const { return Vt * (LambertW(std::exp(1.0) * (core.JL + core.J0) / core.J0) - 1.0); }
  double Pmpp() const { return Vmpp() * (core.JL - core.J0 * std::expm1(Vmpp() / Vt)); }
  std::vector<double> CurveValues(const std::string& name) {
    const CurveResult* entry = results.Curves.Find(name);
    EXPECT_NE(entry, nullptr) << name;
    return entry != nullptr ? entry->values : std::vector<double>{};
  }

  IdealDiodeEngine core;
  double Vt = 0.0;
};

TEST_F(IdealDiode, AutomaticLightCurveMatchesTheClosedForms) {
  ASSERT_NO_FATAL_FAILURE(Start({"Solver.SolutionType = 'light JV-curve'", "Solver.JVCurve.VtermStepSize = 'coarse'",
         "Solver.Electrical.VocGuess = 0.7 V"}));
  const MessageList run = RunCore();
  ASSERT_FALSE(run.hasError) << run.errors.front();
  const double Jsc = core.JL;
  EXPECT_NEAR(Scalar("Voc"), Voc(), 1e-4);
  EXPECT_NEAR(Scalar("Jsc"), 1000.0 * Jsc, 1e-4 * 1000.0 * Jsc);
  EXPECT_NEAR(Scalar("Pmpp"), 1000.0 * Pmpp(), 2e-4 * 1000.0 * Pmpp());
  // The search stops on a relative power change of 2e-4; on the flat top of P(V) that
  // leaves the voltage within sqrt(2 * 2e-4 / 70 V^-2) = 2.4 mV.
  EXPECT_NEAR(Scalar("Vmpp"), Vmpp(), 2.4e-3);
  const double FF = Pmpp() / Voc() / Jsc * 100.0;
  EXPECT_NEAR(Scalar("FF"), FF, 0.02);
  EXPECT_NEAR(Scalar("FF"), Scalar("Pmpp") / Scalar("Voc") / Scalar("Jsc") * 100.0, 1e-12 * FF);
  const double Pin = core.IncidentPower();
  ASSERT_GT(Pin, 0.09);
  EXPECT_NEAR(Scalar("eta"), Pmpp() / Pin * 100.0, 0.01);
  EXPECT_EQ(results.Scalars.Find("RsLoss"), nullptr) << "no resistive loss, no circuit";
  // The record ends with the exact short-circuit point.
  ASSERT_FALSE(core.JVRecord.points.empty());
  EXPECT_EQ(core.JVRecord.points.back().Vterm, 0.0);
  EXPECT_NEAR(core.JVRecord.points.back().Jterm, -Jsc, 1e-15);
  const std::vector<double> Vterm = CurveValues("Vterm"), Jterm = CurveValues("Jterm");
  ASSERT_EQ(Vterm.size(), Jterm.size());
  const auto zero = std::find(Vterm.begin(), Vterm.end(), 0.0);
  ASSERT_NE(zero, Vterm.end());
  EXPECT_NEAR(Jterm[static_cast<size_t>(zero - Vterm.begin())], -1000.0 * Jsc, 1e-9);
}

Lines DarkLines(const std::string& step) {
  return {"Solver.SolutionType = 'dark JV-curve'", "Solver.JVCurve.VtermStepSize = '" + step + "'",
          "Solver.Electrical.VocGuess = 0.7 V"};
}

// From G/7 in steps of G/5 (G = 0.7 V) until 100 mA/cm2: the last point is the first above.
TEST_F(IdealDiode, DarkCurveStepsUpToAHundredMilliampereAlongTheDiode) {
  ASSERT_NO_FATAL_FAILURE(Start(DarkLines("coarse")));
  const MessageList run = RunCore();
  ASSERT_FALSE(run.hasError) << run.errors.front();
  const std::vector<double> Vterm = CurveValues("Vterm"), Jterm = CurveValues("Jterm");
  const std::vector<double> expected = {0.1, 0.24, 0.38, 0.52, 0.66, 0.8};
  ASSERT_EQ(Vterm.size(), expected.size());
  ASSERT_EQ(Jterm.size(), expected.size());
  for (size_t k = 0; k < expected.size(); ++k) {
    EXPECT_NEAR(Vterm[k], expected[k], 1e-12) << k;
    const double diode = 1000.0 * core.J0 * std::expm1(expected[k] / Vt);
    EXPECT_NEAR(Jterm[k], diode, 1e-9 * diode) << k;
  }
  EXPECT_NEAR(Jterm[4], 14.33, 0.01);
  EXPECT_NEAR(Jterm[5], 3333.0, 3.3);
  EXPECT_EQ(core.Jgen, 0.0);
}

TEST_F(IdealDiode, FineDarkCurveStepsByATwentyFifthOfTheCoarseStep) {
  ASSERT_NO_FATAL_FAILURE(Start(DarkLines("fine")));
  ASSERT_FALSE(RunCore().hasError);
  const std::vector<double> Vterm = CurveValues("Vterm"), Jterm = CurveValues("Jterm");
  ASSERT_GT(Vterm.size(), 100u);
  for (size_t k = 1; k < Vterm.size(); ++k) EXPECT_NEAR(Vterm[k] - Vterm[k - 1], 0.0056, 1e-12) << k;
  EXPECT_GE(Jterm.back(), 100.0);
  EXPECT_LT(Jterm[Jterm.size() - 2], 100.0);
}

// A device that never conducts 100 mA/cm2 stops at 3 G with an error, and no curve is written.
TEST_F(IdealDiode, DarkCurveOfADeviceThatNeverConductsStopsAtThreeTimesTheVoltageGuess) {
  ASSERT_NO_FATAL_FAILURE(Start(DarkLines("coarse")));
  core.J0 = 1e-40;
  const MessageList run = RunCore();
  ASSERT_TRUE(run.hasError);
  EXPECT_EQ(run.errors.front(),
            "dark JV-curve: the terminal current density did not reach 100 mA/cm2 up to an internal voltage of 2.1 V; "
            "check the device or use user-defined Vterm steps");
  EXPECT_EQ(results.Curves.Find("Jterm"), nullptr);
  EXPECT_EQ(core.solves, 15) << "0.1 V to 2.06 V in steps of 0.14 V";
}

// The settings syntax refuses an empty list, so the engine meets one only from a tree edited
// in place; both JV curves refuse it before any solve.
TEST_F(IdealDiode, AnEmptyListOfUserStepsIsRefusedBeforeAnySolve) {
  for (const char* type : {"dark JV-curve", "light JV-curve"}) {
    ASSERT_NO_FATAL_FAILURE(Start({std::string("Solver.SolutionType = '") + type + "'",
                                   "Solver.JVCurve.VtermStepSize = 'user'", "Solver.JVCurve.VtermUser = [0.1, 0.2] V"}));
    ASSERT_TRUE(core.UserVtermSteps) << type;
    core.VtermSteps.clear();
    SCOPED_TRACE(type);
    ExpectRefusedBeforeAnySolve("the list 'Solver.JVCurve.VtermUser' is empty; give at least one terminal voltage");
  }
}

// The suns-Voc curve of the ideal diode: Voc(S) = Vt ln(S JL / J0 + 1), so two levels differ
// by Vt ln(S1/S2); its pseudo fill factor is the fill factor of the diode without series
// resistance, also behind one.
TEST_F(IdealDiode, SunsVocCurveFollowsTheDiodeAndGivesTheSeriesFreeFillFactor) {
  for (const double Rs : {0.0, 0.5}) {
    SCOPED_TRACE(Rs);
    results.Clear();
    Lines lines = {"Solver.SolutionType = 'sunsVoc-curve'", "Solver.SunsVocCurve.SunsStepSize = 'standard'",
                   "Solver.Electrical.VocGuess = 0.7 V"};
    if (Rs > 0.0) lines.insert(lines.end(), kSeriesOnly.begin(), kSeriesOnly.end());
    ASSERT_NO_FATAL_FAILURE(Start(lines));
    const MessageList run = RunCore();
    ASSERT_FALSE(run.hasError) << run.errors.front();
    const std::vector<double> suns = CurveValues("suns"), levelVoc = CurveValues("Voc"), Jgen = CurveValues("Jgen");
    ASSERT_EQ(suns.size(), 18u);
    ASSERT_EQ(levelVoc.size(), 18u);
    ASSERT_EQ(Jgen.size(), 18u);
    EXPECT_NEAR(suns.front(), 1e-4, 1e-16);
    EXPECT_NEAR(suns.back(), 10.0, 1e-12);
    for (size_t k = 1; k < suns.size(); ++k) {
      EXPECT_NEAR(suns[k] / suns[k - 1], std::pow(10.0, 5.0 / 17.0), 1e-12) << k;
      EXPECT_NEAR(levelVoc[k] - levelVoc[k - 1], Vt * std::log(suns[k] / suns[k - 1]), 1e-4) << k;
      EXPECT_NEAR(Jgen[k], 1000.0 * suns[k] * core.JL, 1e-9 * Jgen[k]) << k;
    }
    const double FF = Pmpp() / Voc() / core.JL * 100.0;
    EXPECT_NEAR(Scalar("pFF"), FF, 0.05);
    const double Ppseudo = Scalar("pVmpp") * Scalar("pJmpp") / 1000.0;
    EXPECT_NEAR(Scalar("peta"), Ppseudo / core.IncidentPower() * 100.0, 1e-9);
    EXPECT_NEAR(Scalar("pVmpp"), Vmpp(), 2.4e-3);
    EXPECT_EQ(results.Curves.Find("suns")->Group, "pseudo-JV");
  }
}

// The pseudo maximum power point found by iterating the illumination level lies on the
// diode's own curve: its pseudo fill factor is the series-free fill factor.
TEST_F(IdealDiode, PseudoMaximumPowerPointGivesTheSeriesFreeFillFactor) {
  ASSERT_NO_FATAL_FAILURE(Start({"Solver.SolutionType = 'single JV-point'", "Solver.SingleJVPoint.Type = 'pMPP'",
                                 "Solver.Electrical.VocGuess = 0.7 V"}));
  const MessageList run = RunCore();
  ASSERT_FALSE(run.hasError) << run.errors.front();
  EXPECT_NEAR(Scalar("pFF"), Pmpp() / Voc() / core.JL * 100.0, 0.05);
  EXPECT_NEAR(Scalar("pVmpp"), Vmpp(), 2.4e-3);
  EXPECT_EQ(results.Scalars.Find("pVmpp")->Description, "pseudo maximum power point voltage");
  EXPECT_NEAR(Scalar("Voc"), Voc(), 1e-4) << "the one-sun open circuit it starts from";
  // It ends at the level whose open circuit is the pseudo maximum power voltage.
  const double B = core.J0 * std::expm1(Scalar("pVmpp") / Vt) / core.JL;
  EXPECT_NEAR(core.Solver.GenerationScale, B, 1e-4 * B);
}

// Behind an external series resistance of 0.5 Ohm cm2 every method recovers it: the diode
// itself has none.
TEST_F(IdealDiode, SeriesResistanceMethodsAtTheMaximumPowerPointRecoverTheExternalOne) {
  Lines lines = {"Solver.SolutionType = 'Rs-MPP'", "Solver.Electrical.VocGuess = 0.7 V"};
  lines.insert(lines.end(), kSeriesOnly.begin(), kSeriesOnly.end());
  ASSERT_NO_FATAL_FAILURE(Start(lines));
  const MessageList run = RunCore();
  ASSERT_FALSE(run.hasError) << run.errors.front();
  EXPECT_NEAR(Scalar("RsSunsVocLightJV"), 0.5, 0.5 * 1e-5);
  EXPECT_NEAR(Scalar("RsLightJVDarkJV"), 0.5, 0.5 * 1e-5);
  // The double-light method divides a voltage difference by 0.5 % of Jsc; its voltages are
  // solved to their target currents, so it recovers R to the precision of the solves.
  EXPECT_NEAR(Scalar("RsDLM"), 0.5, 0.5 * 1e-5);
  EXPECT_EQ(Scalar("RsLoss"), 0.5);
  EXPECT_EQ(core.Solver.GenerationScale, 0.0) << "it ends in the dark";
}

TEST_F(IdealDiode, SeriesResistanceCurveSpansMaximumPowerToOpenCircuit) {
  Lines lines = {"Solver.SolutionType = 'Rs-curve'", "Solver.RsCurve.VtermStepSize = 'standard'",
                 "Solver.Electrical.VocGuess = 0.7 V"};
  lines.insert(lines.end(), kSeriesOnly.begin(), kSeriesOnly.end());
  ASSERT_NO_FATAL_FAILURE(Start(lines));
  const MessageList run = RunCore();
  ASSERT_FALSE(run.hasError) << run.errors.front();
  const std::vector<double> Vintern = CurveValues("Vintern"), RsDLM = CurveValues("RsDLM");
  ASSERT_EQ(Vintern.size(), 8u);
  ASSERT_EQ(RsDLM.size(), 8u);
  // Internally the diode sees Vmpp + Jmpp Rs at its maximum power point and Voc at open circuit.
  const double Vmi = Scalar("Vmpp") + Scalar("Jmpp") / 1000.0 * 0.5;
  EXPECT_NEAR(Vintern.front(), 0.95 * Vmi, 1e-6);
  EXPECT_NEAR(Vintern.back(), 1.03 * Voc(), 1e-6);
  for (size_t k = 0; k < 8; ++k) {
    if (k > 0) {
      EXPECT_NEAR(Vintern[k] - Vintern[k - 1], (Vintern.back() - Vintern.front()) / 7.0, 1e-12) << k;
    }
    EXPECT_NEAR(RsDLM[k], 0.5, 0.5 * 1e-5) << k;
  }
  EXPECT_NEAR(Scalar("RsDLM"), 0.5, 0.5 * 1e-5);
  EXPECT_EQ(Scalar("RsLoss"), 0.5);
}

TEST_F(IdealDiode, SeriesResistanceSolutionsRefuseWhatTheyCannotMeasureAndWriteNothing) {
  const ErrorCase cases[] = {
      {"Rs-curve, not contacted", {"Solver.SolutionType = 'Rs-curve'"},
       "can not solve a Rs-curve for a non-contacted device"},
      {"Rs-MPP, not contacted", {"Solver.SolutionType = 'Rs-MPP'"}, "can not solve Rs-MPP for a non-contacted device"},
      {"Rs-MPP, no light", {"Solver.SolutionType = 'Rs-MPP'", "Optical.FrontIllumination.Enable = 0"},
       "cannot solve Rs-MPP for zero generation"},
      {"Rs-curve, no light", {"Solver.SolutionType = 'Rs-curve'", "Optical.FrontIllumination.Enable = 0"},
       "cannot solve Rs-curve for zero generation"},
  };
  for (const ErrorCase& c : cases) {
    results.Clear();
    ASSERT_NO_FATAL_FAILURE(Start(c.lines));
    // The settings refuse a device without contacts for these types before the engine runs;
    // the engine's own guard is met by a device whose contacts are gone afterwards.
    if (std::string(c.label).find("not contacted") != std::string::npos) core.IsContacted = false;
    SCOPED_TRACE(c.label);
    ExpectRefusedBeforeAnySolve(c.error);
    EXPECT_TRUE(results.Curves.empty());
  }
  // An empty list of user voltages, met only from a tree edited in place.
  results.Clear();
  ASSERT_NO_FATAL_FAILURE(Start({"Solver.SolutionType = 'Rs-curve'", "Solver.RsCurve.VtermStepSize = 'user'",
                                 "Solver.RsCurve.VtermUser = [0.5, 0.6] V"}));
  ASSERT_TRUE(core.UserVtermSteps);
  core.VtermSteps.clear();
  ExpectRefusedBeforeAnySolve("the list 'Solver.RsCurve.VtermUser' is empty; give at least one terminal voltage");
}

// Behind a series resistance, a shunt and an external diode the curve ends on the exact
// short circuit of the circuit, and the two-diode fit finds the diode and the resistance.
TEST_F(IdealDiode, LightCurveBehindAnExternalCircuitEndsOnItsShortCircuitAndFitsIt) {
  ASSERT_NO_FATAL_FAILURE(Start({"Solver.SolutionType = 'light JV-curve'", "Solver.JVCurve.VtermStepSize = 'coarse'",
                                 "Solver.Electrical.VocGuess = 0.7 V", "ExternalCircuit.Enable = 1",
                                 "ExternalCircuit.Rseries = 0.5 Ohmcm2", "ExternalCircuit.Rshunt = 1e6 Ohmcm2",
                                 "ExternalCircuit.DiodeJ0 = 1e-9 Acm-2", "ExternalCircuit.DiodeIdeality = 2"}));
  const MessageList run = RunCore();
  ASSERT_FALSE(run.hasError) << run.errors.front();
  const double Jsc = Scalar("Jsc") / 1000.0;
  const CellJVPoint& last = core.JVRecord.points.back();
  const double Vi = Jsc * 0.5;
  EXPECT_NEAR(last.Vintern, Vi, 1e-15);
  EXPECT_NEAR(last.Jintern, -Jsc - Vi / 1e6 - std::expm1(Vi / (2.0 * Vt)) * 1e-9, 1e-15);
  EXPECT_NEAR(last.Vterm, 0.0, 1e-15);
  EXPECT_NEAR(last.Jterm, -Jsc, 1e-15);
  EXPECT_NEAR(Scalar("TwoDiodeFit: J01"), core.J0, 0.05 * core.J0);
  EXPECT_NEAR(Scalar("TwoDiodeFit: Rseries"), 0.5, 0.05 * 0.5);
}

TEST_F(IdealDiode, LightCurveOverTwoUserStepsKeepsItsCurveWithoutAFit) {
  ASSERT_NO_FATAL_FAILURE(Start({"Solver.SolutionType = 'light JV-curve'", "Solver.JVCurve.VtermStepSize = 'user'",
                                 "Solver.JVCurve.VtermUser = [0.6, 0.7] V", "Solver.Electrical.VocGuess = 0.7 V"}));
  const MessageList run = RunCore();
  ASSERT_FALSE(run.hasError) << run.errors.front();
  EXPECT_NE(std::find(run.warnings.begin(), run.warnings.end(), "two-diode model fit of JV curve failed"),
            run.warnings.end());
  for (const auto& [name, entry] : results.Scalars) EXPECT_NE(name.rfind("TwoDiodeFit: ", 0), 0u) << name;
  // Two points give the zero of their chord.
  const double J1 = core.Current(0.6), J2 = core.Current(0.7);
  EXPECT_NEAR(Scalar("Voc"), 0.6 - J1 * 0.1 / (J2 - J1), 1e-3);
  EXPECT_EQ(results.Scalars.Find("Voc")->Description, "open circiut voltage");
  EXPECT_EQ(CurveValues("Vterm"), (std::vector<double>{0.6, 0.7}));
}

// Over user steps the figures are estimated from the points: open circuit, short circuit and
// maximum power point of the diode through them.
TEST_F(IdealDiode, LightCurveOverUserStepsEstimatesTheFiguresOfTheDiode) {
  ASSERT_NO_FATAL_FAILURE(Start({"Solver.SolutionType = 'light JV-curve'", "Solver.JVCurve.VtermStepSize = 'user'",
                                 "Solver.JVCurve.VtermUser = [0, 0.2, 0.4, 0.5, 0.55, 0.58, 0.6, 0.62, 0.64, 0.66, "
                                 "0.68, 0.7] V",
                                 "Solver.Electrical.VocGuess = 0.7 V"}));
  const MessageList run = RunCore();
  ASSERT_FALSE(run.hasError) << run.errors.front();
  EXPECT_NEAR(Scalar("Voc"), Voc(), 2e-3) << "between points 20 mV apart";
  EXPECT_NEAR(Scalar("Jsc"), 1000.0 * core.JL, 1e-3 * 1000.0 * core.JL);
  const double FF = Pmpp() / Voc() / core.JL * 100.0;
  EXPECT_NEAR(Scalar("FF"), FF, 0.2);
  EXPECT_NEAR(Scalar("Pmpp"), 1000.0 * Pmpp(), 2e-3 * 1000.0 * Pmpp());
  EXPECT_NEAR(Scalar("eta"), Scalar("Pmpp") / 1000.0 / core.IncidentPower() * 100.0, 1e-9);
  EXPECT_EQ(CurveValues("Vterm").size(), 12u);
}

// A wafer without contacts whose only recombination is a bulk lifetime of 100 us: in low
// injection the effective lifetime of every level is that lifetime.
TEST_F(EngineCell, SunsVocEffectiveLifetimeOfAFixedLifetimeWaferIsItsLifetime) {
  const Lines lines = {"Solver.SolutionType = 'sunsVoc-curve'", "Solver.SunsVocCurve.SunsStepSize = 'standard'",
                       "Solver.Illumination.Enable = 1", "Bulk.Electrical.Recombination.Type = 'fixed-lifetime'",
                       "Bulk.Electrical.Recombination.FixedLifetime = 100 us",
                       "Optical.GenerationModelType = 'defined-generation'", "Optical.DefinedGeneration.Type = 'uniform-G'",
                       "Optical.DefinedGeneration.UniformG = 1e19 cm-3s-1",
                       "SkinFeature(1).Lumped.Electrical.NonContactedRecombination.J0 = 0 A/cm2",
                       "SkinFeature(2).Lumped.Electrical.NonContactedRecombination.J0 = 0 A/cm2"};
  const Lines dropped = {"ContactFeature", "MetalFeature", "Optical.", "Bulk.Electrical.Recombination",
                         "SkinFeature(1).Lumped.Electrical.NonContactedRecombination.J0",
                         "SkinFeature(2).Lumped.Electrical.NonContactedRecombination.J0"};
  const MessageList init = Init("cell-1D.txt", lines, dropped);
  ASSERT_FALSE(init.hasError) << init.errors.front();
  const MessageList run = engine.RunSimulation(results, 0);
  ASSERT_FALSE(run.hasError) << run.errors.front();
  const std::vector<double> suns = Curve(results, "suns"), taueff = Curve(results, "taueff");
  ASSERT_EQ(suns.size(), 18u);
  ASSERT_EQ(taueff.size(), 18u);
  for (size_t k = 0; k < suns.size(); ++k) {
    if (suns[k] <= 0.01) {
      EXPECT_NEAR(taueff[k], 0.1, 0.003) << suns[k];
    }
  }
  EXPECT_NE(results.Scalars.Find("pFF"), nullptr);
}

// The pseudo maximum power point found by iterating the illumination level and the maximum
// of the suns-Voc curve are the same point of the same pseudo curve: on the example cell,
// whose recombination depends on injection, both give one pseudo fill factor.
TEST_F(EngineCell, PseudoMaximumPowerPointAgreesWithTheSunsVocCurve) {
  double pFF[2] = {0.0, 0.0};
  const Lines types[2] = {{"Solver.SolutionType = 'sunsVoc-curve'", "Solver.SunsVocCurve.SunsStepSize = 'standard'"},
                          {"Solver.SolutionType = 'single JV-point'", "Solver.SingleJVPoint.Type = 'pMPP'"}};
  for (int k = 0; k < 2; ++k) {
    SCOPED_TRACE(types[k].front());
    results.Clear();
    hvCoreClass core;
    const MessageList init = Init("cell-1D.txt", types[k], {}, &core);
    ASSERT_FALSE(init.hasError) << init.errors.front();
    const MessageList run = core.RunSimulation(results, 2);
    ASSERT_FALSE(run.hasError) << run.errors.front();
    pFF[k] = Scalar("pFF");
  }
  EXPECT_GT(pFF[0], 70.0);
  EXPECT_LT(pFF[0], 90.0);
  EXPECT_NEAR(pFF[1], pFF[0], 0.1);
}

TEST_F(EngineCell, CurvesThatNeedLightRefuseADarkDevice) {
  const ErrorCase cases[] = {
      {"light JV-curve", {"Solver.SolutionType = 'light JV-curve'"}, "cannot solve light JV-curve for zero generation"},
      {"sunsVoc-curve", {"Solver.SolutionType = 'sunsVoc-curve'"}, "cannot solve sunsVoc-curve for zero generation"},
  };
  for (const ErrorCase& c : cases) {
    results.Clear();
    Lines lines = c.lines;
    lines.push_back("Optical.FrontIllumination.Enable = 0");
    ASSERT_FALSE(Init("cell-1D.txt", lines).hasError) << c.label;
    const MessageList run = engine.RunSimulation(results, 0);
    ASSERT_TRUE(run.hasError) << c.label;
    EXPECT_EQ(run.errors.back(), c.error) << c.label;
    EXPECT_TRUE(results.Scalars.empty()) << c.label;
    EXPECT_TRUE(results.Curves.empty()) << c.label;
  }
}

// ---- temperature coefficients -------------------------------------------------------------

// The diode behind 0.5 Ohm cm2 at T = 298.15 K and T + 5 K: its open circuit
// Vt(T) ln(Jg(T)/J0 + 1) moves with the records' thermal voltage and the optics' generation,
// its short circuit is Jg(T).
Lines TcLines(const std::string& DeltaT) {
  Lines lines = {"Solver.SolutionType = 'Tc light JV'", "Solver.Tc.DeltaT = " + DeltaT,
                 "Solver.Electrical.VocGuess = 0.7 V"};
  lines.insert(lines.end(), kSeriesOnly.begin(), kSeriesOnly.end());
  return lines;
}

TEST_F(IdealDiode, TemperatureCoefficientsAreTheRelativeChangesOfTheClosedForms) {
  // A plain light curve at T names what the first pass leaves.
  Lines plainLines = TcLines("5 K");
  plainLines.push_back("Solver.SolutionType = 'light JV-curve'");
  ASSERT_NO_FATAL_FAILURE(Start(plainLines));
  ASSERT_FALSE(RunCore().hasError);
  std::set<std::string> plain = {"TcVoc", "TcJsc", "TcEta", "TcFF"};
  for (const auto& [name, entry] : results.Scalars) plain.insert(name);

  results.Clear();
  ASSERT_NO_FATAL_FAILURE(Start(TcLines("5 K")));
  const double Jg1 = core.JL, Vt1 = RecordThermalVoltage(298.15), Vt2 = RecordThermalVoltage(303.15);
  const MessageList run = RunCore();
  ASSERT_FALSE(run.hasError) << run.errors.front();
  const double Jg2 = core.Solver.Jg;  // the solver stays at T + DeltaT
  ASSERT_NE(Jg2, Jg1);
  const double Voc1 = Vt1 * std::log1p(Jg1 / core.J0), Voc2 = Vt2 * std::log1p(Jg2 / core.J0);
  // Open and short circuit are solved for the coefficients: their closed forms within 1e-5
  // of TcVoc and 1e-6 %/K of TcJsc (from where the open-circuit searches stopped, TcVoc lay
  // 1.1e-4 off).
  const double TcVoc = TemperatureCoefficient(Voc1, Voc2, 5.0);
  EXPECT_NEAR(Scalar("TcVoc"), TcVoc, 1e-5 * std::fabs(TcVoc));
  EXPECT_NEAR(Scalar("TcJsc"), TemperatureCoefficient(Jg1, Jg2, 5.0), 1e-6);
  EXPECT_EQ(results.Scalars.Find("TcVoc")->Unit, "%/K");
  EXPECT_EQ(results.Scalars.Find("TcPmpp"), nullptr) << "the incident power is known";
  // The results of the first pass at T and the coefficients; nothing of the second pass.
  EXPECT_NEAR(Scalar("Voc"), Voc1, 1e-4);
  std::set<std::string> names;
  for (const auto& [name, entry] : results.Scalars) names.insert(name);
  EXPECT_EQ(names, plain);
  // The tree and the record are back at T.
  EXPECT_EQ(core.SettingsTree->FindNode("Thermal.T")->doubleValue, 298.15);
  EXPECT_EQ(core.JVRecord.Vt, Vt1);
}

TEST_F(IdealDiode, ATemperatureStepOfZeroIsRefusedBeforeAnySolve) {
  ASSERT_NO_FATAL_FAILURE(Start(TcLines("0 K")));
  ExpectRefusedBeforeAnySolve("'Solver.Tc.DeltaT' must not be 0 for temperature coefficients");
}

// A re-initialisation at T + DeltaT that fails returns its error, writes no coefficient and
// leaves the tree and the record at T; the next point on the same engine runs as fresh.
// The first pass runs over user steps (set on the engine, since the solution type always
// runs the automatic curve), which gives its base values without a maximum-power search.
TEST_F(IdealDiode, AFailedReinitialisationRestoresTheTemperatureAndWritesNoCoefficient) {
  ASSERT_NO_FATAL_FAILURE(Start(TcLines("5 K")));
  core.UserVtermSteps = true;
  core.VtermSteps = {0.0, 0.2, 0.4, 0.5, 0.55, 0.58, 0.6, 0.62, 0.64, 0.66, 0.68, 0.7};
  ParameterClass* width = core.SettingsTree->FindNode("Domain.Wz");
  ASSERT_NE(width, nullptr);
  const double kept = width->doubleValue;
  width->doubleValue = -1.0;  // read again only by the re-initialisation
  const MessageList run = RunCore();
  ASSERT_TRUE(run.hasError);
  const double firstVoc = Scalar("Voc");
  EXPECT_NE(run.errors.front().find("domain thickness"), std::string::npos) << run.errors.front();
  ASSERT_NE(results.Scalars.Find("FF"), nullptr) << "the first pass ran";
  for (const char* coefficient : {"TcVoc", "TcJsc", "TcEta", "TcFF", "TcPmpp"})
    EXPECT_EQ(results.Scalars.Find(coefficient), nullptr) << coefficient;
  const ParameterClass* T = core.SettingsTree->FindNode("Thermal.T");
  EXPECT_EQ(T->doubleValue, 298.15);
  EXPECT_TRUE(T->active);
  EXPECT_TRUE(T->valueSet);
  EXPECT_EQ(core.JVRecord.Vt, RecordThermalVoltage(298.15));

  // Put back, the same engine gives the open circuit of a fresh run at T.
  width->doubleValue = kept;
  const std::vector<double> steps = core.VtermSteps;
  ParameterClass& tree = *core.SettingsTree;
  ReadSetting(tree, "Solver.SolutionType")->textValue = "light JV-curve";
  ASSERT_FALSE(core.InitFromSettings(tree).hasError);
  core.UserVtermSteps = true;
  core.VtermSteps = steps;
  results.Clear();
  ASSERT_FALSE(RunCore().hasError);
  EXPECT_NEAR(Scalar("Voc"), firstVoc, 1e-12);
}

}  // namespace

// Under the bias light the collection of light absorbed at the front stays at one on every
// bulk mesh, the example's default (coarse) one included: an added front carrier cannot make
// the bias light's carriers be collected better, which a geometric mean of the face
// conductivities let it do on coarse meshes (CE 1.012 at 300 nm, 1.0044 on the standard
// mesh). The biased and unbiased responses meet.
// Light of 300 nm is absorbed within 10 nm of the emitter, inside the half cell between the
// skin and the first bulk node (0.5 um on the coarse mesh, 75 nm on the very fine one), and
// is collected as if it were generated at the skin: on every mesh as on the very fine one
// (0.999996). Collected as if generated at the node and drawn through that node's own
// conductivity, the coarse mesh read 0.99997. Under the bias light the response exceeds the
// unbiased one by the same 3e-4 at 300 and 500 nm on every mesh: the bias current's ohmic
// field in the 1 Ohm cm base helps the bias light's carriers to the junction, more so with
// more current, which is the base's doing and not where the light is absorbed.
TEST_F(EngineCell, BiasedCollectionAtTheFrontStaysAtOneOnEveryBulkMesh) {
  const auto collection = [this](const std::string& type, const std::string& quality) {
    results.Clear();
    Run("cell-1D.txt", QELines(type, {"Solver.QECurve.WavelengthStepSize = 'user'",
                                      "Solver.QECurve.WavelengthUser = [300, 500] nm",
                                      "Bulk.Mesh.Quality = '" + quality + "'"}));
    return Curve(results, "CE");
  };
  const std::vector<double> coarse = collection("biased", "coarse"), standard = collection("biased", "standard");
  const std::vector<double> fine = collection("biased", "fine"), unbiased = collection("unbiased", "fine");
  ASSERT_EQ(coarse.size(), 2u);
  ASSERT_EQ(standard.size(), 2u);
  ASSERT_EQ(fine.size(), 2u);
  ASSERT_EQ(unbiased.size(), 2u);
  for (const std::vector<double>* ce : {&coarse, &standard, &fine}) {
    EXPECT_LE((*ce)[0], 1.0 + 5e-4);
    EXPECT_LE((*ce)[1], 1.0 + 5e-4);
    EXPECT_NEAR((*ce)[0], fine[0], 1e-4) << "no longer a matter of the mesh";
  }
  EXPECT_NEAR(unbiased[0], 1.0, 1e-4);
  EXPECT_NEAR(fine[1], unbiased[1], 1e-3);

  const std::vector<double> reference = collection("unbiased", "very-fine");
  ASSERT_EQ(reference.size(), 2u);
  EXPECT_NEAR(reference[0], 1.0, 1e-5);
  const std::vector<double> unbiasedCoarse = collection("unbiased", "coarse");
  const std::vector<double> unbiasedStandard = collection("unbiased", "standard");
  ASSERT_EQ(unbiasedCoarse.size(), 2u);
  ASSERT_EQ(unbiasedStandard.size(), 2u);
  for (const auto& [biased, plain] : {std::pair{&coarse, &unbiasedCoarse}, std::pair{&standard, &unbiasedStandard}}) {
    EXPECT_NEAR((*plain)[0], reference[0], 1e-5);
    EXPECT_NEAR((*biased)[0] - (*plain)[0], (*biased)[1] - (*plain)[1], 5e-5);
  }
}

// In low injection the example cell is linear in its excess carriers, so its light curve is
// its short-circuit current plus its dark curve (superposition): collection does not change
// with the forward bias. Its series resistance of about 0.018 Ohm cm2 shifts the light curve
// by dJdark/dV Rs Jsc, some 1e-3 Jsc near the maximum power point and nothing below 0.4 V.
// Before the bulk faces took the logarithmic mean of the conductivities, the default mesh
// held back the short-circuit collection so that the current rose by 0.8 % up to 0.4 V.
TEST_F(EngineCell, LightCurveIsTheShortCircuitCurrentPlusTheDarkCurve) {
  const std::vector<double> V = {0.0, 0.2, 0.4, 0.5, 0.55};
  const auto curve = [&](const char* type) {
    results.Clear();
    Run("cell-1D.txt", {std::string("Solver.SolutionType = '") + type + "'", "Solver.JVCurve.VtermStepSize = 'user'",
                        "Solver.JVCurve.VtermUser = [0, 0.2, 0.4, 0.5, 0.55] V"});
    return Curve(results, "Jterm");
  };
  const std::vector<double> light = curve("light JV-curve"), dark = curve("dark JV-curve");
  ASSERT_EQ(light.size(), V.size());
  ASSERT_EQ(dark.size(), V.size());
  const double Jsc = -light[0];
  ASSERT_GT(Jsc, 40.0);
  for (size_t k = 1; k < V.size(); ++k) {
    SCOPED_TRACE(V[k]);
    EXPECT_NEAR(light[k], light[0] + dark[k], (V[k] <= 0.4 ? 2e-4 : 2e-3) * Jsc);
    EXPECT_LE(-light[k], Jsc * (1.0 + 1e-6)) << "forward bias collects no more than short circuit";
  }
}

// The suns-Voc curve is free of series resistance, the light curve is not: the light FF lies
// below pFF by about pFF Rs Jmpp^2 / Pmpp (0.1 %abs here, Rs from the losses at the maximum
// power point), and the ideal-diode limit FF0 of Green 1981 bounds both from above within
// what the cell's near-unity ideality allows.
TEST_F(EngineCell, SeriesResistancePutsTheLightFillFactorBelowThePseudoFillFactor) {
  Run("cell-1D.txt", {"Solver.SolutionType = 'light JV-curve'"});
  const double FF = Scalar("FF"), Rs = Scalar("RsLoss"), Jmpp = Scalar("Jmpp"), Pmpp = Scalar("Pmpp");
  const double Voc = Scalar("Voc"), Jsc = Scalar("Jsc"), Jgen = Scalar("Jgen");
  results.Clear();
  Run("cell-1D-suns-Voc.txt", {"Solver.SolutionType = 'sunsVoc-curve'"});
  const double pFF = Scalar("pFF");
  const double loss = pFF * Rs * Jmpp * Jmpp / Pmpp / 1000.0;
  ASSERT_GT(Rs, 0.01);
  EXPECT_GT(loss, 0.05);
  EXPECT_LT(FF, pFF - 0.5 * loss);
  EXPECT_NEAR(FF, pFF - loss, 0.05);
  const double voc = Voc / 0.0256926;
  const double FF0 = 100.0 * (voc - std::log(voc + 0.72)) / (voc + 1.0);
  EXPECT_NEAR(pFF, FF0, 0.05);
  EXPECT_LT(FF, FF0);
  EXPECT_LT(Jgen - Jsc, 0.02 * Jgen) << "a 180 um cell with intrinsic recombination collects 98 % at short circuit";
}

// Light of 300 nm enters the wafer through the front's Text of 0.95 and is absorbed within
// its first 10 nm, whole; at 500 nm (absorption depth 0.9 um) the light-trapping model keeps
// back about 1e-6. The bulk mesh holds exactly the generation the optics absorbed, however
// fast it varies across the first elements: that is what the collection efficiency divides by.
TEST_F(EngineCell, BulkMeshHoldsTheGenerationCurrentOfFrontAbsorbedLight) {
  struct Case {
    const char* wavelength;
    double absorbedTolerance;
  };
  for (const Case& c : {Case{"300", 1e-8}, Case{"500", 1e-5}}) {
    SCOPED_TRACE(c.wavelength);
    results.Clear();
    Run("cell-1D.txt", QELines("unbiased", {"Solver.QECurve.WavelengthStepSize = 'user'",
                                            std::string("Solver.QECurve.WavelengthUser = [") + c.wavelength + "] nm"}));
    const OSolverClass& optics = engine.Solver.Optics;
    ASSERT_EQ(engine.Solver.Domain.subdomainMeshes.size(), 1u);
    const BulkMeshClass& mesh = engine.Solver.Domain.subdomainMeshes.front();
    const double area = engine.Solver.Domain.size[1] * engine.Solver.Domain.size[2];
    const double transmitted = 0.95 * optics.monoFluxApplied;
    ASSERT_GT(transmitted, 0.0);
    EXPECT_NEAR(optics.jgMainCell, transmitted, c.absorbedTolerance * transmitted);
    EXPECT_NEAR(mesh.SumNodeValues() / area, optics.jgMainCell, 1e-12 * optics.jgMainCell);
  }
}

// The biased response is the difference of two solves carrying some 40 mA/cm2, so the
// reference point must be settled as tightly as the monochromatic ones: on the example cell
// with a ten times better emitter (50 and 3 fA/cm2) its cold-started solve alone left the
// reference 2e-4 off, read as CE 1.008 for 1 mA/cm2 and 1.001 for 10 mA/cm2. Settled,
// the response does not depend on the strength of the monochromatic light.
TEST_F(EngineCell, BiasedCollectionDoesNotDependOnTheMonochromaticIntensity) {
  const auto collection = [this](const char* Jmono) {
    results.Clear();
    Lines lines = QELines("biased", {"Solver.QECurve.WavelengthStepSize = 'user'",
                                     "Solver.QECurve.WavelengthUser = [300] nm",
                                     "SkinFeature(1).Lumped.Electrical.ContactedRecombination.J0 = 50e-15 A/cm2",
                                     "SkinFeature(1).Lumped.Electrical.NonContactedRecombination.J0 = 3e-15 A/cm2"});
    lines.erase(std::remove(lines.begin(), lines.end(), "Solver.QECurve.JgenMonochromatic = 1 mA/cm2"), lines.end());
    lines.push_back(std::string("Solver.QECurve.JgenMonochromatic = ") + Jmono + " mA/cm2");
    Run("cell-1D.txt", lines,
        {"SkinFeature(1).Lumped.Electrical.ContactedRecombination.J0",
         "SkinFeature(1).Lumped.Electrical.NonContactedRecombination.J0"});
    const std::vector<double> ce = Curve(results, "CE");
    return ce.size() == 1 ? ce[0] : 0.0;
  };
  const double weak = collection("1"), strong = collection("10");
  EXPECT_LE(weak, 1.0 + 5e-4);
  EXPECT_GT(weak, 0.999);
  EXPECT_NEAR(weak, strong, 1e-5);
}
