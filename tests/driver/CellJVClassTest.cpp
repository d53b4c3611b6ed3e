// The terminal record on points stored directly, without a device: the external circuit's
// relations and power balance, the written results, the inverse questions, the predictions
// of the short-circuit and maximum-power searches and the two-diode fit of a JV curve.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "driver/CellJVClass.h"
#include "foundation/NumericHelpers.h"

namespace {

constexpr double kVt = 0.02585203;
constexpr double kJgen = 0.04;  // A/cm2
constexpr double kJ0 = 1e-12;   // A/cm2

// The ideal cell J = J0 (exp(V/Vt) - 1) - Jgen and its inverse.
double CellCurrent(double V) { return kJ0 * std::expm1(V / kVt) - kJgen; }
double CellVoltage(double J) { return kVt * std::log1p((J + kJgen) / kJ0); }

// The voltage guess at which J01 (exp(V/Vt) - 1) carries the given generation.
double GuessFor(double J01, double generation) { return kVt * std::log1p(generation / J01); }

// A record whose estimates are those of the ideal cell.
CellJVClass IdealRecord() {
  CellJVClass record;
  record.VocGuess = GuessFor(kJ0, kJgen);
  record.SetGenerationCurrent(kJgen);
  return record;
}

void StoreIdealPoints(CellJVClass& record, const std::vector<double>& voltages) {
  for (double V : voltages) ASSERT_FALSE(record.AppendPoint(V, CellCurrent(V), 1e14).hasError);
}

double Relative(double value, double reference) { return std::abs(value / reference - 1.0); }

struct Circuit {
  const char* name;
  bool enabled;
  double Rseries, Rshunt, diodeJ0, ideality;
};

const Circuit kCircuits[] = {
    {"disabled", false, 0.0, 1e30, 0.0, 2.0},
    {"series", true, 1.0, 1e30, 0.0, 2.0},
    {"shunt", true, 0.0, 500.0, 0.0, 2.0},
    {"diode", true, 0.0, 1e30, 1e-9, 2.0},
    {"all three", true, 1.0, 500.0, 1e-9, 2.0},
};

CellJVClass WithCircuit(const Circuit& circuit) {
  CellJVClass record;
  record.externalCircuitEnabled = circuit.enabled;
  record.Rseries = circuit.Rseries;
  record.Rshunt = circuit.Rshunt;
  record.diodeJ0 = circuit.diodeJ0;
  record.diodeIdeality = circuit.ideality;
  return record;
}

// Points in the power quadrant and in forward bias: (Vint, Jint) in V and A/cm2.
const double kPoints[][2] = {{0.0, -0.039}, {0.55, -0.035}, {0.65, -0.01}, {0.72, 0.02}};

// Vt = k T / q with k = 1.38065e-23 J/K and q = 1.602176e-19 C, for the record and its model;
// a disabled circuit has no element whatever its settings say.
TEST(CellJVClass, ReadingTheCircuitTakesItsElementsAndTheThermalVoltage) {
  for (const bool enabled : {true, false}) {
    SCOPED_TRACE(enabled);
    ParameterClass root;
    root.Lookup("Thermal.T")->doubleValue = 350.0;
    const std::pair<const char*, double> values[] = {
        {"ExternalCircuit.Rseries", 1.5}, {"ExternalCircuit.Rshunt", 800.0},
        {"ExternalCircuit.DiodeJ0", 1e-9}, {"ExternalCircuit.DiodeIdeality", 1.8}};
    for (const auto& [name, value] : values) root.Lookup(name)->doubleValue = value;
    ParameterClass* enable = root.Lookup("ExternalCircuit.Enable");
    enable->active = true;
    enable->boolValue = enabled;
    root.Finalize();
    CellJVClass record;
    ASSERT_FALSE(record.ReadSettings(*root.FindNode("ExternalCircuit")).hasError);
    const double Vt = 350.0 * 1.38065e-23 / 1.602176e-19;
    EXPECT_NEAR(record.Vt, Vt, 1e-15);
    EXPECT_EQ(record.model.Vthermal, record.Vt);
    EXPECT_EQ(record.externalCircuitEnabled, enabled);
    EXPECT_EQ(record.Rseries, enabled ? 1.5 : 0.0);
    EXPECT_EQ(record.Rshunt, enabled ? 800.0 : 1e30);
    EXPECT_EQ(record.diodeJ0, enabled ? 1e-9 : 0.0);
    EXPECT_EQ(record.diodeIdeality, enabled ? 1.8 : 2.0);
    EXPECT_EQ(record.model.Rshunt, record.Rshunt);
    EXPECT_EQ(record.model.J02, record.diodeJ0);
  }
}

TEST(CellJVClass, TerminalValuesFollowTheCircuitAndLossesBalanceTheDomainPower) {
  for (const Circuit& circuit : kCircuits) {
    for (const auto& [Vint, Jint] : kPoints) {
      SCOPED_TRACE(std::string(circuit.name) + " at Vint " + std::to_string(Vint));
      CellJVClass record = WithCircuit(circuit);
      // The domain is half the reference area: its current density per reference area halves.
      record.domainArea = 2.0;
      record.referenceArea = 4.0;
      ASSERT_FALSE(record.ResetToPointOnly(Vint, 2.0 * Jint, 1e15).hasError);
      const CellJVPoint& p = record.points.back();
      const double Jterm = Jint + Vint / circuit.Rshunt + circuit.diodeJ0 * std::expm1(Vint / (circuit.ideality * kVt));
      EXPECT_NEAR(p.Jintern, Jint, 1e-15);
      EXPECT_NEAR(p.Jterm, Jterm, 1e-12 * std::abs(Jterm));
      EXPECT_NEAR(p.Vterm, Vint + Jterm * circuit.Rseries, 1e-12 * std::abs(Vint + Jterm * circuit.Rseries) + 1e-15);
      EXPECT_NEAR(p.Iterm, Jterm * 4.0, 1e-12 * std::abs(Jterm));

      ResultSet results;
      ASSERT_FALSE(record.WritePointResults(results).hasError);
      double balance = 0.0;
      for (const auto& [name, entry] : results.PLA) balance += entry.value;
      const double domainPower = -1000.0 * Vint * Jint;
      EXPECT_NEAR(balance, domainPower, 1e-9 * std::abs(domainPower) + 1e-15);
      EXPECT_NEAR(results.Scalars.Find("Jterm")->value, 1000.0 * Jterm, 1e-9 * std::abs(Jterm));
      if (!circuit.enabled) {
        EXPECT_EQ(results.PLA.size(), 1u);
        EXPECT_NE(results.PLA.Find("terminal power"), nullptr);
        EXPECT_TRUE(results.CLA.empty());
        EXPECT_EQ(results.Scalars.size(), 3u);  // Vterm, Jterm, Iterm
      } else {
        EXPECT_EQ(results.PLA.size(), 4u);
        ASSERT_NE(results.Scalars.Find("Vintern"), nullptr);
        EXPECT_EQ(results.Scalars.Find("Vintern")->value, Vint);
      }
    }
  }
}

TEST(CellJVClass, WithoutSinglePointScalarsOnlyTheLossesAreWritten) {
  CellJVClass record = WithCircuit(kCircuits[4]);
  ASSERT_FALSE(record.ResetToPointOnly(0.55, -0.035, 1e15).hasError);
  ResultSet results;
  ASSERT_FALSE(record.WriteTerminalResults(results, false).hasError);
  EXPECT_TRUE(results.Scalars.empty());
  EXPECT_EQ(results.PLA.size(), 4u);
  EXPECT_EQ(results.CLA.size(), 2u);
  EXPECT_EQ(results.PLA.Find("external circuit: Rshunt")->Group, "external circuit");
}

TEST(CellJVClass, AddingAtTheLastInternalVoltageReplacesThatPoint) {
  CellJVClass record = WithCircuit(kCircuits[1]);
  double Vterm = 0.0, Jterm = 0.0;
  ASSERT_FALSE(record.AddPoint(0.5, -0.036, 1e14, Vterm, Jterm, 0.0, {{"Probe: a", 0.1}}).hasError);
  ASSERT_FALSE(record.AddPoint(0.6, -0.030, 1e14, Vterm, Jterm, 0.0, {{"Probe: a", 0.2}}).hasError);
  ASSERT_FALSE(record.AddPoint(0.6, -0.020, 2e14, Vterm, Jterm, 0.0, {{"Probe: a", 0.3}}).hasError);
  ASSERT_EQ(record.PointCount(), 2u);
  EXPECT_EQ(Jterm, -0.020);
  EXPECT_NEAR(Vterm, 0.6 - 0.020, 1e-15);
  EXPECT_EQ(record.points.back().deltaNAverage, 2e14);
  EXPECT_EQ(record.probeCurves["Probe: a"], (std::vector<double>{0.1, 0.3}));
  EXPECT_EQ(record.points.front().Jterm, -0.036);
}

// A repeat of a voltage stored further back supersedes that point and its probe entries and
// becomes the last point; the record never holds one voltage twice.
TEST(CellJVClass, AddingAtAnEarlierInternalVoltageMovesThatPointLast) {
  CellJVClass record;
  double Vterm = 0.0, Jterm = 0.0;
  const double voltages[] = {0.5, 0.6, 0.7, 0.6};
  for (int i = 0; i < 4; ++i) {
    ProbeValueMap probes;
    if (i >= 1) probes["Probe: a"] = 1.0 + i;
    ASSERT_FALSE(record.AddPoint(voltages[i], -0.03 + 0.001 * i, 1e14, Vterm, Jterm, 0.0, probes).hasError);
  }
  ASSERT_EQ(record.PointCount(), 3u);
  std::vector<double> stored;
  for (const CellJVPoint& point : record.points) stored.push_back(point.Vintern);
  EXPECT_EQ(stored, (std::vector<double>{0.5, 0.7, 0.6}));
  EXPECT_EQ(record.points.back().Jterm, -0.027);
  EXPECT_EQ(Jterm, -0.027);
  EXPECT_EQ(record.probeCurves["Probe: a"], (std::vector<double>{3.0, 4.0}));
}

TEST(CellJVClass, ACurveStoredDownwardsIsWrittenAscendingWithDeliveredPowerPositive) {
  CellJVClass record = WithCircuit(kCircuits[1]);
  StoreIdealPoints(record, {0.7, 0.6, 0.5, 0.3, 0.0});
  ResultSet results;
  ASSERT_FALSE(record.WriteTerminalResults(results, false).hasError);
  const std::vector<double>& V = results.Curves.Find("Vterm")->values;
  const std::vector<double>& J = results.Curves.Find("Jterm")->values;
  const std::vector<double>& P = results.Curves.Find("Pterm")->values;
  const std::vector<double>& Vint = results.Curves.Find("Vintern")->values;
  ASSERT_EQ(V.size(), 5u);
  for (size_t i = 0; i < V.size(); ++i) {
    if (i > 0) {
      EXPECT_LT(V[i - 1], V[i]);
      EXPECT_LT(Vint[i - 1], Vint[i]);
    }
    // The pairs stay together: Vterm = Vint + Jterm Rseries at each written point.
    EXPECT_NEAR(V[i], Vint[i] + J[i] / 1000.0, 1e-12);
    EXPECT_NEAR(P[i], -V[i] * J[i], 1e-12);
    if (V[i] > 0.0 && J[i] < 0.0) {
      EXPECT_GT(P[i], 0.0);
    }
  }
  EXPECT_NEAR(J.front(), 1000.0 * CellCurrent(0.0), 1e-12);
  EXPECT_EQ(results.Curves.Find("deltanAvg")->values.size(), 5u);
  EXPECT_TRUE(results.PLA.empty());
}

TEST(CellJVClass, AProbeFirstReportedLaterIsPairedWithItsOwnPoints) {
  CellJVClass record;
  const double voltages[] = {0.6, 0.5, 0.4, 0.3};
  for (int i = 0; i < 4; ++i) {
    ProbeValueMap probes;
    if (i >= 2) probes["Probe: late"] = 10.0 * voltages[i];
    ASSERT_FALSE(record.AppendPoint(voltages[i], CellCurrent(voltages[i]), 0.0, 0.0, probes).hasError);
  }
  ResultSet results;
  ASSERT_FALSE(record.WriteTerminalResults(results, false).hasError);
  const CurveResult* probe = results.Curves.Find("Probe: late");
  ASSERT_NE(probe, nullptr);
  // Reported at 0.4 V and 0.3 V only, written ascending with them.
  EXPECT_EQ(probe->values, (std::vector<double>{3.0, 4.0}));
  EXPECT_EQ(probe->Group, "JV");
}

TEST(CellJVClass, ASunsVocCurveWritesItsPseudoCurves) {
  for (const bool contacted : {true, false}) {
    CellJVClass record;
    record.pseudoJV = true;
    record.contacted = contacted;
    StoreIdealPoints(record, {0.66, 0.6, 0.55});
    ResultSet results;
    ASSERT_FALSE(record.WriteTerminalResults(results, false).hasError);
    EXPECT_EQ(results.Curves.Find("Voc") != nullptr, contacted);
    EXPECT_EQ(results.Curves.Find("iVoc") != nullptr, !contacted);
    ASSERT_NE(results.Curves.Find("pJterm"), nullptr);
    EXPECT_EQ(results.Curves.Find("Vterm"), nullptr);
    EXPECT_NEAR(results.Curves.Find("pJterm")->values.front(), 1000.0 * CellCurrent(0.55), 1e-12);
  }
}

TEST(CellJVClass, WritingAnEmptyRecordIsAnInternalError) {
  CellJVClass record;
  ResultSet results;
  const MessageList messages = record.WritePointResults(results);
  ASSERT_TRUE(messages.hasError);
  EXPECT_EQ(messages.errors.front().rfind("internal: ", 0), 0u);
}

// Two points: strictly between their currents a straight line; at or beyond them the model
// fitted to them, which on the ideal cell is the cell itself.
TEST(CellJVClass, InternalVoltageForCurrentInterpolatesBetweenTwoPointsAndFitsOutside) {
  CellJVClass record = IdealRecord();
  StoreIdealPoints(record, {0.55, 0.62});
  const double J1 = CellCurrent(0.55), J2 = CellCurrent(0.62);
  double V = 0.0;
  const double Jmid = 0.5 * (J1 + J2);
  ASSERT_FALSE(record.InternalVoltageForCurrent(Jmid, V).hasError);
  EXPECT_NEAR(V, 0.55 + 0.07 * (Jmid - J1) / (J2 - J1), 1e-12);

  for (const double J : {J2, 0.0, -0.039}) {
    SCOPED_TRACE(J);
    ASSERT_FALSE(record.InternalVoltageForCurrent(J, V).hasError);
    EXPECT_NEAR(V, CellVoltage(J), 2e-4);
  }
  // A straight line through the two points misses open circuit by far more.
  const double linear = 0.62 + (0.0 - J2) * 0.07 / (J2 - J1);
  EXPECT_GT(std::abs(linear - CellVoltage(0.0)), 5e-3);
}

TEST(CellJVClass, InternalVoltageForCurrentFromFewAndManyPoints) {
  const double target = -0.02;
  for (const std::vector<double>& voltages : {std::vector<double>{}, {0.6}}) {
    SCOPED_TRACE(voltages.size());
    CellJVClass record = IdealRecord();  // the estimates are the ideal cell
    StoreIdealPoints(record, voltages);  // J01 fitted to one point
    double V = 0.0;
    ASSERT_FALSE(record.InternalVoltageForCurrent(target, V).hasError);
    EXPECT_NEAR(V, CellVoltage(target), 1e-6);
  }
  // Five points: the straight line through the neighbours of the target among the three
  // nearest, which on points 5 mV apart is within 1 mV of the curve.
  CellJVClass record = IdealRecord();
  StoreIdealPoints(record, {0.3, 0.5, 0.605, 0.61, 0.615});
  double V = 0.0;
  ASSERT_FALSE(record.InternalVoltageForCurrent(target, V).hasError);
  const double J1 = CellCurrent(0.61), J2 = CellCurrent(0.615);
  ASSERT_LT(J1, target);
  ASSERT_GT(J2, target);
  EXPECT_NEAR(V, 0.61 + 0.005 * (target - J1) / (J2 - J1), 1e-12);
  EXPECT_NEAR(V, CellVoltage(target), 1e-3);
}

// With a series resistance in the circuit the terminal voltage lies |J| Rseries below the
// internal one in the power quadrant; the inverse question recovers the internal voltage.
TEST(CellJVClass, InternalVoltageForVoltageThroughASeriesResistance) {
  // No point (the estimates are the cell), J01 fitted to one, J01 and Rseries to several.
  for (const std::vector<double>& voltages :
       {std::vector<double>{}, {0.6}, {0.5, 0.62}, {0.5, 0.58, 0.62, 0.65}}) {
    SCOPED_TRACE(voltages.size());
    CellJVClass record = IdealRecord();
    record.externalCircuitEnabled = true;
    record.Rseries = 1.0;
    StoreIdealPoints(record, voltages);
    for (const CellJVPoint& p : record.points) EXPECT_NEAR(p.Vintern - p.Vterm, -p.Jterm * 1.0, 1e-15);
    for (const double Vint : {0.45, 0.6, 0.64}) {
      SCOPED_TRACE(Vint);
      const double target = Vint + CellCurrent(Vint) * 1.0;
      double V = 0.0;
      ASSERT_FALSE(record.InternalVoltageForVoltage(target, V).hasError);
      EXPECT_NEAR(V, Vint, 1e-4);
    }
  }
}

TEST(CellJVClass, InternalVoltageForVoltageBetweenProbesFollowsTheCurve) {
  CellJVClass record;
  record.probeVoltage = true;
  double V = 0.0;
  ASSERT_FALSE(record.InternalVoltageForVoltage(0.4, V).hasError);
  EXPECT_EQ(V, 0.4);
  for (const double Vint : {0.3, 0.5, 0.7})
    ASSERT_FALSE(record.AppendPoint(Vint, -0.03, 0.0, 0.9 * Vint).hasError);
  ASSERT_FALSE(record.InternalVoltageForVoltage(0.36, V).hasError);
  EXPECT_NEAR(V, 0.4, 1e-12);
}

// o = 1 - 0.1 * 0.2^k with k the step count clamped to [2, 7]: the first prediction comes
// from the estimates alone at -0.996 Jgen.
TEST(CellJVClass, FirstShortCircuitPredictionUsesTheEstimates) {
  // From above the predicted voltage is taken as it is, from below at 0.9 times its value.
  for (const double start : {1.0, 0.0}) {
    SCOPED_TRACE(start);
    CellJVClass record = IdealRecord();
    double V = start, Jsc = 0.0;
    bool limited = false;
    ASSERT_FALSE(record.PredictShortCircuit(V, Jsc, false, limited).hasError);
    EXPECT_EQ(record.predictionSteps, 1);
    EXPECT_NEAR(V, (start > 0.5 ? 1.0 : 0.9) * CellVoltage(-0.996 * kJgen), 1e-9);
    EXPECT_NEAR(Jsc, kJgen, 1e-12);
  }
}

// Estimates 2 % high in Jgen and a factor 3 off in J01: the points fix both.
TEST(CellJVClass, FourShortCircuitPredictionsRecoverTheGeneration) {
  CellJVClass record;
  record.VocGuess = GuessFor(3.0 * kJ0, 1.02 * kJgen);
  record.SetGenerationCurrent(1.02 * kJgen);
  double V = 0.0, Jsc = 0.0;
  bool limited = false;
  for (int step = 1; step <= 4; ++step) {
    ASSERT_FALSE(record.PredictShortCircuit(V, Jsc, false, limited).hasError) << step;
    ASSERT_FALSE(record.AppendPoint(V, CellCurrent(V), 0.0).hasError);
  }
  const double o = 1.0 - 0.1 * std::pow(0.2, 4);
  EXPECT_NEAR(o, 0.99984, 1e-15);
  EXPECT_LT(Relative(Jsc, kJgen), 1e-4);
  // Each prediction lies above the one before, so it is taken at 0.9 times its value.
  EXPECT_NEAR(V, 0.9 * CellVoltage(-o * kJgen), 1e-4);
}

// A cell with Rshunt 100 Ohm cm2 seen near short circuit: the shunt-free fit cannot follow
// the slope, the refit with a free shunt can, and the short-circuit current comes from it.
TEST(CellJVClass, AShuntedCellIsPredictedWithItsEffectiveShunt) {
  TwoDiodeModel truth;
  truth.Jgen = kJgen;
  truth.J01 = kJ0;
  truth.Rshunt = 100.0;
  CellJVClass record = IdealRecord();
  for (const double V : {0.0, 0.02, 0.04, 0.06, 0.08}) {
    double J = 0.0;
    ASSERT_FALSE(truth.CurrentAtVoltage(V, J).hasError);
    ASSERT_FALSE(record.AppendPoint(V, J, 0.0).hasError);
  }
  record.predictionSteps = 3;
  double V = 0.0, Jsc = 0.0;
  bool limited = false;
  ASSERT_FALSE(record.PredictShortCircuit(V, Jsc, false, limited).hasError);
  EXPECT_LT(Relative(record.effectiveShunt, 100.0), 0.02);
  EXPECT_LT(Relative(Jsc, kJgen), 1e-4);
  // The junction voltage at -o Jgen on the shunt: (1 - o) Jgen Rshunt.
  const double o = 1.0 - 0.1 * std::pow(0.2, 4);
  EXPECT_NEAR(V, (1.0 - o) * kJgen * 100.0, 1e-7);
}

// With check the step from the last point is limited by the factor
// 16/sqrt(resolution) (1 + (min(step, 5) - 1)/3): VocGuess/25/3.2 at the first step.
TEST(CellJVClass, ACheckedShortCircuitPredictionLimitsItsStep) {
  CellJVClass record = IdealRecord();
  record.resolution = 25.0;
  StoreIdealPoints(record, {0.5});
  double V = 0.0, Jsc = 0.0;
  bool limited = false;
  ASSERT_FALSE(record.PredictShortCircuit(V, Jsc, true, limited).hasError);
  EXPECT_TRUE(limited);
  EXPECT_NEAR(V, 0.5 - record.VocGuess / 25.0 / 3.2, 1e-12);
  EXPECT_LT(Relative(Jsc, kJgen), 1e-6);
}

TEST(CellJVClass, LimitedStepsStayWithinTheResolution) {
  CellJVClass record = IdealRecord();
  record.resolution = 25.0;
  record.model.R2 = 1.0;  // the model is the ideal cell
  struct Case {
    double lastV, V, J;
  };
  // Far jumps in voltage at low bias, and in current near open circuit, either direction.
  const Case cases[] = {{0.3, 0.7, 0.01}, {0.66, 0.2, -0.039}, {0.68, 0.72, 0.05}, {0.5, 0.1, -0.039}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lastV);
    record.ClearPoints();
    record.model.Jgen = kJgen;
    record.model.J01 = kJ0;
    StoreIdealPoints(record, {c.lastV});
    double V = c.V;
    bool limited = false;
    ASSERT_FALSE(record.LimitStep(V, c.J, limited, 1.0).hasError);
    EXPECT_TRUE(limited);
    EXPECT_LE(std::abs(V - c.lastV), record.VocGuess / 25.0 * (1.0 + 1e-12));
    EXPECT_LE(std::abs(CellCurrent(V) - CellCurrent(c.lastV)), kJgen / 25.0 * (1.0 + 1e-6));
    EXPECT_GT(std::abs(V - c.lastV), 0.0);
  }
  record.ClearPoints();
  record.model.Jgen = kJgen;
  StoreIdealPoints(record, {0.3});
  double V = 0.31;
  bool limited = true;
  ASSERT_FALSE(record.LimitStep(V, CellCurrent(0.31), limited, 1.0).hasError);
  EXPECT_FALSE(limited);
  EXPECT_EQ(V, 0.31);
}

