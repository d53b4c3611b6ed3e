/*
 * Checks how a record presolves a detailed skin, with closed-form solves in place of the
 * layer-stack solver so that the right answers are known exactly. The fixture hands the record a
 * solves object and keeps a shared set of counters, through which the tests see how many light,
 * dark and fresh solves were made and at which shifts. A presolve searches the boundary shift that
 * meets a target current, derives the skin's parameters from the solution and reuses it until the
 * generation or the setup changes. Further tests cover the lookup tables, the error and warning
 * paths and copies of a record.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "ClosedFormSkinSolves.h"
#include "LumpedSkinFixture.h"
#include "electrical/SkinModelRecord.h"
#include "foundation/CaptureStdout.h"

namespace {

constexpr double kNi = 9.65e9;

// An n-type detailed skin (one near-surface layer 0.3 um deep) with closed-form solves.
class DetailedSkin : public ::testing::Test {
 protected:
  void SetUp() override { Build(ClosedFormSkin{}); }
  // Starts a test over with another model: new counters, a new record and a new Init on the same
  // skin. SetUp has already run it once, so a test that calls it again sees nothing cached from
  // the first record.
  void Build(const ClosedFormSkin& model, const std::string& multiscale = "", double multiplier = 1.0) {
    s.skin.ElectricalModelType = "detailed";
    s.skin.skinDepth = 3e-5;
    s.skin.multiscaleModelType = multiscale;
    s.skin.textureMultiplier = multiplier;
    // The skin outlives the record, so a repeated Build must not add a second layer.
    if (s.skin.layers.empty()) s.AddLayer("near-surface", 1);
    counters = std::make_shared<SolveCounters>();
    record = SkinModelRecord();
    // The solves are installed before Init and share the counters with the fixture, which can
    // still read them after ownership has passed to the record.
    record.detailedSolves = SkinDetailedSolvesHolder(std::make_unique<ClosedFormSkinSolves>(model, counters));
    ASSERT_FALSE(record.Init(s.skin, kNi, 300.0, false).hasError);
    s.skin.generationReceiver = &record;
    this->model = model;
  }
  // Spreads generation evenly over four nodes, so the total is four times perNode, and reports the
  // change through the skin's hook. Call it after Build, which links the current record to the
  // skin.
  void Illuminate(double perNode) {
    s.skin.detailedMesh.NodeCountZ = 4;
    s.skin.detailedMesh.ElementCount = 4;
    double* column = s.skin.detailedMesh.GetNodeValueRow();
    for (int k = 0; k < 4; ++k) column[k] = perNode;
    s.skin.MarkGenerationChanged();
  }
  MessageList Presolve(double V, int verbosity = 0) { return record.Presolve(V, V, verbosity); }

  LumpedSkin s;
  ClosedFormSkin model;
  std::shared_ptr<SolveCounters> counters;
  SkinModelRecord record;
};

}  // namespace

TEST_F(DetailedSkin, DarkPresolveRecoversTheStacksParameters) {
  for (double V : {0.5, 0.55, 0.6}) {
    const MessageList messages = Presolve(V);
    ASSERT_FALSE(messages.hasError) << messages.errors.front();
    EXPECT_FALSE(messages.hasWarning) << messages.warnings.front();
    EXPECT_NEAR(record.J0, model.J0, 1e-9 * model.J0) << V;
    EXPECT_EQ(record.colleff, 1.0);
    EXPECT_EQ(record.rhoVertical, 0.0);  // target current 0
    // The reference is 1 / (sigma t) with the skin depth of 3e-5 cm.
    EXPECT_NEAR(record.Rsheet, 1.0 / (model.sigma * 3e-5), 1e-12 * record.Rsheet);
    // The model's current passes through zero at a shift of offset * V, which is the root the
    // search has to find.
    EXPECT_NEAR(record.boundaryShift, model.offset * V, 1e-9);
    EXPECT_NEAR(record.current, 0.0, 1e-10);
    EXPECT_EQ(counters->voltageScale, V);
  }
  EXPECT_EQ(counters->dark, 0);  // no generation, no dark solve
  EXPECT_FALSE(record.useSeff);
  EXPECT_EQ(record.J02, 0.0);
}

TEST_F(DetailedSkin, TextureMultiplierScalesJ0AndTheBulkSideDensityRescalesIt) {
  ASSERT_FALSE(Presolve(0.6).hasError);
  const double planar = record.J0;
  ClosedFormSkin textured;
  textured.ni1 = 2.0 * kNi;
  Build(textured, "single point", 1.5);
  ASSERT_FALSE(Presolve(0.6).hasError);
  // J0 is referred to the bulk's density, so twice the density on the bulk side divides it by (2
  // kNi / kNi)^2 = 4. With the texture factor this gives 1.5 / 4 = 0.375 of the planar value.
  EXPECT_NEAR(record.J0, 1.5 * planar / 4.0, 1e-14 * record.J0);
}

TEST_F(DetailedSkin, GenerationGivesACollectionEfficiencyFromTheDarkRepetition) {
  Illuminate(0.005);  // G = 0.02 A/cm2
  ASSERT_FALSE(Presolve(0.6).hasError);
  EXPECT_NEAR(record.colleff, 1.0 - model.uncollected, 1e-12);
  EXPECT_GT(record.colleff, 0.0);
  EXPECT_LT(record.colleff, 1.0);
  EXPECT_NEAR(record.J0, model.J0, 1e-9 * model.J0);  // from the dark solution
  // The dark repetition succeeds at once, so it is made a single time and without a fresh start.
  EXPECT_EQ(counters->dark, 1);
  EXPECT_EQ(counters->darkFresh, 0);
}

TEST_F(DetailedSkin, RepeatedPresolveIsCachedUntilTheGenerationChanges) {
  std::string log = CaptureStdout([&] { ASSERT_FALSE(Presolve(0.6, 1).hasError); });
  EXPECT_NE(log.find("presolving skin 'emitter @ 0.6 V ..."), std::string::npos) << log;
  EXPECT_NE(log.find("Rsheet = "), std::string::npos);
  EXPECT_NE(log.find(" Acm4, colleff = 100 %"), std::string::npos) << log;
  // The contact resistivity is zero at a target current of zero, and the log leaves it out.
  EXPECT_EQ(log.find("rhoskin"), std::string::npos);
  EXPECT_NE(log.find("presolving skin 'emitter' finished"), std::string::npos);
  const int solves = counters->light;
  EXPECT_GT(solves, 0);

  log = CaptureStdout([&] { ASSERT_FALSE(Presolve(0.6, 1).hasError); });
  // A cached presolve stays silent even at verbosity 1, so the empty log and the unchanged counter
  // show the same thing in two ways.
  EXPECT_EQ(log, "");
  EXPECT_EQ(counters->light, solves);

  s.skin.MarkGenerationChanged();  // through the skin's hook
  ASSERT_FALSE(Presolve(0.6).hasError);
  EXPECT_GT(counters->light, solves);
}

TEST_F(DetailedSkin, ReinitialisationWithADeeperLayerSolvesAgain) {
  ASSERT_FALSE(Presolve(0.6).hasError);
  const double shallow = record.Rsheet;
  s.skin.skinDepth = 5e-5;
  ASSERT_FALSE(record.Init(s.skin, kNi, 300.0, false).hasError);
  EXPECT_TRUE(record.presolved);  // the search starts from the last shift
  ASSERT_FALSE(Presolve(0.6).hasError);
  EXPECT_LT(record.Rsheet, shallow);
  // The sheet resistance goes with the inverse depth: 3e-5 / 5e-5 = 0.6 of the shallow value. The
  // old result must not be reused although the record still counts as presolved.
  EXPECT_NEAR(record.Rsheet, shallow * 3.0 / 5.0, 1e-12 * shallow);
  // One rebuild belongs to the Init of the fixture and one to the Init above.
  EXPECT_EQ(counters->rebuilds, 2);
}

TEST_F(DetailedSkin, TargetCurrentGivesTheVerticalResistivity) {
  // A target other than zero makes the quotient of shift and current meaningful; at zero target
  // the resistivity is set to 0 instead.
  ASSERT_FALSE(record.SolveDetailed(0.6, 0.03).hasError);
  EXPECT_NEAR(record.current, 0.03, 1e-10);
  EXPECT_NEAR(record.rhoVertical, record.boundaryShift / record.current, 1e-15);
  EXPECT_GT(record.rhoVertical, 0.0);
}

TEST_F(DetailedSkin, PresolveVoltageMustBePositiveAndFinite) {
  // NaN is listed because a plain test for V <= 0 would let it through.
  for (double V : {0.0, -0.2, std::numeric_limits<double>::quiet_NaN()}) {
    const MessageList messages = Presolve(V);
    ASSERT_TRUE(messages.hasError) << V;
    EXPECT_EQ(messages.errors.front(),
              "the presolve voltage of skin 'emitter' must be positive; check 'Solver.Electrical.VocGuess'");
  }
  EXPECT_EQ(counters->light, 0);
}

TEST_F(DetailedSkin, SolveAtZeroVoltsIsAParameterizationError) {
  // The direct call goes past the voltage check of Presolve, so the solve itself has to refuse
  // zero volts, again before any light solve.
  const MessageList messages = record.SolveDetailed(0.0, 0.0);
  ASSERT_TRUE(messages.hasError);
  EXPECT_EQ(messages.errors.front(), "internal: parameterization of skin 'emitter' failed, please report bug");
  EXPECT_EQ(counters->light, 0);
}

TEST_F(DetailedSkin, NonFiniteParameterIsAParameterizationError) {
  ClosedFormSkin broken;
  // The rescaling of J0 divides by the square of this density, so zero makes the parameter
  // non-finite.
  broken.ni1 = 0.0;
  Build(broken);
  const MessageList messages = Presolve(0.6);
  ASSERT_TRUE(messages.hasError);
  EXPECT_EQ(messages.errors.front(), "internal: parameterization of skin 'emitter' failed, please report bug");
}

TEST_F(DetailedSkin, MissedTargetBecomesTheConvergenceWarning) {
  ClosedFormSkin jumping;
  // With this step the current cannot come within the tolerance of 1e-10 A/cm2, and the search
  // runs out of iterations.
  jumping.step = 1e-6;
  Build(jumping);
  MessageList messages = record.SolveDetailed(0.6, 0.0);
  ASSERT_FALSE(messages.hasError);
  ASSERT_TRUE(messages.hasWarning);
  EXPECT_EQ(messages.warnings.back(), "maximum number of iterations reached");

  // A new record, so that the presolve does not start from the shift of the search above.
  Build(jumping);
  messages = Presolve(0.6);
  ASSERT_FALSE(messages.hasError);
  // Presolve puts its own message in place of the search's warning, so exactly one is left. A
  // missed target stays a warning and the presolve does not fail.
  ASSERT_EQ(messages.warnings.size(), 1u);
  EXPECT_EQ(messages.warnings.front(),
            "convergence dificulty during presolving detailed skin 'emitter, skin properties may be not accurate");
}

TEST_F(DetailedSkin, NoisyCurrentEndsOnTheFirstShiftWithinTheToleranceAndKeepsItsState) {
  // Noise of 3e-10 A/cm2 on the current: a search that stepped on after a point within
  // 1e-10 A/cm2 would mostly land outside it again.
  ClosedFormSkin noisy;
  // Three times the tolerance, so a point within it can be lost again by the next step.
  noisy.noise = 3e-10;
  for (double V : {0.5, 0.55, 0.6, 0.65}) {
    Build(noisy);
    const MessageList messages = record.SolveDetailed(V, 0.0);
    ASSERT_FALSE(messages.hasError);
    EXPECT_FALSE(messages.hasWarning) << V;
    EXPECT_NEAR(record.current, 0.0, 1e-10) << V;
    EXPECT_NEAR(record.boundaryShift, noisy.offset * V, 1e-9) << V;
    // The last light solve, the one the dark solve and the parameters come from, is at the
    // returned shift; every earlier one missed the tolerance.
    ASSERT_FALSE(counters->lightShifts.empty());
    EXPECT_EQ(counters->lightShifts.back(), record.boundaryShift) << V;
    EXPECT_EQ(record.lastLightShift, record.boundaryShift) << V;
    // A second model with counters of its own replays the earlier shifts without touching the
    // recorded list. This relies on the noise being the same for the same voltage and shift.
    ClosedFormSkinSolves again(noisy, std::make_shared<SolveCounters>());
    // The bound leaves out the last shift, the accepted one.
    for (size_t k = 0; k + 1 < counters->lightShifts.size(); ++k) {
      double J = 0.0;
      ASSERT_FALSE(again.SolveLight(V, counters->lightShifts[k], 0, J).hasError);
      EXPECT_GT(std::abs(J), 1e-10) << V << " " << k;
    }
  }
}

TEST_F(DetailedSkin, StrugglingDarkSolveIsRetriedFreshWithoutItsMessages) {
  // This local hides the fixture's member of the same name; Build copies it into that member, so
  // both hold the same values.
  ClosedFormSkin model;
  model.darkWarnings = 1;
  Build(model);
  Illuminate(0.005);
  const MessageList messages = Presolve(0.6);
  ASSERT_FALSE(messages.hasError);
  EXPECT_FALSE(messages.hasWarning);
  // The first dark solve warns and a fresh one follows, which makes two in total with one fresh.
  // The warning of the first attempt is dropped because the second succeeds.
  EXPECT_EQ(counters->dark, 2);
  EXPECT_EQ(counters->darkFresh, 1);
  EXPECT_NEAR(record.colleff, 1.0 - model.uncollected, 1e-12);
}

TEST_F(DetailedSkin, VoltageTableIsBuiltAroundTheOperatingVoltage) {
  Build(ClosedFormSkin{}, "injection dependent recombination");
  ASSERT_EQ(record.presolveMode, 1);
  // The two voltages differ on purpose: the table has to be centred on the second, 0.6 V, and not
  // on the first.
  ASSERT_FALSE(record.Presolve(0.65, 0.6, 0).hasError);
  ASSERT_TRUE(record.voltageTable.Initialized);
  // Five points in steps of 5 mV, reaching 10 mV to either side.
  const std::vector<double> expected = {0.59, 0.595, 0.6, 0.605, 0.61};
  ASSERT_EQ(record.voltageTable.Grid.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(record.voltageTable.Grid[i], expected[i], 1e-12);
  // The recombination current reads the table.
  double J = 0.0, dJdV = 0.0;
  // J0 is cleared so that the value found afterwards can only come from the table lookup.
  record.J0 = 0.0;
  ASSERT_FALSE(record.RecombinationCurrent(0.6, 0.0, nullptr, 0.0, J, dJdV, 1.0, true).hasError);
  // The tolerance is wider than for a direct presolve because the value is read from a table.
  EXPECT_NEAR(record.J0, model.J0, 1e-6 * model.J0);
  EXPECT_EQ(record.voltage, 0.6);
  // A second presolve without a generation change keeps the table.
  const int solves = counters->light;
  ASSERT_FALSE(record.Presolve(0.65, 0.6, 0).hasError);
  EXPECT_EQ(counters->light, solves);
}

TEST_F(DetailedSkin, CouplingTableLeavesOutZeroShiftAndAsksForACoupledVariable) {
  Build(ClosedFormSkin{}, "full");
  ASSERT_EQ(record.presolveMode, 2);
  EXPECT_TRUE(record.NeedsCoupledVariable());
  ASSERT_FALSE(record.Presolve(0.65, 0.6, 0).hasError);
  ASSERT_TRUE(record.couplingTable.Initialized);
  ASSERT_FALSE(record.couplingTable.RowGrids.empty());
  // The same 5 mV steps as in the voltage table, now for the shift around zero, with the point at
  // zero itself left out.
  const std::vector<double> expected = {-0.01, -0.005, 0.005, 0.01};
  const std::vector<double>& grid = record.couplingTable.RowGrids.front();
  ASSERT_EQ(grid.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(grid[i], expected[i], 1e-12);
  for (double x : counters->lightShifts) EXPECT_NE(x, 0.0);
  EXPECT_TRUE(record.couplingTable.AdaptiveStep);
  EXPECT_TRUE(record.couplingTable.AvoidZero);
}

TEST_F(DetailedSkin, ACopiedRecordHasItsOwnSolves) {
  ASSERT_FALSE(Presolve(0.6).hasError);
  SkinModelRecord copy = record;
  ASSERT_TRUE(copy.detailedSolves);
  // Two records sharing one solves object would overwrite each other's solver state, so the copy
  // has to hold a separate one.
  EXPECT_NE(copy.detailedSolves.get(), record.detailedSolves.get());
  EXPECT_EQ(copy.J0, record.J0);
}

TEST_F(DetailedSkin, TheLightSolveJustMadeIsNotRepeated) {
  // SolveAtBoundaryShift takes the voltage from the record, so it is set by hand here.
  record.voltage = 0.6;
  ASSERT_FALSE(record.SolveAtBoundaryShift(1e-4).hasError);
  const double first = record.current;
  ASSERT_FALSE(record.SolveAtBoundaryShift(1e-4).hasError);
  EXPECT_EQ(counters->light, 1);
  EXPECT_EQ(record.current, first);
  // Another shift, another voltage or new generation solve again.
  ASSERT_FALSE(record.SolveAtBoundaryShift(2e-4).hasError);
  record.voltage = 0.61;
  ASSERT_FALSE(record.SolveAtBoundaryShift(2e-4).hasError);
  s.skin.MarkGenerationChanged();
  ASSERT_FALSE(record.SolveAtBoundaryShift(2e-4).hasError);
  // One solve from the start of the test, plus one each for the new shift, the new voltage and the
  // changed generation.
  EXPECT_EQ(counters->light, 4);
  // So does a re-initialisation.
  ASSERT_FALSE(record.Init(s.skin, kNi, 300.0, false).hasError);
  ASSERT_FALSE(record.SolveAtBoundaryShift(2e-4).hasError);
  EXPECT_EQ(counters->light, 5);
}
