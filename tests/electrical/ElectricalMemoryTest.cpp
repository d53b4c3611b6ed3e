// Runs with PETSc's malloc tracing on (its own program, since tracing is chosen at
// PetscInitialize): operating points forced through the rebuilding second retry, skin
// presolves and re-initialisations, and sweeps of the detailed and quasi-neutral solvers
// leave no PETSc memory behind.
#include <gtest/gtest.h>
#include <malloc.h>
#include <petscsys.h>

#include "ChainModel.h"
#include "DiffusedEmitterSkin.h"
#include "DetailedStack.h"
#include "QNSettingsCell.h"
#include "QNUnitCell.h"
#include "electrical/DetailedESolverClass.h"
#include "foundation/petsc/PetscStartup.h"

namespace {

class TracedPetscEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    SetOneProcessMpiDefaults();
    static char program[] = "electrical_memory_tests";
    static char tracing[] = "-malloc_debug";
    static char* arguments[] = {program, tracing, nullptr};
    int count = 2;
    char** values = arguments;
    ASSERT_EQ(PetscInitialize(&count, &values, nullptr, nullptr), 0);
  }
  void TearDown() override { PetscFinalize(); }
};

const auto* const environment = ::testing::AddGlobalTestEnvironment(new TracedPetscEnvironment);

TEST(ElectricalMemory, HundredPointsThroughTheSecondRetryKeepPetscMemoryFlat) {
  ChainDevice device(10);
  ChainSolver solver;
  FillChain(solver.model, 10, 5.0, 0.004, 1e-12);
  solver.VoltageScale = 0.6;
  ASSERT_FALSE(solver.Init(device.mesh).hasError);
  PetscLogDouble afterFirst = 0.0, afterLast = 0.0;
  for (int point = 1; point <= 100; ++point) {
    solver.model.extraLossOnDrive = {{solver.model.drives + 1, 0.05}, {solver.model.drives + 2, 0.05}};
    ASSERT_FALSE(solver.Solve(0.5 + 0.0005 * point, 0).hasError) << point;
    if (point == 1) {
      ASSERT_EQ(PetscMallocGetCurrentUsage(&afterFirst), 0);
    }
  }
  ASSERT_EQ(PetscMallocGetCurrentUsage(&afterLast), 0);
  EXPECT_EQ(solver.rebuilds, 100);
  EXPECT_GT(afterFirst, 0.0);  // tracing is on
  EXPECT_EQ(afterLast, afterFirst);
}

// Presolves at changing voltages reuse the light and dark solvers; re-initialisations
// rebuild the light solver and release the dark one.
TEST_F(DiffusedEmitter, HundredPresolvesAndReinitialisationsKeepPetscMemoryFlat) {
  Illuminate();
  auto record = Record();
  PetscLogDouble afterFirst = 0.0, afterPresolves = 0.0, afterReinits = 0.0;
  for (int point = 0; point < 100; ++point) {
    const MessageList messages = record->Presolve(0.55 + 0.0005 * point, 0.6, 0);
    ASSERT_FALSE(messages.hasError) << point << ": " << messages.errors.front();
    if (point == 0) {
      ASSERT_EQ(PetscMallocGetCurrentUsage(&afterFirst), 0);
    }
  }
  ASSERT_EQ(PetscMallocGetCurrentUsage(&afterPresolves), 0);
  EXPECT_GT(afterFirst, 0.0);
  EXPECT_EQ(afterPresolves, afterFirst);
  for (int init = 0; init < 100; ++init)
    ASSERT_FALSE(record->Init(s.skin, stack.layerStates[0].niEffEq, 300.0, false).hasError) << init;
  ASSERT_FALSE(record->Presolve(0.6, 0.6, 0).hasError);
  ASSERT_EQ(PetscMallocGetCurrentUsage(&afterReinits), 0);
  EXPECT_EQ(afterReinits, afterFirst);
}

