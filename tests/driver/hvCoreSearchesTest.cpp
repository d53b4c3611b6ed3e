// The engine's terminal searches on a closed-form diode put behind the engine's one solve
// (their floors, limits and failure paths, which the real cells would hide because they
// converge), and on the 1-D quasi-neutral cell checked against the closed forms of a
// uniform-injection diode.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "EngineCell.h"
#include "foundation/LoggerClass.h"
#include "results/ResultTable.h"

namespace {

constexpr double kVt = 0.02585203;  // V, the records' construction value
constexpr double kJgen = 0.04;      // A/cm2
constexpr double kJ0 = 1e-12;       // A/cm2

// The diode J = J0 (exp(V/Vt) - 1) - Jgen (A/cm2) and its open-circuit voltage.
double Diode(double V) { return kJ0 * std::expm1(V / kVt) - kJgen; }
const double kVocDiode = kVt * std::log1p(kJgen / kJ0);

// The engine whose solve is either the real device or a closed-form current J(V), with
// scripted failures of chosen solves (1-based) and a log of the solved internal voltages.
class ScriptedEngine : public hvCoreClass {
 public:
  std::function<double(double)> current;  // empty: the real device
  std::set<int> failing;
  std::vector<double> solved;

  // The closed-form device needs no initialisation: a contacted cell under light with the
  // voltage guess G and no external circuit.
  void UseClosedForm(std::function<double(double)> J, double G = 0.65) {
    current = std::move(J);
    solved.clear();
    failing.clear();
    IsContacted = true;
    Solver.VocGuess = VocGuess = G;
    for (CellJVClass* record : {&JVRecord, &OperatingPointRecord}) {
      record->VocGuess = G;
      record->ClearPoints();
    }
    SetGeneration(kJgen);
  }
  void SetGeneration(double J) {
    Jgen = J;
    JVRecord.SetGenerationCurrent(J);
  }

