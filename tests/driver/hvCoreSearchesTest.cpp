// The engine's terminal searches on a closed-form diode put behind the engine's one solve
// (their floors, limits and failure paths, which the real cells would hide because they
// converge), and on the 1-D quasi-neutral cell checked against the closed forms of a
// uniform-injection diode.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "support/AddressSanitizer.h"
#include "support/DetailedCellLines.h"
#include "EngineCell.h"
#include "driver/SimulationClass.h"
#include "foundation/CaptureStdout.h"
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
  std::vector<double> suns;  // the generation scale of each solve
  // Set: the short-circuit predictions run without their step limit and report a limited
  // step where this says so (its argument counts the predictions from 1).
  std::function<bool(int)> limitedAt;
  int predictions = 0;
  std::vector<bool> limitedFlags;  // of every short-circuit prediction

  // The closed-form device needs no initialisation: a contacted cell under light with the
  // voltage guess G and no external circuit.
  void UseClosedForm(std::function<double(double)> J, double G = 0.65) {
    current = std::move(J);
    solved.clear();
    limitedAt = nullptr;
    predictions = 0;
    limitedFlags.clear();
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
    suns.push_back(Solver.GenerationScale);
    if (failing.count(static_cast<int>(solved.size())) != 0) return MessageListWithError("scripted solver failure");
    if (!current) return hvCoreClass::SolveElectricalPoint(V, verbosity);
    Solver.InternalVoltage = V;
    Solver.Totals.Clear();
    Solver.Totals.TerminalCurrent = current(V);
    return {};
  }
  MessageList PredictShortCircuitStep(double& V, double& estimate, bool& limited) override {
    MessageList messages;
    if (limitedAt) {
      limited = limitedAt(++predictions);
      messages = JVRecord.PredictShortCircuit(V, estimate, false, limited);
    } else {
      messages = hvCoreClass::PredictShortCircuitStep(V, estimate, limited);
    }
    limitedFlags.push_back(limited);
    return messages;
  }
};

class Searches : public EngineCell {
 protected:
  ScriptedEngine core;
};

// A device whose generated current grows by 0.2 % at every solve, so it never settles; k
// counts the solves.
std::function<double(double)> NeverSettling(int& k, double J0 = kJ0) {
  return [&k, J0](double V) { return J0 * std::expm1(V / kVt) - kJgen * (1.0 + 0.002 * ++k); };
}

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

// From a voltage guess far above or below open circuit, the diode fitted to the first points
// may move its J01 only within bounds around the estimate of that guess, so its prediction
// repeated the last point: the search stalled and left the rest to the equation solver. It
// must reach open circuit on its own.
TEST_F(Searches, OpenCircuitFromAFarVoltageGuessIsReachedWithoutTheFallback) {
  for (const double G : {0.9, 0.4}) {
    SCOPED_TRACE(G);
    core.UseClosedForm(Diode, G);
    const MessageList messages = core.FindJterm(0, 0.0, G);
    ASSERT_FALSE(messages.hasError) << FirstError(messages);
    EXPECT_FALSE(core.FallbackUsed);
    EXPECT_NEAR(core.JVRecord.points.back().Jterm, 0.0, 1e-4 * kJgen);
    EXPECT_NEAR(core.JVRecord.points.back().Vintern, kVocDiode, 1e-5);
    EXPECT_LE(core.solved.size(), 8u);
  }
}

// Open circuit after a short-circuit search, from a guess 10 mV above it, of diodes of
// ideality 1 and 1.5 that collect 90 % of the generation: the logarithm of J + Jsc is a
// straight line over V, so the secant through the guess and the highest short-circuit point
// lands on Voc, and the search ends at its floor of three solves. The linear interpolation
// over J between those points, bent by the exponential, fell millivolts short and took more.
TEST_F(Searches, OpenCircuitAfterShortCircuitTakesTheSearchsMinimumOfThreeSolves) {
  for (const double n : {1.0, 1.5}) {
    SCOPED_TRACE(n);
    const double Jsc = 0.9 * kJgen, J0 = n == 1.0 ? kJ0 : 1e-8;
    const auto diode = [n, J0, Jsc](double V) { return J0 * std::expm1(V / (n * kVt)) - Jsc; };
    const double Voc = n * kVt * std::log1p(Jsc / J0);
    core.UseClosedForm(diode, Voc);
    core.JVRecord.predictionSteps = 0;
    core.JVRecord.freshJscStart = true;
    ASSERT_FALSE(core.FindJsc(0).hasError);
    core.solved.clear();
    const MessageList messages = core.FindJterm(0, 0.0, Voc + 0.01);
    ASSERT_FALSE(messages.hasError) << FirstError(messages);
    EXPECT_FALSE(core.FallbackUsed);
    EXPECT_EQ(core.solved.size(), 3u);
    EXPECT_NEAR(core.JVRecord.points.back().Vintern, Voc, 1e-6);
    EXPECT_NEAR(core.JVRecord.points.back().Jterm, 0.0, 1e-4 * kJgen);
  }
}

