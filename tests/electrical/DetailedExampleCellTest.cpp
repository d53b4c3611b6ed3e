// The detailed solver on the example cell read as hvcore reads it: settings object, domain,
// detailed stack of the two skins and the bulk.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "DenseMatrix.h"
#include "device/DomainClass.h"
#include "device/MeshClass.h"
#include "electrical/DetailedESolverClass.h"
#include "syntax/SettingsObjectHelpers.h"

namespace {

constexpr double q = 1.602176e-19;

class ExampleCell : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::filesystem::path file = std::filesystem::path(HV_EXAMPLES) / "cell-1D-detailed.txt";
    MessageList messages = ReadAndEvaluate(settings, Lines{"settingsfile='" + file.string() + "'"});
    ASSERT_FALSE(messages.hasError) << messages.errors.front();
    bool changed = false;
    messages.Merge(domain.Initialize(settings.genericTree, &changed));
    ASSERT_FALSE(messages.hasError) << messages.errors.front();
    messages.Merge(domain.BuildMeshes());
    ASSERT_FALSE(messages.hasError) << messages.errors.front();
    mesh = domain.ownDetailedMesh.get();
    ASSERT_NE(mesh, nullptr);
    solver.VoltageScale = 0.65;
    messages = solver.Init(*mesh);
    ASSERT_FALSE(messages.hasError) << messages.errors.front();
    messages = solver.SolveIntrinsic(0);
    ASSERT_FALSE(messages.hasError) << messages.errors.front();
  }
  // An exponential generation profile from the front of about Jgen (A/cm2), absorption length
  // 30 um.
  void SetLight(double Jgen) {
    const double W = domain.size[0], length = 30e-4;
    const double G0 = Jgen / (q * length * (1.0 - std::exp(-W / length)));
    double* values = mesh->GetNodeValueRow();
    for (int32_t i = 0; i < mesh->NodeCountZ; ++i) {
      const double z = mesh->ZAxis.Positions[static_cast<size_t>(i)];
      values[i] = q * G0 * std::exp(-(W - z) / length) * mesh->ZAxis.Widths[static_cast<size_t>(i)];
    }
  }
  // The lit point at 0.60 V; a holds its solution, b that solution shifted by 2 mV.
  void SolveAndTakeTwoPoints(Vec& a, Vec& b) {
    SetLight(0.04);
    ASSERT_FALSE(solver.Solve(0.60, 0).hasError);
    ASSERT_EQ(VecDuplicate(solver.Solution, &a), 0);
    ASSERT_EQ(VecDuplicate(solver.Solution, &b), 0);
    VecCopy(solver.Solution, a);
    VecCopy(solver.Solution, b);
    VecShift(b, 2e-3);
  }
  // Another solver on the same mesh, at equilibrium.
  void StartSecondSolver(DetailedESolverClass& s) {
    s.VoltageScale = solver.VoltageScale;
    ASSERT_FALSE(s.Init(*mesh).hasError);
    ASSERT_FALSE(s.SolveIntrinsic(0).hasError);
  }
  void ExpectConserved(double V) {
    const LossBreakdownRecord& r = solver.LossRecord;
    EXPECT_LT(r.PowerBalanceError, 1e-6) << V;
    const DetailedFDClass& m = solver.DetailedModel;
    const double J = m.Jn[0] + m.Jp[0];
    for (size_t f = 0; f < m.Jn.size(); ++f) EXPECT_NEAR(m.Jn[f] + m.Jp[f], J, 1e-6 * 0.04) << V << " face " << f;
    LossBreakdownRecord sum;
    for (const LossBreakdownRecord& child : r.Children) sum.AddScaled(child, 1.0);
    for (auto field : {&LossBreakdownRecord::ElectronTransportLoss, &LossBreakdownRecord::HoleTransportLoss,
                       &LossBreakdownRecord::SrhLoss, &LossBreakdownRecord::AugerLoss,
                       &LossBreakdownRecord::RadiativeLoss, &LossBreakdownRecord::OtherLoss})
      EXPECT_NEAR(sum.*field, r.*field, 1e-9 * 0.04) << V;
  }

  hvSettingsClass settings;
  DomainClass domain;
  DetailedMeshClass* mesh = nullptr;
  DetailedESolverClass solver;
};

TEST_F(ExampleCell, DarkCurveConvergesAndConservesCurrentAndPower) {
  EXPECT_EQ(solver.LossRecord.Children.size(), mesh->LayerNames.size());
  double previous = 0.0;
  for (int k = 0; k <= 70; k += 10) {
    const double V = 0.01 * k;
    const MessageList solved = solver.Solve(V, 0);
    ASSERT_FALSE(solved.hasError) << V << ": " << solved.errors.front();
    ExpectConserved(V);
    if (k > 0) EXPECT_GT(solver.LossRecord.TerminalCurrent, previous) << V;
    previous = solver.LossRecord.TerminalCurrent;
  }
}

// Light from the dark point at 0.59 V: the current is negative below the open-circuit voltage
// and positive above it, and every point balances.
// In the dark at 0 V the cell is in equilibrium: no pairs recombine or are generated in the
// degenerate emitter and BSF either, so both quasi-Fermi potentials are flat at every node
// and no current flows at any face.
TEST_F(ExampleCell, DarkAtZeroVoltsEveryQuasiFermiPotentialIsFlatAndNoCurrentFlows) {
  const MessageList solved = solver.Solve(0.0, 0);
  ASSERT_FALSE(solved.hasError) << solved.errors.front();
  double degenerate = 1.0, lowest = 1.0, highest = -1.0;
  for (int32_t i = 0; i < mesh->NodeCountZ; ++i) {
    const StateValues& v = solver.DetailedModel.State(i).Values;
    const double Vt = solver.DetailedModel.State(i).Vt;
    degenerate = std::min(degenerate, v.np * std::exp(-(v.EFn - v.EFp) / Vt) / (v.ni_eff * v.ni_eff));
    lowest = std::min({lowest, v.EFn, v.EFp});
    highest = std::max({highest, v.EFn, v.EFp});
  }
  ASSERT_LT(degenerate, 0.5);  // degenerate skins: n p exp(-(EFn - EFp)/Vt) well below ni_eff^2
  EXPECT_LT(highest - lowest, 1e-6);
  const DetailedFDClass& m = solver.DetailedModel;
  double largestFace = 0.0;
  for (size_t f = 0; f < m.Jn.size(); ++f) largestFace = std::max(largestFace, std::abs(m.Jn[f] + m.Jp[f]));
  EXPECT_LT(largestFace, 1e-15);
  EXPECT_LT(std::abs(solver.LossRecord.TerminalCurrent), 1e-15);
}