 protected:
  MessageList SolveElectricalPoint(double V, int32_t verbosity) override {
    solved.push_back(V);
    if (failing.count(static_cast<int>(solved.size())) != 0) return MessageListWithError("scripted solver failure");
    if (!current) return hvCoreClass::SolveElectricalPoint(V, verbosity);
    Solver.InternalVoltage = V;
    Solver.Totals.Clear();
    Solver.Totals.TerminalCurrent = current(V);
    return {};
  }
};

class Searches : public EngineCell {
 protected:
  ScriptedEngine core;
};

std::string FirstError(const MessageList& messages) { return messages.errors.empty() ? "" : messages.errors.front(); }

// ---- floors, limits and failure paths on the closed-form diode ---------------------------

struct DarkCase {
  const char* label;
  std::function<MessageList(ScriptedEngine&, ResultSet&)> run;
  std::string error;
};

TEST_F(Searches, EverySearchRefusesZeroGenerationBeforeAnySolve) {
  const DarkCase cases[] = {
      {"Jsc", [](ScriptedEngine& e, ResultSet&) { return e.FindJsc(0); },
       "cannot solve Jsc conditions for zero generation"},
      {"Voc", [](ScriptedEngine& e, ResultSet&) { return e.FindVoc(0, 0.6); },
       "cannot solve open circuit for zero generation"},
      {"MPP", [](ScriptedEngine& e, ResultSet& r) { return e.FindMPP(0, r); }, "cannot solve MPP for zero generation"},
      {"Jterm 0", [](ScriptedEngine& e, ResultSet&) { return e.FindJterm(0, 0.0, 0.6); },
       "for zero generation, one can not solve for zero Jterm (= intrinsic conditions)"},
  };
  for (const DarkCase& c : cases) {
    core.UseClosedForm([](double V) { return kJ0 * std::expm1(V / kVt); });
    core.SetGeneration(0.0);
    const MessageList messages = c.run(core, results);
    EXPECT_EQ(FirstError(messages), c.error) << c.label;
    EXPECT_TRUE(core.solved.empty()) << c.label;
    EXPECT_TRUE(results.Scalars.empty()) << c.label;
  }
  core.UseClosedForm(Diode);
  const MessageList below = core.FindJterm(0, -1.01 * kJgen, 0.3);
  EXPECT_EQ(FirstError(below), "Jterm cannot be smaller than the generated current density");
  EXPECT_TRUE(core.solved.empty());
}

TEST_F(Searches, SearchesSolveAtLeastTheirMinimumNumberOfPoints) {
  // Open circuit from its exact voltage: three solves all the same.
  core.UseClosedForm(Diode);
  ASSERT_FALSE(core.FindJterm(0, 0.0, kVocDiode).hasError);
  EXPECT_GE(core.solved.size(), 3u);
  EXPECT_NEAR(core.JVRecord.points.back().Jterm, 0.0, 1e-4 * kJgen);

  // Short circuit of an ideal diode, whose first prediction is already right.
  core.UseClosedForm(Diode);
  ASSERT_FALSE(core.FindJsc(0).hasError);
  EXPECT_GE(core.solved.size(), 3u);
  EXPECT_GE(core.JVRecord.PointCount(), 4u);
  EXPECT_NEAR(core.Jsc, kJgen, 1e-6 * kJgen);

  core.UseClosedForm(Diode);
  ASSERT_FALSE(core.FindMPP(0, results).hasError);
  EXPECT_GE(core.solved.size(), 4u);
  EXPECT_EQ(core.JVRecord.PointCount(), core.solved.size()) << "every MPP solve is a point of the record";

  // Without an external circuit the first guess of a terminal voltage is exact.
  core.UseClosedForm(Diode);
  ASSERT_FALSE(core.FindVterm(0, 0.55).hasError);
  ASSERT_EQ(core.solved.size(), 1u);
  EXPECT_DOUBLE_EQ(core.OperatingPointRecord.points.back().Vterm, 0.55);
}

// The maximum power point of the ideal diode: d(-VJ)/dV = 0 gives
// exp(Vm/Vt) (1 + Vm/Vt) = 1 + Jgen/J0, solved here by Newton.
TEST_F(Searches, MaximumPowerPointOfAnIdealDiodeMatchesItsClosedForm) {
  double x = std::log(kJgen / kJ0);
  for (int k = 0; k < 50; ++k) {
    const double f = std::exp(x) * (1.0 + x) - 1.0 - kJgen / kJ0;
    x -= f / (std::exp(x) * (2.0 + x));
  }
  const double Vmpp = x * kVt;
  const double Pmpp = -Vmpp * Diode(Vmpp);
  core.UseClosedForm(Diode);
  ASSERT_FALSE(core.FindMPP(0, results).hasError);
  EXPECT_NEAR(Scalar("Pmpp"), Pmpp * 1000.0, 5e-4 * Pmpp * 1000.0);
  EXPECT_NEAR(Scalar("Vmpp"), Vmpp, 5e-3);
  EXPECT_DOUBLE_EQ(Scalar("Pmpp"), Scalar("Vmpp") * Scalar("Jmpp"));
  EXPECT_EQ(results.Scalars.Find("eta"), nullptr) << "the closed-form device has no incident power";
}

// A device whose current jumps across the target: neither search can reach it. Terminal
// voltage: Vterm = V + J Rseries jumps by 2 delta Rseries at Vj.
TEST_F(Searches, SearchesThatCannotReachTheirTargetSaySoAndKeepTheirLastPoint) {
  const double delta = 1e-3, Vj = kVocDiode;
  auto jump = [=](double V) { return Diode(V) + (V >= Vj ? delta : -delta); };

  core.UseClosedForm(jump);
  for (CellJVClass* record : {&core.JVRecord, &core.OperatingPointRecord}) {
    record->externalCircuitEnabled = true;
    record->Rseries = 1.0;
  }
  const double target = Vj;  // inside the jump [Vj - delta, Vj + delta]
  const MessageList vterm = core.FindVterm(0, target);
  ASSERT_FALSE(vterm.hasError) << FirstError(vterm);
  EXPECT_EQ(core.solved.size(), 20u);
  ASSERT_EQ(vterm.warnings.size(), 1u);
  const double reached = core.OperatingPointRecord.points.back().Vterm;
  EXPECT_GT(std::abs(reached - target), 3e-4);
  EXPECT_EQ(vterm.warnings.front(), "Vterm finding did not converge within 20 iterations: Vterm = " +
                                        FormatNumber(reached) + " V reached for the target " + FormatNumber(target) +
                                        " V");

  core.UseClosedForm(jump);
  const double start = 0.6;
  const MessageList voc = core.FindVoc(0, start);
  EXPECT_EQ(FirstError(voc), "Jterm finding failed (max. number of iterations reached)");
  EXPECT_TRUE(core.FallbackUsed);
  // The own iteration starts at the start voltage, the fallback at 0.98 times it; the retry
  // does both again from 0.95 times the start.
  auto tried = [&](double V) { return std::find(core.solved.begin(), core.solved.end(), V) != core.solved.end(); };
  EXPECT_TRUE(tried(start));
  EXPECT_TRUE(tried(0.98 * start));
  EXPECT_TRUE(tried(0.95 * start));
  EXPECT_TRUE(tried(0.98 * 0.95 * start));
}

TEST_F(Searches, AFailedSolveOnTheFirstTerminalIterationEndsTheSearch) {
  core.UseClosedForm(Diode);
  core.failing = {1};
  EXPECT_EQ(FirstError(core.FindJterm(0, -0.02, 0.5)), "scripted solver failure");
  EXPECT_EQ(core.solved.size(), 1u);
  EXPECT_FALSE(core.FallbackUsed);
  // A later failure leads to the fallback, which reaches the target.
  core.UseClosedForm(Diode);
  core.failing = {2};
  const MessageList later = core.FindJterm(0, -0.02, 0.5);
  ASSERT_FALSE(later.hasError) << FirstError(later);
  EXPECT_TRUE(core.FallbackUsed);
  EXPECT_NEAR(core.OperatingPointRecord.points.back().Jterm, -0.02, 1e-4 * kJgen);
}

}  // namespace