// The short-circuit search of a 1-D detailed cell goes on while its last point lies above
// 0.6 Voc. From a fresh record no point reaches open circuit, and the record's interpolation
// at Jterm = 0 gives only the highest voltage stored: the search then ran on to 0.6 times that.
// On a coarse curve it takes the largest step, VocGuess/15, towards VocGuess/100 below that
// depth, where its predictions stepped along the flat part of the curve: from the record's
// last point on (the maximum power point of a light curve, 0.55 V here), or from its first
// prediction on a fresh record. On the ideal diode every step but the last is the largest, and
// the last ends within VocGuess/100 below 0.6 Voc (of the record's estimate, 2e-5 V off the
// diode's). A standard curve (resolution 5) keeps the predictions' smaller steps.
TEST_F(Searches, AShortCircuitSearchOfADetailedCellStepsByTheLargestStepsToItsFirstPointBelowSixTenthsOfVoc) {
  const double G = 0.65;
  core.UseClosedForm(Diode, G);
  core.Solver.ModelType = DeviceTypeCode::DetailedOneDimensional;
  core.JVRecord.resolution = 5.0;
  core.JVRecord.predictionSteps = 0;
  core.JVRecord.freshJscStart = true;
  ASSERT_FALSE(core.FindJsc(0).hasError);
  const std::vector<double>& standard = core.solved;
  ASSERT_GE(standard.size(), 3u);
  EXPECT_LT(standard[1] - standard[2], G / 15.0 - 1e-3);
  for (const bool fresh : {true, false}) {
    SCOPED_TRACE(fresh);
    core.UseClosedForm(Diode, G);
    core.Solver.ModelType = DeviceTypeCode::DetailedOneDimensional;
    core.JVRecord.resolution = 1.0;
    core.JVRecord.predictionSteps = 0;
    core.JVRecord.freshJscStart = fresh;
    std::vector<double> V;
    if (!fresh) {
      ASSERT_FALSE(core.JVRecord.AppendPoint(0.55, Diode(0.55), 0.0).hasError);
      V.push_back(0.55);
    }
    ASSERT_FALSE(core.FindJsc(0).hasError);
    V.insert(V.end(), core.solved.begin(), core.solved.end());
    ASSERT_GE(core.solved.size(), 4u);
    EXPECT_LT(V.back(), 0.6 * kVocDiode);
    EXPECT_GE(V[V.size() - 2], 0.6 * kVocDiode);
    EXPECT_NEAR(core.Jsc, kJgen, 1e-6 * kJgen);
    for (size_t k = 2; k + 1 < V.size(); ++k) EXPECT_NEAR(V[k - 1] - V[k], G / 15.0, 1e-12) << k;
    if (!fresh) EXPECT_NEAR(V[0] - V[1], G / 15.0, 1e-12);
    EXPECT_LE(V[V.size() - 2] - V.back(), G / 15.0 + 1e-12);
    EXPECT_GE(V.back(), 0.6 * kVocDiode - G / 100.0 - 1e-4);
  }
}

