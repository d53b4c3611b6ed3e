// The transient solution on the 1-D cell example (180 um p-type wafer, n+ emitter, p+ rear)
// and on a non-contacted lifetime sample made from it: steady states that stay put, the
// decay of a sample against exp(-t/tau), both terminal controls, the step control, the
// snapshots, sweep points and the failures of the time stepping.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "EngineCell.h"
#include "electrical/DetailedFDClass.h"

namespace {

constexpr char kCell[] = "cell-1D-detailed.txt";

// The transient lines with the curves and settings of a test after them. The detailed solver
// does not converge on this cell from a cold start at the default voltage guess of 0.7 V;
// from 0.6 V it finds open circuit (about 0.63 V).
Lines TransientLines(const Lines& extra) {
  Lines lines = {"Solver.SolutionType = 'transient'", "Solver.Illumination.Enable = 1",
                 "Solver.Electrical.VocGuess = 0.6 V"};
  lines.insert(lines.end(), extra.begin(), extra.end());
  return lines;
}

// The cell at a constant sun, started at open circuit and kept there.
Lines OpenCircuitAtOneSun(const std::string& span) {
  return TransientLines({"Solver.Transient.StartType = 'OC'", "Solver.Transient.JVType = 'OC'",
                    "Solver.Transient.GenerationScale.Type = 'const'", "Solver.Transient.GenerationScale.Const = 1",
                    "Solver.Transient.TimeSpan = " + span});
}

// A terminal-voltage curve over time under constant light.
Lines VoltageCurve(const std::string& X, const std::string& Y, const std::string& span) {
  return TransientLines({"Solver.Transient.StartType = 'standard'", "Solver.Transient.JVType = 'Vterm'",
                    "Solver.Transient.Vterm.Type = 'XY'", "Solver.Transient.Vterm.X = " + X,
                    "Solver.Transient.Vterm.Y = " + Y, "Solver.Transient.GenerationScale.Type = 'const'",
                    "Solver.Transient.GenerationScale.Const = 1", "Solver.Transient.TimeSpan = " + span});
}

// An engine whose time stepping can be made to fail on cue: the rebuild flag raised by the
// solves of a given step, or a characteristic time replaced from a given step on. It keeps
// the characteristic time each step read.
class ScriptedTransientCore : public hvCoreClass {
 public:
  int rebuildAtStep = 0;
  int badTimeFromStep = 0;
  double badTime = std::numeric_limits<double>::quiet_NaN();
  std::vector<double> timesRead;

