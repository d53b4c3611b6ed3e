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
    EXPECT_FALSE(solved.hasError) << (solved.hasError ? solved.errors.front() : "");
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

}  // namespace