TEST_F(ExampleCell, LightCurveAroundOpenCircuitBalances) {
  for (double V : {0.1, 0.2, 0.3, 0.4, 0.5, 0.59}) ASSERT_FALSE(solver.Solve(V, 0).hasError) << V;
  const double dark = solver.LossRecord.TerminalCurrent;
  SetLight(0.04);
  ASSERT_FALSE(solver.Solve(0.59, 0).hasError);
  // Superposition near open circuit, within the share that recombination under light changes.
  EXPECT_NEAR(solver.LossRecord.TerminalCurrent - dark, -0.04, 0.004);
  std::vector<double> currents;
  for (double V : {0.60, 0.61, 0.62, 0.63, 0.64}) {
    const MessageList solved = solver.Solve(V, 0);
    ASSERT_FALSE(solved.hasError) << V << ": " << solved.errors.front();
    ExpectConserved(V);
    EXPECT_GT(solver.LossRecord.GeneratedPower, 0.0);
    currents.push_back(solver.LossRecord.TerminalCurrent);
  }
  EXPECT_LT(currents.front(), 0.0);
  EXPECT_GT(currents.back(), 0.0);
  for (size_t k = 1; k < currents.size(); ++k) EXPECT_GT(currents[k], currents[k - 1]);
}

// Light JV from short circuit past open circuit in 10 mV steps, each point from the last: every
// point converges and balances, the current rises with the voltage and changes sign once,
// and the short-circuit current collects most of the generated 40 mA/cm2.
TEST_F(ExampleCell, LightCurveFromShortCircuitPastOpenCircuitConvergesAtEveryPoint) {
  SetLight(0.04);
  std::vector<double> voltages, currents;
  for (int k = 0; k <= 70; ++k) {
    const double V = 0.01 * k;
    const MessageList solved = solver.Solve(V, 0);
    ASSERT_FALSE(solved.hasError) << V << ": " << solved.errors.front();
    ExpectConserved(V);
    if (!currents.empty()) EXPECT_GT(solver.LossRecord.TerminalCurrent, currents.back()) << V;
    voltages.push_back(V);
    currents.push_back(solver.LossRecord.TerminalCurrent);
  }
  EXPECT_LT(currents.front(), -0.9 * 0.04);
  EXPECT_GT(currents.front(), -0.04);
  int signChanges = 0;
  for (size_t k = 1; k < currents.size(); ++k) signChanges += (currents[k - 1] < 0.0) != (currents[k] < 0.0);
  EXPECT_EQ(signChanges, 1);
  EXPECT_GT(currents.back(), 0.0);
  // The same light point straight from equilibrium, called as the driver's code calls any
  // electrical solver, through the base class: the solver ramps the generation and the
  // voltage (several Newton solves) and arrives at the swept solution.
  ASSERT_FALSE(solver.Init(*mesh).hasError);
  ASSERT_FALSE(solver.SolveIntrinsic(0).hasError);
  ESolverClass& base = solver;
  const int64_t solvesBefore = solver.NewtonSolves;
  const MessageList direct = base.Solve(0.60, 0);
  ASSERT_FALSE(direct.hasError) << direct.errors.front();
  EXPECT_GE(solver.NewtonSolves - solvesBefore, 6);
  ExpectConserved(0.60);
  EXPECT_NEAR(solver.LossRecord.TerminalCurrent, currents[60], 1e-6 * 0.04);
}

}  // namespace

// Open circuit from scratch, as a run of the example starts it: a fresh solver at the run's
// open-circuit guess (the default 0.68 V, 0.70 V, and guesses well above and below Voc), then
// secant steps on the terminal current. Every start reaches the Voc found from 0.62 V.
class ExampleCellOpenCircuit : public ExampleCell {
 protected:
  // Voc (V) from a fresh solver whose first point is V0; NaN when a point fails.
  double OpenCircuitFrom(double V0) {
    DetailedESolverClass fresh;
    fresh.VoltageScale = V0;
    if (fresh.Init(*mesh).hasError) return std::nan("");
    double Va = V0, Vb = V0 - 0.01;
    auto current = [&](double V, bool& ok) {
      const MessageList solved = fresh.Solve(V, 0);
      ok = !solved.hasError;
      if (!ok) ADD_FAILURE() << "from " << V0 << " at " << V << ": " << solved.errors.front();
      return fresh.LossRecord.TerminalCurrent;
    };
    bool ok = true;
    double Ja = current(Va, ok);
    if (!ok) return std::nan("");
    double Jb = current(Vb, ok);
    if (!ok) return std::nan("");
    for (int k = 0; k < 30 && std::abs(Jb) > 1e-9; ++k) {
      // A secant step, bounded to 50 mV as a search bounds its steps far from the root.
      const double step = std::clamp(-Jb * (Vb - Va) / (Jb - Ja), -0.05, 0.05);
      Va = Vb;
      Ja = Jb;
      Vb += step;
      Jb = current(Vb, ok);
      if (!ok) return std::nan("");
    }
    return std::abs(Jb) <= 1e-9 ? Vb : std::nan("");
  }
};

TEST_F(ExampleCellOpenCircuit, EveryStartingGuessReachesTheSameOpenCircuitVoltage) {
  SetLight(0.04);
  const double reference = OpenCircuitFrom(0.62);
  ASSERT_TRUE(std::isfinite(reference));
  for (double V0 : {0.68, 0.70, 0.80, 0.50}) EXPECT_NEAR(OpenCircuitFrom(V0), reference, 1e-4) << V0;
}

