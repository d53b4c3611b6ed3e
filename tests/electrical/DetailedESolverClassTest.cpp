#include "electrical/DetailedESolverClass.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "DetailedStack.h"
#include "JacobianCheck.h"

namespace {

constexpr double q = 1.602176e-19;

// A pn diode: 1e16 p base of the given thickness, 1 um n emitter of 1e18, both without
// band-gap narrowing; rear hole contact, front electron contact.
class PnDiode : public ::testing::Test {
 protected:
  void SetUp() override { silicon = SiliconWithoutBgn("Si", muN, muP); }
  double muN = 0.0, muP = 0.0;
  void BuildDiode(double baseThickness, ParameterClass baseRecombination, ParameterClass emitterRecombination,
                  double emitter = 1e-4) {
    StackLayerSpec base{"base", "Si", 1e16, 0.0, baseThickness, std::move(baseRecombination), 2e-7};
    StackLayerSpec front{"emitter", "Si", 0.0, 1e18, emitter, std::move(emitterRecombination), 2e-7};
    stack.Build({base, front});
    solver.VoltageScale = 0.6;
    const MessageList init = solver.Init(stack.mesh);
    ASSERT_FALSE(init.hasError) << init.errors.front();
  }
  double Current() const { return solver.LossRecord.TerminalCurrent; }

