// The electro-optical solver on the example cells with real solvers: the open-circuit split
// of a non-contacted wafer against its closed form, area-weighted subdomains, a change of suns
// with the generation marked stale, optics-only solves and the refusal of intrinsic
// conditions outside the detailed solver.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "EngineCell.h"
#include "foundation/LoggerClass.h"

namespace {

// The 1-D cell without contacts and metal, recombining only through a fixed bulk lifetime
// (no surface recombination at either skin), under a uniform defined generation.
Lines FixedLifetimeWafer(double tauMicroseconds, double G) {
  return {"Solver.SolutionType = 'single JV-point'", "Solver.SingleJVPoint.Type = 'OC'",
          "Solver.Illumination.Enable = 1", "Bulk.Electrical.Recombination.Type = 'fixed-lifetime'",
          "Bulk.Electrical.Recombination.FixedLifetime = " + std::to_string(tauMicroseconds) + " us",
          "Optical.GenerationModelType = 'defined-generation'", "Optical.DefinedGeneration.Type = 'uniform-G'",
          "Optical.DefinedGeneration.UniformG = " + std::to_string(G) + " cm-3s-1",
          "SkinFeature(1).Lumped.Electrical.NonContactedRecombination.J0 = 0 A/cm2",
          "SkinFeature(2).Lumped.Electrical.NonContactedRecombination.J0 = 0 A/cm2"};
}
const Lines kWaferDropped = {"ContactFeature", "MetalFeature", "Optical.", "Bulk.Electrical.Recombination",
                             "SkinFeature(1).Lumped.Electrical.NonContactedRecombination.J0",
                             "SkinFeature(2).Lumped.Electrical.NonContactedRecombination.J0"};

// Uniform generation G, lifetime tau and no surface recombination: dn = G tau everywhere, and
// the split is V = Vt ln((n0 + dn)(p0 + dn) / ni_eff^2). The equilibrium ni_eff holds while
// the injection stays far below the doping (1.5e16 cm-3): at dn = 1e15 the carriers' own
// band-gap narrowing already lowers the split by 0.2 mV.
TEST_F(EngineCell, ANonContactedWaferOpensAtTheSplitOfItsExcessCarriers) {
  struct Case {
    double tau;  // us
    double G;    // cm-3 s-1
  };
  for (const Case& c : {Case{10.0, 1e19}, Case{100.0, 1e18}, Case{1.0, 1e19}, Case{2000.0, 1e16}}) {
    SCOPED_TRACE(c.tau);
    const MessageList read = Init("cell-1D.txt", FixedLifetimeWafer(c.tau, c.G), kWaferDropped);
    ASSERT_FALSE(read.hasError) << read.errors.front();
    EOSolverClass& s = engine.Solver;
    ASSERT_FALSE(s.Domain.contacted);
    s.InternalVoltage = 0.3;  // overwritten by the solution
    ASSERT_FALSE(s.Solve(0, false, true).hasError);
    const MessageList solved = s.Solve(0, true, false);
    ASSERT_FALSE(solved.hasError) << solved.errors.front();
    const SemiconductorStateClass& bulk = s.Domain.bulkState;
    const double dn = c.G * c.tau * 1e-6;
    const double V = bulk.Vt * std::log((bulk.n0Eq + dn) * (bulk.p0Eq + dn) / (bulk.niEffEq * bulk.niEffEq));
    EXPECT_NEAR(s.InternalVoltage, V, 1e-4);
    EXPECT_NEAR(s.Totals.DeltaNAverage, dn, 1e-3 * dn);
  }
}

// An optics-only solve changes neither the totals nor the internal voltage of the point
// solved before it.
TEST_F(EngineCell, AnOpticsOnlySolveLeavesTheElectricalSolutionAlone) {
  Run("cell-1D.txt", SinglePoint(0.55, true));
  EOSolverClass& s = engine.Solver;
  const double J = s.Totals.TerminalCurrent, dn = s.Totals.DeltaNAverage, split = s.Totals.QFSplitAverage;
  s.InternalVoltage = 0.55;
  s.GenerationScale = 0.3;
  ASSERT_FALSE(s.Solve(0, false, true).hasError);
  EXPECT_NEAR(s.Jg, 0.3 * engine.Jgen, 1e-12);
  EXPECT_EQ(s.Totals.TerminalCurrent, J);
  EXPECT_EQ(s.Totals.DeltaNAverage, dn);
  EXPECT_EQ(s.Totals.QFSplitAverage, split);
  EXPECT_EQ(s.InternalVoltage, 0.55);
}

// Half the suns, marked stale: the next electrics-only solve recomputes the generation first,
// logs half the Jg, and at short circuit in low injection the collected current halves.
TEST_F(EngineCell, HalfTheSunsWithTheGenerationStaleHalvesJgAndTheShortCircuitCurrent) {
  Run("cell-1D.txt", SinglePoint(0.0, true));
  EOSolverClass& s = engine.Solver;
  const double Jg = s.Jg, Jsc = -s.Totals.TerminalCurrent;
  ASSERT_GT(Jsc, 0.03);
  s.GenerationScale = 0.5;
  s.GenerationChanged = true;
  s.InternalVoltage = 0.0;
  testing::internal::CaptureStdout();
  const MessageList solved = s.Solve(1, true, false);
  const std::string log = testing::internal::GetCapturedStdout();
  ASSERT_FALSE(solved.hasError) << solved.errors.front();
  EXPECT_FALSE(s.GenerationChanged);
  EXPECT_NEAR(s.Jg, 0.5 * Jg, 1e-12 * Jg);
  EXPECT_NE(log.find("generation current density Jg = " + FormatNumber(0.5 * Jg * 1000.0) + " mA/cm2"),
            std::string::npos)
      << log;
  EXPECT_NEAR(-s.Totals.TerminalCurrent, 0.5 * Jsc, 1e-3 * 0.5 * Jsc);
}

TEST_F(EngineCell, IntrinsicConditionsAreOnlySolvedOnTheDetailedDevice) {
  ASSERT_FALSE(Init("cell-1D.txt", SinglePoint(0.4, false)).hasError);
  const MessageList messages = engine.Solver.SolveIntrinsic(0);
  ASSERT_EQ(messages.errors.size(), 1u);
  EXPECT_EQ(messages.errors.front(),
            "internal: intrinsic conditions can currently only be solved for 1D detailed semiconductor device");
}

}  // namespace