namespace {

// A light point from equilibrium (the generation ramp at 0 V, then the voltage ramp), then
// the small steps of a terminal search: with secant starts every point reaches the point of
// the plain starts, in fewer residual evaluations. A solution put back from outside is no
// secant point.
TEST_F(ExampleCell, SecantStartsReachThePointsOfPlainStartsInFewerEvaluations) {
  SetLight(0.04);
  DetailedESolverClass plain;
  plain.UseSecantStarts = false;
  ASSERT_NO_FATAL_FAILURE(StartSecondSolver(plain));
  const std::vector<double> voltages = {0.60, 0.61, 0.615, 0.625, 0.63};
  struct Path {
    DetailedESolverClass& s;
    std::vector<double> J;
    int64_t residuals = 0;
  };
  Path secant{solver}, reference{plain};
  DetailedESolverClass::KeptSolution kept;
  for (Path* path : {&secant, &reference}) {
    const int64_t before = path->s.ResidualEvaluations;
    for (double V : voltages) {
      const MessageList solved = path->s.Solve(V, 0);
      ASSERT_FALSE(solved.hasError) << V << ": " << solved.errors.front();
      path->J.push_back(path->s.LossRecord.TerminalCurrent);
      if (V == 0.61 && path == &secant) ASSERT_FALSE(solver.KeepSolution(kept).hasError);
    }
    path->residuals = path->s.ResidualEvaluations - before;
  }
  EXPECT_EQ(plain.SecantStarts, 0);
  // The full light at 0 V from the faint light's densities, the voltage ramp's steps after its
  // first (six steps to 0.60 V), and every search step.
  EXPECT_EQ(solver.SecantStarts, 1 + 5 + 4);
  EXPECT_LT(secant.residuals, reference.residuals);
  for (size_t k = 0; k < voltages.size(); ++k) EXPECT_NEAR(secant.J[k], reference.J[k], 1e-9 * 0.04) << voltages[k];
  ExpectConserved(voltages.back());

  ASSERT_FALSE(solver.RestoreSolution(kept).hasError);
  const int64_t starts = solver.SecantStarts;
  ASSERT_FALSE(solver.Solve(0.615, 0).hasError);
  EXPECT_EQ(solver.SecantStarts, starts);
  EXPECT_NEAR(solver.LossRecord.TerminalCurrent, secant.J[2], 1e-9 * 0.04);
}

// The even steps of a short-circuit search under light: each start is the parabola through the
// three nearest kept points at the full light, and every point is that of the secant starts in
// fewer Newton iterations. Points at another light do not enter the parabola.
TEST_F(ExampleCell, StartsTakeTheParabolaThroughTheNearestThreePointsAtTheSameLight) {
  SetLight(0.04);
  DetailedESolverClass secant;
  secant.UseQuadraticStarts = false;
  ASSERT_NO_FATAL_FAILURE(StartSecondSolver(secant));
  const std::vector<double> voltages = {0.56, 0.54, 0.52, 0.50, 0.48, 0.46, 0.44};
  struct Path {
    DetailedESolverClass& s;
    std::vector<double> J{};
    int64_t iterations = 0, quadratic = 0;
  };
  Path parabola{solver}, reference{secant};
  for (Path* path : {&parabola, &reference}) {
    ASSERT_FALSE(path->s.Solve(0.58, 0).hasError);
    const int64_t before = path->s.QuadraticStarts;
    for (double V : voltages) {
      const MessageList solved = path->s.Solve(V, 0);
      ASSERT_FALSE(solved.hasError) << V << ": " << solved.errors.front();
      path->J.push_back(path->s.LossRecord.TerminalCurrent);
      path->iterations += path->s.LastIterations;
    }
    path->quadratic = path->s.QuadraticStarts - before;
  }
  EXPECT_EQ(parabola.quadratic, static_cast<int64_t>(voltages.size()));
  EXPECT_EQ(reference.quadratic, 0);
  EXPECT_LE(parabola.iterations, reference.iterations - static_cast<int64_t>(voltages.size()) / 2);
  for (size_t k = 0; k < voltages.size(); ++k)
    EXPECT_NEAR(parabola.J[k], reference.J[k], 1e-9 * 0.04) << voltages[k];
  ExpectConserved(voltages.back());

  // After a point at half the light, a full-light point among earlier ones starts from the
  // parabola through the three nearest full-light points (0.52, 0.54 and 0.56 V, not the
  // newest three); the newest point, at the other light, does not enter it.
  SetLight(0.02);
  ASSERT_FALSE(solver.Solve(0.51, 0).hasError);
  SetLight(0.04);
  const int64_t before = solver.QuadraticStarts;
  ASSERT_FALSE(solver.Solve(0.53, 0).hasError);
  ASSERT_FALSE(secant.Solve(0.53, 0).hasError);
  EXPECT_EQ(solver.QuadraticStarts, before + 1);
  // The secant solver, whose newest two points lie below, starts without extrapolation.
  EXPECT_LE(2 * solver.LastIterations, secant.LastIterations) << secant.LastIterations;
  EXPECT_NEAR(solver.LossRecord.TerminalCurrent, secant.LossRecord.TerminalCurrent, 1e-9 * 0.04);
  ExpectConserved(0.53);
}

// Short circuit under light from equilibrium: the full light starts from the faint light's
// excess densities scaled by the generation ratio, which low injection makes nearly the
// solution, and reaches the point of the plain ramp (light up by 100 per solve) in far fewer
// Newton iterations. Both are checked with a low and a high generation. The faint point is
// the linear response of the dark point: its excess densities are those of a Newton solve at
// that light within the few percent by which recombination there is not yet linear.
TEST_F(ExampleCell, FullLightAtShortCircuitStartsFromTheScaledFaintLightDensities) {
  for (double Jgen : {0.004, 0.04}) {
    SetLight(Jgen);
    DetailedESolverClass scaled, plain, faint;
    for (DetailedESolverClass* s : {&scaled, &plain}) {
      s->UseSecantStarts = s == &scaled;
      ASSERT_NO_FATAL_FAILURE(StartSecondSolver(*s));
      const int64_t newton = s->NewtonSolves;
      const MessageList solved = s->Solve(0.0, 0);
      ASSERT_FALSE(solved.hasError) << Jgen << ": " << solved.errors.front();
      // Scaled: the dark point with carriers, then the full light; plain: five light levels,
      // with a retry where a step of 100 is too far.
      if (s == &scaled)
        EXPECT_EQ(s->NewtonSolves - newton, 2) << Jgen;
      else
        EXPECT_GE(s->NewtonSolves - newton, 5) << Jgen;
    }
    // The faint light solved by Newton from the dark point.
    ASSERT_NO_FATAL_FAILURE(StartSecondSolver(faint));
    faint.DetailedModel.GenerationScale = 0.0;
    ASSERT_FALSE(faint.ESolverClass::Solve(0.0, 0).hasError);
    faint.DetailedModel.GenerationScale = 1e-8;
    ASSERT_FALSE(faint.ESolverClass::Solve(0.0, 0).hasError);
    faint.DetailedModel.GenerationScale = 1.0;
    EXPECT_GT(faint.LastIterations, 2) << Jgen;
    const DetailedESolverClass::ConvergedPoint& linear = scaled.Converged[1];
    const DetailedESolverClass::ConvergedPoint& solvedFaint = faint.Converged[0];
    const DetailedESolverClass::ConvergedPoint& dark = faint.Converged[1];
    ASSERT_TRUE(linear.valid && solvedFaint.valid && dark.valid);
    EXPECT_EQ(linear.generation, solvedFaint.generation);
    EXPECT_NEAR(linear.generation, 1e-8 * scaled.GenerationTotal(), 1e-14 * scaled.GenerationTotal());
    ASSERT_EQ(linear.values.size(), solvedFaint.values.size());
    double largest = 0.0;
    for (size_t j = 0; j < static_cast<size_t>(2 * scaled.DetailedModel.N); ++j) {
      const double Vt = scaled.DetailedModel.State(static_cast<int32_t>(j / 2)).Vt;
      const double sign = j % 2 == 0 ? 1.0 : -1.0;
      const double a = std::expm1(sign * (linear.values[j] - dark.values[j]) / Vt);
      const double b = std::expm1(sign * (solvedFaint.values[j] - dark.values[j]) / Vt);
      largest = std::max(largest, std::abs(b));
      EXPECT_NEAR(a, b, 0.03 * std::abs(b) + 1e-12) << Jgen << " unknown " << j;
    }
    // The minority densities of the base rise many times over.
    EXPECT_GT(largest, 1.0) << Jgen;
    EXPECT_EQ(scaled.SecantStarts, 1);
    EXPECT_LE(scaled.LastIterations, 4) << Jgen;
    EXPECT_GT(plain.LastIterations, scaled.LastIterations) << Jgen;
    // Nearly all generated carriers are collected at short circuit.
    EXPECT_NEAR(scaled.LossRecord.TerminalCurrent, plain.LossRecord.TerminalCurrent, 1e-9 * Jgen) << Jgen;
    EXPECT_LT(std::abs(scaled.LossRecord.TerminalCurrent), Jgen) << Jgen;
    EXPECT_GT(std::abs(scaled.LossRecord.TerminalCurrent), 0.9 * Jgen) << Jgen;
  }
}

// The dark start of the contacted stack at 0 V is thermal equilibrium at every surface
// recombination, so it solves at full recombination straight from the solution without it,
// and arrives where the ramp over the surface recombination arrives.
TEST_F(ExampleCell, DarkStartSolvesDirectlyAtFullSurfaceRecombination) {
  DetailedESolverClass direct, ramped;
  std::vector<double> splitting[2];
  int64_t residuals[2] = {0, 0};
  int k = 0;
  for (DetailedESolverClass* s : {&direct, &ramped}) {
    s->VoltageScale = solver.VoltageScale;
    ASSERT_FALSE(s->Init(*mesh).hasError);
    EXPECT_EQ(s->DetailedModel.DirectContinuation, true);
    if (s == &ramped) s->DetailedModel.DirectContinuation = false;
    const MessageList solved = s->Solve(0.0, 0);
    ASSERT_FALSE(solved.hasError) << solved.errors.front();
    residuals[k] = s->ResidualEvaluations;
    for (int32_t i = 0; i < s->DetailedModel.N; ++i) {
      const StateValues& v = s->DetailedModel.State(i).Values;
      splitting[k].push_back(v.EFn - v.EFp);
    }
    ++k;
  }
  EXPECT_LT(residuals[0], residuals[1] / 4);
  for (size_t i = 0; i < splitting[0].size(); ++i) EXPECT_NEAR(splitting[0][i], splitting[1][i], 1e-9) << i;
}

}  // namespace

