// The curve procedures of the engine on a real equivalent-circuit cell whose bulk is a diode of
// given J0: the 1-D example cell with a bulk J0 of 1e-13 A/cm2 and ideality 1, no skin
// recombination, no resistance to speak of (contacts of 1e-6 Ohm cm2, a bulk of 1e-4 Ohm cm;
// the skins' sheet resistance carries no current in one dimension) and a uniform generation of 40 mA/cm2 under 100 mW/cm2. Its light curve is the ideal diode
// J = J0 (exp(V/Vt) - 1) - JL at the thermal voltage of Thermal.T, with J0 the same at every
// temperature: Voc = Vt ln(JL/J0 + 1) and the maximum power point from Lambert's W. Every
// figure is checked against these closed forms, at three temperatures and through the
// temperature coefficients, and the curves that measure series resistance recover an
// external one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "EngineCell.h"
#include "driver/hvCoreCurves.h"
#include "foundation/NumericHelpers.h"
#include "materials/PhysicalConstants.h"

namespace {

constexpr double kJ0 = 1e-13;  // A/cm2
constexpr double kJL = 0.040;  // A/cm2

// The equivalent-circuit bulk with the default free-carrier absorption setting; light from
// a defined generation unless the optics of the example are kept.
Lines CircuitCell(double T, const Lines& solution, bool exampleOptics = false) {
  Lines lines = {"Thermal.T = " + std::to_string(T) + " K",
                 "Solver.Electrical.BulkModelType = 'equivalent-circuit'",
                 "Solver.Electrical.VocGuess = 0.7 V",
                 "Bulk.Electrical.EQCInputType = 'J0'",
                 "Bulk.Electrical.J0 = 1e-13 A/cm2",
                 "Bulk.Electrical.J0Ideality = 1",
                 "Bulk.BackgroundDoping.SettingType = 'dopingtype-resistivity'",
                 "Bulk.BackgroundDoping.DopingType = 'p-type'",
                 "Bulk.BackgroundDoping.Resistivity = 1e-4 Ohmcm",
                 "ContactFeature(1).OhmicResistivity = 1e-6 Ohmcm2",
                 "ContactFeature(2).OhmicResistivity = 1e-6 Ohmcm2"};
  for (const char* skin : {"SkinFeature(1)", "SkinFeature(2)"})
    for (const char* part : {"ContactedRecombination", "NonContactedRecombination"})
      lines.push_back(std::string(skin) + ".Lumped.Electrical." + part + ".J0 = 0 A/cm2");
  if (!exampleOptics)
    lines.insert(lines.end(), {"Optical.GenerationModelType = 'defined-generation'",
                               "Optical.DefinedGeneration.Type = 'uniform-Jgen'",
                               "Optical.DefinedGeneration.UniformJgen = 40 mA/cm2",
                               "Optical.DefinedGeneration.IlluminationIntensity = 100 mW/cm2"});
  lines.insert(lines.end(), solution.begin(), solution.end());
  return lines;
}
Lines CircuitDropped(bool exampleOptics = false) {
  Lines dropped = {"Bulk.Electrical.Recombination", "Bulk.BackgroundDoping", "ContactFeature(1).OhmicResistivity",
                   "ContactFeature(2).OhmicResistivity"};
  for (const char* skin : {"SkinFeature(1)", "SkinFeature(2)"})
    for (const char* part : {"ContactedRecombination", "NonContactedRecombination"})
      dropped.push_back(std::string(skin) + ".Lumped.Electrical." + part + ".J0");
  if (!exampleOptics) dropped.push_back("Optical.");
  return dropped;
}

// The ideal diode at temperature T with photocurrent JL (A/cm2, V, W/cm2).
struct Diode {
  double T, JL = kJL;
  double Vt() const { return ThermalVoltage(T); }
  double Voc() const { return Vt() * std::log1p(JL / kJ0); }
  // d(V J)/dV = 0: (1 + V/Vt) exp(V/Vt) = (JL + J0)/J0.
  double Vmpp() const { return Vt() * (LambertW(std::exp(1.0) * (JL + kJ0) / kJ0) - 1.0); }
  double Pmpp() const { return Vmpp() * (JL - kJ0 * std::expm1(Vmpp() / Vt())); }
  double FF() const { return Pmpp() / (Voc() * JL) * 100.0; }
  double eta() const { return Pmpp() / 0.1 * 100.0; }
};

// An external series resistance of 0.5 Ohm cm2 alone.
const Lines kSeriesOnly = {"ExternalCircuit.Enable = 1", "ExternalCircuit.Rseries = 0.5 Ohmcm2",
                           "ExternalCircuit.Rshunt = 1e10 Ohmcm2", "ExternalCircuit.DiodeJ0 = 0 Acm-2",
                           "ExternalCircuit.DiodeIdeality = 2"};

class CircuitCellTest : public EngineCell {
 protected:
  void RunCell(double T, const Lines& solution, bool exampleOptics = false) {
    results.Clear();
    Run("cell-1D.txt", CircuitCell(T, solution, exampleOptics), CircuitDropped(exampleOptics));
  }
  std::vector<double> CurveValues(const std::string& name) {
    const CurveResult* entry = results.Curves.Find(name);
    EXPECT_NE(entry, nullptr) << name;
    return entry != nullptr ? entry->values : std::vector<double>{};
  }
};

const Lines kLightCurve = {"Solver.SolutionType = 'light JV-curve'", "Solver.JVCurve.VtermStepSize = 'coarse'"};

// The figures of the light curve at 298.15 K, and at 280 and 320 K those of the diode at the
// thermal voltage of each: the bulk's diode follows Thermal.T.
TEST_F(CircuitCellTest, LightCurveFiguresAreThoseOfTheDiodeAtTheCellsTemperature) {
  RunCell(298.15, kLightCurve);
  EXPECT_NEAR(Scalar("Voc"), 0.68637, 1e-4);
  EXPECT_NEAR(Scalar("Jsc"), 40.0, 40.0 * 1e-4);
  EXPECT_NEAR(Scalar("Pmpp"), 23.181, 23.181 * 2e-4);
  // The maximum-power search refines the top of P(V) to within 0.1 mV of the best solved point.
  EXPECT_NEAR(Scalar("Vmpp"), 0.60417, 1e-3);
  EXPECT_NEAR(Scalar("FF"), 84.43, 0.02);
  EXPECT_NEAR(engine.Solver.Domain.bulkState.Vt, ThermalVoltage(298.15), 1e-15);

  for (const double T : {280.0, 298.15, 320.0}) {
    SCOPED_TRACE(T);
    RunCell(T, kLightCurve);
    const Diode d{T};
    EXPECT_NEAR(Scalar("Voc"), d.Voc(), 1e-4);
    EXPECT_NEAR(Scalar("Jsc"), 1000.0 * kJL, 1000.0 * kJL * 1e-4);
    EXPECT_NEAR(Scalar("Pmpp"), 1000.0 * d.Pmpp(), 1000.0 * d.Pmpp() * 2e-4);
    EXPECT_NEAR(Scalar("Vmpp"), d.Vmpp(), 1e-3);
    EXPECT_NEAR(Scalar("FF"), d.FF(), 0.02);
    EXPECT_NEAR(Scalar("eta"), d.eta(), 0.01);
  }
}

// With J0 fixed, Voc and Pmpp grow in proportion to T and FF, a function of Voc/Vt alone,
// stays: TcVoc = TcEta = 100/T %/K and TcFF = TcJsc = 0. The coefficients are the finite
// differences of the closed forms over the step: TcVoc and TcEta within 1e-5 of them, TcFF
// and TcJsc within 1e-6 %/K of zero. Taken from where the searches stop (Voc within 1e-4 Jgen,
// the maximum power within 0.1 mV, Jsc predicted), TcFF read -2.5e-5 %/K.
TEST_F(CircuitCellTest, TemperatureCoefficientsAreTheFiniteDifferencesOfTheDiode) {
  const double T = 298.15, DeltaT = 5.0;
  RunCell(T, {"Solver.SolutionType = 'Tc light JV'", "Solver.Tc.DeltaT = 5 K"});
  const Diode cold{T}, warm{T + DeltaT};
  const double TcVoc = TemperatureCoefficient(cold.Voc(), warm.Voc(), DeltaT);
  const double TcFF = TemperatureCoefficient(cold.FF(), warm.FF(), DeltaT);
  const double TcEta = TemperatureCoefficient(cold.eta(), warm.eta(), DeltaT);
  ASSERT_NEAR(TcVoc, 100.0 / T, 1e-9);
  ASSERT_NEAR(TcFF, 0.0, 1e-12);
  EXPECT_NEAR(Scalar("TcVoc"), TcVoc, 1e-5 * TcVoc);
  EXPECT_NEAR(Scalar("TcEta"), TcEta, 1e-5 * TcEta);
  EXPECT_NEAR(Scalar("TcFF"), TcFF, 1e-6);
  EXPECT_NEAR(Scalar("TcJsc"), 0.0, 1e-6);
  EXPECT_NEAR(Scalar("Voc"), cold.Voc(), 1e-4) << "the figures of the first pass at T";
}

// The dark curve steps from G/7 by G/5 (G = 0.7 V) along the diode until the first point
// above 100 mA/cm2, every point within 1e-3 of the diode: at 0.1 V its 4.8e-12 A/cm2 drops
// 4.8e-18 V across a contact of 1e-6 Ohm cm2, below the rounding step of the terminal's 0.1 V,
// so the current must come from the grounded contact (the mean of both read half).
TEST_F(CircuitCellTest, DarkCurveFollowsTheDiode) {
  RunCell(298.15, {"Solver.SolutionType = 'dark JV-curve'", "Solver.JVCurve.VtermStepSize = 'coarse'"});
  const std::vector<double> Vterm = CurveValues("Vterm"), Jterm = CurveValues("Jterm");
  const std::vector<double> expected = {0.1, 0.24, 0.38, 0.52, 0.66, 0.8};
  ASSERT_EQ(Vterm.size(), expected.size());
  ASSERT_EQ(Jterm.size(), expected.size());
  const Diode d{298.15};
  for (size_t k = 0; k < expected.size(); ++k) {
    EXPECT_NEAR(Vterm[k], expected[k], 1e-12) << k;
    const double diode = 1000.0 * kJ0 * std::expm1(expected[k] / d.Vt());
    EXPECT_NEAR(Jterm[k], diode, 1e-3 * diode) << k;
  }
}

// The terminal current does not depend on how finely a contact's drop is resolved: the dark
// curve's first points (0.1 and 0.24 V, a few pA/cm2 to nA/cm2) of the example cell with
// contacts of 1e-6 and of 1e-3 Ohm cm2 agree within 1e-3, on the equivalent-circuit bulk and
// on the example's own quasi-neutral bulk (the drop across either contact is below 1e-11 V).
TEST_F(CircuitCellTest, DarkCurrentIsTheSameAcrossContactsOfAnyLowResistance) {
  const Lines dark = {"Solver.SolutionType = 'dark JV-curve'", "Solver.JVCurve.VtermStepSize = 'coarse'"};
  for (const bool circuit : {true, false}) {
    SCOPED_TRACE(circuit ? "equivalent-circuit bulk" : "quasi-neutral bulk");
    std::vector<std::vector<double>> curves;
    for (const char* rho : {"1e-6", "1e-3"}) {
      Lines lines = circuit ? CircuitCell(298.15, dark) : dark;
      Lines dropped = circuit ? CircuitDropped() : Lines{};
      for (const char* contact : {"ContactFeature(1)", "ContactFeature(2)"}) {
        lines.push_back(std::string(contact) + ".OhmicResistivity = " + rho + " Ohmcm2");
        dropped.push_back(std::string(contact) + ".OhmicResistivity");
      }
      results.Clear();
      Run("cell-1D.txt", lines, dropped);
      curves.push_back(CurveValues("Jterm"));
    }
    ASSERT_GE(curves[0].size(), 2u);
    ASSERT_GE(curves[1].size(), 2u);
    for (size_t k = 0; k < 2; ++k) {
      EXPECT_GT(curves[1][k], 0.0) << k;
      EXPECT_NEAR(curves[0][k], curves[1][k], 1e-3 * curves[1][k]) << k;
    }
  }
}

// Every generated carrier reaches the diode, which at short circuit takes none: the
// collection efficiency is 1 at every wavelength, under the example's own optics.
TEST_F(CircuitCellTest, QuantumEfficiencyAtShortCircuitCollectsEveryCarrier) {
  RunCell(298.15,
          {"Solver.SolutionType = 'QE-curve'", "Solver.QECurve.Type = 'unbiased'", "Solver.QECurve.Side = 'front'",
           "Solver.QECurve.OperatingPoint = 'Vintern'", "Solver.QECurve.Vintern = 0 V",
           "Solver.QECurve.JgenMonochromatic = 1 mA/cm2", "Solver.QECurve.WavelengthStepSize = 'coarse'"},
          true);
  const std::vector<double> ce = CurveValues("CE"), eqe = CurveValues("EQE");
  ASSERT_GT(ce.size(), 5u);
  ASSERT_EQ(eqe.size(), ce.size());
  for (size_t k = 0; k < ce.size(); ++k) EXPECT_NEAR(ce[k], 1.0, 1e-4) << k;
}

// The suns-Voc curve: Voc(S) = Vt ln(S JL/J0 + 1), so two levels differ by Vt ln(S1/S2), and
// its pseudo fill factor is the series-free one of the diode, also behind a series resistance.
TEST_F(CircuitCellTest, SunsVocCurveFollowsTheDiodeAndGivesTheSeriesFreeFillFactor) {
  const Diode d{298.15};
  for (const bool series : {false, true}) {
    SCOPED_TRACE(series);
    Lines lines = {"Solver.SolutionType = 'sunsVoc-curve'", "Solver.SunsVocCurve.SunsStepSize = 'standard'"};
    if (series) lines.insert(lines.end(), kSeriesOnly.begin(), kSeriesOnly.end());
    RunCell(298.15, lines);
    const std::vector<double> suns = CurveValues("suns"), levelVoc = CurveValues("Voc");
    ASSERT_EQ(suns.size(), 18u);
    ASSERT_EQ(levelVoc.size(), 18u);
    for (size_t k = 1; k < suns.size(); ++k)
      EXPECT_NEAR(levelVoc[k] - levelVoc[k - 1], d.Vt() * std::log(suns[k] / suns[k - 1]), 1e-4) << k;
    EXPECT_NEAR(Scalar("pFF"), d.FF(), 0.05);
    EXPECT_NEAR(Scalar("pVmpp"), d.Vmpp(), 2.4e-3);
  }
}

// Behind an external series resistance of 0.5 Ohm cm2 every method at the maximum power
// point recovers it, and the Rs-curve spans 0.95 of the internal maximum power voltage to
// 1.03 Voc with the double-light value at each voltage: the cell itself has none.
TEST_F(CircuitCellTest, SeriesResistanceMethodsRecoverTheExternalOne) {
  Lines mpp = {"Solver.SolutionType = 'Rs-MPP'"};
  mpp.insert(mpp.end(), kSeriesOnly.begin(), kSeriesOnly.end());
  RunCell(298.15, mpp);
  EXPECT_NEAR(Scalar("RsSunsVocLightJV"), 0.5, 0.5 * 2e-4);
  EXPECT_NEAR(Scalar("RsLightJVDarkJV"), 0.5, 0.5 * 2e-4);
  EXPECT_NEAR(Scalar("RsDLM"), 0.5, 0.5 * 2e-4);

  Lines curve = {"Solver.SolutionType = 'Rs-curve'", "Solver.RsCurve.VtermStepSize = 'standard'"};
  curve.insert(curve.end(), kSeriesOnly.begin(), kSeriesOnly.end());
  RunCell(298.15, curve);
  const std::vector<double> Vintern = CurveValues("Vintern"), RsDLM = CurveValues("RsDLM");
  ASSERT_EQ(Vintern.size(), 8u);
  ASSERT_EQ(RsDLM.size(), 8u);
  const double Vmi = Scalar("Vmpp") + Scalar("Jmpp") / 1000.0 * 0.5;
  EXPECT_NEAR(Vintern.front(), 0.95 * Vmi, 1e-6);
  EXPECT_NEAR(Vintern.back(), 1.03 * Diode{298.15}.Voc(), 1e-4);
  for (size_t k = 0; k < RsDLM.size(); ++k) EXPECT_NEAR(RsDLM[k], 0.5, 0.5 * 2e-4) << k;
}

// The bulk state is at Thermal.T, with its thermal voltage, whatever bulk model describes it.
TEST_F(CircuitCellTest, TheBulkStateIsAtTheCellsTemperatureOnEveryBulkModel) {
  struct Case {
    const char* label;
    Lines lines;
    Lines dropped;
  };
  const Lines point = SinglePoint(0.5, true) + Lines{"Thermal.T = 320 K"};
  const Case cases[] = {
      {"quasi-neutral", point, {}},
      {"equivalent circuit by J0", CircuitCell(320.0, SinglePoint(0.5, true)), CircuitDropped()},
      {"equivalent circuit by semiconductor properties",
       point + Lines{"Solver.Electrical.BulkModelType = 'equivalent-circuit'",
                     "Bulk.Electrical.EQCInputType = 'semiconductor properties'"},
       {}},
      {"resistive device",
       {"Thermal.T = 320 K", "Domain.DeviceType = 'resistive device'",
        "Bulk.BackgroundDoping.SettingType = 'dopingtype-resistivity'", "Bulk.BackgroundDoping.DopingType = 'p-type'",
        "Bulk.BackgroundDoping.Resistivity = 1 Ohmcm", "Solver.SolutionType = 'Resistance'"},
       {"Domain.DeviceType", "Bulk.BackgroundDoping", "Optical.", "Bulk.Electrical.Recombination"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    hvCoreClass core;  // a fresh bulk state: none left at 320 K by the case before
    const MessageList init = Init("cell-1D.txt", c.lines, c.dropped, &core);
    ASSERT_FALSE(init.hasError) << init.errors.front();
    EXPECT_EQ(core.Solver.Domain.bulkState.T, 320.0);
    EXPECT_EQ(core.Solver.Domain.bulkState.Vt, ThermalVoltage(320.0));
  }
}

}  // namespace