// dP/dV = 0 of P = V J on the ideal cell: V = Vt (W(e (1 + Jgen/J0)) - 1).
double MaxPowerVoltage() { return kVt * (LambertW(std::exp(1.0) * (1.0 + kJgen / kJ0)) - 1.0); }

TEST(CellJVClass, ThreePointsAroundTheMaximumPredictTheMaximumPowerVoltage) {
  const double Vmpp = MaxPowerVoltage();
  for (const double offset : {0.0, 0.0015, -0.002}) {
    SCOPED_TRACE(offset);
    CellJVClass record = IdealRecord();
    const double centre = Vmpp + offset;
    StoreIdealPoints(record, {centre - 0.005, centre, centre + 0.005});
    double V = 0.0, Vterm = 0.0, Jterm = 0.0;
    bool limited = false;
    ASSERT_FALSE(record.PredictMaxPowerTerminal(V, false, limited, Vterm, Jterm).hasError);
    EXPECT_NEAR(V, Vmpp, 2.5e-4);
    EXPECT_EQ(Vterm, V);
    EXPECT_NEAR(Jterm, CellCurrent(V), 1e-3 * kJgen);
    EXPECT_EQ(record.predictedMppCurrent, Jterm);
  }
}

// Three points 5 mV apart around the maximum of two-diode cells: behind an external series
// resistance of 1 Ohm cm2 (the prediction is the internal voltage, its terminal values
// follow through the resistance), and a pseudo curve with a second diode.
TEST(CellJVClass, TheMaximumPowerPointOfTwoDiodeCurves) {
  struct Case {
    const char* name;
    double Rseries, J02;
    bool pseudo;
  };
  const Case cases[] = {{"series resistance", 1.0, 0.0, false}, {"pseudo curve", 0.0, 5e-9, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TwoDiodeModel truth;
    truth.Jgen = kJgen;
    truth.J01 = kJ0;
    truth.J02 = c.J02;
    // The delivered power -(Vi + J Rseries) J over the junction voltage, J explicit in Vi,
    // maximised by golden sections to 1e-9 V.
    auto power = [&](double x) {
      const double J = truth.J01 * std::expm1(x / kVt) + truth.J02 * std::expm1(x / (2.0 * kVt)) - kJgen;
      return -(x + J * c.Rseries) * J;
    };
    double a = 0.4, b = 0.7;
    const double g = (std::sqrt(5.0) - 1.0) / 2.0;
    while (b - a > 1e-9) {
      const double x1 = b - g * (b - a), x2 = a + g * (b - a);
      if (power(x1) > power(x2)) b = x2;
      else a = x1;
    }
    const double Vi = 0.5 * (a + b);
    const double Jmpp = truth.J01 * std::expm1(Vi / kVt) + truth.J02 * std::expm1(Vi / (2.0 * kVt)) - kJgen;
    const double Vmpp = Vi + Jmpp * c.Rseries;
    CellJVClass record = IdealRecord();
    record.externalCircuitEnabled = c.Rseries > 0.0;
    record.Rseries = c.Rseries;
    record.pseudoJV = c.pseudo;
    for (const double V : {Vi - 0.005, Vi, Vi + 0.005}) {
      // The domain's own curve; the record adds the circuit.
      const double J = truth.ImplicitCurrent(V, 0.0);
      ASSERT_FALSE(record.AppendPoint(V, J, 0.0).hasError);
    }
    double V = 0.0, J = 0.0, Jshunted = 0.0;
    bool limited = false;
    if (c.pseudo) {
      ASSERT_FALSE(record.PredictPseudoMaxPowerPoint(V, false, limited, J, Jshunted).hasError);
      EXPECT_EQ(Jshunted, J - V / record.model.Rshunt);
      EXPECT_EQ(record.model.Rseries, 0.0);
    } else {
      double Vterm = 0.0;
      ASSERT_FALSE(record.PredictMaxPowerTerminal(V, false, limited, Vterm, J).hasError);
      EXPECT_NEAR(Vterm, Vmpp, 1e-3);
    }
    EXPECT_NEAR(V, Vi, 5e-4);
    EXPECT_LT(Relative(J, Jmpp), 1e-3);
  }
}

TEST(CellJVClass, FewPointsPredictTheMaximumFromTheModel) {
  const double Vmpp = MaxPowerVoltage();
  for (const std::vector<double>& voltages : {std::vector<double>{}, {0.6}, {0.5, 0.62}}) {
    SCOPED_TRACE(voltages.size());
    CellJVClass record = IdealRecord();
    StoreIdealPoints(record, voltages);
    double V = 0.0;
    bool limited = false;
    ASSERT_FALSE(record.PredictMaxPowerPoint(V, false, limited).hasError);
    EXPECT_NEAR(V, Vmpp, 2e-3);
  }
}

// Three points below the maximum do not enclose it: the step goes on by VocGuess/40 from the
// best point and, still within 10 % of the last voltage, 0.01 V further.
TEST(CellJVClass, AMaximumPowerPredictionOutsideThePointsIsPushedOn) {
  CellJVClass record = IdealRecord();
  StoreIdealPoints(record, {0.40, 0.42, 0.44});
  double V = 0.0;
  bool limited = false;
  ASSERT_FALSE(record.PredictMaxPowerPoint(V, false, limited).hasError);
  EXPECT_NEAR(V, 0.44 + record.VocGuess / 40.0 + 0.01, 1e-12);
}

// The best point with the next two below it in voltage and a poorer point beyond the maximum:
// the kept points must take the one beyond, so that they bracket the maximum and the power
// spline places it, instead of stepping VocGuess/40 past the best point again.
TEST(CellJVClass, AMaximumPowerPredictionBracketsTheMaximumWithAPoorerPointBeyondIt) {
  const double Vmpp = MaxPowerVoltage();
  for (const double beyond : {0.02, 0.03, 0.045}) {
    SCOPED_TRACE(beyond);
    CellJVClass record = IdealRecord();
    StoreIdealPoints(record, {Vmpp - 0.012, Vmpp - 0.006, Vmpp - 0.001, Vmpp + beyond});
    double V = 0.0;
    bool limited = false;
    ASSERT_FALSE(record.PredictMaxPowerPoint(V, false, limited).hasError);
    // Stepping on from the best point would land about 5 mV above the maximum.
    EXPECT_NEAR(V, Vmpp, 2e-3);
  }
}

// The maximum-power search loop on a record: each step predicted with its limit, each point
// stored as solved on the ideal cell, until the convergence test of the search. Returns the
// number of solves and the last power, or -1 when the iteration limit is reached.
int SearchIdealMaximum(CellJVClass& record, double& P) {
  int count = 0, N = 35;
  double Pprev = -1.0;
  P = 0.0;
  while (!(std::abs((P - Pprev) / P) <= 2e-4 && count >= N - 31 && Pprev <= P)) {
    if (count == N) return -1;
    Pprev = P;
    double V = 0.0, Vterm = 0.0, Jterm = 0.0;
    bool limited = false;
    if (record.PredictMaxPowerPoint(V, true, limited).hasError) return -1;
    if (limited && N < 50) ++N;
    if (record.AddPoint(V, CellCurrent(V), 1e14, Vterm, Jterm).hasError) return -1;
    P = -Vterm * Jterm;
    ++count;
  }
  return count;
}

// Started from the points a short-circuit search leaves, the search must meet its
// convergence test within its iteration limit at the maximum power of the curve. Started from
// the points of the short-circuit and open-circuit searches, whose best powers lie far apart
// on both sides of the maximum, the power spline through them is lopsided and would creep up
// to the maximum over ten solves; the model that follows the points places it at once.
TEST(CellJVClass, TheMaximumPowerSearchOnTheIdealCellConvergesToTheMaximum) {
  const double Vmpp = MaxPowerVoltage();
  const double Pmax = -Vmpp * CellCurrent(Vmpp);
  struct Case {
    double resolution;
    std::vector<double> start;
    int solves;  // at most
  };
  const Case cases[] = {{1.0, {0.3, 0.2, 0.1, 0.05}, 35},
                        {5.0, {0.3, 0.2, 0.1, 0.05}, 35},
                        {25.0, {0.3, 0.2, 0.1, 0.05}, 35},
                        {1.0, {0.49, 0.475, 0.45, 0.63, 0.628, 0.615}, 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.resolution);
    SCOPED_TRACE(c.start.size());
    CellJVClass record = IdealRecord();
    record.resolution = c.resolution;
    StoreIdealPoints(record, c.start);
    double P = 0.0;
    const int solves = SearchIdealMaximum(record, P);
    ASSERT_GT(solves, 0) << "iteration limit reached or a prediction failed";
    EXPECT_LE(solves, c.solves);
    EXPECT_NEAR(P, Pmax, 2e-4 * Pmax);
    EXPECT_NEAR(record.points.back().Vintern, Vmpp, 3e-3);
  }
}

TEST(CellJVClass, ALimitedMaximumPowerStepIsReported) {
  CellJVClass record = IdealRecord();
  record.resolution = 25.0;
  StoreIdealPoints(record, {0.40, 0.42, 0.44});
  double V = 0.0;
  bool limited = false;
  ASSERT_FALSE(record.PredictMaxPowerPoint(V, true, limited).hasError);
  EXPECT_TRUE(limited);
  EXPECT_LE(V - 0.44, record.VocGuess / 25.0 * (1.0 + 1e-12));
}

TEST(CellJVClass, ZeroGenerationHasNoMaximumPowerPoint) {
  CellJVClass record;
  record.VocGuess = 0.6;
  double V = 0.0;
  bool limited = false;
  const MessageList messages = record.PredictMaxPowerPoint(V, false, limited);
  ASSERT_TRUE(messages.hasError);
  EXPECT_EQ(messages.errors.front(), "can not determine two diode model MPP for zero Jsc");
}

// The points of the curve of a two-diode model from 0 V to 30 mV beyond its Voc, in 10 mV
// steps, with the current raised by the given step from 0.5 V on (0: the model's own curve);
// its Jsc and Voc.
struct FitCurve {
  CellJVClass record;
  double Jsc = 0.0, Voc = 0.0;
};
FitCurve CurveOf(TwoDiodeModel model, double stepAbove0p5V = 0.0) {
  FitCurve curve;
  EXPECT_FALSE(model.TerminalVoltageAtCurrent(0.0, curve.Voc).hasError);
  EXPECT_FALSE(model.CurrentAtVoltage(0.0, curve.Jsc).hasError);
  curve.Jsc = -curve.Jsc;
  for (double V = 0.0; V < curve.Voc + 0.03; V += 0.01) {
    double J = 0.0;
    EXPECT_FALSE(model.CurrentAtVoltage(V, J).hasError);
    if (V >= 0.5) J += stepAbove0p5V;
    EXPECT_FALSE(curve.record.AppendPoint(V, J, 0.0).hasError);
  }
  return curve;
}

// Noise-free two-diode curves, fitted as the light curve fits them (the generation given as
// the curve's Jsc, which the series drop and the shunt keep below the generation), are
// recovered: J01, Rseries and Rshunt within 1 %, J02 within 5 %; without a shunt the fitted
// one lies above 1e5 Ohm cm2, and a resistance of 0 is fitted below 1e-3 Ohm cm2. With the
// fitter's own stop at R2 0.999 and a start of 1 Ohm cm2 the shunted cells came out 10 % to
// 30 % off, with the generation held at Jsc too.
TEST(CellJVClass, TheTwoDiodeFitRecoversTheCurveParameters) {
  const struct {
    double J01, J02, Rseries, Rshunt;  // A/cm2, A/cm2, Ohm cm2, Ohm cm2 (1e30: no shunt)
  } cases[] = {
      {2e-13, 1e-8, 1.0, 1000.0}, {1e-12, 1e-9, 0.0, 1e30},    {5e-13, 5e-9, 2.0, 300.0},
      {1e-12, 1e-10, 0.5, 1e30},  {3e-13, 2e-9, 0.1, 5000.0},  {6e-13, 3e-10, 0.01, 1e30},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("J01 " + std::to_string(c.J01) + ", J02 " + std::to_string(c.J02) + ", Rs " +
                 std::to_string(c.Rseries) + ", Rsh " + std::to_string(c.Rshunt));
    TwoDiodeModel truth;
    truth.Jgen = kJgen;
    truth.J01 = c.J01;
    truth.J02 = c.J02;
    truth.Rseries = c.Rseries;
    truth.Rshunt = c.Rshunt;
    FitCurve curve = CurveOf(truth);
    ResultSet results;
    const MessageList messages = curve.record.FitJ02(results, curve.Jsc, curve.Voc);
    ASSERT_FALSE(messages.hasError);
    EXPECT_TRUE(messages.warnings.empty());
    const auto value = [&](const char* name) {
      const ScalarResult* entry = results.Scalars.Find(name);
      EXPECT_NE(entry, nullptr) << name;
      if (entry != nullptr) EXPECT_EQ(entry->Group, "Secondary");
      return entry != nullptr ? entry->value : std::nan("");
    };
    EXPECT_LT(Relative(value("TwoDiodeFit: J01"), c.J01), 0.01);
    EXPECT_LT(Relative(value("TwoDiodeFit: J02"), c.J02), 0.05);
    if (c.Rseries > 0.0)
      EXPECT_LT(Relative(value("TwoDiodeFit: Rseries"), c.Rseries), 0.01);
    else
      EXPECT_LT(value("TwoDiodeFit: Rseries"), 1e-3);
    if (c.Rshunt < 1e30)
      EXPECT_LT(Relative(value("TwoDiodeFit: Rshunt"), c.Rshunt), 0.01);
    else
      EXPECT_GT(value("TwoDiodeFit: Rshunt"), 1e5);
  }
}

// Curves no two-diode model follows give only the warning: one that swings with the
// voltage, and a cell curve with a step of 2 mA/cm2 at 0.5 V, which the fit follows with
// R2 0.9995 but residuals of 0.3 mA/cm2 (0.7 % of Jsc), and which was once accepted.
TEST(CellJVClass, ACurveTheTwoDiodeModelCannotFollowGivesOnlyAWarning) {
  FitCurve swinging;
  for (double V = 0.0; V < 0.7; V += 0.02)
    ASSERT_FALSE(swinging.record.AppendPoint(V, -kJgen * (1.0 + 0.5 * std::sin(20.0 * V)), 0.0).hasError);
  swinging.Jsc = kJgen;
  swinging.Voc = 0.68;
  TwoDiodeModel cell;
  cell.Jgen = kJgen;
  cell.J01 = 1e-12;
  cell.J02 = 1e-9;
  cell.Rseries = 0.5;
  FitCurve kinked = CurveOf(cell, 0.002);
  for (FitCurve* curve : {&swinging, &kinked}) {
    ResultSet results;
    const MessageList messages = curve->record.FitJ02(results, curve->Jsc, curve->Voc);
    EXPECT_FALSE(messages.hasError);
    ASSERT_EQ(messages.warnings.size(), 1u);
    EXPECT_EQ(messages.warnings.front(), "two-diode model fit of JV curve failed");
    EXPECT_TRUE(results.Scalars.empty());
  }
}

}  // namespace
