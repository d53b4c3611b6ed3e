#pragma once
// A pn diode of 2 um on the layer-stack solver whose p side carries mobile ions: the user
// material that the solver differentiates fully, with anions and cations of 1e17 cm-3, under
// a 1e18 n side without ions. Used by the ion tests and the transient benchmarks.
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "DetailedStack.h"
#include "electrical/DetailedESolverClass.h"

// The fully differentiable user material with mobile ions of 1e17 cm-3 each; anions of
// mobility 1e-6 cm2/(V s), cations of the given mobility (0: immobile).
inline std::unique_ptr<MaterialGroup> IonMaterial(const std::string& name, double cationMobility, double bandGap = 1.12) {
  auto group = DifferentiableMaterial(name, 11.7);
  group->node.children["BandGap"].doubleValue = bandGap;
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

  // One transient step of dt with weight theta at V; false on a failed or poorly converged
  // solve.
  static bool Step(DetailedESolverClass& s, double theta, double dt, double V) {
    s.DetailedModel.Theta = theta;
    s.DetailedModel.TimeStep = dt;
    const MessageList solved = s.Solve(V, 0);
    EXPECT_FALSE(solved.hasError) << (solved.hasError ? solved.errors.front() : "");
    EXPECT_FALSE(s.PoorConvergence);
    if (solved.hasError || s.PoorConvergence) return false;
    const MessageList advanced = s.AdvanceTransient();
    EXPECT_FALSE(advanced.hasError) << (advanced.hasError ? advanced.errors.front() : "");
    return !advanced.hasError;
  }
  // The diode solved at 0.3 V, then one step of 1 ns of a transient with its ions fixed (no
  // ion block); false on a failed solve or step.
  bool FixedIonStep() {
    const bool solved = !solver.SolveIntrinsic(0).hasError && !solver.Solve(0.3, 0).hasError;
    EXPECT_TRUE(solved);
    if (!solved) return false;
    solver.SetIonsFixed(true);
    const bool started = !solver.StartTransient().hasError;
    EXPECT_TRUE(started);
    return started && Step(solver, 1.0, 1e-9, 0.3);
  }
  // Sum of N w over the nodes (cm-2) of the anions or cations.
  double Total(bool anions) {
    double total = 0.0;
    for (int32_t i = 0; i < stack.Nodes(); ++i) {
      const StateValues& v = stack.State(i).Values;
      total += (anions ? v.Nan : v.Ncat) * stack.mesh.ZAxis.Widths[static_cast<size_t>(i)];
    }
    return total;
  }
  // Per node: psi, EFn, EFp (V), Nan, Ncat (cm-3).
  std::vector<std::array<double, 5>> Profile() {
    std::vector<std::array<double, 5>> profile;
    for (int32_t i = 0; i < stack.Nodes(); ++i) {
      const StateValues& v = stack.State(i).Values;
      profile.push_back({v.Psi, v.EFn, v.EFp, v.Nan, v.Ncat});
    }
    return profile;
  }

  std::unique_ptr<MaterialGroup> ions, plain;
  HandStack stack;
  DetailedESolverClass solver;
};