// Open circuit of a 1-D detailed cell from a fresh record, 50 mV above it: without a
// short-circuit point the generated current stands in for the short-circuit current in the
// logarithmic secant, which on a diode of ideality 1.5 that collects all of it is a straight
// line, so the search ends at its floor of three solves within 1e-6 V of Voc. The
// quasi-neutral model keeps the record's interpolation and its steps by the diode law of
// ideality 1, the path its figures were made with, and takes more.
TEST_F(Searches, OpenCircuitOfADetailedCellFromAFreshRecordTakesThreeSolves) {
  constexpr double n = 1.5, J0 = 1e-8;
  const auto diode = [](double V) { return J0 * std::expm1(V / (n * kVt)) - kJgen; };
  const double Voc = n * kVt * std::log1p(kJgen / J0);
  struct ModelCase {
    int32_t model;
    size_t solves;
  };
  for (const ModelCase c : {ModelCase{DeviceTypeCode::DetailedOneDimensional, 3}, ModelCase{DeviceTypeCode::QuasiNeutral, 5}}) {
    SCOPED_TRACE(c.model);
    core.UseClosedForm(diode, Voc);
    core.Solver.ModelType = c.model;
    const MessageList messages = core.FindJterm(0, 0.0, Voc + 0.05);
    ASSERT_FALSE(messages.hasError) << FirstError(messages);
    EXPECT_FALSE(core.FallbackUsed);
    EXPECT_EQ(core.solved.size(), c.solves);
    EXPECT_NEAR(core.JVRecord.points.back().Jterm, 0.0, 1e-4 * kJgen);
    if (c.model == DeviceTypeCode::DetailedOneDimensional) EXPECT_NEAR(core.JVRecord.points.back().Vintern, Voc, 1e-6);
  }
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

// After the short-circuit and open-circuit searches the record spans the curve, and the
// search solves the model's maximum, a point VocGuess/400 above it and the step to the
// vanishing slope between them, which the parabola through the three ends: three solves for
// the ideal diode, four for ideality 1.1 (both collecting 90 % of the generation), where the
// predictions, splining through points tens of mV apart, took six and five. At the fine
// resolution 25 the step limit keeps the first prediction 26 mV below open circuit, far from
// the maximum: the predictions walk there, and the maximum is the same. The closed form for
// ideality n: exp(x) (1 + x) = 1 + Jsc/J0 with x = Vm / (n Vt).
TEST_F(Searches, MaximumPowerPointAfterShortAndOpenCircuitStartsNearItsModelsMaximum) {
  const struct {
    double n, J0;  // ideality, A/cm2
    double resolution;
    size_t solves;  // 0: not counted
  } diodes[] = {{1.0, kJ0, 1.0, 3}, {1.1, 4e-12, 1.0, 4}, {1.0, kJ0, 25.0, 0}};
  for (const auto& diodeCase : diodes) {
    SCOPED_TRACE(testing::Message() << diodeCase.n << ", resolution " << diodeCase.resolution);
    const double n = diodeCase.n, J0 = diodeCase.J0, Jsc = 0.9 * kJgen;
    const auto diode = [n, J0, Jsc](double V) { return J0 * std::expm1(V / (n * kVt)) - Jsc; };
    double x = std::log(Jsc / J0);
    for (int k = 0; k < 50; ++k) x -= (std::exp(x) * (1.0 + x) - 1.0 - Jsc / J0) / (std::exp(x) * (2.0 + x));
    const double Vmpp = x * n * kVt, Pmpp = -Vmpp * diode(Vmpp);
    const double Voc = n * kVt * std::log1p(Jsc / J0);
    core.UseClosedForm(diode, Voc);
    core.JVRecord.predictionSteps = 0;
    core.JVRecord.freshJscStart = true;
    ASSERT_FALSE(core.FindJsc(0).hasError);
    ASSERT_FALSE(core.FindVoc(0, Voc + 0.01).hasError);
    core.solved.clear();
    results.Clear();
    core.JVRecord.resolution = diodeCase.resolution;
    ASSERT_FALSE(core.FindMPP(0, results).hasError);
    if (diodeCase.solves > 0) {
      EXPECT_EQ(core.solved.size(), diodeCase.solves);
    }
    EXPECT_NEAR(Scalar("Vmpp"), Vmpp, 1e-4);
    EXPECT_NEAR(Scalar("Pmpp"), Pmpp * 1000.0, 1e-6 * Pmpp * 1000.0);
  }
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

// The device that never settles: without a step limit (resolution 0) the iteration limit of
// resolution + 25 is not extended, and the search ends there with its error.
TEST_F(Searches, AShortCircuitSearchThatNeverSettlesEndsAtItsIterationLimit) {
  int k = 0;
  core.UseClosedForm(NeverSettling(k));
  core.JVRecord.resolution = 0.0;
  const MessageList messages = core.FindJsc(0);
  EXPECT_EQ(FirstError(messages), "Jsc finding failed (max. number of iterations reached)");
  EXPECT_EQ(core.solved.size(), 25u);
  EXPECT_GT(core.solved.back(), 0.0);
}

// The same device with a hundredth of the saturation current at the curve resolutions, its
// predictions unlimited but the first k of them reported as limited: the search fails after
// trunc(resolution) + 25 + k solves. (The search lowers the voltage by at least VocGuess/100
// per step, so the 53 steps need its higher knee to stay above short circuit.)
TEST_F(Searches, AShortCircuitSearchsIterationLimitIsResolutionPlus25PlusItsLimitedSteps) {
  struct LimitCase {
    double resolution;
    int limitedSteps;
    size_t solves;
  };
  for (const LimitCase& c : {LimitCase{1.0, 0, 26}, LimitCase{25.0, 0, 50}, LimitCase{1.0, 4, 30},
                             LimitCase{25.0, 3, 53}}) {
    int k = 0;
    core.UseClosedForm(NeverSettling(k, 0.01 * kJ0));
    core.JVRecord.resolution = c.resolution;
    core.JVRecord.predictionSteps = 0;
    core.JVRecord.freshJscStart = true;
    core.limitedAt = [&c](int prediction) { return prediction <= c.limitedSteps; };
    const MessageList messages = core.FindJsc(0);
    const std::string label = "resolution " + std::to_string(c.resolution) + ", limited " + std::to_string(c.limitedSteps);
    EXPECT_EQ(FirstError(messages), "Jsc finding failed (max. number of iterations reached)") << label;
    EXPECT_EQ(core.solved.size(), c.solves) << label;
    EXPECT_GT(core.solved.back(), 0.0) << label;
  }
}

// With the real step limit at resolutions 1 and 25 the same device cannot reach the limit:
// once the search has passed the voltage its diode fit predicts, nearly every prediction
// points back up, is limited and raises the limit by one, while the step bound of the search
// still lowers the voltage by VocGuess/100. Fewer than trunc(resolution) + 25 of its steps go
// unlimited before it ends at short circuit, with the current it reached there, which the
// diode no longer changes.
TEST_F(Searches, AtCurveResolutionsLimitedStepsCarryASearchThatNeverSettlesToShortCircuit) {
  for (double resolution : {1.0, 25.0}) {
    int k = 0;
    core.UseClosedForm(NeverSettling(k));
    core.JVRecord.resolution = resolution;
    core.JVRecord.predictionSteps = 0;
    core.JVRecord.freshJscStart = true;
    const MessageList messages = core.FindJsc(0);
    ASSERT_FALSE(messages.hasError) << resolution << ": " << FirstError(messages);
    const size_t limit = static_cast<size_t>(resolution + 25.0);
    EXPECT_GT(core.solved.size(), limit) << resolution;
    ASSERT_GE(core.limitedFlags.size(), core.solved.size());
    const auto unlimited = std::count(core.limitedFlags.begin(), core.limitedFlags.begin() + core.solved.size(), false);
    EXPECT_LT(static_cast<size_t>(unlimited), limit) << resolution;
    EXPECT_LE(core.solved.back(), 0.0) << resolution;
    const CellJVPoint& last = core.JVRecord.points.back();
    EXPECT_NEAR(last.Jterm, -kJgen * (1.0 + 0.002 * k), 1e-6 * kJgen) << resolution;
    EXPECT_NEAR(core.Jsc, -last.Jterm, 2e-3 * kJgen) << resolution;
  }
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

// In a transient the fallback's solves stay out of the JV record; the open-circuit voltage is
// then the operating-point record's.
TEST_F(Searches, OpenCircuitOfATransientFallbackIsTheOperatingPointsVoltage) {
  core.UseClosedForm(Diode);
  core.SolutionType = "transient";
  core.failing = {2};
  const MessageList run = core.RunOCPoint(0, results, 0.6);
  ASSERT_FALSE(run.hasError) << FirstError(run);
  EXPECT_TRUE(core.FallbackUsed);
  EXPECT_TRUE(core.JVRecord.points.empty());
  EXPECT_EQ(Scalar("Voc"), core.OperatingPointRecord.points.back().Vterm);
  // The residual tolerance 1e-4 Jgen over the diode's slope Jgen/Vt at open circuit.
  EXPECT_NEAR(Scalar("Voc"), kVocDiode, 1e-4 * kVt);
}

}  // namespace

namespace {

// ---- the 1-D quasi-neutral cell against the closed forms ---------------------------------
//
// A 0.25 um p-type bulk (NA 1e17 cm-3) with a fixed lifetime of 15 ns (diffusion length
// sqrt(D tau) about 5 um, 20 W), ohmic contacts of negligible resistance (1e-9 Ohm cm2), no
// external circuit. Generation and recombination leave the injection uniform to about
// W^2/(2 L^2), and at open circuit dn stays just below 1e-3 NA, so the cell is an ideal
// diode, J = J0 (exp(V/Vt) - 1) - Jsc with J0 = J0front + J0rear + q ni_eff^2 W / (p0 tau),
// ni_eff and p0 the bulk's at equilibrium (the band-gap narrowing that follows the injection
// stays below 0.1 mV here). The skins carry J0 of a diffused front (100 fA/cm2) and a
// passivated rear (50 fA/cm2), quoted against the bulk's ni_eff: some 30 % of the cell's J0,
// so a skin J0 scaled by another intrinsic density would move Voc by millivolts. Their
// currents bend the injection by J0 NA W / (q D ni_eff^2), below 1e-3 here.
// The thin bulk is what the conditions ask for: dn = Jsc tau / (q W) below 1e-3 NA with
// L >= 10 W needs W below 1e-5 q NA D / Jsc, about 1 um; a bulk of the usual 180 um would be
// far from uniform in injection and no closed-form diode.
constexpr double kQ = 1.602176e-19, kBoltzmann = 1.38065e-23;
constexpr double kW = 0.25e-4, kNA = 1e17, kTau = 15e-9, kJ0Front = 100e-15, kJ0Rear = 50e-15;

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
                 "SkinFeature(1).Lumped.Electrical.ContactedRecombination.J0 = 100 fA/cm2",
                 "SkinFeature(1).Lumped.Electrical.NonContactedRecombination.J0 = 100 fA/cm2",
                 "SkinFeature(2).Lumped.Electrical.ContactedRecombination.J0 = 50 fA/cm2",
                 "SkinFeature(2).Lumped.Electrical.NonContactedRecombination.J0 = 50 fA/cm2",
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
    return kJ0Front + kJ0Rear + kQ * bulk.niEffEq * bulk.niEffEq * kW / (bulk.p0Eq * kTau);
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

// A sweep of the thickness through the run object: every point is its own ideal diode, whose
// open-circuit voltage follows Vt ln(Jsc/J0 + 1) with J0 growing with W and Jsc taken from a
// short-circuit sweep over the same points.
TEST_F(IdealCellSearches, ASweepOfTheThicknessFollowsTheIdealDiodeAtEveryPoint) {
  const std::vector<double> widths = {0.2e-4, 0.25e-4, 0.3e-4};  // cm
  const Lines sweep = {"Sweep.Enable = 1", "Sweep.NGroups = 1", "Sweep.GroupA(1).Parameter = 'Domain.Wz'",
                       "Sweep.GroupA(1).Values = [0.2, 0.25, 0.3] um"};
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("ideal-sweep-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  auto sweepOf = [&](const std::string& type, const std::string& name) {
    const std::filesystem::path file = folder / (type + ".txt");
    {
      std::ofstream out(file);
      out << ExampleWith("cell-1D.txt", IdealCell(type, sweep), kDropped);
    }
    const Lines arguments = {"hvcore", "settingsfile=" + file.string(), "resultsfile=" + (folder / "r.h5").string()};
    std::vector<const char*> argv;
    for (const std::string& argument : arguments) argv.push_back(argument.c_str());
    SimulationClass run;
    std::vector<double> values;
    MessageList messages = run.Setup(engine, settings, static_cast<int>(argv.size()), argv.data());
    EXPECT_FALSE(messages.hasError) << FirstError(messages);
    if (messages.hasError) return values;
    CaptureStdout([&] { messages = run.Run(); });
    EXPECT_FALSE(messages.hasError) << FirstError(messages);
    if (run.SweepPoints.size() != 1) return values;
    for (const ResultSet& point : run.SweepPoints[0]) {
      const ScalarResult* entry = point.Scalars.Find(name);
      values.push_back(entry != nullptr && point.hasResults ? entry->value : std::nan(""));
    }
    return values;
  };
  const std::vector<double> Jsc = sweepOf("Jsc", "Jsc");  // mA/cm2
  const std::vector<double> Voc = sweepOf("OC", "Voc");
  std::filesystem::remove_all(folder);
  ASSERT_EQ(Jsc.size(), widths.size());
  ASSERT_EQ(Voc.size(), widths.size());
  const SemiconductorStateClass& bulk = engine.Solver.Domain.bulkState;
  for (size_t k = 0; k < widths.size(); ++k) {
    const double J0 = kJ0Front + kJ0Rear + kQ * bulk.niEffEq * bulk.niEffEq * widths[k] / (bulk.p0Eq * kTau);
    EXPECT_NEAR(Voc[k], Vt() * std::log1p(Jsc[k] / 1000.0 / J0), 1e-4) << "W = " << widths[k] * 1e4 << " um";
  }
  EXPECT_GT(Jsc[2], Jsc[0]) << "a thicker cell absorbs more";
}

// The engine's resident memory (kB, from /proc/self/statm) after each point it ran.
class MeasuredEngine : public hvCoreClass {
 public:
  std::vector<long> residentKB;
  MessageList RunSimulation(ResultSet& results, int verbosity) override {
    MessageList messages = hvCoreClass::RunSimulation(results, verbosity);
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    residentKB.push_back(resident * (::sysconf(_SC_PAGESIZE) / 1024));
    return messages;
  }
};

// A long sweep written after every point keeps no memory per point: objects rebuilt for each
// point, the grid of scalar tables and the file writes leave the resident size flat.
TEST_F(IdealCellSearches, AHundredPointSweepWrittenPerPointKeepsItsMemoryFlat) {
  if (kUnderAddressSanitizer) GTEST_SKIP() << "the sanitizer's quarantine keeps freed blocks resident";
  std::string values = "[";
  for (int k = 0; k < 100; ++k) values += (k ? ", " : "") + std::to_string(0.2 + 0.001 * k);
  const Lines sweep = {"Sweep.Enable = 1", "Sweep.NGroups = 1", "Sweep.GroupA(1).Parameter = 'Domain.Wz'",
                       "Sweep.GroupA(1).Values = " + values + "] um", "SaveMaps = 1"};
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("memory-sweep-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const std::filesystem::path file = folder / "sweep.txt";
  {
    std::ofstream out(file);
    out << ExampleWith("cell-1D.txt", IdealCell("OC", sweep), kDropped);
  }
  const Lines arguments = {"hvcore", "settingsfile=" + file.string(), "resultsfile=" + (folder / "r.h5").string()};
  std::vector<const char*> argv;
  for (const std::string& argument : arguments) argv.push_back(argument.c_str());
  MeasuredEngine measured;
  SimulationClass run;
  MessageList messages = run.Setup(measured, settings, static_cast<int>(argv.size()), argv.data());
  ASSERT_FALSE(messages.hasError) << FirstError(messages);
  ASSERT_TRUE(run.SavePerPoint);
  CaptureStdout([&] { messages = run.Run(); });
  std::filesystem::remove_all(folder);
  ASSERT_FALSE(messages.hasError) << FirstError(messages);
  ASSERT_EQ(measured.residentKB.size(), 100u);
  EXPECT_LT(measured.residentKB[99] - measured.residentKB[9], 4 * 1024) << "kB grown from point 10 to point 100";
}

}  // namespace

namespace {

// ---- operating points of the example cell -------------------------------------------------

Lines PointOf(const std::string& type, const Lines& more = {}) {
  Lines lines = {"Solver.SolutionType = 'single JV-point'", "Solver.SingleJVPoint.Type = '" + type + "'",
                 "Solver.Illumination.Enable = 1"};
  lines.insert(lines.end(), more.begin(), more.end());
  return lines;
}

const Lines kSeriesCircuit = {"ExternalCircuit.Enable = 1", "ExternalCircuit.Rseries = 1 Ohmcm2",
                              "ExternalCircuit.Rshunt = 1e10 Ohmcm2", "ExternalCircuit.DiodeJ0 = 0 A/cm2",
                              "ExternalCircuit.DiodeIdeality = 2"};

class ExamplePoints : public Searches {
 protected:
  void RunPoint(const Lines& lines, const Lines& dropped = {}) {
    results.Clear();
    const MessageList init = Init("cell-1D.txt", lines, dropped, &core);
    ASSERT_FALSE(init.hasError) << FirstError(init);
    const MessageList run = core.RunSimulation(results, 1);
    ASSERT_FALSE(run.hasError) << FirstError(run);
    warnings = run.warnings;
  }
  std::vector<std::string> warnings;
};

TEST_F(ExamplePoints, TerminalTargetsAreReachedWithAndWithoutASeriesResistance) {
  for (const bool circuit : {false, true}) {
    SCOPED_TRACE(circuit ? "Rseries 1 Ohm cm2" : "no external circuit");
    const Lines extra = circuit ? kSeriesCircuit : Lines{};
    Lines vterm = PointOf("Vterm", extra);
    vterm.push_back("Solver.SingleJVPoint.Vterm = 0.6 V");
    ASSERT_NO_FATAL_FAILURE(RunPoint(vterm));
    EXPECT_NEAR(Scalar("Vterm"), 0.6, 3e-4);
    EXPECT_TRUE(warnings.empty());
    Lines jterm = PointOf("Jterm", extra);
    jterm.push_back("Solver.SingleJVPoint.Jterm = -30 mA/cm2");
    ASSERT_NO_FATAL_FAILURE(RunPoint(jterm));
    EXPECT_NEAR(Scalar("Jterm"), -30.0, 1e-4 * core.Jgen * 1000.0);
    if (circuit) {
      // The series drop lies between the domain and the terminals.
      EXPECT_NEAR(Scalar("Vintern") - Scalar("Vterm"), 0.030, 1e-4 * 0.030 + 1e-4 * core.Jgen);
    }
  }
}

TEST_F(ExamplePoints, OpenCircuitLiesAboveTheMaximumPowerPointAndShortCircuitBelowIt) {
  ASSERT_NO_FATAL_FAILURE(RunPoint(PointOf("OC")));
  const double Voc = Scalar("Voc");
  EXPECT_EQ(results.Scalars.Find("RsLoss"), nullptr) << "no resistive loss is read at open circuit";
  ASSERT_NO_FATAL_FAILURE(RunPoint(PointOf("Jsc")));
  const double Jsc = Scalar("Jsc");
  ASSERT_NO_FATAL_FAILURE(RunPoint(PointOf("MPP")));
  EXPECT_GT(Voc, Scalar("Vmpp"));
  EXPECT_GT(Jsc, Scalar("Jmpp"));
  EXPECT_GT(Scalar("Vmpp"), 0.8 * Voc);
  EXPECT_GT(Scalar("Jmpp"), 0.8 * Jsc);
  EXPECT_GT(Scalar("RsLoss"), 0.0);
}

// The first maximum-power search fails at its second solve; the retry starts from a cleared
// record and both lowered voltage guesses, and only its own messages are left.
TEST_F(ExamplePoints, AFailedMaximumPowerSearchIsRetriedFromALowerVoltageGuess) {
  ASSERT_FALSE(Init("cell-1D.txt", PointOf("MPP"), {}, &core).hasError);
  core.failing = {2};
  const MessageList run = core.RunSimulation(results, 1);
  ASSERT_FALSE(run.hasError) << FirstError(run);
  for (const std::string& warning : run.warnings) EXPECT_EQ(warning.find("scripted"), std::string::npos) << warning;
  EXPECT_DOUBLE_EQ(core.JVRecord.VocGuess, 0.95 * core.VocGuess);
  EXPECT_DOUBLE_EQ(core.Solver.VocGuess, 0.95 * core.VocGuess);
  // The first attempt's one good point is gone.
  EXPECT_EQ(core.JVRecord.PointCount(), core.solved.size() - 2);
  EXPECT_NE(results.Scalars.Find("Pmpp"), nullptr);
}

// A wafer without contacts: open circuit is one solve at the voltage guess, whose quasi-Fermi
// level split is the implied Voc.
TEST_F(ExamplePoints, ANonContactedWaferGivesItsImpliedVocAfterOneSolve) {
  ASSERT_NO_FATAL_FAILURE(RunPoint(PointOf("OC"), {"ContactFeature", "MetalFeature"}));
  EXPECT_EQ(core.solved.size(), 1u);
  EXPECT_EQ(results.Scalars.Find("Voc"), nullptr);
  EXPECT_DOUBLE_EQ(Scalar("iVoc"), core.Solver.Totals.QFSplitAverage);
  ASSERT_EQ(core.JVRecord.PointCount(), 1u);
  EXPECT_EQ(core.JVRecord.points.front().Jintern, 0.0);
  EXPECT_GT(Scalar("iVoc"), 0.6);
}

TEST_F(ExamplePoints, LuminescenceRunsWriteNoLuminescenceIntensityTheyDoNotCompute) {
  ASSERT_NO_FATAL_FAILURE(RunPoint({"Solver.SolutionType = 'EL-PL'", "Solver.ELPL.Type = 'PL'"}));
  EXPECT_EQ(results.Scalars.Find("LumiIntensity"), nullptr);
  EXPECT_NE(results.Scalars.Find("Voc"), nullptr);
  EXPECT_NE(results.Scalars.Find("Vterm"), nullptr);
}

}  // namespace

namespace {

struct SkinLineCase {
  double rho, colleff;
  std::string ending;
};

TEST(SkinResultLine, NamesContactResistivityAndCollectionOnlyWhereTheyPlayAPart) {
  SkinModelRecord skin;
  skin.Rsheet = 120.0;
  skin.J0 = 25e-15;
  skin.ni = 1e10;
  const std::string head = "Rsheet = 120 Ohm, J0skin = 25 fA/cm2, J0skin_over_ni2 = " + FormatNumber(25e-35) + " Acm4";
  const SkinLineCase cases[] = {{2e-3, 0.9, ", rhoskin = 2 mOhmcm2, colleff = 90 %"},
                                {2e-3, 1.0, ", rhoskin = 2 mOhmcm2"},
                                {0.0, 0.9, ", colleff = 90 %"},
                                {0.0, 1.0, ""}};
  for (const SkinLineCase& c : cases) {
    skin.rhoVertical = c.rho;
    skin.colleff = c.colleff;
    EXPECT_EQ(SkinResultLine(skin), head + c.ending) << c.rho << " " << c.colleff;
  }
}

// The detailed emitter of the detailed example solved alone at a split of 0.6 V: the skin line
// is logged, and a skin point has no terminal results.
TEST_F(EngineCell, ASkinSinglePointLogsItsSkinAndWritesNoTerminalResults) {
  const Lines lines = {"Domain.DeviceType = 'semiconductor skin'", "Solver.SolutionType = 'skin single-point'",
                       "Solver.Illumination.Enable = 0", "Solver.Skin.Name = 'emitter'",
                       "Solver.Skin.QFPsplit = 0.6 V", "Solver.Skin.Jskin = 0 A/cm2"};
  const MessageList init = Init("cell-1D-detailed.txt", lines, {"Domain.DeviceType"});
  ASSERT_FALSE(init.hasError) << FirstError(init);
  MessageList run;
  const std::string output = CaptureStdout([&] { run = engine.RunSimulation(results, 1); });
  ASSERT_FALSE(run.hasError) << FirstError(run);
  ASSERT_FALSE(engine.Solver.SkinRecords.empty());
  const std::string line = SkinResultLine(engine.Solver.SkinRecords.front());
  EXPECT_NE(output.find(line + "\n"), std::string::npos) << output;
  EXPECT_EQ(line.find("rhoskin"), std::string::npos);
  EXPECT_EQ(line.find("colleff"), std::string::npos);
  for (const char* name : {"Vterm", "Jterm", "Iterm"}) EXPECT_EQ(results.Scalars.Find(name), nullptr) << name;
  EXPECT_EQ(results.PLA.Find("terminal power"), nullptr);
}

// A resistive slab: the run logs the resistance it writes, rho W plus both contacts, and its
// resistive losses give the same series resistance.
TEST_F(EngineCell, AResistanceRunLogsTheResistanceItWritesAndItsLossesGiveItAgain) {
  const MessageList init = Init("cell-1D.txt", {"Domain.DeviceType = 'resistive device'", "Domain.Wz = 180 um",
                                                "Bulk.BackgroundDoping.Resistivity = 2 Ohmcm",
                                                "Solver.SolutionType = 'Resistance'"});
  ASSERT_FALSE(init.hasError) << FirstError(init);
  MessageList run;
  const std::string output = CaptureStdout([&] { run = engine.RunSimulation(results, 1); });
  ASSERT_FALSE(run.hasError) << FirstError(run);
  const double R = Scalar("Resistance");
  EXPECT_NEAR(R, 2.0 * 180e-4 + 2e-3, 1e-6 * R);
  EXPECT_NE(output.find("Resistance = " + FormatNumber(R) + " Ohm\n"), std::string::npos) << output;
  // All the power a resistive slab takes is lost in it: P / J^2 is its resistance.
  EXPECT_NEAR(Scalar("RsLoss"), R, 1e-6 * R);
}

}  // namespace

namespace {

// The pre-bias point of the detailed example (0.55 V at 0.8 suns) before its light point at
// 0.6 V: it is solved first, under its own generation scale, and leaves the light back at one
// sun and nothing of itself in the results, which equal those of the point run alone.
TEST_F(Searches, AnIonPreBiasPointLeavesNothingInTheResultsAndTheLightAtOneSun) {
  ASSERT_FALSE(Init("cell-1D-detailed.txt", SinglePoint(0.6, true), {}, &core).hasError);
  ASSERT_FALSE(core.RunSimulation(results, 0).hasError);
  const ResultSet alone = results;
  core.solved.clear();
  core.suns.clear();
  results.Clear();
  core.IonPreBias = true;
  core.IonPreBiasTarget = {};
  core.IonPreBiasTarget.OperatingPointType = "Vintern";
  core.IonPreBiasTarget.TargetVintern = 0.55;
  core.IonPreBiasGenerationScale = 0.8;
  const MessageList run = core.RunSimulation(results, 0);
  ASSERT_FALSE(run.hasError) << FirstError(run);
  ASSERT_EQ(core.solved.size(), 2u);
  EXPECT_EQ(core.solved, (std::vector<double>{0.55, 0.6}));
  EXPECT_EQ(core.suns, (std::vector<double>{0.8, 1.0}));
  EXPECT_EQ(core.Solver.GenerationScale, 1.0);
  EXPECT_EQ(core.OperatingPoint.OperatingPointType, "Vintern");
  EXPECT_EQ(core.OperatingPoint.TargetVintern, 0.6);
  ASSERT_EQ(results.Scalars.size(), alone.Scalars.size());
  for (const auto& [name, entry] : alone.Scalars) {
    const ScalarResult* again = results.Scalars.Find(name);
    ASSERT_NE(again, nullptr) << name;
    // Solved from another start, the detailed drive agrees to its floor of about 1e-5.
    EXPECT_NEAR(again->value, entry.value, 5e-5 * std::abs(entry.value) + 1e-12) << name;
  }
}

}  // namespace

namespace {

// The detailed example's maximum power point is the largest power of a 1 mV scan around it.
// Its best points once all lay on one side of the maximum, with a poorer one beyond it: the
// search then swung between about 0.546 and 0.574 V and failed on a repeated voltage.
TEST_F(EngineCell, MaximumPowerPointOfTheDetailedExampleIsTheLargestPowerOfAScan) {
  ASSERT_NO_FATAL_FAILURE(
      Run("cell-1D-detailed.txt", PointOf("MPP")));
  const double Pmpp = Scalar("Pmpp"), Vmpp = Scalar("Vmpp");
  double best = 0.0;
  for (double V = Vmpp - 0.005; V <= Vmpp + 0.005; V += 0.001) {
    engine.OperatingPoint.OperatingPointType = "Vintern";
    engine.OperatingPoint.TargetVintern = V;
    ResultSet scratch;
    ASSERT_FALSE(engine.RunOperatingPoint(scratch, 0).hasError);
    best = std::max(best, -V * engine.OperatingPointRecord.points.back().Jterm * 1000.0);
  }
  EXPECT_NEAR(Pmpp, best, 5e-4 * best);
}

// A run of the detailed example from its default open-circuit guess (0.68 V), from 0.70 V and
// from guesses well above and below its Voc of about 0.627 V finds the Voc that a guess of
// 0.62 V next to it finds, by the terminal search itself: the equation solver's fallback once
// took over from guesses 0.9 V and 0.4 V, after the search had stalled on a repeated point.
TEST_F(EngineCell, OpenCircuitOfTheDetailedExampleIsTheSameFromEveryVoltageGuess) {
  const auto VocFrom = [&](const char* guess) {
    results.Clear();
    Lines lines = PointOf("OC");
    if (guess != nullptr) lines.push_back(std::string("Solver.Electrical.VocGuess = ") + guess + " V");
    Run("cell-1D-detailed.txt", lines);
    EXPECT_FALSE(engine.FallbackUsed) << (guess != nullptr ? guess : "default");
    return Scalar("Voc");
  };
  const double reference = VocFrom("0.62");
  EXPECT_NEAR(reference, 0.627228, 2e-4 * 0.627228);
  for (const char* guess : {static_cast<const char*>(nullptr), "0.70", "0.80", "0.50", "0.90", "0.40"})
    EXPECT_NEAR(VocFrom(guess), reference, 1e-4) << (guess != nullptr ? guess : "default");
}

}  // namespace

namespace {

// The automatic light curve's maximum power point on four cells: the detailed n+/p/p+ cell of
// constant material models, the quasi-neutral and the detailed 1-D examples and the 2-D unit
// cell. Vmpp lies within 0.2 mV and Pmpp within 2e-6 relative of the largest power of a
// 0.1 mV scan of the same model around it. The search once stopped once the power of its last
// two points differed by less than 2e-4: 2 mV short of the maximum on the n+/p/p+ cell (Pmpp
// 1.1e-4 low), on the maximum on others. The run's solves stay within the count the search
// needed then plus four.
TEST_F(Searches, TheLightCurvesMaximumPowerPointIsTheLargestPowerOfAFineScan) {
  const struct {
    const char* label;
    const char* example;  // nullptr: the n+/p/p+ cell
    size_t solves;        // of the whole light curve
  } cells[] = {
      {"n+/p/p+ cell", nullptr, 24 + 4},
      {"cell-1D.txt", "cell-1D.txt", 17 + 4},
      {"cell-1D-detailed.txt", "cell-1D-detailed.txt", 22 + 4},
      {"front-rear-unit-cell.txt", "front-rear-unit-cell.txt", 17 + 4},
  };
  for (const auto& cell : cells) {
    SCOPED_TRACE(cell.label);
    results.Clear();
    const Lines curve = {"Solver.SolutionType = 'light JV-curve'"};
    Lines own = DetailedCellLines();
    own.insert(own.end(), curve.begin(), curve.end());
    const MessageList init = cell.example != nullptr ? Init(cell.example, curve, {}, &core) : InitFromLines(own, &core);
    ASSERT_FALSE(init.hasError) << FirstError(init);
    core.solved.clear();
    const MessageList run = core.RunSimulation(results, 0);
    ASSERT_FALSE(run.hasError) << FirstError(run);
    const size_t solves = core.solved.size();
    const double Vmpp = Scalar("Vmpp"), Pmpp = Scalar("Pmpp");
    const double ViMpp = Vmpp;  // no external circuit: the internal voltage is the terminal one
    double best = 0.0, bestV = 0.0;
    int bestK = 0;
    for (int k = -10; k <= 10; ++k) {
      core.OperatingPoint.OperatingPointType = "Vintern";
      core.OperatingPoint.TargetVintern = ViMpp + 1e-4 * k;
      ResultSet scratch;
      ASSERT_FALSE(core.RunOperatingPoint(scratch, 0).hasError);
      const CellJVPoint& point = core.OperatingPointRecord.points.back();
      const double P = -point.Vterm * point.Jterm * 1000.0;
      if (P > best) best = P, bestV = point.Vterm, bestK = k;
    }
    EXPECT_LT(std::abs(bestK), 10) << "the scan holds the maximum";
    EXPECT_NEAR(Vmpp, bestV, 2e-4);
    EXPECT_NEAR(Pmpp, best, 2e-6 * best);
    EXPECT_LE(solves, cell.solves);
  }
}

}  // namespace
