#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <string>

#include <petscdmda.h>

#include <vector>

#include "DetailedStack.h"
#include "IonDiodeStack.h"
#include "JacobianCheck.h"
#include "electrical/DetailedESolverClass.h"

namespace {

constexpr double q = 1.602176e-19, eps0 = 8.8541878e-14;
const double Vt = 1.38065e-23 * 300.0 / q;

TEST_F(IonDiode, BothSpeciesMobileAreFittedToTheirReferenceDensities) {
  Build(1e-6);
  ASSERT_TRUE(solver.DetailedModel.AnionsPresent && solver.DetailedModel.CationsPresent);
  testing::internal::CaptureStdout();
  const int64_t start = solver.NewtonSolves;
  const MessageList intrinsic = solver.SolveIntrinsic(1);
  ASSERT_FALSE(intrinsic.hasError) << intrinsic.errors.front();
  const MessageList solved = solver.Solve(0.5, 0);
  ASSERT_FALSE(solved.hasError) << solved.errors.front();
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_NE(printed.find("finding steady-state ion concentrations ...\n"), std::string::npos) << printed;
  EXPECT_NE(printed.find("steady-state ion concentrations found\nCan = "), std::string::npos) << printed;
  EXPECT_TRUE(solver.IonsFound);
  ExpectBalanced(1e-3);
  // The ions follow the potential: more anions where psi is higher.
  const StateValues& rear = stack.State(0).Values;
  const StateValues& junction = stack.State(stack.NodeAt(0.98e-4)).Values;
  EXPECT_GT((junction.Psi - rear.Psi) * (junction.Nan - rear.Nan), 0.0);

  // The second search starts from the found potentials.
  const int64_t first = solver.NewtonSolves - start;
  testing::internal::CaptureStdout();
  const int64_t again = solver.NewtonSolves;
  ASSERT_FALSE(solver.Solve(0.55, 1).hasError);
  const std::string second = testing::internal::GetCapturedStdout();
  EXPECT_EQ(second.find("finding"), std::string::npos);
  EXPECT_GT(first, 0);
  EXPECT_LT(solver.NewtonSolves - again, first);
  ExpectBalanced(1e-3);
}

TEST_F(IonDiode, TheDirectIterationStopsAtItsPassLimit) {
  Build(0.0);
  solver.IonPassLimit = 2;
  const MessageList solved = solver.SolveIntrinsic(0);
  ASSERT_TRUE(solved.hasError);
  EXPECT_EQ(solved.errors.back(),
            "steady-state ion concentrations not found after 2 passes; check the ion settings of material "
            "'ionfilm'");
  EXPECT_FALSE(solver.IonsFound);
}

TEST_F(IonDiode, FixedIonsGoIntoTheTransientWithoutAnIonBlock) {
  Build(1e-6);
  ASSERT_FALSE(solver.SolveIntrinsic(0).hasError);
  ASSERT_FALSE(solver.Solve(0.3, 0).hasError);
  solver.SetIonsFixed(true);
  ASSERT_FALSE(solver.StartTransient().hasError);
  EXPECT_FALSE(solver.BlockPresent[DetailedESolverClass::BlockIons]);
  solver.DetailedModel.TimeStep = 1e-9;
  ASSERT_FALSE(solver.Solve(0.3, 0).hasError);
  ASSERT_FALSE(solver.AdvanceTransient().hasError);
  ExpectBalanced(1e-3);
  // Released during the transient, they get their block and move from where they are.
  const auto frozen = Profile();
  solver.SetIonsFixed(false);
  ASSERT_TRUE(solver.BlockPresent[DetailedESolverClass::BlockIons]);
  ASSERT_TRUE(Step(solver, 1.0, 1e-12, 0.3));
  const auto released = Profile();
  for (size_t i = 0; i < frozen.size(); ++i)
    for (size_t k = 3; k < 5; ++k) EXPECT_NEAR(released[i][k], frozen[i][k], 1e-9 * frozen[i][k]) << i << " " << k;
}

// Anions mobile, cations immobile: the direct iteration, at equilibrium and under bias.
// The anions of every ion node follow Boltzmann, Nan = N0an*exp((phiAn + psi)/Vt), and their
// number is conserved, so phiAn = -Vt*ln(sum(w*exp(psi/Vt))/sum(w)) in closed form.
TEST_F(IonDiode, TheDirectIterationConservesTheAnionsInTheirBoltzmannDistribution) {
  Build(0.0);
  ASSERT_TRUE(solver.DetailedModel.AnionsPresent && !solver.DetailedModel.CationsPresent);
  const MessageList intrinsic = solver.SolveIntrinsic(0);
  ASSERT_FALSE(intrinsic.hasError) << intrinsic.errors.front();
  const double Vt = 1.38065e-23 * 300.0 / 1.602176e-19;
  for (double V : {0.5, 0.55}) {
    SCOPED_TRACE(V);
    testing::internal::CaptureStdout();
    const MessageList solved = solver.Solve(V, 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    ASSERT_FALSE(solved.hasError) << solved.errors.front();
    EXPECT_TRUE(solver.IonsFound);
    ExpectBalanced(1e-4);
    const DetailedFDClass& m = solver.DetailedModel;
    double width = 0.0, weighted = 0.0, anions = 0.0, psiMin = 1e30, psiMax = -1e30;
    for (int32_t i = 0; i < m.N; ++i) {
      const SemiconductorStateClass& state = stack.State(i);
      if (!state.HasIons) continue;
      const double w = m.Widths[static_cast<size_t>(i)], psi = state.Values.Psi;
      width += w;
      weighted += w * std::exp(psi / Vt);
      anions += w * state.Values.Nan;
      psiMin = std::min(psiMin, psi);
      psiMax = std::max(psiMax, psi);
      EXPECT_NEAR(state.Values.Ncat, 1e17, 1e17 * 1e-12);
    }
    ASSERT_GT(width, 0.0);
    // The potential varies over many Vt within the layer, so a flat anion density fails.
    EXPECT_GT(psiMax - psiMin, 3.0 * Vt);
    EXPECT_NEAR(anions / (1e17 * width), 1.0, 1e-4);
    EXPECT_NEAR(m.FixedAnionPotential, -Vt * std::log(weighted / width), 1e-4 * Vt);
  }
}

TEST_F(IonDiode, StartingATransientAddsTheIonBlockAtTheFixedPotentialsAndKeepsTheSolution) {
  Build(1e-6);
  ASSERT_FALSE(solver.SolveIntrinsic(0).hasError);
  ASSERT_FALSE(solver.Solve(0.3, 0).hasError);
  ASSERT_FALSE(solver.BlockPresent[DetailedESolverClass::BlockIons]);
  const auto steady = Profile();
  ASSERT_FALSE(solver.StartTransient().hasError);
  ASSERT_TRUE(solver.BlockPresent[DetailedESolverClass::BlockIons]);
  const char* names[2] = {nullptr, nullptr};
  for (PetscInt c = 0; c < 2; ++c) DMDAGetFieldName(solver.Das[DetailedESolverClass::BlockIons], c, &names[c]);
  EXPECT_STREQ(names[0], "Pan");
  EXPECT_STREQ(names[1], "Pcat");
  const PetscScalar* x = nullptr;
  VecGetArrayRead(solver.Solution, &x);
  for (int32_t i = 0; i < stack.Nodes(); ++i) {
    EXPECT_EQ(x[solver.GlobalIndex(DetailedESolverClass::BlockIons, i, 0)], solver.DetailedModel.FixedAnionPotential);
    EXPECT_EQ(x[solver.GlobalIndex(DetailedESolverClass::BlockIons, i, 1)], solver.DetailedModel.FixedCationPotential);
  }
  VecRestoreArrayRead(solver.Solution, &x);
  // The balanced ions carry no current, so neither the rebuild nor a long step at the same
  // voltage moves anything.
  const auto expectKept = [&](double potentialTolerance, double densityTolerance) {
    const auto now = Profile();
    for (size_t i = 0; i < steady.size(); ++i) {
      for (size_t k = 0; k < 3; ++k) EXPECT_NEAR(now[i][k], steady[i][k], potentialTolerance) << i << " " << k;
      for (size_t k = 3; k < 5; ++k) EXPECT_NEAR(now[i][k], steady[i][k], densityTolerance * steady[i][k]) << i << " " << k;
    }
  };
  expectKept(1e-12, 1e-12);
  ASSERT_TRUE(Step(solver, 1.0, 1e-3, 0.3));
  expectKept(1e-9, 1e-8);
  // The step ends at the rounding floor of its long-step rows: converged, no rebuild.
  EXPECT_FALSE(solver.DetailedModel.RebuildForced);
}

// Moves every unknown of the solution by 0.01 sin(k i) V and compares the Jacobian there, of
// all five blocks, with central differences of the residual; with residualFirst the residual
// pass at that point comes first, whose rows the Jacobian then takes.
void ExpectJacobianMatchesCentralDifferencesAway(DetailedESolverClass& solver, double k, bool residualFirst) {
  PetscInt n = 0;
  VecGetSize(solver.Solution, &n);
  PetscScalar* x = nullptr;
  VecGetArray(solver.Solution, &x);
  for (PetscInt i = 0; i < n; ++i) x[i] += 0.01 * std::sin(k * static_cast<double>(i));
  VecRestoreArray(solver.Solution, &x);
  if (residualFirst) ASSERT_EQ(solver.FormFunctionPETSC(solver.Solution, solver.ResidualVector), 0);
  const JacobianComparison c = CompareJacobian(solver);
  EXPECT_EQ(c.size, 5 * solver.DetailedModel.N);
  EXPECT_LT(c.worst, 1e-5) << "row " << c.worstRow << " column " << c.worstColumn;
  EXPECT_EQ(c.outsidePattern, 0);
}

TEST_F(IonDiode, JacobianWithMovingIonsMatchesCentralDifferencesOfTheResidual) {
  Build(1e-6);
  ASSERT_FALSE(solver.SolveIntrinsic(0).hasError);
  ASSERT_FALSE(solver.Solve(0.3, 0).hasError);
  ASSERT_FALSE(solver.StartTransient().hasError);
  // Away from the solution of a trapezoidal step.
  solver.DetailedModel.Theta = 0.5;
  solver.DetailedModel.TimeStep = 1e-4;
  ExpectJacobianMatchesCentralDifferencesAway(solver, 1.7, false);
}

// Ions released during a transient give the solver a new matrix with the ion block's rows and
// columns; its entries are written in place from then on, through the slots of the new pattern
// (the old pattern's slots would write the node rows into the wrong entries).
TEST_F(IonDiode, JacobianAfterTheIonBlockIsAddedMatchesCentralDifferencesOfTheResidual) {
  Build(1e-6);
  ASSERT_TRUE(FixedIonStep());
  ASSERT_FALSE(solver.BlockPresent[DetailedESolverClass::BlockIons]);
  solver.SetIonsFixed(false);
  ASSERT_TRUE(solver.BlockPresent[DetailedESolverClass::BlockIons]);
  ASSERT_TRUE(Step(solver, 1.0, 1e-9, 0.3));
  solver.DetailedModel.TimeStep = 1e-6;
  ExpectJacobianMatchesCentralDifferencesAway(solver, 1.3, true);
}

// A rise of the voltage from 0.3 V to 0.5 V over the first two steps drives the ions of the
// absorber towards the junction and away from it; the ends block them, so each step keeps the
// number of each species.
TEST_F(IonDiode, AVoltageStepMovesTheIonsAndConservesEachSpecies) {
  Build(1e-6);
  ASSERT_FALSE(solver.SolveIntrinsic(0).hasError);
  ASSERT_FALSE(solver.Solve(0.3, 0).hasError);
  ASSERT_FALSE(solver.StartTransient().hasError);
  const double anions = Total(true), cations = Total(false);
  const auto start = Profile();
  const DetailedFDClass& m = solver.DetailedModel;
  double dt = 1e-6;
  for (int k = 0; k < 20; ++k, dt *= 2.0) {
    ASSERT_TRUE(Step(solver, 1.0, dt, k == 0 ? 0.4 : 0.5)) << k;
    EXPECT_NEAR(Total(true) / anions, 1.0, 1e-10) << k;
    EXPECT_NEAR(Total(false) / cations, 1.0, 1e-10) << k;
    for (size_t f : {size_t{0}, static_cast<size_t>(m.N)}) {
      EXPECT_EQ(m.Jan[f], 0.0);
      EXPECT_EQ(m.Jcat[f], 0.0);
    }
  }
  double moved = 0.0;
  const auto now = Profile();
  for (size_t i = 0; i < now.size(); ++i)
    for (size_t k = 3; k < 5; ++k)
      if (start[i][k] > 0.0) moved = std::max(moved, std::abs(now[i][k] / start[i][k] - 1.0));
  EXPECT_GT(moved, 1e-3);
}

// Anions mobile over immobile cations: after a rise from 0.3 V to 0.5 V and a long transient
// the anions settle in equilibrium, a uniform anion potential, in the distribution that the
// steady-state search finds at 0.5 V. The search balances the number of anions only within
// 1e-4 of N0 at each voltage, and the transient keeps the number of the 0.3 V point, so the
// profiles are compared relative to their averages over the ion-carrying layer, within the
// 3e-4 that two such balances and the potential they set allow.
TEST_F(IonDiode, ALongTransientAtFixedBiasRelaxesToTheSteadyIonDistribution) {
  Build(0.0);
  ASSERT_FALSE(solver.SolveIntrinsic(0).hasError);
  ASSERT_FALSE(solver.Solve(0.5, 0).hasError);
  const auto steady = Profile();

  DetailedESolverClass moving;
  moving.VoltageScale = 0.6;
  ASSERT_FALSE(moving.Init(stack.mesh).hasError);
  ASSERT_FALSE(moving.SolveIntrinsic(0).hasError);
  ASSERT_FALSE(moving.Solve(0.3, 0).hasError);
  ASSERT_FALSE(moving.StartTransient().hasError);
  const auto before = Profile();
  const double anions = Total(true);
  double t = 0.0;
  for (double dt = 1e-6; t < 1e4; dt *= 2.0) {
    ASSERT_TRUE(Step(moving, 1.0, dt, t == 0.0 ? 0.4 : 0.5)) << t;
    t += dt;
  }
  EXPECT_NEAR(Total(true) / anions, 1.0, 1e-8);
  const auto relaxed = Profile();
  const auto average = [&](const std::vector<std::array<double, 5>>& profile) {
    double width = 0.0, sum = 0.0;
    for (int32_t i = 0; i < stack.Nodes(); ++i) {
      if (!stack.State(i).HasIons) continue;
      const double w = stack.mesh.ZAxis.Widths[static_cast<size_t>(i)];
      width += w;
      sum += w * profile[static_cast<size_t>(i)][3];
    }
    return sum / width;
  };
  const double relaxedAverage = average(relaxed), steadyAverage = average(steady), startAverage = average(before);
  double startGap = 0.0, phiMin = 1e30, phiMax = -1e30;
  for (size_t i = 0; i < relaxed.size(); ++i) {
    const SemiconductorStateClass& state = stack.State(static_cast<int32_t>(i));
    if (!state.HasIons) continue;
    phiMin = std::min(phiMin, state.Values.PhiAn);
    phiMax = std::max(phiMax, state.Values.PhiAn);
    const double shape = steady[i][3] / steadyAverage;
    EXPECT_NEAR(relaxed[i][3] / relaxedAverage, shape, 3e-4 * shape) << i;
    startGap = std::max(startGap, std::abs(before[i][3] / startAverage / shape - 1.0));
  }
  // The distribution at 0.3 V differs by far more than the tolerance.
  EXPECT_GT(startGap, 3e-3);
  EXPECT_LT(phiMax - phiMin, 1e-6 * Vt);
}

// One implicit step of 1 us from 0.3 V to 0.5 V, with the ions moving or fixed: the Newton
// solve of the whole step runs out of iterations far from the solution, so the step is solved
// in parts from its start, the voltage rising linearly over it. It must end where the ramp
// through the same parts, solved step by step, ends: the same node values within 1e-6, each
// ion species conserved within 1e-10, at the time asked for.
class IonDiodeStep : public IonDiode, public ::testing::WithParamInterface<bool> {
 protected:
  // Per node: psi, EFn, EFp (V), n, p, Nan, Ncat (cm-3).
  std::vector<std::array<double, 7>> State() {
    std::vector<std::array<double, 7>> values;
    for (int32_t i = 0; i < stack.Nodes(); ++i) {
      const StateValues& v = stack.State(i).Values;
      values.push_back({v.Psi, v.EFn, v.EFp, v.n, v.p, v.Nan, v.Ncat});
    }
    return values;
  }
};

TEST_P(IonDiodeStep, AVoltageStepInOneTimeStepIsSolvedInPartsAndEndsWhereTheRampDoes) {
  const bool ionsMoving = GetParam();
  Build(1e-6);
  ASSERT_FALSE(solver.SolveIntrinsic(0).hasError);
  ASSERT_FALSE(solver.Solve(0.3, 0).hasError);
  if (!ionsMoving) solver.SetIonsFixed(true);
  ASSERT_FALSE(solver.StartTransient().hasError);
  ASSERT_EQ(solver.BlockPresent[DetailedESolverClass::BlockIons], ionsMoving);
  DetailedESolverClass::KeptSolution start;
  ASSERT_FALSE(solver.KeepSolution(start).hasError);
  const double anions = Total(true), cations = Total(false);
  const double dt = 1e-6;

  ASSERT_TRUE(Step(solver, 1.0, dt, 0.5));
  const std::vector<double> parts = solver.StepParts;
  ASSERT_GE(parts.size(), 2u);
  EXPECT_EQ(parts.back(), 1.0);
  EXPECT_NEAR(solver.LevelTime, dt, 1e-12 * dt);
  EXPECT_NEAR(Total(true) / anions, 1.0, 1e-10);
  EXPECT_NEAR(Total(false) / cations, 1.0, 1e-10);
  const auto split = State();

  ASSERT_FALSE(solver.RestoreSolution(start).hasError);
  double from = 0.0;
  for (double to : parts) {
    ASSERT_TRUE(Step(solver, 1.0, (to - from) * dt, 0.3 + 0.2 * to)) << to;
    EXPECT_EQ(solver.StepParts, std::vector<double>{1.0}) << to;
    from = to;
  }
  EXPECT_NEAR(solver.LevelTime, dt, 1e-12 * dt);
  const auto ramp = State();
  ASSERT_EQ(split.size(), ramp.size());
  for (size_t i = 0; i < ramp.size(); ++i) {
    for (size_t k = 0; k < 3; ++k) EXPECT_NEAR(split[i][k], ramp[i][k], 1e-6 * 0.5) << i << " " << k;
    for (size_t k = 3; k < 7; ++k) EXPECT_NEAR(split[i][k], ramp[i][k], 1e-6 * ramp[i][k]) << i << " " << k;
  }
  // The step ended at 0.5 V with the light-free diode's forward current.
  EXPECT_EQ(solver.InternalVoltage, 0.5);
}

INSTANTIATE_TEST_SUITE_P(Ions, IonDiodeStep, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Moving" : "Fixed"; });

// Generation that is not a number: no part of a step converges, down to the smallest. The
// step ends with an error naming its times, back at the level it started from, and the same
// step solves once the light is sound again.
TEST_F(IonDiode, AStepThatFailsInItsSmallestPartEndsWithAnErrorNamingTheTime) {
  Build(1e-6);
  ASSERT_FALSE(solver.SolveIntrinsic(0).hasError);
  ASSERT_FALSE(solver.Solve(0.3, 0).hasError);
  ASSERT_FALSE(solver.StartTransient().hasError);
  ASSERT_TRUE(Step(solver, 1.0, 1e-6, 0.4));
  const auto level = Profile();
  const int64_t solves = solver.NewtonSolves;
  stack.SetGeneration([](double) { return std::nan(""); });
  solver.DetailedModel.TimeStep = 2e-6;
  const MessageList failed = solver.Solve(0.5, 0);
  ASSERT_TRUE(failed.hasError);
  EXPECT_EQ(failed.errors.back(),
            "the transient step from t = 1e-6 s to t = 3e-6 s did not converge, not even in parts of 1/1024 of "
            "it; lower 'Solver.Transient.MaxTimeStep' or 'Solver.Transient.MaxChange'");
  // The whole step, then parts of 1/2 down to 1/1024: eleven lengths tried.
  EXPECT_GE(solver.NewtonSolves - solves, 11);
  EXPECT_EQ(solver.InternalVoltage, 0.4);
  EXPECT_NEAR(solver.LevelTime, 1e-6, 1e-18);
  stack.SetGeneration([](double) { return 0.0; });
  solver.DetailedModel.RebuildForced = false;
  ASSERT_TRUE(Step(solver, 1.0, 0.0 + 1e-12, 0.4));
  const auto again = Profile();
  for (size_t i = 0; i < level.size(); ++i)
    for (size_t k = 3; k < 5; ++k) EXPECT_NEAR(again[i][k], level[i][k], 1e-6 * level[i][k]) << i << " " << k;
  ASSERT_TRUE(Step(solver, 1.0, 2e-6, 0.5));
  EXPECT_NEAR(solver.LevelTime, 3e-6 + 1e-12, 1e-18);
}

// An undoped wide-gap film (ni of some 400 cm-3: its carriers conduct a millionth of what its
// ions do) whose anions move over immobile cations of the same density, between contacts at
// 0 V. A small anion wave cos(k z), k = 2 pi/L, has no field at the ends, so it is an eigenmode
// of the linearised drift, diffusion and Poisson equations: it decays at 1/tau + D k^2, with
// the dielectric relaxation time of the ion conductivity tau = eps/(q mu N0) and D = mu Vt.
class IonFilm : public IonDiode {
 protected:
  static constexpr double L = 1e-4, N0 = 1e17, mu = 1e-6;  // cm, cm-3, cm2/(V s)
  void BuildFilm() {
    ions = IonMaterial("ionfilm", 0.0, 1.8);
    stack.maxStep = 2e-6;
    stack.Build({StackLayerSpec{"film", "ionfilm", 0.0, 0.0, L, RecombinationGroup("intrinsic"), 1e-7}});
    solver.VoltageScale = 0.6;
    const MessageList init = solver.Init(stack.mesh);
    ASSERT_FALSE(init.hasError) << init.errors.front();
  }
  // Projection of the anion excess on cos(k z).
  double Amplitude() {
    double projection = 0.0, norm = 0.0;
    for (int32_t i = 0; i < stack.Nodes(); ++i) {
      const auto k = static_cast<size_t>(i);
      const double w = stack.mesh.ZAxis.Widths[k];
      const double c = std::cos(2.0 * M_PI * stack.mesh.ZAxis.Positions[k] / L);
      projection += w * c * (stack.State(i).Values.Nan - N0);
      norm += w * c * c;
    }
    return projection / norm;
  }
};

TEST_F(IonFilm, AnAnionWaveDecaysWithTheDielectricRelaxationTime) {
  BuildFilm();
  ASSERT_FALSE(solver.SolveIntrinsic(0).hasError);
  ASSERT_FALSE(solver.StartTransient().hasError);
  PetscScalar* x = nullptr;
  VecGetArray(solver.Solution, &x);
  for (int32_t i = 0; i < stack.Nodes(); ++i)
    x[solver.GlobalIndex(DetailedESolverClass::BlockIons, i, 0)] +=
        1e-3 * Vt * std::cos(2.0 * M_PI * stack.mesh.ZAxis.Positions[static_cast<size_t>(i)] / L);
  VecRestoreArray(solver.Solution, &x);
  // The wave is the level the transient starts from; a first tiny implicit step brings the
  // potential to its charge.
  ASSERT_FALSE(solver.AdvanceTransient().hasError);
  const double eps = 11.7 * eps0;
  const double tau = eps / (q * mu * N0);
  ASSERT_TRUE(Step(solver, 1.0, 1e-6 * tau, 0.0));
  const double start = Amplitude();
  ASSERT_NEAR(start / N0, 1e-3, 1e-5);

  const double k = 2.0 * M_PI / L;
  const double rate = 1.0 / tau + mu * Vt * k * k;
  const double dt = tau / 40.0;
  int steps = 0;
  for (int checkpoint : {20, 40, 80}) {
    for (; steps < checkpoint; ++steps) ASSERT_TRUE(Step(solver, 0.5, dt, 0.0)) << steps;
    const double t = steps * dt;
    EXPECT_NEAR(-std::log(Amplitude() / start) / t, rate, 0.015 * rate) << "t = " << t / tau << " tau";
  }
}

}  // namespace
