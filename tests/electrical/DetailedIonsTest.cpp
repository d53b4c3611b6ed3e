#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <string>

#include "DetailedStack.h"
#include "electrical/DetailedESolverClass.h"

namespace {

// The fully differentiable user material with mobile ions of 1e17 cm-3 each; anions of
// mobility 1e-6 cm2/(V s), cations of the given mobility (0: immobile).
std::unique_ptr<MaterialGroup> IonMaterial(const std::string& name, double cationMobility) {
  auto group = DifferentiableMaterial(name, 11.7);
  ParameterClass& enable = group->node.children["IonsEnable"];
  enable.name = "IonsEnable";
  enable.typeCode = ParameterTypeCode::Option;
  enable.textValue = "1";
  enable.active = true;
  for (const auto& [key, value] : std::map<std::string, double>{
           {"AnionMobility", 1e-6}, {"CationMobility", cationMobility}, {"N0an", 1e17}, {"N0cat", 1e17}}) {
    ParameterClass& child = group->node.children[key];
    child.name = key;
    child.typeCode = ParameterTypeCode::Double;
    child.doubleValue = value;
    child.active = true;
  }
  return group;
}

// A pn diode of 2 um whose p side (1 um, 1e16) is the ion-carrying material; the n side
// (1e18) carries none.
class IonDiode : public ::testing::Test {
 protected:
  void Build(double cationMobility) {
    ions = IonMaterial("ionfilm", cationMobility);
    plain = DifferentiableMaterial("film", 11.7);
    stack.maxStep = 2e-6;
    StackLayerSpec base{"absorber", "ionfilm", 1e16, 0.0, 1e-4, RecombinationGroup("intrinsic"), 1e-7};
    StackLayerSpec front{"emitter", "film", 0.0, 1e18, 1e-4, RecombinationGroup("intrinsic"), 1e-7};
    stack.Build({base, front});
    solver.VoltageScale = 0.6;
    const MessageList init = solver.Init(stack.mesh);
    ASSERT_FALSE(init.hasError) << init.errors.front();
    ASSERT_TRUE(solver.DetailedModel.MobileIons);
  }
  void ExpectBalanced(double tolerance) {
    double a = 0, c = 0, ar = 0, cr = 0;
    const MessageList ions = solver.DetailedModel.GetIonConcentrations(a, c, ar, cr);
    ASSERT_FALSE(ions.hasError) << ions.errors.front();
    EXPECT_EQ(ar, 1e17);
    EXPECT_EQ(cr, 1e17);
    EXPECT_NEAR(a / ar, 1.0, tolerance);
    EXPECT_NEAR(c / cr, 1.0, tolerance);
  }

  std::unique_ptr<MaterialGroup> ions, plain;
  HandStack stack;
  DetailedESolverClass solver;
};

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

}  // namespace
