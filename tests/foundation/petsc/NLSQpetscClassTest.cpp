/*
 * Checks a PETSc-based fitter on small problems whose answers are known in closed form: straight
 * lines, a constant and one-parameter peaks and valleys. A test calls Init, then registers data
 * with AddGoal or picks a direction with SetObjective, and hands FitSingle a model callback, the
 * start values, the upper and then the lower bounds, and a context pointer; FitLine wraps this for
 * lines. The optimum comes back in p and FitValue, the statistics through FitResults. PETSc and
 * its options belong to the process, so tests run together share them, and the first test only has
 * something to check if it runs before PETSc is up.
 */
#include <gtest/gtest.h>
#include <petscsys.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "LineFit.h"
#include "foundation/petsc/NLSQpetscClass.h"
#include "foundation/petsc/PetscStartup.h"

// No test here starts PETSc itself: the fitter has to.

using namespace linefit;

namespace {

// Objective values, the first returned y.
MessageList Peak(List p, List, List& y, void*) {
  // Written in place, so y must arrive with at least one element.
  y[0] = 10 - (p[0] - 2) * (p[0] - 2);
  return {};
}

// p exp(-p/2): largest at p = 2, and not symmetric about it.
MessageList Skewed(List p, List, List& y, void*) {
  // The slope is (1 - p/2) exp(-p/2), zero at p = 2, where the value is 2/e, about 0.736.
  y[0] = p[0] * std::exp(-p[0] / 2.0);
  return {};
}

// The least value is 1 rather than 0, so a reported fit value can be told from one that was never
// set.
MessageList Valley(List p, List, List& y, void*) {
  y[0] = (p[0] - 2) * (p[0] - 2) + 1;
  return {};
}

}  // namespace

TEST(NLSQpetscClass, AFitterThatStartsPetscFirstSetsTheOneProcessMpiDefaults) {
  PetscBool running = PETSC_FALSE;
  ASSERT_EQ(PetscInitialized(&running), 0);
  if (running) GTEST_SKIP() << "PETSc was started by an earlier test of this process";
  // Cleared before Init because defaults are set only where the environment has no value, and not
  // at all when a launcher variable is present.
  for (const char* name : {PetscStartup::kSingletonIsolated, PetscStartup::kPointToPointLayer, "OMPI_COMM_WORLD_SIZE",
                           "PMIX_RANK"})
    unsetenv(name);
  NLSQpetscClass fitter;
  ASSERT_FALSE(fitter.Init().hasError);
  EXPECT_TRUE(fitter.OwnsPetsc);
  EXPECT_STREQ(std::getenv(PetscStartup::kSingletonIsolated), PetscStartup::kSingletonIsolatedDefault);
  EXPECT_STREQ(std::getenv(PetscStartup::kPointToPointLayer), PetscStartup::kPointToPointLayerDefault);
}

TEST(NLSQpetscClass, LinearDataOfEitherSignAreFitted) {
  // Sign -1 mirrors the line about zero, so the data's mean, which normalises the goal, changes
  // sign too.
  for (double sign : {1.0, -1.0}) {
    NLSQpetscClass fitter;
    List p;
    const MessageList messages = FitLine(fitter, LineValues(Range(10), sign, 2 * sign), p);
    // GoogleTest evaluates the streamed text only on failure, so errors[0] is not read from an
    // empty list.
    ASSERT_FALSE(messages.hasError) << messages.errors[0];
    EXPECT_NEAR(p[0], sign, 1e-3) << "sign " << sign;
    EXPECT_NEAR(p[1], 2 * sign, 2e-3) << "sign " << sign;
    EXPECT_GT(fitter.FitValue, 0.999999);
  }
}

TEST(NLSQpetscClass, ConfidenceIntervalsAreThoseOfOrdinaryLeastSquares) {
  const List y = NoisyLine();
  const OrdinaryLeastSquares ols(Range(10), y);

  NLSQpetscClass fitter;
  List p;
  const MessageList messages = FitLine(fitter, y, p);
  ASSERT_FALSE(messages.hasError) << messages.errors[0];
  EXPECT_NEAR(p[0], ols.a, 1e-3);
  EXPECT_NEAR(p[1], ols.b, 1e-3);
  FitResults results;
  ASSERT_FALSE(results.Read(fitter).hasError);
  ASSERT_EQ(results.widths.size(), 2u);
  // The goal's weights and residuals are normalised by its mean; the intervals are not.
  EXPECT_NEAR(results.widths[0], 1.96 * ols.seA, 1e-2 * results.widths[0]);
  // A width is half the 95 % interval: 1.96 standard errors, the normal quantile and not Student's
  // t.
  EXPECT_NEAR(results.widths[1], 1.96 * ols.seB, 1e-2 * results.widths[1]);
  EXPECT_TRUE(results.correlations.empty() && results.independence.empty());
  EXPECT_EQ(results.overall, 0.0);
}