namespace {

// A voltage ramp from short circuit whose inner steps end at WaypointTolerance reaches the
// point of a ramp of converged steps, in fewer Jacobians and without a retry or warning.
TEST_F(ExampleCell, InnerRampStepsEndEarlyAndReachTheEndPointOfConvergedSteps) {
  SetLight(0.04);
  DetailedESolverClass converged;
  converged.UseWaypoints = false;
  ASSERT_NO_FATAL_FAILURE(StartSecondSolver(converged));
  struct Run {
    DetailedESolverClass& s;
    int64_t jacobians = 0, newton = 0;
    std::vector<double> splitting;
  };
  Run early{solver, 0, 0, {}}, full{converged, 0, 0, {}};
  for (Run* run : {&early, &full}) {
    const int64_t jacobians = run->s.JacobianEvaluations, newton = run->s.NewtonSolves;
    const MessageList solved = run->s.Solve(0.62, 0);
    ASSERT_FALSE(solved.hasError) << solved.errors.front();
    EXPECT_FALSE(solved.hasWarning) << solved.warnings.front();
    run->jacobians = run->s.JacobianEvaluations - jacobians;
    run->newton = run->s.NewtonSolves - newton;
    for (int32_t i = 0; i < run->s.DetailedModel.N; ++i) {
      const StateValues& v = run->s.DetailedModel.State(i).Values;
      run->splitting.push_back(v.EFn - v.EFp);
    }
  }
  // Equilibrium to the faint and the full light at 0 V, six inner steps, the end point: no
  // solve is repeated.
  EXPECT_EQ(early.newton, full.newton);
  EXPECT_LE(early.jacobians, full.jacobians - 6);
  EXPECT_NEAR(solver.LossRecord.TerminalCurrent, converged.LossRecord.TerminalCurrent, 1e-9 * 0.04);
  for (size_t i = 0; i < early.splitting.size(); ++i) EXPECT_NEAR(early.splitting[i], full.splitting[i], 1e-9) << i;
  ExpectConserved(0.62);
}

}  // namespace