 protected:
  double TransientTimeConstant() override {
    timesRead.push_back(hvCoreClass::TransientTimeConstant());
    const int step = static_cast<int>(timesRead.size());
    return badTimeFromStep > 0 && step >= badTimeFromStep ? badTime : timesRead.back();
  }
  MessageList SolveElectricalPoint(double V, int32_t verbosity) override {
    MessageList messages = hvCoreClass::SolveElectricalPoint(V, verbosity);
    if (rebuildAtStep > 0 && static_cast<int>(timesRead.size()) == rebuildAtStep)
      Solver.DetailedSolver.DetailedModel.RebuildForced = true;
    return messages;
  }
};

class TransientSolution : public EngineCell {
 protected:
  // Initialises the given engine on the cell and runs it; the messages of the run.
  MessageList RunOn(hvCoreClass& core, const std::string& example, const Lines& lines, const Lines& dropped = {}) {
    MessageList messages = Init(example, lines, dropped, &core);
    if (messages.hasError) return messages;
    return core.RunSimulation(results, 2);
  }
  void RunCell(const Lines& lines) {
    const MessageList messages = RunOn(engine, kCell, lines);
    ASSERT_FALSE(messages.hasError) << messages.errors.front();
    warnings = messages.warnings;
  }
  std::vector<std::string> warnings;  // of the last RunCell
  const std::vector<double>& Curve(const std::string& name) {
    static const std::vector<double> none;
    const CurveResult* curve = results.Curves.Find(name);
    EXPECT_NE(curve, nullptr) << name;
    return curve != nullptr ? curve->values : none;
  }
  // The step lengths between the recorded times.
  std::vector<double> Steps() {
    const std::vector<double>& t = Curve("time");
    std::vector<double> steps;
    for (size_t k = 1; k < t.size(); ++k) steps.push_back(t[k] - t[k - 1]);
    return steps;
  }
};

// The residual tolerance of the current-controlled steps after the first: 1e-10 A/cm2.
constexpr double kStepTolerance = 1e-7;  // mA/cm2

int TerminalWarnings(const std::vector<std::string>& warnings) {
  return static_cast<int>(std::count_if(warnings.begin(), warnings.end(), [](const std::string& w) {
    return w.rfind("terminal condition not reached", 0) == 0;
  }));
}

bool Has(const std::vector<std::string>& texts, const std::string& text) {
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

}  // namespace

struct SnapshotCase {
  std::vector<double> in, out;
};
class SnapshotTimesOrder : public ::testing::TestWithParam<SnapshotCase> {};
TEST_P(SnapshotTimesOrder, AreAscendingPositiveAndOncePerSnapshotName) {
  EXPECT_EQ(NormalisedSnapshotTimes(GetParam().in), GetParam().out);
}
INSTANTIATE_TEST_SUITE_P(
    Lists, SnapshotTimesOrder,
    ::testing::Values(SnapshotCase{{5e-6, 2e-6, 5e-6}, {2e-6, 5e-6}}, SnapshotCase{{0.0, -1.0, 3e-6}, {3e-6}},
                      SnapshotCase{{0.0}, {}},
                      // Both print as "1e-5": one group in the file, so one snapshot.
                      SnapshotCase{{1e-5, 1.0000000001e-5, 2e-5}, {1e-5, 2e-5}}));

class ConstantConditions : public TransientSolution, public ::testing::WithParamInterface<double> {};
TEST_P(ConstantConditions, KeepTheOpenCircuitStateOverOneSecond) {
  Lines lines = OpenCircuitAtOneSun("1 s");
  lines.push_back("Solver.Transient.Theta = " + std::to_string(GetParam()));
  const MessageList messages = RunOn(engine, kCell, lines);
  ASSERT_FALSE(messages.hasError) << messages.errors.front();
  const std::vector<double>& t = Curve("time");
  const std::vector<double>& V = Curve("Vterm");
  const std::vector<double>& J = Curve("Jterm");
  const std::vector<double>& dn = Curve("deltanAvg");
  ASSERT_GT(t.size(), 40u);
  EXPECT_LT(t.size(), 120u);
  EXPECT_DOUBLE_EQ(t.back(), 1.0);
  EXPECT_EQ(results.Curves.Find("generationScale"), nullptr) << "a one-point suns curve";
  ASSERT_EQ(V.size(), t.size());
  ASSERT_EQ(dn.size(), t.size());
  ASSERT_EQ(J.size(), t.size());
  // The start state is open circuit as closely as the steps hold it, so no state relaxes
  // from it: a start left at the open-circuit search's 1e-4 of Jgen would move deltanAvg by
  // about 1e-4 and Vterm by 4e-6 within the first tau_eff (13 us). A state outside the
  // search's residual tolerance after the first step is announced, once.
  const double tolerance = kStepTolerance;
  bool missed = false;
  for (size_t k = 0; k < t.size(); ++k) {
    EXPECT_NEAR(V[k], V[0], 1e-6 * V[0]) << "t = " << t[k];
    EXPECT_NEAR(dn[k], dn[0], 1e-6 * dn[0]) << "t = " << t[k];
    EXPECT_LE(std::abs(J[k]), 1e-4) << "t = " << t[k];  // mA/cm2
    if (k > 1 && std::abs(J[k]) > tolerance) missed = true;
  }
  EXPECT_EQ(TerminalWarnings(messages.warnings), missed ? 1 : 0);
}
INSTANTIATE_TEST_SUITE_P(Theta, ConstantConditions, ::testing::Values(0.55, 1.0));

TEST_F(TransientSolution, LifetimeSampleDecaysWithItsLifetime) {
  const MessageList messages = RunOn(engine, "lifetime-decay-1D.txt", {"Solver.SolutionType = 'transient'"});
  ASSERT_FALSE(messages.hasError) << messages.errors.front();
  const std::vector<double>& t = Curve("time");
  const std::vector<double>& dn = Curve("deltanAvg");
  const std::vector<double>& taueff = Curve("taueff");
  const std::vector<double>& suns = Curve("generationScale");
  EXPECT_NE(results.Curves.Find("QFPsplit_avg"), nullptr);
  EXPECT_EQ(results.Curves.Find("Vterm"), nullptr);
  ASSERT_EQ(dn.size(), t.size());
  ASSERT_EQ(suns.size(), t.size());
  ASSERT_GT(t.size(), 10u);
  EXPECT_DOUBLE_EQ(t.back(), 30e-6);
  EXPECT_DOUBLE_EQ(suns.front(), 1.0);
  EXPECT_DOUBLE_EQ(suns.back(), 0.0);
  // Low injection: dn = G tau at the start, far below the 1.5e16 cm-3 of the base.
  EXPECT_LT(dn[0], 1e15);
  const double tau = 10e-6;
  for (size_t k = 0; k < t.size(); ++k) {
    const double expected = dn[0] * std::exp(-t[k] / tau);
    EXPECT_NEAR(dn[k], expected, 0.02 * expected) << "t = " << t[k];
    if (t[k] > 1e-6) {
      EXPECT_NEAR(taueff[k], 0.0100, 0.02 * 0.0100) << "t = " << t[k];
    }
  }
}

TEST_F(TransientSolution, CurrentRampIsFollowedAtEveryRecordedState) {
  const MessageList messages = RunOn(engine, kCell, TransientLines({"Solver.Transient.StartType = 'standard'", "Solver.Transient.JVType = 'Jterm'",
                     "Solver.Transient.Jterm.Type = 'XY'", "Solver.Transient.Jterm.X = [0 1e-5] s",
                     "Solver.Transient.Jterm.Y = [0 -20] mA/cm2", "Solver.Transient.GenerationScale.Type = 'const'",
                     "Solver.Transient.GenerationScale.Const = 1", "Solver.Transient.TimeSpan = 1e-5 s"}));
  ASSERT_FALSE(messages.hasError) << messages.errors.front();
  const std::vector<double>& t = Curve("time");
  const std::vector<double>& J = Curve("Jterm");
  ASSERT_EQ(J.size(), t.size());
  ASSERT_GT(t.size(), 5u);
  // The start state and every later state on the ramp within 1e-4 mA/cm2 (2.4e-6 of Jgen);
  // a state outside the later steps' residual tolerance is announced, once.
  EXPECT_LE(std::abs(J[0]), 1e-4);
  const double tolerance = kStepTolerance;
  bool missed = false;
  for (size_t k = 1; k < t.size(); ++k) {
    const double error = std::abs(J[k] + 20.0 * t[k] / 1e-5);
    EXPECT_LE(error, 1e-4) << "t = " << t[k];
    if (k > 1 && error > tolerance) missed = true;
  }
  EXPECT_EQ(TerminalWarnings(messages.warnings), missed ? 1 : 0);
}

// Open-circuit voltage decay of the cell once the light goes off within 1 ns: the tiny steps
// there make Jterm steep in Vintern, and an inverse spline through every point a step's
// search has evaluated crawled by picovolts and ended at its iteration limit with a warning.
// The steps hold open circuit to their tolerance without a warning, and the voltage falls.
TEST_F(TransientSolution, VoltageDecayAfterTheLightGoesOffHoldsOpenCircuitWithoutAWarning) {
  ASSERT_NO_FATAL_FAILURE(RunCell(TransientLines(
      {"Solver.Transient.StartType = 'OC'", "Solver.Transient.JVType = 'OC'",
       "Solver.Transient.GenerationScale.Type = 'XY'", "Solver.Transient.GenerationScale.X = [0 1e-9] s",
       "Solver.Transient.GenerationScale.Y = [1 0]", "Solver.Transient.TimeSpan = 5e-9 s"})));
  const std::vector<double>& t = Curve("time");
  const std::vector<double>& V = Curve("Vterm");
  const std::vector<double>& J = Curve("Jterm");
  ASSERT_GT(t.size(), 10u);
  ASSERT_EQ(V.size(), t.size());
  ASSERT_EQ(J.size(), t.size());
  for (size_t k = 2; k < t.size(); ++k) EXPECT_LE(std::abs(J[k]), kStepTolerance) << "t = " << t[k];
  for (size_t k = 1; k < t.size(); ++k) EXPECT_LT(V[k], V[k - 1]) << "t = " << t[k];
  EXPECT_EQ(TerminalWarnings(warnings), 0);
}

struct VoltageCase {
  const char* name;
  Lines circuit;
  double tolerance;  // V
};
class VoltageControl : public TransientSolution, public ::testing::WithParamInterface<VoltageCase> {};
TEST_P(VoltageControl, TerminalVoltageFollowsTheLinearCurve) {
  Lines lines = VoltageCurve("[0 5e-6 1e-5] s", "[0.5 0.6 0.55] V", "1e-5 s");
  lines.insert(lines.end(), GetParam().circuit.begin(), GetParam().circuit.end());
  ASSERT_NO_FATAL_FAILURE(RunCell(lines));
  const std::vector<double>& t = Curve("time");
  const std::vector<double>& V = Curve("Vterm");
  ASSERT_GT(t.size(), 2u);
  ASSERT_EQ(V.size(), t.size());
  const auto curve = [](double x) { return x <= 5e-6 ? 0.5 + 0.1 * x / 5e-6 : 0.6 - 0.05 * (x - 5e-6) / 5e-6; };
  EXPECT_NEAR(V[0], 0.5, 3e-4);
  // Every state after the start holds the tolerance, through the turn at 5 us too; a state
  // that missed it would be announced, once.
  bool missed = false;
  for (size_t k = 1; k < t.size(); ++k) {
    const double error = std::abs(V[k] - curve(t[k]));
    EXPECT_LE(error, GetParam().tolerance) << "t = " << t[k];
    if (error > GetParam().tolerance) missed = true;
  }
  EXPECT_EQ(TerminalWarnings(warnings), missed ? 1 : 0);
  EXPECT_TRUE(std::find(t.begin(), t.end(), 5e-6) != t.end()) << "the breakpoint is landed on";
}
INSTANTIATE_TEST_SUITE_P(
    Circuits, VoltageControl,
    ::testing::Values(VoltageCase{"none", {}, 1e-12},
                      VoltageCase{"Rseries",
                                  {"ExternalCircuit.Enable = 1", "ExternalCircuit.Rseries = 1 Ohmcm2",
                                   "ExternalCircuit.Rshunt = 1e10 Ohmcm2", "ExternalCircuit.DiodeJ0 = 0 A/cm2",
                                   "ExternalCircuit.DiodeIdeality = 2"},
                                  1e-5}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TransientSolution, FirstStepIsBoundByInitialStepModelTimeAndLargestStep) {
  struct Case {
    const char* maxStep;
    const char* initial;
  };
  for (const Case& c : {Case{"1e10 s", "1e-8 s"}, Case{"5e-9 s", "1e-8 s"}, Case{"1e10 s", "1e-4 s"}}) {
    ScriptedTransientCore core;
    core.rebuildAtStep = 2;  // the run ends after its first step
    results = ResultSet();
    Lines lines = OpenCircuitAtOneSun("1 s");
    lines.push_back(std::string("Solver.Transient.MaxTimeStep = ") + c.maxStep);
    lines.push_back(std::string("Solver.Transient.MaxInitialTimeStep = ") + c.initial);
    const MessageList messages = RunOn(core, kCell, lines);
    ASSERT_FALSE(messages.hasError) << messages.errors.front();
    ASSERT_FALSE(core.timesRead.empty());
    const double expected = std::min({core.TransientMaxInitialTimeStep * core.TransientInflation,
                                      core.timesRead.front() * core.TransientMaxChange, core.TransientMaxTimeStep});
    const std::vector<double> steps = Steps();
    ASSERT_FALSE(steps.empty());
    EXPECT_DOUBLE_EQ(steps.front(), expected) << c.maxStep << " " << c.initial;
  }
}

TEST_F(TransientSolution, StepsLandOnSnapshotTimesAndGrowFromThereByTheInflation) {
  Lines lines = OpenCircuitAtOneSun("1e-5 s");
  lines.push_back("Solver.Transient.SnapshotTimes = [2e-6 5e-6] s");
  ASSERT_NO_FATAL_FAILURE(RunCell(lines));
  const std::vector<double>& t = Curve("time");
  const std::vector<double> steps = Steps();
  for (double landing : {2e-6, 5e-6, 1e-5}) {
    const auto at = std::find(t.begin(), t.end(), landing);
    ASSERT_NE(at, t.end()) << landing;
    const size_t k = static_cast<size_t>(at - t.begin());
    if (k < steps.size()) {
      EXPECT_LE(steps[k], steps[k - 1] * engine.TransientInflation * (1 + 1e-12));
    }
  }
  EXPECT_EQ(results.snapshotNames, (std::vector<std::string>{"t=0", "t=2e-6s", "t=5e-6s", "t=1e-5s"}));
  EXPECT_TRUE(results.isTransient);
  EXPECT_TRUE(results.isSnapshot);
  for (const char* name : {"Vterm", "Jterm"}) {
    const ScalarResult* entry = results.Scalars.Find(name);
    ASSERT_NE(entry, nullptr) << name;
    EXPECT_TRUE(entry->isTimeSeries);
    EXPECT_EQ(entry->timePoints, (std::vector<double>{0.0, 2e-6, 5e-6, 1e-5})) << name;
    ASSERT_EQ(entry->timeValues.size(), 4u);
    EXPECT_DOUBLE_EQ(entry->timeValues.back(), entry->value) << name;
  }
  ASSERT_FALSE(results.PLA.empty());
  EXPECT_EQ(results.PLA.begin()->second.timePoints.size(), 4u);
}

TEST_F(TransientSolution, RepeatedAndUnsortedSnapshotTimesGiveTheSameRun) {
  std::vector<std::vector<double>> times;
  std::vector<std::vector<std::string>> names;
  for (const char* list : {"[2e-6 5e-6] s", "[5e-6 2e-6 5e-6] s"}) {
    hvCoreClass core;
    results = ResultSet();
    Lines lines = OpenCircuitAtOneSun("1e-5 s");
    lines.push_back(std::string("Solver.Transient.SnapshotTimes = ") + list);
    const MessageList messages = RunOn(core, kCell, lines);
    ASSERT_FALSE(messages.hasError) << messages.errors.front();
    times.push_back(Curve("time"));
    names.push_back(results.snapshotNames);
  }
  EXPECT_EQ(times[0], times[1]);
  EXPECT_EQ(names[0], names[1]);
}

TEST_F(TransientSolution, FirstStepInANewTerminalSegmentIsATenthOfMaxChangeOfIt) {
  ASSERT_NO_FATAL_FAILURE(RunCell(VoltageCurve("[0 3e-6 1e-5] s", "[0.5 0.55 0.6] V", "2e-5 s")));
  const std::vector<double>& t = Curve("time");
  const std::vector<double> steps = Steps();
  const auto at = std::find(t.begin(), t.end(), 3e-6);
  ASSERT_NE(at, t.end());
  const size_t k = static_cast<size_t>(at - t.begin());
  ASSERT_LT(k, steps.size());
  EXPECT_LE(steps[k], (1e-5 - 3e-6) * engine.TransientMaxChange / 10.0 * (1 + 1e-12));
  // Past the curve's last point the voltage holds its last value.
  EXPECT_DOUBLE_EQ(t.back(), 2e-5);
  EXPECT_NEAR(Curve("Vterm").back(), 0.6, 1e-12);
}

TEST_F(TransientSolution, SweepPointsStoreNoSnapshotsAndWarnOnlyWhenTimesAreSet) {
  for (const bool withTimes : {false, true}) {
    hvCoreClass core;
    results = ResultSet();
    results.SetPathPrefix("Sweep(1,1)/");
    Lines lines = OpenCircuitAtOneSun("1e-6 s");
    if (withTimes) lines.push_back("Solver.Transient.SnapshotTimes = [5e-7] s");
    const MessageList messages = RunOn(core, kCell, lines);
    ASSERT_FALSE(messages.hasError) << messages.errors.front();
    EXPECT_EQ(Has(messages.warnings, "snapshots are not stored when also a sweep is defined"), withTimes);
    EXPECT_TRUE(results.isTransient);
    EXPECT_FALSE(results.isSnapshot);
    EXPECT_TRUE(results.snapshotNames.empty());
    const ScalarResult* Vterm = results.Scalars.Find("Vterm");
    ASSERT_NE(Vterm, nullptr);
    EXPECT_FALSE(Vterm->isTimeSeries);
  }
}

TEST_F(TransientSolution, RebuildAfterALaterStepEndsTheRunAtTheLastAcceptedState) {
  ScriptedTransientCore core;
  core.rebuildAtStep = 3;
  const MessageList messages = RunOn(core, kCell, VoltageCurve("[0 1e-6] s", "[0.5 0.6] V", "1e-6 s"));
  ASSERT_FALSE(messages.hasError) << messages.errors.front();
  EXPECT_EQ(messages.warnings,
            std::vector<std::string>{
                "convergence problem during time stepping: simulation stopped before reaching end time"});
  for (const char* name : {"time", "Vterm", "Jterm", "deltanAvg", "taueff", "deltaSsheet"})
    EXPECT_EQ(Curve(name).size(), 3u) << name;
  EXPECT_DOUBLE_EQ(Scalar("Vterm"), Curve("Vterm").back());
  EXPECT_DOUBLE_EQ(Scalar("Jterm"), Curve("Jterm").back());
  EXPECT_EQ(results.snapshotNames, std::vector<std::string>{"t=0"});
  EXPECT_LT(core.TransientTimeSpan, 1e-6);
  EXPECT_GT(core.TransientTimeSpan, Curve("time").back());
}

struct FailureCase {
  const char* name;
  int rebuildAtStep, badTimeFromStep;
  double badTime;
  const char* error;
};
class TimeSteppingFailure : public TransientSolution, public ::testing::WithParamInterface<FailureCase> {};
TEST_P(TimeSteppingFailure, EndsTheRunWithItsError) {
  ScriptedTransientCore core;
  core.rebuildAtStep = GetParam().rebuildAtStep;
  core.badTimeFromStep = GetParam().badTimeFromStep;
  core.badTime = GetParam().badTime;
  const MessageList messages = RunOn(core, kCell, OpenCircuitAtOneSun("1e-6 s"));
  ASSERT_TRUE(messages.hasError);
  EXPECT_EQ(messages.errors.front(), GetParam().error);
  EXPECT_EQ(results.Curves.Find("time"), nullptr);
}
INSTANTIATE_TEST_SUITE_P(
    Causes, TimeSteppingFailure,
    ::testing::Values(FailureCase{"RebuildAtFirstStep", 1, 0, 0.0, "convergence problem while starting time stepping"},
                      FailureCase{"NaNTime", 0, 2, std::numeric_limits<double>::quiet_NaN(),
                                  "convergence error during transient solving"},
                      FailureCase{"ZeroTime", 0, 1, 0.0, "convergence error during transient solving"},
                      FailureCase{"NegativeTime", 0, 3, -1e-9, "convergence error during transient solving"}),
    [](const auto& info) { return std::string(info.param.name); });

// Only the one-dimensional detailed model integrates in time; the others end before any solve.
struct ModelCase {
  const char* name;
  const char* example;
  int32_t modelType;  // put on the engine after reading; -1: as read
  const char* error;
};
class ModelWithoutTransient : public TransientSolution, public ::testing::WithParamInterface<ModelCase> {};
TEST_P(ModelWithoutTransient, IsRefusedBeforeAnySolve) {
  ScriptedTransientCore core;
  MessageList messages = Init(GetParam().example, OpenCircuitAtOneSun("1e-6 s"), {}, &core);
  ASSERT_FALSE(messages.hasError) << messages.errors.front();
  // The settings refuse a transient of a skin device before the engine sees it; the engine
  // refuses it on its own as well.
  if (GetParam().modelType >= 0) core.Solver.ModelType = GetParam().modelType;
  messages = core.RunSimulation(results, 2);
  ASSERT_TRUE(messages.hasError);
  EXPECT_EQ(messages.errors.front(), GetParam().error);
  EXPECT_TRUE(core.JVRecord.points.empty());
  EXPECT_TRUE(core.OperatingPointRecord.points.empty());
  EXPECT_TRUE(core.timesRead.empty());
}
INSTANTIATE_TEST_SUITE_P(
    Models, ModelWithoutTransient,
    ::testing::Values(ModelCase{"QuasiNeutral", "cell-1D.txt", -1,
                                "the qn-bulk solver currently does not support transient simulations"},
                      ModelCase{"SemiconductorSkin", kCell, DeviceTypeCode::SemiconductorSkin,
                                "transient simulations are only supported within the 1D detailed solver for a "
                                "semiconductor device"}),
    [](const auto& info) { return std::string(info.param.name); });

// Nothing in this build computes a detected luminescence intensity: the curve repeats a
// stored "LumiIntensity" and is left out when there is none, never a made-up 0.
class LuminescenceCurve : public TransientSolution, public ::testing::WithParamInterface<bool> {};
TEST_P(LuminescenceCurve, IsWrittenOnlyWhenEveryStateHasAnIntensity) {
  const bool stored = GetParam();
  MessageList messages = Init("lifetime-decay-1D.txt", {"Solver.SolutionType = 'transient'",
                                                        "Solver.Transient.TimeSpan = 2 us"});
  ASSERT_FALSE(messages.hasError) << messages.errors.front();
  engine.Solver.ComputeLuminescence = true;
  if (stored) SetScalarResult(results.Scalars.Scalar("LumiIntensity"), 7.0, "s-1cm-2", "Main", "intensity");
  messages = engine.RunSimulation(results, 0);
  ASSERT_FALSE(messages.hasError) << messages.errors.front();
  const CurveResult* lumi = results.Curves.Find("LumiIntensity");
  EXPECT_EQ(results.Scalars.Find("LumiIntensity") != nullptr, stored) << "no entry is created";
  if (!stored) {
    EXPECT_EQ(lumi, nullptr);
    return;
  }
  ASSERT_NE(lumi, nullptr);
  EXPECT_EQ(lumi->values, std::vector<double>(Curve("time").size(), 7.0));
  EXPECT_EQ(lumi->Unit, "s-1cm-2");
}
INSTANTIATE_TEST_SUITE_P(Stored, LuminescenceCurve, ::testing::Bool());