TEST(NLSQpetscClass, FirstTrustRegionStaysInsideTheBounds) {
  NLSQpetscClass fitter;
  ASSERT_FALSE(fitter.Init().hasError);
  // The model is a constant, so the best value is exactly 0.3. That is 0.25 from the start, well
  // beyond the first radius, so the solver needs several steps to reach it.
  ASSERT_FALSE(fitter.AddGoal(Range(5), List(5, 0.3), 1.0).hasError);
  List p = {0.05};
  MessageList messages = fitter.FitSingle(
      [](List q, List x, List& y, void*) {
        y.assign(x.size(), q[0]);
        return MessageList{};
      },
      p, {1}, {0}, nullptr);
  ASSERT_FALSE(messages.hasError) << messages.errors[0];
  char value[64] = {};
  PetscBool set = PETSC_FALSE;
  // The null arguments select PETSc's global options database without a prefix; the fitter's entry
  // is still there after FitSingle returns.
  ASSERT_EQ(PetscOptionsGetString(nullptr, nullptr, "-tao_pounders_delta", value, sizeof value,
                                  &set),
            0);
  EXPECT_TRUE(set);
  // The start 0.05 is 0.05 above the lower bound and 0.95 below the upper one; the radius is 0.9
  // of the nearer distance, 0.9 * 0.05 = 0.045. The comparison is of text, so the number's
  // formatting counts as well.
  EXPECT_EQ(std::string(value), "0.045");
  EXPECT_NEAR(p[0], 0.3, 1e-3);
}

TEST(NLSQpetscClass, MaxObjectiveIsMaximised) {
  NLSQpetscClass fitter;
  ASSERT_FALSE(fitter.Init().hasError);
  ASSERT_FALSE(fitter.SetObjective("max").hasError);
  List p = {1};
  const MessageList messages = fitter.FitSingle(Peak, p, {5}, {0}, nullptr);
  ASSERT_FALSE(messages.hasError) << messages.errors[0];
  EXPECT_NEAR(p[0], 2.0, 0.01);
  // The value has the objective's own sign, even if the solver works on a negated one.
  EXPECT_NEAR(fitter.FitValue, 10.0, 1e-3);

  FitResults results;
  ASSERT_FALSE(results.Read(fitter).hasError);
  // An objective has no residuals to estimate a variance from; reading the results still succeeds,
  // with one zero width per parameter.
  EXPECT_EQ(results.widths, List{0.0});
  EXPECT_EQ(results.variance, 0.0);
  EXPECT_EQ(results.overall, 0.0);
}

// A skewed peak from either side: a forward-difference gradient would put its zero some 5e-4
// relative beside the top, and a loose gradient tolerance stops up to 7e-4 away; the top is
// met within 1e-4.
TEST(NLSQpetscClass, AnObjectivesOptimumIsMetWithinOneInTenThousand) {
  for (const double start : {0.5, 1.5, 5.0}) {
    NLSQpetscClass fitter;
    ASSERT_FALSE(fitter.Init().hasError);
    ASSERT_FALSE(fitter.SetObjective("max").hasError);
    fitter.ScaleParameters = true;
    List p = {start};
    const MessageList messages = fitter.FitSingle(Skewed, p, {10}, {0.1}, nullptr);
    ASSERT_FALSE(messages.hasError) << messages.errors[0];
    EXPECT_TRUE(messages.warnings.empty()) << messages.warnings[0];
    EXPECT_NEAR(p[0], 2.0, 1e-4 * 2.0) << "from " << start;
    // Stricter than the check on p: the curvature at the top is -1/(2e), about -0.184, so a loss
    // of 1e-9 corresponds to a distance of about 1e-4, half the 2e-4 allowed above.
    EXPECT_NEAR(fitter.FitValue, 2.0 * std::exp(-1.0), 1e-9) << "from " << start;
  }
}

TEST(NLSQpetscClass, AnyOtherObjectiveIsMinimised) {
  // The match is exact and case-sensitive: other spellings are accepted without an error and
  // minimise. A maximiser starting at 1 would climb away from 2, towards the bound 0.
  for (const char* goal : {"min", "Max", "MAX", ""}) {
    NLSQpetscClass fitter;
    ASSERT_FALSE(fitter.Init().hasError);
    ASSERT_FALSE(fitter.SetObjective(goal).hasError);
    List p = {1};
    const MessageList messages = fitter.FitSingle(Valley, p, {5}, {0}, nullptr);
    ASSERT_FALSE(messages.hasError) << messages.errors[0];
    EXPECT_NEAR(p[0], 2.0, 0.01) << "'" << goal << "'";
    EXPECT_NEAR(fitter.FitValue, 1.0, 1e-3) << "'" << goal << "'";
  }
}