// A 2.5 um film diode on the detailed solver, solved at equilibrium, its base recombining
// as given and its emitter intrinsically.
class FilmDiode : public ::testing::Test {
 protected:
  void Build(const ParameterClass& baseRecombination) {
    stack.maxStep = 2e-5;
    StackLayerSpec base{"base", "film", 1e14, 0.0, 2e-4, baseRecombination, 1e-6};
    StackLayerSpec front{"emitter", "film", 0.0, 1e14, 0.5e-4, RecombinationGroup("intrinsic"), 1e-6};
    stack.Build({base, front});
    solver.VoltageScale = 0.6;
    ASSERT_FALSE(solver.Init(stack.mesh).hasError);
    ASSERT_FALSE(solver.SolveIntrinsic(0).hasError);
  }
  std::unique_ptr<MaterialGroup> film = DifferentiableMaterial("film", 11.7);
  HandStack stack;
  DetailedESolverClass solver;
};

// A solve whose start already converges: the Krylov solver keeps its own convergence test
// and the memory stays where it was.
TEST_F(FilmDiode, ASolveConvergedAtItsStartLeavesTheKrylovTestAndMemoryAsTheyWere) {
  ASSERT_NO_FATAL_FAILURE(Build(RecombinationGroup("intrinsic")));
  ASSERT_FALSE(solver.Solve(0.3, 0).hasError);
  ASSERT_FALSE(solver.Solve(0.31, 0).hasError);
  PetscLogDouble before = 0.0, after = 0.0;
  ASSERT_EQ(PetscMallocGetCurrentUsage(&before), 0);
  ASSERT_FALSE(solver.Solve(0.31, 0).hasError);
  ASSERT_EQ(PetscMallocGetCurrentUsage(&after), 0);
  // The start lies at the rounding floor, so the trust-region solve ends at its start, where
  // it leaves its own Krylov test behind, and no step is forced.
  EXPECT_EQ(solver.LastIterations, 0);
  KSP ksp = nullptr;
  ASSERT_EQ(SNESGetKSP(solver.Snes, &ksp), 0);
  PetscErrorCode (*test)(KSP, PetscInt, PetscReal, KSPConvergedReason*, void*) = nullptr;
  ASSERT_EQ(KSPGetConvergenceTest(ksp, &test, nullptr, nullptr), 0);
  EXPECT_TRUE(test == KSPConvergedDefault);
  EXPECT_EQ(after, before);
}

TEST_F(FilmDiode, HundredDetailedPointsWithEveryTenthRebuiltKeepPetscMemoryFlat) {
  ASSERT_NO_FATAL_FAILURE(Build(SrhGroup("sigma-Et-Nt-general", 0.1, 0, 0, 1e13)));
  PetscLogDouble afterTenth = 0.0, afterLast = 0.0;
  for (int point = 1; point <= 100; ++point) {
    if (point % 10 == 0) {
      solver.Rebuild();
      ASSERT_TRUE(solver.Built);
    }
    ASSERT_FALSE(solver.Solve(0.2 + 0.002 * point, 0).hasError) << point;
    if (point == 10) {
      ASSERT_EQ(PetscMallocGetCurrentUsage(&afterTenth), 0);
    }
  }
  ASSERT_EQ(PetscMallocGetCurrentUsage(&afterLast), 0);
  EXPECT_GT(afterTenth, 0.0);
  EXPECT_EQ(afterLast, afterTenth);
}

