/*
 * Runs the bulk solver on small chain devices and compares the outcome with tabulated numbers. The
 * loss tests need just a filled domain: they call the breakdown directly, without building any
 * PETSc object. The configuration tests first let Init build the nonlinear solver, then configure
 * it and read the settings back from PETSc itself. The last tests run whole drives and sample the
 * line-search damping through a hook the model calls at its evaluations, so they see changes made
 * in the middle of a solve. State carries over between calls on one solver, so several tests
 * depend on the order of their calls.
 */
#include "electrical/BulkESolverClass.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "ChainModel.h"

namespace {

// One case of the named lumped losses: the device as filled, the entry expected and what it
// adds to T, TotalResistiveLoss and GeneratedPower.
struct LossCase {
  std::string label;
  std::function<void(DomainClass&)> fill;
  std::string key;  // empty: no entry at all
  // Picks the map in which key is looked up: power losses if true, current losses if false. It has
  // no effect with an empty key, where both maps must be empty.
  bool powerMap;
  std::string group, description;
  // The adds are increments: T is compared with addsT itself, the two record fields with their
  // preset starts plus the increment.
  double value, addsT, addsResistive, addsGenerated;
};

// Hands back the stored element, so that a case sets the one loss it is about and leaves the
// others as constructed. Side 1 is expected in the group "front", side 0 in "rear".
SkinFeatureClass& AddSkin(DomainClass& domain, const std::string& name, int side) {
  domain.skinFeatures.emplace_back();
  domain.skinFeatures.back().Name = name;
  domain.skinFeatures.back().geometry.Side = side;
  return domain.skinFeatures.back();
}

TEST(BulkESolverClass, ComputeLossBreakdownBooksEachLumpedLossUnderItsName) {
  // A recombination current is listed among the currents and adds nothing to T, while a power adds
  // to it. Sheet, contact and metal losses are resistive and count twice, in T and in
  // TotalResistiveLoss. A negative power leaves neither an entry nor a contribution.
  const std::vector<LossCase> cases = {
      {"non-contact recombination power", [](DomainClass& d) { AddSkin(d, "emitter", 1).NonContactRecombinationPower = 2e-3; },
       "emitter: non-contact recombination", true, "front", "recombination in non-contacted part", 2e-3, 2e-3, 0, 0},
      {"contact recombination current", [](DomainClass& d) { AddSkin(d, "emitter", 1).ContactRecombinationCurrent = 4e-5; },
       "emitter: contact recombination", false, "front", "recombination in contacted part", 4e-5, 0, 0, 0},
      {"sheet resistance", [](DomainClass& d) { AddSkin(d, "emitter", 1).AccumulatedLoss = 3e-4; },
       "emitter: sheet resistance", true, "front", "lateral loss due to sheet resistance", 3e-4, 3e-4, 3e-4, 0},
      {"negative recombination power", [](DomainClass& d) { AddSkin(d, "emitter", 1).ContactRecombinationPower = -1e-3; },
       "", true, "", "", 0, 0, 0, 0},
      {"subcell", [](DomainClass& d) {
         // Both losses enter T, 1e-3 + 5e-4 = 1.5e-3, although the case looks up the junction
         // entry alone; the generated 0.02 goes to GeneratedPower and stays out of T.
         auto& s = AddSkin(d, "top", 1);
         s.hasSubcell = true;
         s.SubcellGeneratedPower = 0.02;
         s.SubcellPowerLoss = 1e-3;
         s.SubcellJunctionLoss = 5e-4;
       },
       "top: subcell junction loss", true, "front", "power loss in tunnel / recombination junction", 5e-4, 1.5e-3, 0, 0.02},
      {"subcell values on a skin without subcell", [](DomainClass& d) {
         // hasSubcell stays unset, so the same kind of values must be ignored altogether, the
         // generated power included.
         auto& s = AddSkin(d, "top", 1);
         s.SubcellGeneratedPower = 0.02;
         s.SubcellPowerLoss = 1e-3;
       },
       "", true, "", "", 0, 0, 0, 0},
      {"rear contact", [](DomainClass& d) {
         d.contactFeatures.emplace_back();
         d.contactFeatures.back().Name = "rc";
         d.contactFeatures.back().geometry.Side = 0;
         d.contactFeatures.back().AccumulatedLoss = 7e-4;
       },
       "rc: contact resistance", true, "rear", "contact resistance", 7e-4, 7e-4, 7e-4, 0},
      {"metal", [](DomainClass& d) {
         d.metalFeatures.emplace_back();
         d.metalFeatures.back().Name = "grid";
         d.metalFeatures.back().geometry.Side = 1;
         d.metalFeatures.back().AccumulatedLoss = 1e-3;
       },
       "grid: current transport", true, "front", "lateral current transport in metal", 1e-3, 1e-3, 1e-3, 0},
      {"repeated key overwritten", [](DomainClass& d) {
         // Two skins share a name and thus a key: the later one replaces the entry (2e-4, rear),
         // but the sums keep both, 1e-4 + 2e-4 = 3e-4.
         AddSkin(d, "e", 1).AccumulatedLoss = 1e-4;
         AddSkin(d, "e", 0).AccumulatedLoss = 2e-4;
       },
       "e: sheet resistance", true, "rear", "lateral loss due to sheet resistance", 2e-4, 3e-4, 3e-4, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // A new device and solver for each case, since entries left from an earlier one would break
    // the checks for empty maps.
    ChainDevice device(3);
    c.fill(device.domain);
    ChainSolver solver;
    solver.Domain = &device.domain;
    // Starts other than zero tell adding from assigning: for the sheet resistance 1.0 must become
    // 1.0003, not 3e-4.
    solver.LossRecord.TotalResistiveLoss = 1.0;
    solver.LossRecord.GeneratedPower = 2.0;
    const double T = solver.ComputeLossBreakdown();
    EXPECT_DOUBLE_EQ(T, c.addsT);
    EXPECT_DOUBLE_EQ(solver.LossRecord.TotalResistiveLoss, 1.0 + c.addsResistive);
    EXPECT_DOUBLE_EQ(solver.LossRecord.GeneratedPower, 2.0 + c.addsGenerated);
    const auto& map = c.powerMap ? solver.LossRecord.NamedPowerLosses : solver.LossRecord.NamedCurrentLosses;
    if (c.key.empty()) {
      EXPECT_TRUE(solver.LossRecord.NamedPowerLosses.empty());
      EXPECT_TRUE(solver.LossRecord.NamedCurrentLosses.empty());
      continue;
    }
    // Fatal, because at() below would throw on a missing key.
    ASSERT_TRUE(map.count(c.key)) << c.key;
    EXPECT_DOUBLE_EQ(map.at(c.key).Value, c.value);
    EXPECT_EQ(map.at(c.key).Group, c.group);
    EXPECT_EQ(map.at(c.key).Description, c.description);
  }
}

// Comparisons with NaN are false, so a filter that keeps values above zero would drop it and leave
// a plausible sum. The breakdown must let it through, unlike the negative power of the table
// above.
TEST(BulkESolverClass, NaNSubcellValueIsWrittenAndMakesTheSumNaN) {
  ChainDevice device(3);
  auto& skin = AddSkin(device.domain, "top", 1);
  skin.hasSubcell = true;
  skin.SubcellPowerLoss = NAN;
  ChainSolver solver;
  solver.Domain = &device.domain;
  EXPECT_TRUE(std::isnan(solver.ComputeLossBreakdown()));
  EXPECT_TRUE(solver.LossRecord.NamedPowerLosses.count("top: subcell power loss"));
}

// What ConfigureSnes (full) leaves in PETSc, read back.
struct Configured {
  // Copies of the type names, which PETSc returns as pointers to its own strings.
  std::string snesType, kspType, lineSearch;
  double atol, rtol, stol, damping;
  PetscInt maxit, linearFailures, stepFailures;
};

// Needs a solver whose Init succeeded. The KSP and the line search are borrowed from the SNES, so
// they are not destroyed here.
Configured ReadBack(ChainSolver& solver) {
  Configured c{};
  SNESType snesType;
  SNESGetType(solver.Snes, &snesType);
  c.snesType = snesType;
  KSP ksp;
  SNESGetKSP(solver.Snes, &ksp);
  KSPType kspType;
  KSPGetType(ksp, &kspType);
  c.kspType = kspType;
  SNESLineSearch ls;
  SNESGetLineSearch(solver.Snes, &ls);
  SNESLineSearchType lsType;
  SNESLineSearchGetType(ls, &lsType);
  c.lineSearch = lsType;
  SNESLineSearchGetDamping(ls, &c.damping);
  PetscInt maxf;
  SNESGetTolerances(solver.Snes, &c.atol, &c.rtol, &c.stol, &c.maxit, &maxf);
  SNESGetMaxLinearSolveFailures(solver.Snes, &c.linearFailures);
  SNESGetMaxNonlinearStepFailures(solver.Snes, &c.stepFailures);
  return c;
}

struct ConfigureCase {
  std::string label;
  int type;
  // The first three are set before Init, the other three between Init and ConfigureSnes.
  bool bulkDamping, subcellSkins, detailedSkins, retrying, fullNewtonStep, started;
  std::string lineSearch;
  double atol, damping;
  PetscInt maxit;
};

TEST(BulkESolverClass, ConfigureSnesChoosesLineSearchToleranceDampingAndLimitByCase) {
  // Detailed skins take the l2 search for both types shown and outrank subcell skins in the
  // tolerance: type 0 gets 3e-12 with subcell skins alone, but 3e-9 with both. A retry lowers the
  // damping from 0.55 to 0.3, and the full Newton step overrides that with 1.0.
  const std::vector<ConfigureCase> cases = {
      {"type 0, bulk damping, first start", 0, true, false, false, false, false, false, "bt", 3e-9, 0.55, 200},
      {"type 0 with subcell skins", 0, true, true, false, false, false, false, "l2", 3e-12, 0.55, 200},
      {"type 1 without bulk damping", 1, false, false, false, false, false, false, "l2", 3e-12, 1.0, 200},
      {"type 2 without bulk damping", 2, false, false, false, false, false, false, "l2", 3e-12, 1.0, 200},
      {"type 5", 5, false, false, false, false, false, false, "bt", 1e-14, 1.0, 200},
      {"detailed skins, type 0", 0, false, true, true, false, false, false, "l2", 3e-9, 1.0, 200},
      {"detailed skins, type 5", 5, false, false, true, false, false, false, "l2", 1e-14, 1.0, 200},
      {"retrying", 0, true, false, false, true, false, false, "bt", 3e-9, 0.3, 200},
      {"retrying with full Newton step", 0, true, false, false, true, true, false, "bt", 3e-9, 1.0, 200},
      {"started", 0, true, false, false, false, false, true, "bt", 3e-9, 0.55, 150},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ChainDevice device(4);
    device.domain.deviceType = c.type;
    device.domain.subcellSkinsUsed = c.subcellSkins;
    device.domain.detailedSkinsUsed = c.detailedSkins;
    ChainSolver solver;
    // The model's node count has to match the mesh, here 4 and 4.
    FillChain(solver.model, 4, 1.0, 0.0, 0.0);
    solver.useBulkDamping = c.bulkDamping;
    ASSERT_FALSE(solver.Init(device.mesh).hasError);
    solver.Retrying = c.retrying;
    solver.SetFullNewtonStep(c.fullNewtonStep);
    solver.Started = c.started;
    ASSERT_FALSE(solver.ConfigureSnes(true, false, false, false).hasError);
    const Configured got = ReadBack(solver);
    EXPECT_EQ(got.snesType, "newtonls");
    EXPECT_EQ(got.kspType, "bcgs");
    EXPECT_EQ(got.lineSearch, c.lineSearch);
    EXPECT_DOUBLE_EQ(got.atol, c.atol);
    EXPECT_DOUBLE_EQ(got.rtol, 0.0);  // the absolute tolerance and the step end a solve
    EXPECT_DOUBLE_EQ(got.stol, 1e-13);
    EXPECT_DOUBLE_EQ(got.damping, c.damping);
    // The solver's own record of the damping. It agrees with the line search right after
    // configuring, but a drive may change the line search alone, as the first DampedChain test
    // shows.
    EXPECT_DOUBLE_EQ(solver.Damping, c.damping);
    EXPECT_EQ(got.maxit, c.maxit);
    EXPECT_EQ(got.linearFailures, 3);
    EXPECT_EQ(got.stepFailures, 3);
  }
}

TEST(BulkESolverClass, ConfigureSnesWithoutFullSetsDampingOneAndContinuationNeedsTheModelsFlag) {
  ChainDevice device(4);
  ChainSolver solver;
  FillChain(solver.model, 4, 1.0, 0.0, 0.0);
  solver.useBulkDamping = true;
  ASSERT_FALSE(solver.Init(device.mesh).hasError);
  ASSERT_FALSE(solver.ConfigureSnes(true, false, false, false).hasError);
  const Configured full = ReadBack(solver);
  // A baseline other than 1.0 is needed: otherwise the next call could fall through to the plain
  // branch, which sets 1.0, without being noticed.
  ASSERT_DOUBLE_EQ(full.damping, 0.55);
  // Continuation on a model without it: nothing changes.
  ASSERT_FALSE(solver.ConfigureSnes(false, true, true, false).hasError);
  const Configured unchanged = ReadBack(solver);
  EXPECT_DOUBLE_EQ(unchanged.damping, 0.55);
  EXPECT_EQ(unchanged.maxit, full.maxit);
  // With it: the per-step limit, then the normal limits again.
  solver.model.Continuation = true;
  // Differs from both normal limits, 200 and 150, so the value read back shows which one was
  // applied.
  solver.model.StepIterationLimit = 2;
  ASSERT_FALSE(solver.ConfigureSnes(false, true, true, false).hasError);
  EXPECT_EQ(ReadBack(solver).maxit, 2);
  ASSERT_FALSE(solver.ConfigureSnes(false, true, false, true).hasError);
  EXPECT_EQ(ReadBack(solver).maxit, 200);
  // Neither full nor continuation.
  ASSERT_FALSE(solver.ConfigureSnes(false, false, false, false).hasError);
  // The 0.55 of the full configuration does not survive a call with all flags false.
  EXPECT_DOUBLE_EQ(ReadBack(solver).damping, 1.0);
}

TEST(BulkESolverClass, ThreeDimensionalDomainIsRefusedBeforeAnyPetscObject) {
  ChainDevice device(4, 3);
  ChainSolver solver;
  FillChain(solver.model, 4, 1.0, 0.0, 0.0);
  const MessageList messages = solver.Init(device.mesh);
  ASSERT_TRUE(messages.hasError);
  EXPECT_EQ(messages.errors.at(0), kDimensionsRefused);
  EXPECT_FALSE(solver.Built);
  // Null handles show that the refusal came before anything was created, not after a partial
  // build.
  EXPECT_EQ(solver.Snes, nullptr);
  EXPECT_EQ(solver.Dm, nullptr);
  EXPECT_EQ(solver.Solution, nullptr);
  // The drive reports the cause instead of running PETSc.
  const MessageList drive = solver.Solve(0.5, 0);
  ASSERT_TRUE(drive.hasError);
  // The cause is looked for as the last message, so the drive may put others before it.
  EXPECT_EQ(drive.errors.back(), kDimensionsRefused);
}

TEST(BulkESolverClass, SecondInitDestroysTheOldObjectsAndOneNodeMeshBuilds) {
  // The smallest mesh: its single node is the first and the last at once and has no neighbour.
  ChainDevice device(1);
  ChainSolver solver;
  FillChain(solver.model, 1, 1.0, 0.0, 0.0);
  ASSERT_FALSE(solver.Init(device.mesh).hasError);
  ASSERT_FALSE(solver.Init(device.mesh).hasError);
  EXPECT_TRUE(solver.Built);
  EXPECT_NE(solver.Snes, nullptr);
  PetscInt size = 0;
  VecGetSize(solver.Solution, &size);
  // One unknown after two builds: the second replaces the first and adds nothing to it.
  EXPECT_EQ(size, 1);
  EXPECT_EQ(solver.range.xs, 0);
  EXPECT_EQ(solver.range.xm, 1);
}

TEST(BulkESolverClass, TwoDimensionalDomainGetsAStarDmdaOverZAndX) {
  ChainDevice device(5, 2);
  // Set before Init, which sizes the grid from the mesh.
  device.mesh.XAxis.NodeCount = 3;
  ChainSolver solver;
  // One model node for each grid point, 5 along z times 3 along x.
  FillChain(solver.model, 15, 1.0, 0.0, 0.0);
  EXPECT_TRUE(solver.Init(device.mesh).hasError);  // no 2-D callbacks: refused, nothing built
  EXPECT_FALSE(solver.Built);
  // The same solver is used again: a refused Init must not keep a later one from building.
  solver.offerTwoDimensions = true;
  ASSERT_FALSE(solver.Init(device.mesh).hasError);
  PetscInt dim = 0, M = 0, N = 0, dof = 0, width = 0;
  DMDAStencilType stencil;
  ASSERT_EQ(DMDAGetInfo(solver.Dm, &dim, &M, &N, nullptr, nullptr, nullptr, nullptr, &dof, &width, nullptr, nullptr,
                        nullptr, &stencil),
            0);
  EXPECT_EQ(dim, 2);
  // The first DMDA direction is z and the second x, so swapped axes would give 3 and 5 here.
  EXPECT_EQ(M, 5);
  EXPECT_EQ(N, 3);
  EXPECT_EQ(dof, 1);
  EXPECT_EQ(width, 1);
  // With width 1 a node couples to its direct neighbours along z and x, not to the diagonal ones.
  EXPECT_EQ(stencil, DMDA_STENCIL_STAR);
  // A single process owns the whole grid, so the owned range equals the grid size.
  EXPECT_EQ(solver.range.xm, 5);
  EXPECT_EQ(solver.range.ym, 3);
}

// The line-search damping at every evaluation of the drive with the given number.
std::vector<double> DampingsOfDrive(ChainSolver& solver, int drive, const std::function<void()>& run) {
  // Filled from inside the solve, in order of evaluation: front() is the damping at the start of
  // the drive and back() the one at its end.
  std::vector<double> dampings;
  solver.model.onEvaluation = [&]() {
    // Drives count from 1; evaluations of the others, such as failed attempts before a retry, are
    // left out.
    if (solver.model.drives != drive) return;
    SNESLineSearch ls;
    SNESGetLineSearch(solver.Snes, &ls);
    double damping = 0.0;
    SNESLineSearchGetDamping(ls, &damping);
    dampings.push_back(damping);
  };
  run();
  // The hook holds references to locals of this function and must be gone before they are.
  solver.model.onEvaluation = nullptr;
  return dampings;
}

// A diode chain under light on a solver with the bulk damping of a first attempt.
class DampedChain : public ::testing::Test {
 protected:
  void SetUp() override {
    FillChain(solver.model, 10, 5.0, 0.004, 1e-12);
    solver.useBulkDamping = true;
    solver.VoltageScale = 0.6;
    ASSERT_FALSE(solver.Init(device.mesh).hasError);
  }
  // Declared before the solver, so it is destroyed after it and the mesh outlives the solver built
  // on it.
  ChainDevice device{10};
  ChainSolver solver;
};

TEST_F(DampedChain, FirstAttemptTurnsToFullStepsOnceADampedStepReducesTheResidualAsPredicted) {
  const std::vector<double> dampings =
      DampingsOfDrive(solver, 1, [&] { ASSERT_FALSE(solver.Solve(0.5, 0).hasError); });
  // Enough evaluations for a damped start and a later full step to show up separately.
  ASSERT_GE(dampings.size(), 3u);
  EXPECT_DOUBLE_EQ(dampings.front(), 0.55);
  EXPECT_DOUBLE_EQ(dampings.back(), 1.0);
  // The turn to full steps touches the line search alone; the configured value stays.
  EXPECT_DOUBLE_EQ(solver.Damping, 0.55);
  // At the damped rate alone the residual falls by 0.45 per step; the 0.5 V start of this
  // diode chain is some 1e-2 off, and 3e-9 would take about 19 steps.
  EXPECT_LT(solver.LastIterations, 10);
  EXPECT_LT(solver.LossRecord.PowerBalanceError, 1e-6);
}

TEST_F(DampedChain, RetryDampingStaysThroughoutTheRetry) {
  // Two imbalanced drives: the third is the rebuilt retry from fresh start values.
  solver.model.extraLossOnDrive = {{1, 0.05}, {2, 0.05}};
  const std::vector<double> dampings =
      DampingsOfDrive(solver, 3, [&] { ASSERT_FALSE(solver.Solve(0.55, 0).hasError); });
  ASSERT_GE(dampings.size(), 3u);
  // Every sample counts, not just the ends: a retry must not turn to full steps as a first attempt
  // does.
  for (const double damping : dampings) EXPECT_DOUBLE_EQ(damping, 0.3);
  // The extra loss of 0.05 was given to drives 1 and 2 alone, so a small error shows that the
  // record is that of the third.
  EXPECT_LT(solver.LossRecord.PowerBalanceError, 1e-6);
}

}  // namespace