namespace {

// The largest difference of two dense matrices, each entry against the largest of its row.
double WorstRowDifference(const std::vector<double>& x, const std::vector<double>& y, PetscInt n) {
  double largest = 0.0;
  for (PetscInt r = 0; r < n; ++r) {
    double scale = 0.0, difference = 0.0;
    for (PetscInt c = 0; c < n; ++c) {
      const auto k = static_cast<size_t>(r * n + c);
      scale = std::max(scale, std::abs(y[k]));
      difference = std::max(difference, std::abs(x[k] - y[k]));
    }
    if (scale > 0.0) largest = std::max(largest, difference / scale);
  }
  return largest;
}

// The first assembly inserts the entries; later ones write them into the matrix's values. After
// a light curve's worth of assemblies the entries at a new point are those a fresh solver
// inserts there, entry by entry in the same places.
TEST_F(ExampleCell, LaterJacobianAssembliesHoldTheEntriesOfAFirstAssembly) {
  SetLight(0.04);
  ASSERT_FALSE(solver.Solve(0.60, 0).hasError);
  ASSERT_FALSE(solver.Solve(0.55, 0).hasError);
  ASSERT_GT(solver.JacobianEvaluations, 10);
  DetailedESolverClass fresh;
  fresh.VoltageScale = solver.VoltageScale;
  ASSERT_FALSE(fresh.Init(*mesh).hasError);
  fresh.DetailedModel.SetVoltage(0.55);
  fresh.SetBoundaryValues(0.55, true);
  ASSERT_EQ(fresh.JacobianEvaluations, 0);
  Vec x = nullptr;
  ASSERT_EQ(VecDuplicate(solver.Solution, &x), 0);
  VecCopy(solver.Solution, x);
  VecShift(x, 1e-3);
  PetscInt n = 0, m = 0;
  VecGetSize(x, &n);
  VecGetSize(fresh.Solution, &m);
  ASSERT_EQ(n, m);
  ASSERT_EQ(solver.FormFunctionPETSC(x, solver.ResidualVector), 0);
  ASSERT_EQ(solver.FormJacobianPETSC(x, solver.Jacobian), 0);
  ASSERT_EQ(fresh.FormFunctionPETSC(x, fresh.ResidualVector), 0);
  ASSERT_EQ(fresh.FormJacobianPETSC(x, fresh.Jacobian), 0);
  const std::vector<double> written = DenseOf(solver.Jacobian, n), inserted = DenseOf(fresh.Jacobian, n);
  size_t differentPlaces = 0;
  for (size_t k = 0; k < written.size(); ++k) differentPlaces += (written[k] == 0.0) != (inserted[k] == 0.0);
  EXPECT_EQ(differentPlaces, 0u);
  // Band shifts reached from another start agree to a few 1e-9 (see below).
  EXPECT_LT(WorstRowDifference(written, inserted, n), 1e-8);
  VecDestroy(&x);
}

// The Jacobian at a point where the residual was just evaluated takes that evaluation's node
// rows; it equals the assembly from a fresh evaluation there, also when the node states were
// last brought to another point by a Jacobian.
TEST_F(ExampleCell, JacobianFromTheResidualPassEqualsAFreshAssembly) {
  Vec a = nullptr, b = nullptr;
  ASSERT_NO_FATAL_FAILURE(SolveAndTakeTwoPoints(a, b));
  PetscInt n = 0;
  VecGetSize(a, &n);
  const auto assembled = [&](Vec x) {
    EXPECT_EQ(solver.FormJacobianPETSC(x, solver.Jacobian), 0);
    return DenseOf(solver.Jacobian, n);
  };
  const auto residualAt = [&](Vec x) { EXPECT_EQ(solver.FormFunctionPETSC(x, solver.ResidualVector), 0); };
  residualAt(a);
  const std::vector<double> fromResidualPass = assembled(a);
  residualAt(b);
  const std::vector<double> fresh = assembled(a);
  residualAt(a);
  const std::vector<double> atB = assembled(b);
  const std::vector<double> afterJacobianElsewhere = assembled(a);
  const auto worst = [n](const std::vector<double>& x, const std::vector<double>& y) {
    return WorstRowDifference(x, y, n);
  };
  // A node's band shifts start from its previous ones and stop within 1e-10 eV of the
  // solution, with the narrowing slopes of the last iterate, so two assemblies at one point
  // reached from different points agree to a few 1e-9; rows of another point differ by 1e-3.
  EXPECT_GT(worst(atB, fresh), 1e-3);
  EXPECT_LT(worst(fromResidualPass, fresh), 1e-8);
  EXPECT_LT(worst(afterJacobianElsewhere, fresh), 1e-8);
  VecDestroy(&a);
  VecDestroy(&b);
}

// A residual pass with derivatives writes the node rows as the matrix's values without marking
// the matrix changed, so that the factors of a kept Jacobian stay in use: the linear solve
// after it factors nothing. The Jacobian at that point marks it, and the next solve factors
// the values it holds. With an option in PETSc's database the pass leaves the matrix as it
// was, and the Jacobian there copies the same values into it.
TEST_F(ExampleCell, AResidualPassKeepsTheFactorsInUseUntilTheJacobianIsAskedFor) {
  Vec a = nullptr, b = nullptr, step = nullptr;
  ASSERT_NO_FATAL_FAILURE(SolveAndTakeTwoPoints(a, b));
  ASSERT_EQ(VecDuplicate(solver.Solution, &step), 0);
  PetscInt n = 0;
  VecGetSize(a, &n);
  const auto linearSolve = [&] {
    EXPECT_EQ(KSPSetOperators(solver.Ksp, solver.Jacobian, solver.Jacobian), 0);
    EXPECT_EQ(KSPSolve(solver.Ksp, solver.ResidualVector, step), 0);
    return solver.BandedLU.Factorisations;
  };
  ASSERT_EQ(solver.FormFunctionPETSC(a, solver.ResidualVector), 0);
  ASSERT_EQ(solver.FormJacobianPETSC(a, solver.Jacobian), 0);
  const std::vector<double> atA = DenseOf(solver.Jacobian, n);
  const int64_t factored = linearSolve();
  ASSERT_EQ(solver.FormFunctionPETSC(b, solver.ResidualVector), 0);
  EXPECT_EQ(linearSolve(), factored);
  ASSERT_EQ(solver.FormJacobianPETSC(b, solver.Jacobian), 0);
  EXPECT_EQ(linearSolve(), factored + 1);
  const std::vector<double> atB = DenseOf(solver.Jacobian, n);
  EXPECT_GT(WorstRowDifference(atA, atB, n), 1e-3);

  ASSERT_EQ(PetscOptionsSetValue(nullptr, "-hv_marker_of_a_test", "1"), 0);
  EXPECT_FALSE(PetscOptionsAreEmpty());
  DetailedESolverClass other;
  other.VoltageScale = solver.VoltageScale;
  const bool built = !other.Init(*mesh).hasError;
  ASSERT_EQ(PetscOptionsClearValue(nullptr, "-hv_marker_of_a_test"), 0);
  EXPECT_TRUE(PetscOptionsAreEmpty());
  ASSERT_TRUE(built);
  other.DetailedModel.SetVoltage(solver.InternalVoltage);
  other.SetBoundaryValues(solver.InternalVoltage, true);
  ASSERT_EQ(other.FormFunctionPETSC(a, other.ResidualVector), 0);
  ASSERT_EQ(other.FormJacobianPETSC(a, other.Jacobian), 0);
  const std::vector<double> otherAtA = DenseOf(other.Jacobian, n);
  ASSERT_EQ(other.FormFunctionPETSC(b, other.ResidualVector), 0);
  EXPECT_EQ(DenseOf(other.Jacobian, n), otherAtA);
  ASSERT_EQ(other.FormJacobianPETSC(b, other.Jacobian), 0);
  EXPECT_LT(WorstRowDifference(DenseOf(other.Jacobian, n), atB, n), 1e-8);
  VecDestroy(&a);
  VecDestroy(&b);
  VecDestroy(&step);
}

// PETSc's viewers are off during a solve only while no option could ask for one: a converged
// reason asked for by an option is reported.
TEST_F(ExampleCell, AViewerAskedForByAnOptionStillReports) {
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("hv-converged-reason-" + std::to_string(::getpid()) + ".txt");
  const std::string viewer = "ascii:" + file.string();
  ASSERT_EQ(PetscOptionsSetValue(nullptr, "-snes_converged_reason", viewer.c_str()), 0);
  const MessageList solved = solver.Solve(0.30, 0);
  ASSERT_EQ(PetscOptionsClearValue(nullptr, "-snes_converged_reason"), 0);
  ASSERT_FALSE(solved.hasError);
  std::ifstream in(file);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  std::filesystem::remove(file);
  EXPECT_NE(text.find("Nonlinear solve converged"), std::string::npos) << text;
}

// The contraction of the first step, from a start anywhere, does not yet show quadratic
// convergence: its trial point keeps the derivatives where only a step cutting the norm by the
// square of that contraction would let the next step keep its Jacobian. The same contraction
// later on, where the norm has fallen as far, predicts the end.
TEST_F(ExampleCell, OnlyAContractionAfterTheFirstStepPredictsAResidualOnlyTrial) {
  SetLight(0.04);
  ASSERT_FALSE(solver.Solve(0.60, 0).hasError);
  const double R = solver.ResidualRounding;
  ASSERT_GT(R, 0.0);
  const DetailedFDClass& model = solver.DetailedModel;
  const auto derivativesAtTrial = [&](PetscInt it) {
    EXPECT_EQ(solver.FormTrialFunction(it, solver.Solution, solver.ResidualVector), 0);
    return model.WantDerivatives;
  };
  // Norms falling by 1e-3 a step: 1e9 R after the first step is at most 10 R times 1e-3 cubed
  // off the floor, but not times its square.
  EXPECT_EQ(solver.ChooseJacobian(solver.Snes, 0, 1e12 * R), 0);
  EXPECT_EQ(solver.ChooseJacobian(solver.Snes, 1, 1e9 * R), 0);
  EXPECT_TRUE(derivativesAtTrial(1));
  EXPECT_EQ(solver.ChooseJacobian(solver.Snes, 2, 1e6 * R), 0);
  EXPECT_FALSE(derivativesAtTrial(2));
  // A first step cutting the norm by 1e-4 to 1e8 R predicts it.
  EXPECT_EQ(solver.ChooseJacobian(solver.Snes, 0, 1e12 * R), 0);
  EXPECT_EQ(solver.ChooseJacobian(solver.Snes, 1, 1e8 * R), 0);
  EXPECT_FALSE(derivativesAtTrial(1));
}

// A trial point that ChooseJacobian expects to end the solve is evaluated without derivatives.
// From the same band-shift starts, its residuals, the Jacobian asked for there after all and
// the residuals of the next evaluation elsewhere are bit for bit those of an evaluation with
// derivatives; that Jacobian is a fresh one, not the node rows that the last evaluation with
// derivatives left at another point.
TEST_F(ExampleCell, AResidualOnlyTrialPointGivesTheResidualsAndJacobianOfAFullPass) {
  SetLight(0.04);
  ASSERT_FALSE(solver.Solve(0.60, 0).hasError);
  DetailedFDClass& model = solver.DetailedModel;
  Vec a = nullptr, b = nullptr, f = nullptr;
  ASSERT_EQ(VecDuplicate(solver.Solution, &a), 0);
  ASSERT_EQ(VecDuplicate(solver.Solution, &b), 0);
  ASSERT_EQ(VecDuplicate(solver.Solution, &f), 0);
  VecCopy(solver.Solution, a);
  VecShift(a, 1e-3);
  VecCopy(solver.Solution, b);
  VecShift(b, 2e-3);
  PetscInt n = 0;
  VecGetSize(a, &n);
  const auto residuals = [&] {
    const PetscScalar* values = nullptr;
    VecGetArrayRead(f, &values);
    std::vector<double> out(values, values + n);
    VecRestoreArrayRead(f, &values);
    return out;
  };
  const auto full = [&](Vec x) {
    EXPECT_EQ(solver.FormFunctionPETSC(x, f), 0);
    return residuals();
  };
  const auto trial = [&](Vec x) {
    // The norm history of a step that cut the residual to far below the rounding floor.
    EXPECT_EQ(solver.ChooseJacobian(solver.Snes, 0, 1.0), 0);
    EXPECT_EQ(solver.ChooseJacobian(solver.Snes, 1, 1e-6 * solver.ResidualRounding), 0);
    EXPECT_EQ(solver.FormTrialFunction(1, x, f), 0);
    return residuals();
  };
  const auto assembled = [&](Vec x) {
    EXPECT_EQ(solver.FormJacobianPETSC(x, solver.Jacobian), 0);
    return DenseOf(solver.Jacobian, n);
  };
  full(b);
  const std::vector<double> jacobianAtB = assembled(b);
  model.KeepShiftStarts();
  const std::vector<double> fullAtA = full(a);
  const std::vector<double> jacobianAtA = assembled(a);
  const std::vector<double> fullThenB = full(b);
  model.RestoreShiftStarts();
  EXPECT_EQ(trial(a), fullAtA);
  EXPECT_EQ(assembled(a), jacobianAtA);
  EXPECT_EQ(full(b), fullThenB);
  model.RestoreShiftStarts();
  trial(a);
  EXPECT_EQ(full(b), fullThenB);
  EXPECT_GT(WorstRowDifference(jacobianAtB, jacobianAtA, n), 1e-3);
  // At iteration 0 the evaluation carries derivatives: the Jacobian there takes its rows.
  model.RestoreShiftStarts();
  EXPECT_EQ(solver.FormTrialFunction(0, a, f), 0);
  EXPECT_EQ(residuals(), fullAtA);
  EXPECT_EQ(assembled(a), jacobianAtA);
  VecDestroy(&a);
  VecDestroy(&b);
  VecDestroy(&f);
}

}  // namespace

