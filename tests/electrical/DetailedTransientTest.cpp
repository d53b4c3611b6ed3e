#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "DetailedStack.h"
#include "electrical/DetailedESolverClass.h"

namespace {

TEST(TimeStepBound, ZeroBalancesNeverLimitAndANaNCandidateIsNotHidden) {
  const double nan = std::nan("");
  const struct {
    std::vector<std::pair<double, double>> candidates;  // charge, balance
    double expected;                                    // NaN: not a number
  } cases[] = {
      {{}, 1e30},
      {{{1e-9, 0.0}}, 1e30},
      {{{1e-9, 1e-3}, {4e-9, -1e-3}}, 1e-6},
      {{{1e-9, 1e-3}, {nan, 1e-3}, {1e-12, 1e-3}}, nan},
      {{{0.0, 0.0}}, nan},
  };
  for (const auto& c : cases) {
    TimeStepBound bound;
    for (const auto& [charge, balance] : c.candidates) bound.Add(charge, balance);
    if (std::isnan(c.expected))
      EXPECT_TRUE(std::isnan(bound.Value()));
    else
      EXPECT_DOUBLE_EQ(bound.Value(), c.expected);
  }
}

// A uniform p base of 200 um (1e16 cm-3) with a 10 ns fixed lifetime, ohmic at both ends, at
// 0 V: the middle lies some 18 diffusion lengths from either contact, so there the excess
// electrons of a uniform generation relax as in an infinite base, dn/dt = G - dn/tau.
struct UniformBaseRun {
  static constexpr double tau = 1e-8, G = 1e19;
  void Build() {
    silicon = SiliconWithoutBgn("Si");
    StackLayerSpec base{"base", "Si", 1e16, 0.0, 200e-4, FixedLifetimeGroup(tau), 1e-6};
    stack.maxStep = 5e-4;
    stack.Build({base});
    solver.VoltageScale = 0.6;
    ASSERT_FALSE(solver.Init(stack.mesh).hasError);
    ASSERT_FALSE(solver.SolveIntrinsic(0).hasError);
    middle = stack.NodeAt(100e-4);
  }
  void Illuminate(double rate) {
    stack.SetGeneration([rate](double) { return rate; });
  }
  void SolveSteady() {
    const MessageList solved = solver.Solve(0.0, 0);
    ASSERT_FALSE(solved.hasError) << solved.errors.front();
  }
  // One transient step of dt with weight theta; returns false on a failed solve.
  bool Step(double theta, double dt) {
    solver.DetailedModel.Theta = theta;
    solver.DetailedModel.TimeStep = dt;
    const MessageList solved = solver.Solve(0.0, 0);
    EXPECT_FALSE(solved.hasError) << (solved.hasError ? solved.errors.front() : "");
    if (solved.hasError) return false;
    const MessageList advanced = solver.AdvanceTransient();
    EXPECT_FALSE(advanced.hasError) << (advanced.hasError ? advanced.errors.front() : "");
    return !advanced.hasError;
  }
  double ExcessElectrons() { return stack.State(middle).Values.n - stack.State(middle).n0Eq; }
  // The node values psi, u_n, u_p (V) of every node.
  std::vector<double> Variables() {
    std::vector<double> values;
    const double V = solver.InternalVoltage;
    for (int32_t i = 0; i < stack.Nodes(); ++i) {
      const StateValues& v = stack.State(i).Values;
      values.insert(values.end(), {v.Psi, v.EFn - V / 2.0, v.EFp + V / 2.0});
    }
    return values;
  }
  // Switches the light off after a steady solution and decays with steps of dt to the times
  // of `at`; the excess electrons of the middle node at those times.
  std::vector<double> Decay(double theta, double dt, const std::vector<double>& at, double& start) {
    Illuminate(G);
    SolveSteady();
    start = ExcessElectrons();
    Illuminate(0.0);
    EXPECT_FALSE(solver.StartTransient().hasError);
    std::vector<double> excess;
    double t = 0.0;
    for (double target : at) {
      while (t < target - dt / 2.0) {
        if (!Step(theta, dt)) return excess;
        t += dt;
        const double dtMax = solver.DetailedModel.MaxTimeStep;
        EXPECT_GT(dtMax, 0.0);
        EXPECT_LE(dtMax, 1.01 * tau);
      }
      excess.push_back(ExcessElectrons());
    }
    return excess;
  }