  std::unique_ptr<MaterialGroup> silicon;
  HandStack stack;
  DetailedESolverClass solver;
};

TEST_F(PnDiode, IntrinsicSolveGivesTheBuiltInPotentialOfTheTwoStates) {
  BuildDiode(20e-4, RecombinationGroup("off"), RecombinationGroup("off"));
  const MessageList solved = solver.SolveIntrinsic(0);
  ASSERT_FALSE(solved.hasError) << solved.errors.front();
  for (int32_t i = 0; i < stack.Nodes(); ++i) {
    EXPECT_EQ(stack.State(i).Values.EFn, 0.0);
    EXPECT_EQ(stack.State(i).Values.EFp, 0.0);
  }
  const double junction = 20e-4;
  const int32_t emitterMiddle = stack.NodeAt(junction + 0.5e-4);
  const int32_t baseDeep = stack.NodeAt(junction - 5e-4);
  const double dpsi = stack.State(emitterMiddle).Values.Psi - stack.State(baseDeep).Values.Psi;
  const SemiconductorStateClass& n = stack.layerStates[1];
  const SemiconductorStateClass& p = stack.layerStates[0];
  EXPECT_NEAR(dpsi, n.PsiEq - p.PsiEq, 1e-6);
  const double ni = p.niEffEq;
  EXPECT_NEAR(dpsi, p.Vt * std::log(1e16 * 1e18 / (ni * ni)), 2e-3);
}

// J0 = q ni_eff^2 D/(L NA) of a long p base with electron lifetime tau (D = Vt muN, L = sqrt(D tau)).
double LongBaseJ0(const SemiconductorStateClass& base, double tau, double& L) {
  const double D = base.Vt * base.Values.MuN;
  L = std::sqrt(D * tau);
  return q * base.niEffEq * base.niEffEq * D / (L * base.NA);
}

// The long-base diode: 500 um p base with a 1 us fixed lifetime, no recombination in the
// emitter, no surface recombination; the rear contact passes holes only.
class LongBaseDiode : public PnDiode {
 protected:
  void SetUp() override {
    PnDiode::SetUp();
    BuildDiode(500e-4, FixedLifetimeGroup(1e-6), RecombinationGroup("off"));
    J0 = LongBaseJ0(stack.layerStates[0], 1e-6, L);
    Vt = stack.layerStates[0].Vt;
    ASSERT_FALSE(solver.SolveIntrinsic(0).hasError);
  }
  double SolveAt(double V) {
    const MessageList solved = solver.Solve(V, 0);
    EXPECT_FALSE(solved.hasError) << V << ": " << (solved.hasError ? solved.errors.front() : "");
    EXPECT_FALSE(solved.hasWarning) << V << ": " << (solved.hasWarning ? solved.warnings.front() : "");
    return Current();
  }
  double J0 = 0.0, L = 0.0, Vt = 0.0;
};

TEST_F(LongBaseDiode, DarkCurrentFollowsTheLongBaseClosedForm) {
  EXPECT_NEAR(J0, 8.0e-12, 0.1e-12);
  EXPECT_NEAR(L, 53.5e-4, 0.2e-4);
  const double J40 = SolveAt(0.40), J45 = SolveAt(0.45), J50 = SolveAt(0.50);
  const double r40 = J40 / std::expm1(0.40 / Vt) / J0, r45 = J45 / std::expm1(0.45 / Vt) / J0,
               r50 = J50 / std::expm1(0.50 / Vt) / J0;
  EXPECT_NEAR(r50, 1.0, 0.02);
  // Below 0.5 V the lifetime term in the space-charge region adds a current of ideality 2:
  // its excess falls by exp(dV/(2 Vt)) from 0.40 to 0.45 V.
  EXPECT_NEAR(r45, 1.0, 0.05);
  EXPECT_NEAR((r40 - 1.0) / (r45 - 1.0), std::exp(0.05 / (2.0 * Vt)), 0.15 * std::exp(0.05 / (2.0 * Vt)));
  const double ideality = 0.05 / (Vt * std::log(J50 / J45));
  EXPECT_GT(ideality, 0.98);
  EXPECT_LT(ideality, 1.03);
}

// Under a uniform generation in the base. Short circuit is solved straight from the dark
// equilibrium; the light curve then climbs to open circuit in 50 mV steps, and the dark curve
// at the same voltages gives the superposition.
TEST_F(LongBaseDiode, UniformGenerationGivesCollectionOverOneDiffusionLengthAndItsVoc) {
  const double G = 1e19, junction = 500e-4;
  stack.SetGeneration([&](double z) { return z < junction ? G : 0.0; });
  const double Jsc = -SolveAt(0.0);
  EXPECT_NEAR(Jsc, q * G * L, 0.02 * q * G * L);
  EXPECT_LT(solver.LossRecord.PowerBalanceError, 1e-6);
  std::vector<double> voltages, light;
  for (int k = 1; k <= 11; ++k) {
    voltages.push_back(0.05 * k);
    light.push_back(SolveAt(voltages.back()));
    EXPECT_LT(solver.LossRecord.PowerBalanceError, 1e-6) << voltages.back();
  }
  stack.SetGeneration([](double) { return 0.0; });
  std::vector<double> dark;
  for (double V : voltages) dark.push_back(SolveAt(V));
  // Superposition from short circuit to open circuit (about 0.535 V).
  const double VocClosed = Vt * std::log(Jsc / J0 + 1.0);
  for (size_t k = 0; k < voltages.size(); ++k) {
    if (voltages[k] > VocClosed) continue;
    EXPECT_LT(light[k], 0.0) << voltages[k];
    EXPECT_NEAR(light[k] - dark[k], -Jsc, 0.03 * Jsc) << voltages[k];
  }
  EXPECT_GT(light.back(), 0.0);
  // Voc by the secant rule on the light current between 0.5 and 0.55 V.
  stack.SetGeneration([&](double z) { return z < junction ? G : 0.0; });
  double V0 = 0.5, Ja = SolveAt(V0), V1 = 0.55, Jb = SolveAt(V1);
  for (int k = 0; k < 8 && std::abs(Jb) > 1e-9 * Jsc; ++k) {
    const double V2 = V1 - Jb * (V1 - V0) / (Jb - Ja);
    V0 = V1;
    Ja = Jb;
    V1 = V2;
    Jb = SolveAt(V1);
  }
  EXPECT_NEAR(V1, VocClosed, 2e-3);
}

// A solver whose every solve may take only two Newton steps once Capped is set, and whose
// start values are then always the kept equilibrium: every attempt of a solve, the retry on
// rebuilt objects too, is the same capped iteration from the same start.
class TwoStepSolver : public DetailedESolverClass {
 public:
  bool Capped = false;
  KeptSolution Equilibrium;
  MessageList ConfigureSnes(bool full, bool continuation, bool stepLimits, bool normalLimits) override {
    MessageList messages = DetailedESolverClass::ConfigureSnes(full, continuation, stepLimits, normalLimits);
    if (Capped) SNESSetTolerances(Snes, AbsTolerance, RelTolerance, StepTolerance, 2, MaxFunctionEvaluations);
    return messages;
  }
  void Rebuild() override {
    DetailedESolverClass::Rebuild();
    if (Capped) DetailedModel.Continuation = false;
  }
  MessageList SetInitialGuess(double V) override {
    if (!Capped) return DetailedESolverClass::SetInitialGuess(V);
    MessageList messages = RestoreSolution(Equilibrium);
    if (messages.hasError) return messages;
    // Start values, not a solution: restoring one marks the solver started.
    Started = false;
    InternalVoltage = VoltageOld = V;
    DetailedModel.SetVoltage(V);
    SetBoundaryValues(V, false);
    return messages;
  }
};

// An iteration that stops short is an error, never a result with a warning, after every retry.
// The case is clearly short of convergence, not at its edge: a dark step of 0.1 V from
// equilibrium, which the uncapped solver takes many more than two iterations for.
TEST_F(LongBaseDiode, AnIterationStoppedShortIsAnErrorAndNoResult) {
  constexpr double V = 0.1;
  ASSERT_FALSE(solver.Solve(V, 0).hasError);
  ASSERT_GE(solver.LastIterations, 6);
  TwoStepSolver capped;
  capped.VoltageScale = 0.6;
  ASSERT_FALSE(capped.Init(stack.mesh).hasError);
  ASSERT_FALSE(capped.SolveIntrinsic(0).hasError);
  ASSERT_FALSE(capped.KeepSolution(capped.Equilibrium).hasError);
  capped.Capped = true;
  const MessageList solved = capped.Solve(V, 0);
  ASSERT_TRUE(solved.hasError);
  EXPECT_EQ(solved.errors.front().rfind(ElectricalTexts::kDivergedPrefix, 0), 0u) << solved.errors.front();
  EXPECT_NE(solved.errors.front().find("'DIVERGED_MAX_IT' at Vintern = 0.100000)"), std::string::npos)
      << solved.errors.front();
  EXPECT_FALSE(capped.Started);
}

// The judgement of a stopped iteration: a negative reason, or a small step above 1e-10 V,
// fails unless the norm lies at its floor (rounding bound, or eight orders down with the
// power balanced).
TEST_F(LongBaseDiode, StoppedShortAcceptsOnlyTheResidualFloor) {
  solver.ResidualRounding = 1e-12;
  struct Case {
    SNESConvergedReason reason;
    double r0, rN, e;
    bool failed;
    const char* label;
  } cases[] = {
      {SNES_CONVERGED_FNORM_ABS, 1e3, 1e-14, 0.0, false, "converged"},
      {SNES_DIVERGED_TR_DELTA, 1e3, 5e-12, 0.0, false, "at the rounding bound"},
      {SNES_DIVERGED_INNER, 1e4, 1e-5, 1e-8, false, "eight orders down and balanced"},
      {SNES_DIVERGED_INNER, 1e4, 1e-5, 1e-3, true, "eight orders down, unbalanced"},
      {SNES_DIVERGED_INNER, 2e1, 2e-3, 2e-6, true, "four orders down"},
      {SNES_DIVERGED_TR_DELTA, 2e6, 0.27, 0.7, true, "stalled far off"},
      {SNES_CONVERGED_SNORM_RELATIVE, 1.4e-4, 1.4e-4, 1.0, true, "small step far off"},
      {SNES_CONVERGED_SNORM_RELATIVE, 3e-11, 9e-12, 0.1, false, "small step from a converged start"},
  };
  for (const Case& c : cases) EXPECT_EQ(solver.StoppedShort(c.reason, c.r0, c.rN, c.e), c.failed) << c.label;
}

// With 'intrinsic plus SRH' everywhere: the dark diode at 0 V stays in thermal equilibrium.
class SrhDiode : public PnDiode {
 protected:
  void SetUp() override {
    silicon = std::make_unique<MaterialGroup>(
        "Si", "Si", std::map<std::string, std::string>{{"BGNModel", "off"}, {"AugerModel", "Si-Richter2012"}});
    BuildDiode(100e-4, SrhGroup("tau-Et", 0.0, 1e-4, 1e-3), SrhGroup("tau-Et", 0.0, 1e-6, 1e-6));
    ASSERT_FALSE(solver.SolveIntrinsic(0).hasError);
  }
};

TEST_F(SrhDiode, DarkSolveAtZeroVoltsStartsFromTheStoredPotentialAndStaysInEquilibrium) {
  std::vector<double> psi;
  for (int32_t i = 0; i < stack.Nodes(); ++i) psi.push_back(stack.State(i).Values.Psi);
  EXPECT_TRUE(solver.Started);
  // Fermi-Dirac densities against the Boltzmann ni_eff: np misses ni_eff^2 by about 1e-4 of
  // it even in this non-degenerate base. Rates built on ni_eff leave a splitting of about
  // 3e-7 V; built on the state's own equilibrium product only where n p falls 1 % below
  // ni_eff^2, some 6e-8 V; built on it everywhere they leave none.
  const StateValues& base = stack.State(stack.NodeAt(50e-4)).Values;
  const double mismatch = std::abs(base.n * base.p / (base.ni_eff * base.ni_eff) - 1.0);
  ASSERT_LT(mismatch, 1e-3);
  const MessageList solved = solver.Solve(0.0, 0);
  ASSERT_FALSE(solved.hasError) << solved.errors.front();
  double largestShift = 0.0;
  for (int32_t i = 0; i < stack.Nodes(); ++i) {
    const StateValues& v = stack.State(i).Values;
    EXPECT_LT(std::abs(v.EFn - v.EFp), 1e-9) << i;
    largestShift = std::max(largestShift, std::abs(v.Psi - psi[static_cast<size_t>(i)]));
  }
  EXPECT_LT(largestShift, 1e-6);
  EXPECT_LT(std::abs(Current()), 1e-15);
}

TEST_F(SrhDiode, DarkCurveConservesCurrentAndPowerAndTheLayersAddUpToTheTotal) {
  for (double V = 0.0; V <= 0.7 + 1e-9; V += 0.05) {
    const MessageList solved = solver.Solve(V, 0);
    ASSERT_FALSE(solved.hasError) << V << ": " << solved.errors.front();
    const LossBreakdownRecord& r = solver.LossRecord;
    EXPECT_LT(r.PowerBalanceError, 1e-6) << V;
    const DetailedFDClass& m = solver.DetailedModel;
    const double J = m.Jn[0] + m.Jp[0];
    EXPECT_NEAR(J, Current(), 1e-12 * std::abs(J));
    for (size_t f = 0; f < m.Jn.size(); ++f) EXPECT_NEAR(m.Jn[f] + m.Jp[f], J, 1e-6 * std::abs(J) + 1e-15) << f;
    LossBreakdownRecord sum;
    for (const LossBreakdownRecord& child : r.Children) sum.AddScaled(child, 1.0);
    const double scale = std::max(std::abs(J * V), 1e-20);
    for (auto field : {&LossBreakdownRecord::ElectronTransportLoss, &LossBreakdownRecord::HoleTransportLoss,
                       &LossBreakdownRecord::SrhLoss, &LossBreakdownRecord::AugerLoss,
                       &LossBreakdownRecord::RadiativeLoss, &LossBreakdownRecord::OtherLoss})
      EXPECT_NEAR(sum.*field, r.*field, 1e-9 * scale) << V;
    if (V > 0.0) EXPECT_GT(Current(), 0.0);
  }
  ASSERT_EQ(solver.LossRecord.Children.size(), 2u);
  EXPECT_EQ(solver.LossRecord.Children[0].Name, "base");
  EXPECT_EQ(solver.LossRecord.Children[1].Name, "emitter");
}

TEST_F(SrhDiode, ConfigureSnesSetsTrustRegionNewtonAndTheContinuationLimits) {
  ASSERT_FALSE(solver.ConfigureSnes(true, false, false, false).hasError);
  SNESType type = nullptr;
  SNESGetType(solver.Snes, &type);
  EXPECT_STREQ(type, SNESNEWTONTR);
  PetscReal atol = 0, rtol = 0, stol = 0;
  PetscInt maxit = 0, maxf = 0;
  SNESGetTolerances(solver.Snes, &atol, &rtol, &stol, &maxit, &maxf);
  EXPECT_EQ(atol, 1e-13);
  EXPECT_EQ(rtol, 1e-12);
  EXPECT_EQ(maxit, 150);  // started: the potential was restored
  SNESLineSearch search = nullptr;
  SNESGetLineSearch(solver.Snes, &search);
  SNESLineSearchType searchType = nullptr;
  SNESLineSearchGetType(search, &searchType);
  EXPECT_STREQ(searchType, SNESLINESEARCHBT);
  // The factors solve the Newton system directly; a retry iterates on them.
  KSPType kspType = nullptr;
  KSPGetType(solver.Ksp, &kspType);
  EXPECT_STREQ(kspType, KSPPREONLY);
  solver.Retrying = true;
  ASSERT_FALSE(solver.ConfigureSnes(true, false, false, false).hasError);
  KSPGetType(solver.Ksp, &kspType);
  EXPECT_STREQ(kspType, KSPBCGS);
  solver.Retrying = false;
  ASSERT_FALSE(solver.ConfigureSnes(false, true, true, false).hasError);
  PetscReal damping = 0.0;
  SNESLineSearchGetDamping(search, &damping);
  EXPECT_EQ(damping, 0.8);
  SNESGetTolerances(solver.Snes, &atol, &rtol, &stol, &maxit, &maxf);
  EXPECT_EQ(maxit, 70);
  ASSERT_FALSE(solver.ConfigureSnes(false, true, false, true).hasError);
  SNESGetTolerances(solver.Snes, &atol, &rtol, &stol, &maxit, &maxf);
  EXPECT_EQ(maxit, 150);
}

TEST_F(PnDiode, RestoringThePotentialBeforeStoringItIsAnInternalError) {
  BuildDiode(20e-4, RecombinationGroup("off"), RecombinationGroup("off"));
  const MessageList restored = solver.RestorePotential(0.0);
  ASSERT_TRUE(restored.hasError);
  EXPECT_EQ(restored.errors.front(), "internal: trying to load psi from non-created Vec");
}

// The reduced carrier variables of the solution, interleaved u_n, u_p.
std::vector<double> CarrierValues(DetailedESolverClass& solver) {
  std::vector<double> values;
  const PetscInt n = 2 * solver.DetailedModel.N;
  const PetscScalar* x = nullptr;
  VecGetArrayRead(solver.Solution, &x);
  for (PetscInt i = 0; i < n; ++i) values.push_back(x[solver.GlobalIndex(DetailedESolverClass::BlockCarriers, 0, 0) + i]);
  VecRestoreArrayRead(solver.Solution, &x);
  return values;
}

TEST_F(SrhDiode, ExtrapolationKeepsTheCarriersAcrossZeroAndNudgesThemOnARetry) {
  ASSERT_FALSE(solver.Solve(0.4, 0).hasError);
  const std::vector<double> before = CarrierValues(solver);
  ASSERT_FALSE(solver.ExtrapolateSolution(-0.3).hasError);
  const std::vector<double> opposite = CarrierValues(solver);
  for (size_t k = 0; k < before.size(); ++k) EXPECT_EQ(opposite[k], before[k]);
  solver.Retrying = true;
  ASSERT_FALSE(solver.ExtrapolateSolution(0.5).hasError);
  const std::vector<double> retried = CarrierValues(solver);
  for (size_t k = 0; k < before.size(); ++k) {
    const double shift = (k % 2 == 0 ? 1.0 : -1.0) * 0.5e-4;
    EXPECT_NEAR(retried[k], 1.0001 * opposite[k] + shift, 1e-15) << k;
  }
  solver.Retrying = false;
  // A forward step scales them by V/V_old.
  ASSERT_FALSE(solver.ExtrapolateSolution(0.6).hasError);
  const std::vector<double> scaled = CarrierValues(solver);
  EXPECT_NEAR(scaled[10], retried[10] * 0.6 / 0.5, 1e-15);
}

TEST_F(SrhDiode, ASecondSolverStartedFromTheFirstConvergesAtOnceWithTheSameCurrent) {
  ASSERT_FALSE(solver.Solve(0.5, 0).hasError);
  const double J = Current();
  DetailedESolverClass second;
  second.VoltageScale = 0.6;
  const MessageList init = second.InitFromSkin(solver);
  ASSERT_FALSE(init.hasError) << init.errors.front();
  EXPECT_TRUE(second.Started);
  // The reference: the first solver solving its own point again. Both start on the rounding
  // floor of the residual, where the Newton steps only move the last digits.
  ASSERT_FALSE(solver.Solve(0.5, 0).hasError);
  const PetscInt again = solver.LastIterations;
  const MessageList solved = second.Solve(0.5, 0);
  ASSERT_FALSE(solved.hasError) << solved.errors.front();
  EXPECT_LE(second.LastIterations, std::max<PetscInt>(again, 1));
  EXPECT_NEAR(second.LossRecord.TerminalCurrent, J, 1e-7 * std::abs(J));
  EXPECT_NEAR(Current(), J, 1e-7 * std::abs(J));
}

// A degenerate emitter (1e20 with band-gap narrowing, Fermi-Dirac densities, so n p lies well
// below the Boltzmann ni_eff^2) over a 1e16 base, SRH in both and an SRH surface at the front:
// in the dark at 0 V nothing may recombine or be generated anywhere, so every quasi-Fermi
// potential stays on the contacts' level and no current flows.
TEST_F(PnDiode, DegenerateEmitterStaysInEquilibriumInTheDarkAtZeroVolts) {
  silicon = std::make_unique<MaterialGroup>("Si", "Si",
                                            std::map<std::string, std::string>{{"AugerModel", "Si-Richter2012"}});
  StackLayerSpec base{"base", "Si", 1e16, 0.0, 20e-4, SrhGroup("tau-Et", 0.0, 1e-4, 1e-3), 2e-7};
  StackLayerSpec front{"emitter", "Si", 0.0, 1e20, 0.5e-4, SrhGroup("tau-Et", 0.0, 1e-6, 1e-6), 2e-7};
  stack.Build({base, front});
  stack.SetSurface(1, 1e4, 1e4);
  solver.VoltageScale = 0.6;
  ASSERT_FALSE(solver.Init(stack.mesh).hasError);
  ASSERT_FALSE(solver.SolveIntrinsic(0).hasError);
  const MessageList solved = solver.Solve(0.0, 0);
  ASSERT_FALSE(solved.hasError) << solved.errors.front();
  const StateValues& emitter = stack.State(stack.Nodes() - 2).Values;
  ASSERT_LT(emitter.np, 0.5 * emitter.ni_eff * emitter.ni_eff);  // degenerate indeed
  double lowest = 1.0, highest = -1.0;
  for (int32_t i = 0; i < stack.Nodes(); ++i) {
    const StateValues& v = stack.State(i).Values;
    for (double level : {v.EFn, v.EFp}) {
      lowest = std::min(lowest, level);
      highest = std::max(highest, level);
    }
  }
  EXPECT_LT(highest - lowest, 1e-6);
  EXPECT_LT(std::abs(Current()), 1e-15);
  const DetailedFDClass& m = solver.DetailedModel;
  double largestFace = 0.0;
  for (size_t f = 0; f < m.Jn.size(); ++f) largestFace = std::max(largestFace, std::abs(m.Jn[f] + m.Jp[f]));
  EXPECT_LT(largestFace, 1e-15);
}

TEST_F(PnDiode, TrapVariablesStartAtTheEquilibriumOccupationAndZeroWithoutTheDefect) {
  // Rear layer without the general defect, base with it.
  StackLayerSpec rear{"rear", "Si", 1e16, 0.0, 1e-4, RecombinationGroup("off"), 2e-7};
  StackLayerSpec base{"base", "Si", 1e16, 0.0, 10e-4, SrhGroup("sigma-Et-Nt-general", 0.1, 0, 0, 1e12), 2e-7};
  StackLayerSpec front{"emitter", "Si", 0.0, 1e18, 1e-4, RecombinationGroup("off"), 2e-7};
  stack.Build({rear, base, front});
  ASSERT_FALSE(solver.Init(stack.mesh).hasError);
  ASSERT_TRUE(solver.DetailedModel.Traps);
  ASSERT_FALSE(solver.SetInitialGuess(0.0).hasError);
  const PetscScalar* x = nullptr;
  VecGetArrayRead(solver.Solution, &x);
  EXPECT_EQ(x[solver.GlobalIndex(DetailedESolverClass::BlockTraps, 0, 0)], 0.0);
  const int32_t k = stack.NodeAt(6e-4);
  const SemiconductorStateClass& state = stack.State(k);
  const double f = 1.0 / (1.0 + std::exp(0.1 / state.Vt) * state.Values.ni_eff / state.n0Eq);
  EXPECT_NEAR(x[solver.GlobalIndex(DetailedESolverClass::BlockTraps, k, 0)], state.Vt * std::log1p(f), 1e-12);
  EXPECT_NEAR(state.Values.TrappedDensity, f * 1e12, 1e-6 * f * 1e12);
  VecRestoreArrayRead(solver.Solution, &x);
  // Solved, the trap-free nodes keep t = 0 and the defect's capture rates balance.
  ASSERT_FALSE(solver.SolveIntrinsic(0).hasError);
  const MessageList solved = solver.Solve(0.4, 0);
  ASSERT_FALSE(solved.hasError) << solved.errors.front();
  EXPECT_EQ(stack.State(0).Values.TrapVariable, 0.0);
  const RecombinationRecord& r = stack.State(k).Recombination[0];
  EXPECT_NEAR(r.CaptureN, r.CaptureP, 1e-6 * std::abs(r.CaptureN));
}

}  // namespace