// 100 points of the 2-D quasi-neutral unit cell from 0 to 0.65 V under uniform generation.
// Within them the Newton steps carry the bulk state's splitting tables some tenths of a volt
// beyond the solutions, and its curves are rebuilt at every new table point; neither PETSc's
// memory nor the heap in use grows from the tenth point to the last.
TEST_F(QNSettingsCell, HundredQuasiNeutralPointsKeepPetscMemoryAndTheHeapFlat) {
  ASSERT_NO_FATAL_FAILURE(Read(MeshedUnitCell(20.0)));
  ASSERT_EQ(domain.dimensions, 2);
  ASSERT_FALSE(Init().hasError);
  // Starts scaled from the last point carry the tables; starts on the secant of the last two
  // stay nearer the solutions, and the tables grow by some 6 entries after the tenth point.
  solver.SecantStarts = false;
  FillGeneration(2.4e19);
  PetscLogDouble afterTenth = 0.0, afterLast = 0.0;
  size_t heapAfterTenth = 0, tableAfterTenth = 0;
  for (int point = 1; point <= 100; ++point) {
    const MessageList messages = solver.Solve(0.0066 * (point - 1), 0);
    ASSERT_FALSE(messages.hasError) << point << ": " << messages.errors.front();
    if (point == 10) {
      ASSERT_EQ(PetscMallocGetCurrentUsage(&afterTenth), 0);
      heapAfterTenth = mallinfo2().uordblks;
      tableAfterTenth = domain.bulkState.SplittingTable.size();
    }
  }
  ASSERT_EQ(PetscMallocGetCurrentUsage(&afterLast), 0);
  const size_t heapAfterLast = mallinfo2().uordblks;
  EXPECT_GT(afterTenth, 0.0);
  EXPECT_EQ(afterLast, afterTenth);
  EXPECT_GT(domain.bulkState.SplittingTable.size(), tableAfterTenth + 10);  // the tables grew after the tenth
  EXPECT_LT(heapAfterLast, heapAfterTenth + 4096);
}

// A thousand transient steps, then a hundred cycles of starting a transient and rebuilding,
// on a uniform base with a fixed lifetime decaying in the dark.
TEST(ElectricalMemory, TransientStepsAndStartRebuildCyclesKeepPetscMemoryFlat) {
  auto silicon = SiliconWithoutBgn("Si");
  HandStack stack;
  stack.maxStep = 5e-4;
  stack.Build({StackLayerSpec{"base", "Si", 1e16, 0.0, 200e-4, FixedLifetimeGroup(1e-8), 1e-6}});
  DetailedESolverClass solver;
  solver.VoltageScale = 0.6;
  ASSERT_FALSE(solver.Init(stack.mesh).hasError);
  ASSERT_FALSE(solver.SolveIntrinsic(0).hasError);
  stack.SetGeneration([](double) { return 1e19; });
  ASSERT_FALSE(solver.Solve(0.0, 0).hasError);
  stack.SetGeneration([](double) { return 0.0; });
  ASSERT_FALSE(solver.StartTransient().hasError);
  solver.DetailedModel.Theta = 1.0;
  solver.DetailedModel.TimeStep = 1e-10;
  PetscLogDouble afterFirst = 0.0, afterSteps = 0.0, afterFirstCycle = 0.0, afterCycles = 0.0;
  for (int step = 1; step <= 1000; ++step) {
    ASSERT_FALSE(solver.Solve(0.0, 0).hasError) << step;
    ASSERT_FALSE(solver.AdvanceTransient().hasError) << step;
    if (step == 1) {
      ASSERT_EQ(PetscMallocGetCurrentUsage(&afterFirst), 0);
    }
  }
  ASSERT_EQ(PetscMallocGetCurrentUsage(&afterSteps), 0);
  EXPECT_GT(afterFirst, 0.0);
  EXPECT_EQ(afterSteps, afterFirst);
  // A started transient holds no solve-time objects yet, so the cycles compare with the first.
  for (int cycle = 0; cycle < 100; ++cycle) {
    ASSERT_FALSE(solver.StartTransient().hasError) << cycle;
    if (cycle == 0) {
      ASSERT_EQ(PetscMallocGetCurrentUsage(&afterFirstCycle), 0);
    }
    solver.Rebuild();
    ASSERT_TRUE(solver.Built) << cycle;
    ASSERT_FALSE(solver.SetInitialGuess(0.0).hasError) << cycle;
  }
  ASSERT_FALSE(solver.StartTransient().hasError);
  ASSERT_EQ(PetscMallocGetCurrentUsage(&afterCycles), 0);
  EXPECT_EQ(afterCycles, afterFirstCycle);
}

}  // namespace
