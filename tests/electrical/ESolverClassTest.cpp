/*
 * Runs an electrical solver on a small chain of nodes joined by conductances, with generation and
 * diode currents, and checks its potentials, its power balance and its search for convergence. A
 * test fills the model, calls Init and then one of the solves, and reads back the potentials, loss
 * record, messages and counters. Hooks called at the model's evaluations record the PETSc settings
 * in force as a drive starts. Errors and extra losses, planted by evaluation or drive number, push
 * the solver through its plain retry, its rebuilt retry and its error return. The free functions
 * for extrapolation, power balance and verdict are checked on fixed cases.
 */
#include "electrical/ESolverClass.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>
#include <string>
#include <vector>

#include "ChainModel.h"
#include "foundation/CaptureStdout.h"

namespace {

// PETSc state seen at the first evaluation of every drive.
struct DriveStart {
  int drive;
  // The solver's own damping and the one PETSc's line search uses are kept apart because they can
  // differ: an extrapolated retry runs at 1.0 in PETSc while the solver holds 0.3.
  double solverDamping, petscDamping;
  PetscInt maxit;
  bool started, equilibrium;
  int alternativeScaling;
};

// Puts a hook on the model that appends one entry per drive. The hook keeps references to both
// arguments, so they must outlive the solves, and it replaces a hook set earlier.
void RecordDriveStarts(ChainSolver& solver, std::vector<DriveStart>& out) {
  solver.model.onEvaluation = [&solver, &out]() {
    // The model's drive counter tells a new drive from further evaluations of the same one, so the
    // settings are read as the drive begins.
    if (!out.empty() && out.back().drive == solver.model.drives) return;
    SNESLineSearch ls;
    // PETSc lends the line search here; it still belongs to the SNES and must not be destroyed.
    SNESGetLineSearch(solver.Snes, &ls);
    double damping = 0.0;
    SNESLineSearchGetDamping(ls, &damping);
    double atol, rtol, stol;
    PetscInt maxit, maxf;
    SNESGetTolerances(solver.Snes, &atol, &rtol, &stol, &maxit, &maxf);
    out.push_back({solver.model.drives, solver.Damping, damping, maxit, solver.Started,
                   solver.model.EquilibriumMode, solver.model.AlternativeScaling});
  };
}

// Holds a ten-node device and a solver not yet initialised, so a test can change the model before
// Init. The solver is declared after the device and is therefore destroyed before it.
class ChainDrive : public ::testing::Test {
 protected:
  ChainDevice device{10};
  ChainSolver solver;
  // The node count goes into the mesh before Init and must equal the length of the chain put into
  // the model.
  void Build(int nodes, double g, double Gen, double J0) {
    device.mesh.ZAxis.NodeCount = nodes;
    FillChain(solver.model, nodes, g, Gen, J0);
    solver.VoltageScale = 0.6;
    ASSERT_FALSE(solver.Init(device.mesh).hasError);
  }
};

// Checks the solver against a sum worked out by hand. The test fills in conductances and
// generation but no diode currents, so the potentials follow link by link from the terminal
// voltage.
TEST_F(ChainDrive, LinearChainMatchesClosedFormPotentials) {
  const int n = 8;
  device.mesh.ZAxis.NodeCount = n;
  for (int i = 0; i < n; ++i) {
    solver.model.g.push_back(2.0 + i);
    solver.model.Gen.push_back(0.003 * (i + 1));
  }
  ASSERT_FALSE(solver.Init(device.mesh).hasError);
  const double V = 0.3;
  const MessageList messages = solver.Solve(V, 0);
  ASSERT_FALSE(messages.hasError) << messages.errors.at(0);
  // Link i carries the generation of nodes i..n-1 towards the terminal.
  std::vector<double> expected(n);
  // The link at the terminal carries the whole generation, 0.003 * 36 = 0.108. With g[0] = 2 the
  // first node lies 0.054 above V, at 0.354.
  double carried = std::accumulate(solver.model.Gen.begin(), solver.model.Gen.end(), 0.0);
  double phi = V;
  for (int i = 0; i < n; ++i) {
    phi += carried / solver.model.g[i];
    expected[i] = phi;
    // Subtracted after the step, since link i still carries the generation of its own node. Link 1
    // then carries 0.105 over g = 3, which puts node 1 at 0.389.
    carried -= solver.model.Gen[i];
  }
  const std::vector<double> got = solver.Potentials();
  for (int i = 0; i < n; ++i) EXPECT_NEAR(got[i], expected[i], 1e-8 * std::fabs(expected[i])) << "node " << i;
}

TEST_F(ChainDrive, DiodeChainBalancesPowerAndItsTerminalCurrentIsGenerationMinusDiodeCurrent) {
  Build(10, 5.0, 0.004, 1e-12);
  const MessageList messages = solver.Solve(0.5, 0);
  ASSERT_FALSE(messages.hasError || messages.hasWarning);
  const LossBreakdownRecord& r = solver.LossRecord;
  EXPECT_LT(r.PowerBalanceError, 1e-6);
  const double generation = 10 * 0.004;
  ASSERT_GT(r.SrhCurrent, 1e-3);  // the diodes conduct: a real nonlinear case
  // The terminal current is negative when the cell delivers, hence the sign. The tolerance is a
  // millionth of the net current, not of the generation.
  EXPECT_NEAR(-r.TerminalCurrent, generation - r.SrhCurrent, 1e-6 * (generation - r.SrhCurrent));
  EXPECT_DOUBLE_EQ(r.TotalResistiveLoss, r.ResistiveElectronLoss + r.ResistiveHoleLoss);
  EXPECT_TRUE(solver.Started);
  EXPECT_GE(solver.model.postProcessCalls, 1);
}

// Compares the assembled matrix with residual differences, column by column. No solve runs, so the
// voltage and Lambda that a drive would set are set by hand.
TEST_F(ChainDrive, JacobianMatchesCentralDifferencesOfTheResidual) {
  Build(6, 3.0, 0.01, 1e-10);
  solver.model.SetVoltage(0.4);
  // A value between 0 and 1 keeps a term scaled by Lambda in the comparison without giving it its
  // full weight, so a Lambda factor present in just one of residual and Jacobian would show.
  solver.model.Lambda = 0.7;
  Vec x, f, fp, fm;
  VecDuplicate(solver.Solution, &x);
  VecDuplicate(solver.Solution, &f);
  VecDuplicate(solver.Solution, &fp);
  VecDuplicate(solver.Solution, &fm);
  // The uneven values give each link a potential difference, with both signs among them, so the
  // comparison is not made at a flat state.
  const std::vector<double> state = {0.45, 0.52, 0.38, 0.61, 0.55, 0.49};
  for (PetscInt i = 0; i < 6; ++i) VecSetValue(x, i, state[static_cast<size_t>(i)], INSERT_VALUES);
  VecAssemblyBegin(x);
  VecAssemblyEnd(x);
  Mat J;
  ASSERT_EQ(DMCreateMatrix(solver.Dm, &J), 0);
  ASSERT_EQ(SNESComputeJacobian(solver.Snes, x, J, J), 0);
  const double h = 1e-6;
  // Each pass shifts one unknown by +h and by -h, takes both residuals and puts the unknown back,
  // so the next column starts from the same state.
  for (PetscInt col = 0; col < 6; ++col) {
    VecSetValue(x, col, state[static_cast<size_t>(col)] + h, INSERT_VALUES);
    SNESComputeFunction(solver.Snes, x, fp);
    VecSetValue(x, col, state[static_cast<size_t>(col)] - h, INSERT_VALUES);
    SNESComputeFunction(solver.Snes, x, fm);
    VecSetValue(x, col, state[static_cast<size_t>(col)], INSERT_VALUES);
    const PetscScalar *plus, *minus;
    VecGetArrayRead(fp, &plus);
    VecGetArrayRead(fm, &minus);
    for (PetscInt row = 0; row < 6; ++row) {
      PetscScalar analytic = 0.0;
      // A place outside the matrix's nonzero pattern reads as zero, so going through all 36 places
      // also finds a coupling in the residual that the matrix lacks.
      MatGetValues(J, 1, &row, 1, &col, &analytic);
      const double numeric = (plus[row] - minus[row]) / (2 * h);
      // The tolerance is relative for entries above 1 and absolute below, because a relative one
      // would shrink to nothing at the zeros off the band.
      EXPECT_NEAR(analytic, numeric, 1e-6 * std::max(1.0, std::fabs(numeric))) << row << "," << col;
    }
    VecRestoreArrayRead(fp, &plus);
    VecRestoreArrayRead(fm, &minus);
  }
  MatDestroy(&J);
  VecDestroy(&x);
  VecDestroy(&f);
  VecDestroy(&fp);
  VecDestroy(&fm);
}

// The log line is matched up to the prefix CONVERGED_, so the test does not depend on which
// convergence criterion ended the solve.
TEST_F(ChainDrive, DisplayOneLogsIterationsAndReasonAndDisplayZeroPrintsNothing) {
  Build(5, 5.0, 0.004, 1e-12);
  const std::string quiet = CaptureStdout([&] { EXPECT_FALSE(solver.Solve(0.5, 0).hasError); });
  EXPECT_EQ(quiet, "");
  const std::string loud = CaptureStdout([&] { EXPECT_FALSE(solver.Solve(0.52, 1).hasError); });
  EXPECT_NE(loud.find("iterations: " + std::to_string(solver.LastIterations) + ", stopped because: CONVERGED_"),
            std::string::npos)
      << loud;
}

// With no voltage and no generation the start is already a solution, yet at least one iteration
// must run. The power terms are then zero, and the balance error must come out as exactly 0
// instead of 0/0.
TEST_F(ChainDrive, ConvergedStartIsForcedToIterateAndAnEmptyDeviceHasNoImbalance) {
  Build(4, 5.0, 0.0, 1e-12);
  const MessageList messages = solver.Solve(0.0, 0);
  ASSERT_FALSE(messages.hasError || messages.hasWarning);
  EXPECT_GE(solver.LastIterations, 1);
  EXPECT_EQ(solver.LossRecord.GeneratedPower, 0.0);
  EXPECT_EQ(solver.LossRecord.PowerBalanceError, 0.0);
}

// Lambda and the iteration limit at the start of every SNES solve.
PetscErrorCode RecordSolveStart(SNES snes, PetscInt iteration, PetscReal, void* context) {
  // PETSc calls a monitor with iteration 0 once at the start of a solve, before the first step.
  if (iteration != 0) return 0;
  auto* solver = static_cast<ChainSolver*>(context);
  double atol, rtol, stol;
  PetscInt maxit, maxf;
  SNESGetTolerances(snes, &atol, &rtol, &stol, &maxit, &maxf);
  // The model's warning list serves as the record. The text has six decimals, so step 1 of the
  // ramp reads "0.083333 2".
  solver->model.Messages.AddWarning(std::to_string(solver->model.Lambda) + " " + std::to_string(maxit));
  return 0;
}

// Follows the ramp solve by solve: Lambda 0 with the normal limit of 200, twelve steps of k/12
// with the step limit of 2, then Lambda 1 again with 200.
TEST_F(ChainDrive, ContinuationStepsLambdaFromZeroToOneThenSolvesOnceMoreWithNormalLimits) {
  Build(6, 5.0, 0.004, 1e-12);
  solver.model.Continuation = true;
  solver.model.ContinuationSteps = 13;
  solver.model.StepIterationLimit = 2;
  ASSERT_EQ(SNESMonitorSet(solver.Snes, RecordSolveStart, &solver, nullptr), 0);
  // Display level 1 prints a log, which is captured here to keep it out of the test output.
  CaptureStdout([&] { EXPECT_FALSE(solver.NewtonSolve(0.5, 1).hasError); });
  // The monitor kept one line per solve on the model's list.
  const std::vector<std::string>& seen = solver.model.Messages.warnings;
  // The expected lines go through the same to_string as the monitor's, so values such as 1/12 are
  // rounded alike on both sides.
  std::vector<std::string> expected = {std::to_string(0.0) + " 200"};
  for (int k = 1; k <= 12; ++k) expected.push_back(std::to_string(k / 12.0) + " 2");
  expected.push_back(std::to_string(1.0) + " 200");
  // Adding skips duplicates: the forced solve at 1 (when the last one started converged)
  // repeats the last line.
  EXPECT_EQ(seen, expected);
  EXPECT_DOUBLE_EQ(solver.model.Lambda, 1.0);
  EXPECT_LT(solver.LossRecord.PowerBalanceError, 1e-6);
}

// After a converged point the next one starts from the old solution scaled by the voltage ratio,
// 0.6 / 0.5 = 1.2. Such a start gets a full step and a limit of 150, where the first had 0.55 and
// 200.
TEST_F(ChainDrive, SecondSolveExtrapolatesWithFullStepAndLimit150) {
  Build(10, 5.0, 0.004, 1e-12);
  solver.useBulkDamping = true;
  // Init runs a second time so that it sees useBulkDamping, which was set after Build had already
  // called it.
  ASSERT_FALSE(solver.Init(device.mesh).hasError);
  std::vector<DriveStart> starts;
  RecordDriveStarts(solver, starts);
  ASSERT_FALSE(solver.Solve(0.5, 0).hasError);
  ASSERT_FALSE(solver.Solve(0.6, 0).hasError);
  // Two starts for two points also show that neither point needed a retry.
  ASSERT_EQ(starts.size(), 2u);
  EXPECT_DOUBLE_EQ(starts[0].petscDamping, 0.55);
  EXPECT_EQ(starts[0].maxit, 200);
  EXPECT_EQ(solver.extrapolations, 1);
  EXPECT_DOUBLE_EQ(solver.lastFactor, 1.2);
  EXPECT_DOUBLE_EQ(starts[1].petscDamping, 1.0);
  EXPECT_EQ(starts[1].maxit, 150);
  EXPECT_LT(solver.LossRecord.PowerBalanceError, 1e-6);
}

// The factor is V / previous when both have the same sign and V exceeds a tenth of the scale,
// otherwise 1. With a scale of 0.6 the threshold is 0.06, so 0.05 is not scaled, nor is 0.6 scaled
// to -0.6 across the sign change.
TEST(ESolverClass, ExtrapolationFactorScalesOnlyForSameSignVoltagesAboveATenthOfTheScale) {
  struct Case {
    double V, previous, scale, factor;
  };
  for (const Case& c : std::vector<Case>{{0.6, 0.5, 0.6, 1.2}, {0.05, 0.5, 0.6, 1.0}, {0.0, 0.5, 0.6, 1.0},
                                         {-0.6, 0.5, 0.6, 1.0}})
    EXPECT_DOUBLE_EQ(ExtrapolationFactor(c.V, c.previous, c.scale), c.factor) << c.V;
}

// The arguments are the losses, the terminal power (negative when delivered) and the generated
// power. The error is the remainder of the balance over the largest term, with a floor of 1e-10
// under the denominator.
TEST(ESolverClass, PowerBalanceErrorIsRelativeToTheLargestTermAndZeroForAnEmptyDevice) {
  EXPECT_EQ(PowerBalanceError(0.0, 0.0, 0.0), 0.0);
  // A cell delivering 18 of 25 mW/cm2 and losing 7: balanced.
  EXPECT_NEAR(PowerBalanceError(7e-3, -18e-3, 25e-3), 0.0, 1e-15);
  // Losses of 8 and a delivery of 18 exceed the generated 25 by 1, which gives 1 / 25 = 0.04.
  EXPECT_NEAR(PowerBalanceError(8e-3, -18e-3, 25e-3), 1e-3 / 25e-3, 1e-12);
  EXPECT_DOUBLE_EQ(PowerBalanceError(1e-12, 0.0, 0.0), 1e-2);  // denominator 1e-10
}

// Pins the thresholds of the verdict from both sides. An imbalance above 0.01 is poor; above 1,
// NaN or infinite it is not converged. Types 1 and 2 must also bring the residual down, while
// types 0 and 5 pass with a residual that stayed.
TEST(ESolverClass, JudgeSolutionByDeviceTypeResidualsImbalanceAndIterations) {
  struct Case {
    const char* label;
    int type;
    // Residual norm at the start, residual norm at the end, and relative power imbalance.
    double r0, rN, e;
    PetscInt iterations;
    SNESConvergedReason reason;
    DriveVerdict verdict;
  };
  const double nan = std::nan("");
  const double inf = std::numeric_limits<double>::infinity();
  // For types 1 and 2 a fall from 1.0 to 0.2 is too little, but a residual at round-off passes
  // even if it grew: 2e-12 is accepted and 3.1e-12 is not. A failed solve without any iteration
  // passes at an imbalance of 0.0005 and not at 0.002; once it has iterated, 0.002 passes too.
  const std::vector<Case> cases = {
      {"clean", 0, 1.0, 1e-10, 1e-8, 3, SNES_CONVERGED_FNORM_ABS, DriveVerdict::Converged},
      {"poor", 0, 1.0, 1e-10, 0.05, 3, SNES_CONVERGED_FNORM_ABS, DriveVerdict::Poor},
      {"just below poor", 0, 1.0, 1e-10, 0.01, 3, SNES_CONVERGED_FNORM_ABS, DriveVerdict::Converged},
      {"above 1", 0, 1.0, 1e-10, 1.5, 3, SNES_CONVERGED_FNORM_ABS, DriveVerdict::NotConverged},
      {"NaN", 0, 1.0, 1e-10, nan, 3, SNES_CONVERGED_FNORM_ABS, DriveVerdict::NotConverged},
      {"infinite", 0, 1.0, 1e-10, inf, 3, SNES_CONVERGED_FNORM_ABS, DriveVerdict::NotConverged},
      {"resistive residual stayed", 1, 1.0, 0.2, 1e-8, 5, SNES_CONVERGED_FNORM_ABS, DriveVerdict::NotConverged},
      {"resistive without bulk, residual stayed", 2, 1.0, 0.2, 1e-8, 5, SNES_CONVERGED_FNORM_ABS,
       DriveVerdict::NotConverged},
      {"resistive start converged, round-off grew", 1, 4e-15, 2.8e-14, 1e-8, 1, SNES_CONVERGED_FNORM_ABS,
       DriveVerdict::Converged},
      {"resistive residual fell to round-off but not tenfold", 2, 1e-12, 2e-12, 1e-8, 1, SNES_CONVERGED_FNORM_ABS,
       DriveVerdict::Converged},
      {"resistive residual stayed just above its tolerance", 1, 4e-12, 3.1e-12, 1e-8, 1, SNES_CONVERGED_FNORM_ABS,
       DriveVerdict::NotConverged},
      {"quasi-neutral residual stayed", 0, 1.0, 0.2, 1e-8, 5, SNES_CONVERGED_FNORM_ABS, DriveVerdict::Converged},
      {"equivalent circuit residual stayed", 5, 1.0, 0.2, 1e-8, 5, SNES_CONVERGED_FNORM_ABS,
       DriveVerdict::Converged},
      {"no iteration, failed, imbalanced", 0, 1.0, 1.0, 0.002, 0, SNES_DIVERGED_LINE_SEARCH,
       DriveVerdict::NotConverged},
      {"no iteration, failed, balanced", 0, 1.0, 1.0, 0.0005, 0, SNES_DIVERGED_LINE_SEARCH, DriveVerdict::Converged},
      {"iterated, failed, imbalanced", 0, 1.0, 1e-3, 0.002, 4, SNES_DIVERGED_LINE_SEARCH, DriveVerdict::Converged},
  };
  for (const Case& c : cases)
    EXPECT_EQ(JudgeSolution(c.type, c.r0, c.rN, c.e, c.iterations, c.reason), c.verdict) << c.label;
}

// PETSc numbers its divergence reasons below zero, so a lookup that counted names from zero would
// miss them.
TEST(ESolverClass, ConvergedReasonNamesComeFromPetscIncludingNegativeOnes) {
  EXPECT_EQ(ConvergedReasonName(SNES_CONVERGED_FNORM_ABS), "CONVERGED_FNORM_ABS");
  EXPECT_EQ(ConvergedReasonName(SNES_DIVERGED_MAX_IT), "DIVERGED_MAX_IT");
}

// A poor balance on the first drive leads to a second drive without a rebuild. The retry damping
// of 0.3 stays in the solver for a later start that does not extrapolate.
TEST_F(ChainDrive, ImbalanceOnFirstAttemptGivesOneRetryWithRetryDampingKeptForLater) {
  Build(10, 5.0, 0.004, 1e-12);
  solver.useBulkDamping = true;
  ASSERT_FALSE(solver.Init(device.mesh).hasError);
  // The key is the drive number, counted from 1, so the planted loss hits the first attempt and
  // leaves the retry alone.
  solver.model.extraLossOnDrive = {{1, 0.05}};
  std::vector<DriveStart> starts;
  RecordDriveStarts(solver, starts);
  const MessageList messages = solver.Solve(0.55, 0);
  EXPECT_FALSE(messages.hasError || messages.hasWarning);
  ASSERT_EQ(starts.size(), 2u);
  // Still started after a warning: the retry extrapolates with damping 1.0 in PETSc, while
  // the solver holds the retry damping.
  EXPECT_DOUBLE_EQ(starts[1].solverDamping, 0.3);
  EXPECT_DOUBLE_EQ(starts[1].petscDamping, 1.0);
  EXPECT_EQ(solver.rebuilds, 0);
  EXPECT_LT(solver.LossRecord.PowerBalanceError, 1e-6);
}

// Walks through all three attempts: the first, the plain retry, and a retry after a rebuild with
// the alternative scaling switched on. When the last is still poor, Solve returns its warning and
// no error.
TEST_F(ChainDrive, SecondWarningRebuildsAndTogglesScalingAndALastWarningIsReturned) {
  Build(10, 5.0, 0.004, 1e-12);
  solver.useBulkDamping = true;
  ASSERT_FALSE(solver.Init(device.mesh).hasError);
  solver.model.extraLossOnDrive = {{1, 0.05}, {2, 0.05}, {3, 0.05}};
  std::vector<DriveStart> starts;
  RecordDriveStarts(solver, starts);
  const MessageList messages = solver.Solve(0.55, 0);
  ASSERT_EQ(starts.size(), 3u);
  // The rebuild discards the started state, so there is nothing to extrapolate from. The stored
  // retry damping of 0.3 now reaches PETSc, and the limit is back at 200.
  EXPECT_FALSE(starts[2].started);
  EXPECT_DOUBLE_EQ(starts[2].petscDamping, 0.3);
  EXPECT_EQ(starts[2].maxit, 200);
  EXPECT_EQ(starts[2].alternativeScaling, 1);
  EXPECT_EQ(solver.rebuilds, 1);
  EXPECT_FALSE(messages.hasError);
  ASSERT_EQ(messages.warnings.size(), 1u);
  EXPECT_EQ(messages.warnings[0], "poor convergence of electrical solver at Vintern = 0.550000");
}

// Warnings from attempts that a later one made good must not reach the caller. The scaling that
// worked stays switched on after the solve.
TEST_F(ChainDrive, CleanSecondRetryReturnsNoMessage) {
  Build(10, 5.0, 0.004, 1e-12);
  solver.model.extraLossOnDrive = {{1, 0.05}, {2, 0.05}};
  const MessageList messages = solver.Solve(0.55, 0);
  EXPECT_FALSE(messages.hasError || messages.hasWarning);
  EXPECT_EQ(solver.model.drives, 3);
  EXPECT_EQ(solver.model.AlternativeScaling, 1);
}

// An imbalance above 1 and one that is NaN are both errors, not warnings, once the retries are
// used up.
TEST_F(ChainDrive, GrossImbalanceOrNaNIsAnError) {
  for (double extra : {-2.0, static_cast<double>(NAN)}) {
    SCOPED_TRACE(extra);
    // A new solver for each value restarts the drive counter at 1 and carries no solution or
    // damping over. Its ten nodes match the fixture's device, which this test leaves at its
    // initial size.
    ChainSolver fresh;
    FillChain(fresh.model, 10, 5.0, 0.004, 1e-12);
    fresh.VoltageScale = 0.6;
    ASSERT_FALSE(fresh.Init(device.mesh).hasError);
    // The loss is planted on all three drives, otherwise a retry would converge and hide the
    // error.
    for (int drive = 1; drive <= 3; ++drive) fresh.model.extraLossOnDrive[drive] = extra;
    const MessageList messages = fresh.Solve(0.5, 0);
    ASSERT_TRUE(messages.hasError);
    EXPECT_EQ(messages.errors, std::vector<std::string>{ElectricalTexts::kNotConverged});
    // A failed point must not serve as the start of the next one.
    EXPECT_FALSE(fresh.Started);
  }
}

// A skin's subcell loss enters the power balance, so a NaN there makes the imbalance NaN and the
// verdict not converged. The loss is filed under the feature's name, which shows where the NaN
// came in.
TEST_F(ChainDrive, NaNSubcellLossEndsTheDriveWithTheConvergenceError) {
  Build(4, 5.0, 0.004, 1e-12);
  device.domain.skinFeatures.emplace_back();
  device.domain.skinFeatures.back().Name = "top";
  device.domain.skinFeatures.back().hasSubcell = true;
  device.domain.skinFeatures.back().SubcellJunctionLoss = NAN;
  const MessageList messages = solver.Solve(0.5, 0);
  ASSERT_TRUE(messages.hasError);
  EXPECT_EQ(messages.errors.back(), ElectricalTexts::kNotConverged);
  EXPECT_TRUE(solver.LossRecord.NamedPowerLosses.count("top: subcell junction loss"));
}

// An error raised by the model goes straight to the rebuilt retry, so two drives and one rebuild
// are counted where an imbalance would take three drives.
TEST_F(ChainDrive, ModelErrorSkipsTheFirstRetryAndAPersistentOneIsReturnedExactly) {
  Build(10, 5.0, 0.004, 1e-12);
  solver.model.errorAtEvaluation = 1;
  EXPECT_FALSE(solver.Solve(0.5, 0).hasError);  // the rebuilt second retry starts clean
  EXPECT_EQ(solver.model.drives, 2);
  EXPECT_EQ(solver.rebuilds, 1);

  // Here the error comes back after the rebuild too. The caller gets the model's own text as the
  // single error, without the general convergence message added.
  ChainSolver failing;
  FillChain(failing.model, 10, 5.0, 0.004, 1e-12);
  ASSERT_FALSE(failing.Init(device.mesh).hasError);
  failing.model.errorAtEvaluation = 1;
  failing.model.errorPersists = true;
  const MessageList messages = failing.Solve(0.5, 0);
  EXPECT_EQ(messages.errors, std::vector<std::string>{"chain model: node 0 left its range"});
  EXPECT_TRUE(messages.warnings.empty());
  EXPECT_EQ(failing.model.drives, 2);
}

// In a transient, a drive that iterated and failed is handed back after one attempt. The failure
// shows in PoorConvergence and not in the messages, so a caller has to look at that flag.
TEST_F(ChainDrive, FailedTransientDriveIsReturnedWithoutRetryOrMessage) {
  // Jacobian a hundred times too stiff for a large generation: Newton creeps and stops at the
  // iteration limit with a large residual.
  Build(4, 5.0, 100.0, 0.0);
  solver.model.Transient = true;
  // A full Newton step now covers a hundredth of the way, so even 200 of them leave about 0.99^200
  // = 0.13 of the residual.
  solver.model.jacobianScale = 100.0;
  const MessageList messages = solver.Solve(0.5, 0);
  EXPECT_FALSE(messages.hasError || messages.hasWarning);
  EXPECT_GE(solver.LastIterations, 1);
  EXPECT_TRUE(solver.PoorConvergence);
  EXPECT_EQ(solver.model.drives, 1);
}

// The counterpart of the case above: a transient drive that ended before its first iteration does
// get the rebuilt retry, and its success leaves PoorConvergence false.
TEST_F(ChainDrive, TransientDriveWithoutIterationIsRetried) {
  Build(4, 5.0, 0.004, 1e-12);
  solver.model.Transient = true;
  solver.model.errorAtEvaluation = 1;  // the first drive ends before any Newton iteration
  EXPECT_FALSE(solver.Solve(0.5, 0).hasError);
  EXPECT_EQ(solver.model.drives, 2);
  EXPECT_EQ(solver.rebuilds, 1);
  EXPECT_FALSE(solver.PoorConvergence);
}

// Equilibrium mode holds during the drive and is off again afterwards. The two rebuilds leave the
// solver not started, so the next Solve makes a new initial guess and does not extrapolate from
// the equilibrium solution.
TEST_F(ChainDrive, SolveIntrinsicSolvesInEquilibriumModeAndRebuildsTwice) {
  Build(10, 5.0, 0.004, 1e-12);
  std::vector<DriveStart> starts;
  RecordDriveStarts(solver, starts);
  ASSERT_FALSE(solver.SolveIntrinsic(0).hasError);
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_TRUE(starts[0].equilibrium);
  EXPECT_FALSE(solver.model.EquilibriumMode);
  EXPECT_EQ(solver.rebuilds, 2);
  EXPECT_FALSE(solver.Started);
  const int guesses = solver.initialGuesses;
  ASSERT_FALSE(solver.Solve(0.5, 0).hasError);
  EXPECT_EQ(solver.initialGuesses, guesses + 1);
  EXPECT_EQ(starts.back().maxit, 200);
}

// The chain model has no ion averages to offer, so both kinds of solve must end with an error and
// leave IonsFound false.
TEST_F(ChainDrive, MobileIonsInAModelWithoutIonAveragesEndTheSearchWithItsError) {
  Build(4, 5.0, 0.004, 1e-12);
  solver.model.MobileIons = true;
  // Both solves run while the list is being built, before the first pass of the loop, so IonsFound
  // is read after the second solve in both passes.
  for (const MessageList& messages : {solver.Solve(0.5, 0), solver.SolveIntrinsic(0)}) {
    ASSERT_TRUE(messages.hasError);
    EXPECT_EQ(messages.errors.back(), ElectricalTexts::kIonsOnlyDetailed);
    EXPECT_FALSE(solver.IonsFound);
  }
  double a, c, ar, cr;
  const MessageList ions = solver.model.GetIonConcentrations(a, c, ar, cr);
  ASSERT_TRUE(ions.hasError);
  EXPECT_EQ(ions.errors.at(0), "ions are only supported within the 1D detailed solver");
}

// When the rebuild itself fails, its cause must reach the caller, and a further Solve on the
// unbuilt solver must report it again.
TEST_F(ChainDrive, FailedRebuildMakesSolveReturnItsCause) {
  Build(10, 5.0, 0.004, 1e-12);
  solver.failInitOnRebuild = true;
  // Two poor drives are needed, since the first retry does not rebuild and would not meet the
  // planted failure.
  solver.model.extraLossOnDrive = {{1, 0.05}, {2, 0.05}};
  const MessageList messages = solver.Solve(0.55, 0);
  ASSERT_TRUE(messages.hasError);
  EXPECT_EQ(messages.errors.back(), "chain model: no memory for the node arrays");
  EXPECT_FALSE(solver.Built);
  const MessageList again = solver.Solve(0.6, 0);
  ASSERT_TRUE(again.hasError);
  EXPECT_EQ(again.errors.back(), "chain model: no memory for the node arrays");
}

// (Lambda, iteration limit) of every evaluation of a drive, consecutive repeats dropped.
using SolveStarts = std::vector<std::pair<double, PetscInt>>;
void RecordLambdaAndLimit(ChainSolver& solver, SolveStarts& out) {
  solver.model.onEvaluation = [&solver, &out]() {
    double atol, rtol, stol;
    PetscInt maxit, maxf;
    SNESGetTolerances(solver.Snes, &atol, &rtol, &stol, &maxit, &maxf);
    const std::pair<double, PetscInt> seen{solver.model.Lambda, maxit};
    // Just the last entry is compared, so a pair that comes back later is kept, while two solves
    // in a row with the same Lambda and limit show as one entry.
    if (out.empty() || out.back() != seen) out.push_back(seen);
  };
}

// Supplies two solvers on the same chain, one that ramps and one that tries Lambda 1 directly, so
// that their solutions can be compared node by node.
class DirectContinuation : public ChainDrive {
 protected:
  // The chain ramped by 13 steps of at most 2 iterations, optionally solved at Lambda 1
  // straight after Lambda 0.
  void BuildRamped(ChainSolver& s, bool direct) {
    FillChain(s.model, 10, 5.0, 0.004, 1e-12);
    s.VoltageScale = 0.6;
    ASSERT_FALSE(s.Init(device.mesh).hasError);
    s.model.Continuation = true;
    s.model.DirectContinuation = direct;
    s.model.ContinuationSteps = 13;
    s.model.StepIterationLimit = 2;
  }
  // The reference solved by the ramp, and the solver with the direct solve, recording.
  void SolveRampedAndBuildDirect() {
    // The ramped solver finishes first and is not recorded, so the recorded starts belong to the
    // direct solver alone.
    BuildRamped(ramped, false);
    ASSERT_FALSE(ramped.NewtonSolve(0.5, 0).hasError);
    BuildRamped(solver, true);
    RecordLambdaAndLimit(solver, starts);
  }
  ChainSolver ramped;
  SolveStarts starts;
};

// The wanted path has two stages, Lambda 0 and then Lambda 1 under its own iteration limit, with
// no step of k/12 between them. It must cost less than half the ramp's evaluations and reach the
// same potentials.
TEST_F(DirectContinuation, SolveAtLambdaOneAfterLambdaZeroSkipsTheRampAndFindsItsSolution) {
  // An ASSERT inside a helper leaves just that helper; this wrapper ends the test as well if the
  // set-up failed.
  ASSERT_NO_FATAL_FAILURE(SolveRampedAndBuildDirect());
  const MessageList messages = solver.NewtonSolve(0.5, 0);
  ASSERT_FALSE(messages.hasError || messages.hasWarning);
  const SolveStarts expected = {{0.0, 200}, {1.0, kDirectContinuationIterations}};
  EXPECT_EQ(starts, expected);
  EXPECT_LT(solver.model.evaluations, ramped.model.evaluations / 2);
  // Both stop at the absolute residual tolerance, some nV apart; the generation moves the
  // potentials by millivolts.
  const std::vector<double> direct = solver.Potentials(), reference = ramped.Potentials();
  for (size_t i = 0; i < direct.size(); ++i) EXPECT_NEAR(direct[i], reference[i], 1e-7) << "node " << i;
  EXPECT_LT(solver.LossRecord.PowerBalanceError, 1e-6);
  // The next solve has the normal limit again.
  PetscInt limit = 0;
  SNESGetTolerances(solver.Snes, nullptr, nullptr, nullptr, &limit, nullptr);
  EXPECT_EQ(limit, 200);
}

// A failed direct solve must cost nothing but time: the ramp follows from step 1, without solving
// Lambda 0 again, and ends at the reference solution.
TEST_F(DirectContinuation, AFailedSolveAtLambdaOneFallsBackToTheRampFromTheLambdaZeroSolution) {
  ASSERT_NO_FATAL_FAILURE(SolveRampedAndBuildDirect());
  // The first evaluation at Lambda 1 fails, as a model stepping out of its range does.
  const auto record = solver.model.onEvaluation;
  // Limits the planted failure to one evaluation. Without the flag the ramp's own solves at Lambda
  // 1 would fail as well.
  bool failed = false;
  solver.model.onEvaluation = [&]() {
    // The recorder, copied before this hook replaced it, runs first so that the failing evaluation
    // still appears among the starts.
    record();
    if (!failed && solver.model.Lambda == 1.0) {
      failed = true;
      solver.model.Messages.AddError("chain model: node 0 left its range");
    }
  };
  const MessageList messages = solver.NewtonSolve(0.5, 0);
  ASSERT_FALSE(messages.hasError) << messages.errors.front();
  // The error of the abandoned attempt has to be gone from the model's list, or the drive would
  // still count as failed.
  EXPECT_FALSE(solver.model.Messages.hasError);
  SolveStarts expected = {{0.0, 200}, {1.0, kDirectContinuationIterations}};
  for (int k = 1; k <= 12; ++k) expected.push_back({k / 12.0, 2});
  // The last ramp step and the closing solve share Lambda 1 but differ in their limits, 2 and 200,
  // so the recorder keeps both.
  expected.push_back({1.0, 200});
  EXPECT_EQ(starts, expected);
  const std::vector<double> fallback = solver.Potentials(), reference = ramped.Potentials();
  for (size_t i = 0; i < fallback.size(); ++i) EXPECT_NEAR(fallback[i], reference[i], 1e-7) << "node " << i;
  EXPECT_LT(solver.LossRecord.PowerBalanceError, 1e-6);
}

}  // namespace