namespace {

// The unknowns couple only to the neighbouring nodes: the LU factors of the Newton matrix keep
// to a narrow band, not the fill of a general sparse ordering, and within it to the node's shapes.
TEST_F(ExampleCell, TheFactorsOfTheNewtonMatrixStayANarrowBand) {
  ASSERT_FALSE(solver.Solve(0.5, 0).hasError);
  PetscInt rows = 0;
  VecGetSize(solver.Solution, &rows);
  ASSERT_EQ(solver.BandedLU.Rows(), rows);
  // Nested dissection leaves about 17 factor entries per row here, a band ordering about 8:
  // the band the factors are stored in holds fewer than 12 per row.
  EXPECT_LT(solver.BandedLU.Lower() + solver.BandedLU.Upper() + 1, 12);
  // Its nodes take the kernels that leave out the slots the potential's coupling keeps zero.
  EXPECT_GE(solver.BandedLU.ShapedRows(), rows - 6);
}

}  // namespace

namespace {

// Steps that keep the last Jacobian reach the points of steps with fresh ones: along a light
// curve and the close voltages of a terminal search, every point has the terminal current and
// the splitting of a solver that factors at every step, with no solve repeated and fewer
// Jacobians; the kept factors never outlive a solve, so a point far from the last starts on a
// fresh one.
TEST_F(ExampleCell, KeptJacobiansReachThePointsOfFreshOnes) {
  SetLight(0.04);
  DetailedESolverClass fresh;
  fresh.ReuseJacobians = false;
  ASSERT_NO_FATAL_FAILURE(StartSecondSolver(fresh));
  const int64_t reusesBefore = solver.JacobianReuses;
  int64_t jacobians[2] = {solver.JacobianEvaluations, fresh.JacobianEvaluations};
  int64_t newton[2] = {solver.NewtonSolves, fresh.NewtonSolves};
  for (double V : {0.0, 0.3, 0.5, 0.6, 0.64, 0.62, 0.6201, 0.62011, 0.55, 0.0}) {
    for (DetailedESolverClass* s : {&solver, &fresh}) {
      const MessageList solved = s->Solve(V, 0);
      ASSERT_FALSE(solved.hasError) << V << ": " << solved.errors.front();
      EXPECT_FALSE(solved.hasWarning) << V << ": " << solved.warnings.front();
    }
    EXPECT_NEAR(solver.LossRecord.TerminalCurrent, fresh.LossRecord.TerminalCurrent, 1e-9 * 0.04) << V;
    for (int32_t i = 0; i < solver.DetailedModel.N; ++i) {
      const StateValues& a = solver.DetailedModel.State(i).Values;
      const StateValues& b = fresh.DetailedModel.State(i).Values;
      ASSERT_NEAR(a.EFn - a.EFp, b.EFn - b.EFp, 1e-9) << V << " node " << i;
    }
    ExpectConserved(V);
  }
  EXPECT_EQ(solver.NewtonSolves - newton[0], fresh.NewtonSolves - newton[1]);
  EXPECT_EQ(fresh.JacobianReuses, 0);
  EXPECT_GT(solver.JacobianReuses, reusesBefore);
  EXPECT_LT(solver.JacobianEvaluations - jacobians[0], fresh.JacobianEvaluations - jacobians[1]);
}

}  // namespace