  std::unique_ptr<MaterialGroup> silicon;
  HandStack stack;
  DetailedESolverClass solver;
  int32_t middle = 0;
};

class UniformBase : public ::testing::Test, public UniformBaseRun {
 protected:
  void SetUp() override { Build(); }
};

TEST_F(UniformBase, TrapezoidalDecayOfExcessElectronsFollowsTheLifetime) {
  double start = 0.0;
  const std::vector<double> excess = Decay(0.5, tau / 20.0, {tau, 2.0 * tau, 3.0 * tau}, start);
  ASSERT_EQ(excess.size(), 3u);
  EXPECT_NEAR(start, G * tau, 0.01 * G * tau);  // low injection: dn = G tau
  for (size_t k = 0; k < 3; ++k) {
    const double expected = start * std::exp(-static_cast<double>(k + 1));
    EXPECT_NEAR(excess[k], expected, 0.005 * expected) << "t = " << k + 1 << " tau";
  }
}

// The differences between runs at dt, dt/2 and dt/4 shrink by 2 for implicit Euler (first
// order) and by 4 for the trapezoidal rule (second order).
struct OrderCase {
  double theta, low, high;
};
class DecayOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P(DecayOrder, DifferencesUnderHalvedStepsShowTheOrderOfTheScheme) {
  const OrderCase c = GetParam();
  std::vector<double> at1;
  for (int k = 0; k < 3; ++k) {
    UniformBaseRun run;
    run.Build();
    double start = 0.0;
    const std::vector<double> excess = run.Decay(c.theta, 1e-8 / (20.0 * std::pow(2.0, k)), {1e-8}, start);
    ASSERT_EQ(excess.size(), 1u);
    at1.push_back(excess[0]);
  }
  const double ratio = (at1[0] - at1[1]) / (at1[1] - at1[2]);
  EXPECT_GT(ratio, c.low);
  EXPECT_LT(ratio, c.high);
}

INSTANTIATE_TEST_SUITE_P(Schemes, DecayOrder,
                         ::testing::Values(OrderCase{1.0, 1.8, 2.2}, OrderCase{0.5, 3.0, 5.0}));

TEST_F(UniformBase, StartAndUnchangedStepsKeepTheIlluminatedSolution) {
  Illuminate(G);
  SolveSteady();
  const std::vector<double> steady = Variables();
  const auto blocks = solver.BlockPresent;
  ASSERT_FALSE(solver.StartTransient().hasError);
  EXPECT_EQ(solver.BlockPresent, blocks);
  EXPECT_TRUE(solver.DetailedModel.FirstStep);
  std::vector<double> started = Variables();
  for (size_t k = 0; k < steady.size(); ++k) EXPECT_NEAR(started[k], steady[k], 1e-12) << k;
  // The first step is damped (0.55); a first step of 1e-12 s then stops 1.6e-7 V short, so the
  // tiny step is taken second, undamped.
  for (auto [dt, tolerance] : {std::pair{1e-6, 1e-9}, std::pair{1e-12, 1e-9}, std::pair{1.0, 1e-9}}) {
    ASSERT_TRUE(Step(1.0, dt));
    const std::vector<double> stepped = Variables();
    double worst = 0.0;
    for (size_t k = 0; k < steady.size(); ++k) worst = std::max(worst, std::abs(stepped[k] - steady[k]));
    EXPECT_LT(worst, tolerance) << "dt " << dt;
  }
  EXPECT_FALSE(solver.DetailedModel.FirstStep);
}

TEST_F(UniformBase, TransientAfterALightStepRelaxesToTheSteadyCurrent) {
  DetailedESolverClass reference;
  reference.VoltageScale = 0.6;
  ASSERT_FALSE(reference.Init(stack.mesh).hasError);
  ASSERT_FALSE(reference.SolveIntrinsic(0).hasError);
  Illuminate(G);
  ASSERT_FALSE(reference.Solve(0.0, 0).hasError);
  const double steadyCurrent = reference.LossRecord.TerminalCurrent;
  ASSERT_GT(std::abs(steadyCurrent), 0.0);

  Illuminate(0.0);
  SolveSteady();
  ASSERT_FALSE(solver.StartTransient().hasError);
  Illuminate(G);
  double t = 0.0;
  for (double dt = 1e-10; t < 1e-3; dt *= 2.0) {
    ASSERT_TRUE(Step(1.0, dt)) << t;
    t += dt;
  }
  EXPECT_NEAR(solver.LossRecord.TerminalCurrent, steadyCurrent, 1e-6 * std::abs(steadyCurrent));
}

TEST_F(UniformBase, SteadyElectronHoleTransportSetsNoBoundOnTheStep) {
  Illuminate(G);
  SolveSteady();
  Illuminate(0.0);
  solver.DetailedModel.SteadyStateEHTransport = true;
  ASSERT_FALSE(solver.StartTransient().hasError);
  EXPECT_EQ(solver.DetailedModel.MaxTimeStep, 1e30);
  ASSERT_TRUE(Step(1.0, tau / 10.0));
  EXPECT_EQ(solver.DetailedModel.MaxTimeStep, 1e30);
  // The carriers still decay in time.
  EXPECT_LT(ExcessElectrons(), 0.95 * G * tau);
}

// AdvanceTransient takes the states of the solve's last evaluation when that was at the
// solution; the level it records is the one that a fresh evaluation there gives.
TEST_F(UniformBase, TheRecordedLevelIsTheOneOfTheSolution) {
  Illuminate(G);
  SolveSteady();
  Illuminate(0.0);
  ASSERT_FALSE(solver.StartTransient().hasError);
  ASSERT_TRUE(Step(0.5, tau / 10.0));
  const std::vector<DetailedFDClass::HistoryRecord> recorded = solver.DetailedModel.History;
  // The node states of another point, then the level again from the solution.
  Vec elsewhere = nullptr;
  ASSERT_EQ(VecDuplicate(solver.Solution, &elsewhere), 0);
  VecCopy(solver.Solution, elsewhere);
  VecShift(elsewhere, 1e-3);
  EXPECT_EQ(solver.FormFunctionPETSC(elsewhere, solver.ResidualVector), 0);
  VecDestroy(&elsewhere);
  ASSERT_FALSE(solver.AdvanceTransient().hasError);
  const std::vector<DetailedFDClass::HistoryRecord>& fresh = solver.DetailedModel.History;
  ASSERT_EQ(fresh.size(), recorded.size());
  for (size_t i = 0; i < fresh.size(); ++i) {
    EXPECT_NEAR(recorded[i].nOld, fresh[i].nOld, 1e-12 * fresh[i].nOld) << i;
    EXPECT_NEAR(recorded[i].pOld, fresh[i].pOld, 1e-12 * fresh[i].pOld) << i;
    // The balance against the generation current of the node before the light went off.
    const double scale = 1.602176e-19 * solver.DetailedModel.Widths[i] * G;
    EXPECT_NEAR(recorded[i].BnOld, fresh[i].BnOld, 1e-9 * scale) << i;
  }
}

TEST_F(UniformBase, AKeptSolutionRestoresTheLastAcceptedStep) {
  Illuminate(G);
  SolveSteady();
  Illuminate(0.0);
  ASSERT_FALSE(solver.StartTransient().hasError);
  ASSERT_TRUE(Step(1.0, tau / 10.0));
  DetailedESolverClass::KeptSolution kept;
  ASSERT_FALSE(solver.KeepSolution(kept).hasError);
  const double accepted = ExcessElectrons();
  ASSERT_TRUE(Step(1.0, tau / 10.0));
  ASSERT_LT(ExcessElectrons(), 0.95 * accepted);
  ASSERT_FALSE(solver.RestoreSolution(kept).hasError);
  // The same step from the restored state lands where it did from the accepted one.
  ASSERT_TRUE(Step(1.0, tau / 10.0));
  DetailedESolverClass::KeptSolution again;
  ASSERT_FALSE(solver.KeepSolution(again).hasError);
  ASSERT_TRUE(solver.RestoreSolution(kept).hasError == false);
  ASSERT_TRUE(Step(1.0, tau / 10.0));
  const double once = ExcessElectrons();
  ASSERT_FALSE(solver.RestoreSolution(again).hasError);
  EXPECT_NEAR(ExcessElectrons(), once, 1e-9 * once);  // node states follow at the next evaluation
  EXPECT_FALSE(solver.DetailedModel.RebuildForced);
}

}  // namespace