TEST(NLSQpetscClass, StartAndBoundsAreChecked) {
  struct Case {
    const char* name;
    List start, upper, lower;
    std::string error;
  };
  // Each case breaks one rule. With equal bounds the second start value also lies on both of them,
  // yet the bounds error is expected first, so the bounds are compared before the start.
  const std::vector<Case> cases = {
      {"start on the lower bound", {0, 1}, {5, 5}, {0, -5},
       "NLSQ optimization: starting guess must be between upper and lower bounds"},
      {"start on the upper bound", {1, 5}, {5, 5}, {0, -5},
       "NLSQ optimization: starting guess must be between upper and lower bounds"},
      {"equal bounds", {1, 2}, {5, 2}, {0, 2},
       "NLSQ optimizitation: lower bounds must be smaller than upper bounds"},
      {"bounds of another length", {1, 2}, {5}, {0, -5},
       "NLSQ: upper and lower bounds must have the same length as the parameter start values"},
  };
  for (const Case& c : cases) {
    NLSQpetscClass fitter;
    ASSERT_FALSE(fitter.Init().hasError);
    ASSERT_FALSE(fitter.AddGoal(Range(5), LineValues(Range(5), 1, 2), 1.0).hasError);
    List p = c.start;
    const MessageList messages = fitter.FitSingle(Line, p, c.upper, c.lower, nullptr);
    ASSERT_TRUE(messages.hasError) << c.name;
    EXPECT_EQ(messages.errors[0], c.error) << c.name;
    // A refused fit leaves the caller's start values as they were.
    EXPECT_EQ(p, c.start) << c.name;
  }
}

TEST(NLSQpetscClass, ModelErrorsEndTheRun) {
  // At the start point, and at a trial point inside the solve.
  for (int failingCall : {1, 5}) {
    NLSQpetscClass fitter;
    ASSERT_FALSE(fitter.Init().hasError);
    ASSERT_FALSE(fitter.AddGoal(Range(10), LineValues(Range(10), 1, 2), 1.0).hasError);
    struct Counter {
      int calls = 0;
      int failing = 0;
    } counter{0, failingCall};
    List p = {0, 0};
    const MessageList messages = fitter.FitSingle(
        [](List q, List x, List& y, void* context) {
          auto& c = *static_cast<Counter*>(context);
          // Counts every evaluation and fails at the chosen one, before y is written.
          if (++c.calls == c.failing) return MessageListWithError("model refused");
          for (size_t i = 0; i < x.size(); ++i) y[i] = q[0] + q[1] * x[i];
          return MessageList{};
        },
        p, {10, 10}, {-10, -10}, &counter);
    ASSERT_TRUE(messages.hasError) << "call " << failingCall;
    EXPECT_EQ(messages.errors[0], "model refused") << "call " << failingCall;
    // No evaluation follows the failing one, so the solver neither retries nor finishes its step.
    EXPECT_EQ(counter.calls, failingCall);
    // Even after several trial points, p is not overwritten by a run that failed.
    EXPECT_EQ(p, (List{0, 0})) << "call " << failingCall;
  }
}

TEST(NLSQpetscClass, FittersOneAfterTheOtherBothRun) {
  PetscBool runningBefore = PETSC_TRUE;
  ASSERT_EQ(PetscInitialized(&runningBefore), 0);
  {
    // The scope destroys the first fitter before the second is made. MPI cannot be started again
    // once finalised, so PETSc has to outlive the fitter that started it.
    NLSQpetscClass first;
    List p;
    const MessageList messages = FitLine(first, LineValues(Range(10), 1, 2), p);
    ASSERT_FALSE(messages.hasError) << messages.errors[0];
    // Holds both when this test runs alone and when an earlier one has already started PETSc.
    EXPECT_EQ(first.OwnsPetsc, !runningBefore);
    EXPECT_NEAR(p[1], 2.0, 2e-3);
  }
  NLSQpetscClass second;
  List p;
  const MessageList messages = FitLine(second, LineValues(Range(10), 3, -1), p);
  ASSERT_FALSE(messages.hasError) << messages.errors[0];
  EXPECT_FALSE(second.OwnsPetsc);
  EXPECT_NEAR(p[0], 3.0, 3e-3);
  EXPECT_NEAR(p[1], -1.0, 1e-3);
}