namespace {

// ---- the 1-D quasi-neutral cell against the closed forms ---------------------------------
//
// 100 um p-type bulk (NA 1e17 cm-3) with a fixed lifetime of 1 ms (diffusion length about
// 13 W), 1 fA/cm2 skins at front and rear (surface recombination velocity near 10 cm/s, far
// below D/W), ohmic contacts of negligible resistance (1e-9 Ohm cm2), no external circuit.
// Generation and recombination then leave the injection uniform to W^2/(2 L^2), and at open
// circuit dn stays near 2e-4 NA, so the cell is an ideal diode: J = J0 (exp(V/Vt) - 1) - Jsc
// with J0 = sum of the skins' J0 (ni_bulk/ni_skin)^2 + q ni_bulk^2 W / (NA tau), ni_bulk the
// bulk's effective intrinsic density the skins are referred to.
constexpr double kQ = 1.602176e-19, kBoltzmann = 1.38065e-23;
constexpr double kW = 0.25e-4, kNA = 1e17, kTau = 15e-9, kJ0Skin = 1e-18;

const Lines kDropped = {"Domain.Wz", "Bulk.Electrical.Recombination", "Bulk.BackgroundDoping.NA",
                        "SkinFeature(1).Lumped.Electrical.ContactedRecombination.J0",
                        "SkinFeature(1).Lumped.Electrical.NonContactedRecombination.J0",
                        "SkinFeature(2).Lumped.Electrical.ContactedRecombination.J0",
                        "SkinFeature(2).Lumped.Electrical.NonContactedRecombination.J0",
                        "ContactFeature(1).OhmicResistivity", "ContactFeature(2).OhmicResistivity"};

Lines IdealCell(const std::string& pointType, const Lines& more = {}) {
  Lines lines = {"Domain.Wz = 0.25 um",
                 "Bulk.BackgroundDoping.NA = 1e17 cm-3",
                 "Bulk.Electrical.Recombination.Type = 'lifetime-curve'",
                 "Bulk.Electrical.Recombination.LifetimeCurve.Type = 'XY'",
                 "Bulk.Electrical.Recombination.LifetimeCurve.X = [1e10 1e18] cm-3",
                 "Bulk.Electrical.Recombination.LifetimeCurve.Y = [0.015 0.015] us",
                 "Bulk.Electrical.Recombination.LifetimeCurve.SplitIntrinsic = 0",
                 "SkinFeature(1).Lumped.Electrical.ContactedRecombination.J0 = 1e-18 A/cm2",
                 "SkinFeature(1).Lumped.Electrical.NonContactedRecombination.J0 = 1e-18 A/cm2",
                 "SkinFeature(2).Lumped.Electrical.ContactedRecombination.J0 = 1e-18 A/cm2",
                 "SkinFeature(2).Lumped.Electrical.NonContactedRecombination.J0 = 1e-18 A/cm2",
                 "ContactFeature(1).OhmicResistivity = 1e-9 Ohmcm2",
                 "ContactFeature(2).OhmicResistivity = 1e-9 Ohmcm2",
                 "Solver.SolutionType = 'single JV-point'",
                 "Solver.SingleJVPoint.Type = '" + pointType + "'",
                 "Solver.Illumination.Enable = 1"};
  lines.insert(lines.end(), more.begin(), more.end());
  return lines;
}

class IdealCellSearches : public EngineCell {
 protected:
  int verbosity = 1;
  void RunPoint(const std::string& type, const Lines& more = {}) {
    results.Clear();
    const MessageList init = Init("cell-1D.txt", IdealCell(type, more), kDropped);
    ASSERT_FALSE(init.hasError) << FirstError(init);
    const MessageList run = engine.RunSimulation(results, verbosity);
    ASSERT_FALSE(run.hasError) << FirstError(run);
  }
  // Terminal current (A/cm2) of a direct solve at the internal voltage V on the engine as it is.
  double JtermAt(double V) {
    engine.OperatingPoint.OperatingPointType = "Vintern";
    engine.OperatingPoint.TargetVintern = V;
    ResultSet scratch;
    const MessageList run = engine.RunOperatingPoint(scratch, 0);
    EXPECT_FALSE(run.hasError) << FirstError(run);
    return run.hasError ? std::nan("") : engine.OperatingPointRecord.points.back().Jterm;
  }
  // The bulk's equilibrium ni_eff and hole density p0 (the ionised part of NA).
  double J0() {
    const SemiconductorStateClass& bulk = engine.Solver.Domain.bulkState;
    return 2.0 * kJ0Skin + kQ * bulk.niEffEq * bulk.niEffEq * kW / (bulk.p0Eq * kTau);
  }
  double Vt() { return kBoltzmann * engine.Solver.Domain.temperature / kQ; }
};

TEST_F(IdealCellSearches, ShortAndOpenCircuitMatchTheIdealDiode) {
  ASSERT_NO_FATAL_FAILURE(RunPoint("Jsc"));
  const double Jsc = Scalar("Jsc") / 1000.0;
  const double area = engine.Solver.Domain.GetIlluminatedArea();
  EXPECT_DOUBLE_EQ(Scalar("Isc"), Jsc * area);
  for (const CellJVPoint& point : engine.JVRecord.points) EXPECT_NE(point.Vintern, 0.0) << "short circuit is predicted";
  const double direct = -JtermAt(0.0);
  EXPECT_NEAR(Jsc, direct, 3e-4 * direct);

  ASSERT_NO_FATAL_FAILURE(RunPoint("OC"));
  const double Voc = Vt() * std::log1p(direct / J0());
  EXPECT_NEAR(Scalar("Voc"), Voc, 1e-4);
  // Open circuit is no point of resistive loss.
  EXPECT_EQ(results.Scalars.Find("RsLoss"), nullptr);
  const double dn = engine.Solver.Totals.DeltaNAverage;
  EXPECT_LT(dn, 1e-3 * kNA) << "the closed form needs low injection";
}

TEST_F(IdealCellSearches, MaximumPowerPointIsTheLargestPowerOfAFineScan) {
  ASSERT_NO_FATAL_FAILURE(RunPoint("MPP"));
  const double Pmpp = Scalar("Pmpp"), Vmpp = Scalar("Vmpp");
  const double area = engine.Solver.Domain.GetIlluminatedArea();
  EXPECT_DOUBLE_EQ(Scalar("Impp"), Scalar("Jmpp") / 1000.0 * area);
  EXPECT_DOUBLE_EQ(Scalar("Pwmpp"), Pmpp / 1000.0 * area);
  // AM1.5g brings 0.1 W/cm2: the efficiency in % is the power in mW/cm2.
  EXPECT_NEAR(Scalar("eta"), Pmpp, 1e-9 * Pmpp);
  const ScalarResult* terminal = results.PLA.Find("terminal power");
  ASSERT_NE(terminal, nullptr);
  EXPECT_NEAR(terminal->value, Pmpp, 1e-12 * Pmpp);

  double best = 0.0, bestV = 0.0;
  for (double V = Vmpp - 0.012; V <= Vmpp + 0.012; V += 0.0005) {
    const double P = -V * JtermAt(V) * 1000.0;
    if (P > best) best = P, bestV = V;
  }
  EXPECT_NEAR(Pmpp, best, 5e-4 * best);
  EXPECT_NEAR(Vmpp, bestV, 5e-3);
}

// An external series resistance moves no current at open circuit and adds itself to the
// series resistance the losses give at the maximum power point.
TEST_F(IdealCellSearches, ExternalSeriesResistanceAddsToTheLossResistance) {
  const Lines circuit = {"ExternalCircuit.Enable = 1", "ExternalCircuit.Rseries = 1 Ohmcm2",
                         "ExternalCircuit.Rshunt = 1e10 Ohmcm2", "ExternalCircuit.DiodeJ0 = 0 A/cm2",
                         "ExternalCircuit.DiodeIdeality = 2"};
  ASSERT_NO_FATAL_FAILURE(RunPoint("OC"));
  const double Voc = Scalar("Voc");
  ASSERT_NO_FATAL_FAILURE(RunPoint("OC", circuit));
  EXPECT_NEAR(Scalar("Voc"), Voc, 5e-5);

  ASSERT_NO_FATAL_FAILURE(RunPoint("MPP"));
  const double RsLoss = Scalar("RsLoss");
  EXPECT_GT(RsLoss, 0.0);
  ASSERT_NO_FATAL_FAILURE(RunPoint("MPP", circuit));
  EXPECT_NEAR(Scalar("RsLoss") - RsLoss, 1.0, 0.01);
}

}  // namespace