namespace {

// The first lit point of a fresh solver, and a lit point far from the one before, tried
// straight from the start values, is the point the ramp reaches: near open circuit in a few
// Jacobians, and where the attempt stalls (lower voltages, where the minority quasi-Fermi
// levels must move many Vt) after a bounded number, the ramp then running as it would alone.
TEST_F(ExampleCell, FirstLitPointTriedDirectlyIsThePointOfTheRamp) {
  SetLight(0.04);
  struct Case {
    double V;
    bool direct;  // whether the attempt is expected to converge
  };
  for (const Case& c : {Case{0.62, true}, Case{0.50, false}, Case{0.35, false}}) {
    DetailedESolverClass tried, ramped;
    ramped.UseDirectLitStart = false;
    struct Run {
      DetailedESolverClass& s;
      std::vector<double> splitting;
      double J = 0.0;
    };
    Run a{tried, {}, 0.0}, b{ramped, {}, 0.0};
    for (Run* run : {&a, &b}) {
      run->s.VoltageScale = solver.VoltageScale;
      ASSERT_FALSE(run->s.Init(*mesh).hasError);
      const MessageList solved = run->s.Solve(c.V, 0);
      ASSERT_FALSE(solved.hasError) << c.V << ": " << solved.errors.front();
      EXPECT_FALSE(solved.hasWarning) << c.V;
      run->J = run->s.LossRecord.TerminalCurrent;
      for (int32_t i = 0; i < run->s.DetailedModel.N; ++i) {
        const StateValues& v = run->s.DetailedModel.State(i).Values;
        run->splitting.push_back(v.EFn - v.EFp);
      }
    }
    EXPECT_EQ(tried.DirectStarts, 1) << c.V;
    EXPECT_EQ(tried.FailedDirectStarts, c.direct ? 0 : 1) << c.V;
    EXPECT_EQ(ramped.DirectStarts, 0) << c.V;
    if (c.direct) {
      EXPECT_EQ(tried.NewtonSolves, 1) << c.V;
      EXPECT_LT(tried.JacobianEvaluations, ramped.JacobianEvaluations / 3) << c.V;
    } else {
      EXPECT_EQ(tried.NewtonSolves, ramped.NewtonSolves + 1) << c.V;
      EXPECT_LE(tried.JacobianEvaluations,
                ramped.JacobianEvaluations + DetailedESolverClass::StartAttemptSlowIterations + 1)
          << c.V;
    }
    EXPECT_NEAR(a.J, b.J, 1e-9 * 0.04) << c.V;
    ASSERT_EQ(a.splitting.size(), b.splitting.size());
    for (size_t i = 0; i < a.splitting.size(); ++i) EXPECT_NEAR(a.splitting[i], b.splitting[i], 1e-9) << c.V << " " << i;
    // The solver goes on along a curve from the point it reached, and a lit point far from it
    // is tried directly too: up to 0.62 V the attempt converges, down to 0.35 V it stalls and
    // the ramp runs from the point kept.
    const double next = c.V - 0.01, far = c.V > 0.55 ? 0.35 : 0.62;
    for (double V : {next, far}) {
      const int64_t failed = tried.FailedDirectStarts, ramps = ramped.NewtonSolves;
      const int64_t newton = tried.NewtonSolves;
      for (DetailedESolverClass* s : {&tried, &ramped}) {
        const MessageList solved = s->Solve(V, 0);
        ASSERT_FALSE(solved.hasError) << V << ": " << solved.errors.front();
        EXPECT_FALSE(solved.hasWarning) << V;
      }
      EXPECT_NEAR(tried.LossRecord.TerminalCurrent, ramped.LossRecord.TerminalCurrent, 1e-9 * 0.04) << V;
      if (V == far) {
        const bool converges = far == 0.62;
        EXPECT_EQ(tried.DirectStarts, 2) << V;
        EXPECT_EQ(tried.FailedDirectStarts - failed, converges ? 0 : 1) << V;
        EXPECT_EQ(tried.NewtonSolves - newton, converges ? 1 : ramped.NewtonSolves - ramps + 1) << V;
        EXPECT_GT(ramped.NewtonSolves - ramps, 1) << V;
      }
    }
  }
}

}  // namespace

namespace {

// States that were never solved hold no effective gap; the start values of a fresh solver take
// the equilibrium gap for them, and the dark point at 0 V (thermal equilibrium) is then found in
// a few Newton steps (the neutral potential of a zero gap lies about Eg/2 off in the base,
// where the trust region creeps for some ten steps more), at the potential the fixture's
// equilibrium solve found.
TEST_F(ExampleCell, AStartFromNeverSolvedStatesTakesTheEquilibriumGap) {
  std::vector<double> psi;
  for (int32_t i = 0; i < solver.DetailedModel.N; ++i) psi.push_back(solver.DetailedModel.State(i).Values.Psi);
  for (SemiconductorStateClass* state : mesh->NodeStates) state->Values.EgEff = 0.0;
  DetailedESolverClass fresh;
  fresh.VoltageScale = solver.VoltageScale;
  ASSERT_FALSE(fresh.Init(*mesh).hasError);
  const MessageList solved = fresh.Solve(0.0, 0);
  ASSERT_FALSE(solved.hasError) << solved.errors.front();
  EXPECT_LE(fresh.JacobianEvaluations, 9);
  for (int32_t i = 0; i < fresh.DetailedModel.N; ++i)
    EXPECT_NEAR(fresh.DetailedModel.State(i).Values.Psi, psi[static_cast<size_t>(i)], 1e-9) << i;
}

}  // namespace
