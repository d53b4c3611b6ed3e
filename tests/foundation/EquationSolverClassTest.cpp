/*
 * Pins down the search path of EquationSolverClass, both for reaching a target value with Solve
 * and for finding a peak with MaximizeFunction1D. The fixtures hand the solver the Trampoline and
 * the address of a Probe, which records every x asked for, so the tests can check the points
 * visited as well as the result. Solve walks in growing steps towards the target and then refines
 * by interpolation; the maximizer climbs in even steps and then jumps towards the top. Several
 * expected points follow directly from the step settings in SetUp, so changing those breaks the
 * lists.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "CaptureStdout.h"
#include "foundation/EquationSolverClass.h"

namespace {

using List = std::vector<double>;

// A function of x that records where it was evaluated; it may add an error at chosen points.
struct Probe {
  std::function<double(double)> f;
  // Never fails unless a test replaces it.
  std::function<bool(double)> failsAt = [](double) { return false; };
  List calls;
};

// Plain function that the solver can call; userData must point to a Probe. The point is recorded
// before the failure check, so a failing x is also in calls, and a value is returned even when an
// error was added.
double Trampoline(double x, void* userData, MessageList& messages) {
  auto* probe = static_cast<Probe*>(userData);
  probe->calls.push_back(x);
  if (probe->failsAt(x)) messages.AddError("model failed at this point");
  return probe->f(x);
}

// Solve with a walk of steps 0.3, 0.45, 0.675 and so on, each 1.5 times the one before. From 0 it
// visits 0.3, 0.75 and 1.425 if nothing stops it; MaxStep is too large to matter.
class EquationSolver : public ::testing::Test {
 protected:
  void SetUp() override {
    solver.AbsoluteStep = true;
    solver.InitialStep = 0.3;
    solver.StepGrowth = 1.5;
    solver.MaxStep = 1e30;
    solver.ToleranceY = 1e-9;
    solver.ToleranceX = 1e-9;
    solver.MaxIterations = 20;
  }
  // x is the start on entry and the solution on return; the tests with errors expect it unchanged.
  MessageList Solve(double& x, double target, double lower = -10, double upper = 10) {
    return solver.Solve(Trampoline, x, target, lower, upper, &probe);
  }
  EquationSolverClass solver;
  Probe probe;
};

// Maximizing with a first step of 1. The expected climbs below go 0, 1, 2, 3, 4, so StepGrowth
// does not stretch them as it does the walk of Solve.
class Maximizer : public ::testing::Test {
 protected:
  void SetUp() override {
    solver.AbsoluteStep = true;
    solver.InitialStep = 1.0;
    solver.ToleranceY = 1e-7;
    solver.ToleranceX = 1e-5;
    solver.MaxIterations = 20;
    solver.MaxStep = 1e30;
    solver.StepGrowth = 1.5;
  }
  MessageList Maximize(double& x, double lower = -10, double upper = 10) {
    return solver.MaximizeFunction1D(Trampoline, x, lower, upper, &probe);
  }
  EquationSolverClass solver;
  Probe probe;
};

const std::vector<std::string> kBoundWarning{"internal: SingleSolve bound reach"};

}  // namespace

TEST_F(EquationSolver, LineIsSolvedByWalkAndSecant) {
  probe.f = [](double x) { return 2.0 * x; };
  double x = 0.0;
  const MessageList messages = Solve(x, 1.0);
  EXPECT_FALSE(messages.hasError);
  EXPECT_FALSE(messages.hasWarning);
  EXPECT_DOUBLE_EQ(x, 0.5);
  ASSERT_EQ(probe.calls.size(), 5u);
  const List expected{0.0, 0.3, 0.75, 0.5, 0.5};
  for (size_t i = 0; i < 5; ++i) EXPECT_NEAR(probe.calls[i], expected[i], 1e-15) << i;
  EXPECT_EQ(solver.X, probe.calls);
}

// From 0.75 the next step would reach 1.425 and is cut to the bound 1. For 0.95 the bound lies
// beyond the target, so the search goes on inside; for 1.5 it falls short, and the bound is
// returned with a warning, not an error. The negative targets need the walk to turn first.
TEST_F(EquationSolver, BoundEndsTheWalkOnlyShortOfTheTarget) {
  probe.f = [](double x) { return x; };
  const struct {
    double target;
    double result;
    bool warned;
  } cases[] = {{0.95, 0.95, false}, {1.5, 1.0, true}, {-0.95, -0.95, false}, {-1.5, -1.0, true}};
  for (const auto& c : cases) {
    double x = 0.0;
    const MessageList messages = Solve(x, c.target, -1.0, 1.0);
    EXPECT_FALSE(messages.hasError) << c.target;
    EXPECT_NEAR(x, c.result, 1e-9) << c.target;
    EXPECT_EQ(messages.warnings, c.warned ? kBoundWarning : std::vector<std::string>{}) << c.target;
  }
}

// The start 0.1 is finite and the first step lands on 0.4, which gives NaN, hence two evaluations.
TEST_F(EquationSolver, NonFiniteValueIsAnErrorAndLeavesXAlone) {
  probe.f = [](double x) { return x > 0.2 ? std::numeric_limits<double>::quiet_NaN() : x; };
  double x = 0.1;
  const MessageList messages = Solve(x, 1.0);
  EXPECT_EQ(messages.errors,
            std::vector<std::string>{"internal: NES function returned not a finite number"});
  EXPECT_EQ(x, 0.1);
  EXPECT_EQ(probe.calls.size(), 2u);
}

// The target 3 keeps the walk going until 0.75, the first point above 0.5. No further call may
// follow, and the points that succeeded must not reach x.
TEST_F(EquationSolver, FunctionErrorStopsAtOnce) {
  probe.f = [](double x) { return x; };
  probe.failsAt = [](double x) { return x > 0.5; };
  double x = 0.0;
  const MessageList messages = Solve(x, 3.0);
  EXPECT_EQ(messages.errors, std::vector<std::string>{"model failed at this point"});
  EXPECT_EQ(x, 0.0);
  EXPECT_EQ(probe.calls, (List{0.0, 0.3, 0.75}));
}

TEST_F(EquationSolver, HitAtTheStartCostsOneEvaluation) {
  probe.f = [](double x) { return x * x - 4.0; };
  // With a zero tolerance only an exact hit ends the search, so the comparison has to include
  // equality.
  solver.ToleranceY = 0.0;
  double x = 2.0;
  EXPECT_FALSE(Solve(x, 0.0).hasError);
  EXPECT_EQ(x, 2.0);
  EXPECT_EQ(probe.calls.size(), 1u);

  probe.calls.clear();
  solver.ToleranceY = 1e-3;
  // Here the residual is about 4.0e-4, within 1e-3, so the start is returned as it is and not
  // moved to the exact root.
  x = 2.0001;
  EXPECT_FALSE(Solve(x, 0.0).hasError);
  EXPECT_EQ(x, 2.0001);
  EXPECT_EQ(probe.calls.size(), 1u);
}

// At 0.3 the residual has grown from 1 to 1.3. The step then changes sign and still grows, and it
// is counted from the newest point: 0.3 - 0.45 = -0.15, not from the start.
TEST_F(EquationSolver, WalkTurnsWhenTheResidualGrows) {
  probe.f = [](double x) { return -x; };
  double x = 0.0;
  EXPECT_FALSE(Solve(x, 1.0).hasError);
  EXPECT_NEAR(x, -1.0, 1e-9);
  ASSERT_GE(probe.calls.size(), 3u);
  EXPECT_DOUBLE_EQ(probe.calls[1], 0.3);
  EXPECT_DOUBLE_EQ(probe.calls[2], 0.3 - 0.45);
}

// A relative step is 0.1 * 2 = 0.2, which leads to 2.2. At x = 0 that product would be zero and
// the walk could not move, so InitialStep is used as it stands.
TEST_F(EquationSolver, StepIsRelativeUnlessAbsoluteOrAtZero) {
  probe.f = [](double x) { return x; };
  solver.AbsoluteStep = false;
  solver.InitialStep = 0.1;
  double x = 2.0;
  EXPECT_FALSE(Solve(x, 5.0).hasError);
  EXPECT_DOUBLE_EQ(probe.calls[1], 2.2);
  EXPECT_NEAR(x, 5.0, 1e-9);

  probe.calls.clear();
  x = 0.0;
  EXPECT_FALSE(Solve(x, 5.0).hasError);
  EXPECT_DOUBLE_EQ(probe.calls[1], 0.1);
  EXPECT_NEAR(x, 5.0, 1e-9);
}

// Limits of zero or less act like 1: start, one step, one secant. Both points lie below the
// target, so the secant extrapolates, to 0.3 / 0.309 = 0.971. This is returned without an error
// although the function there is 1.065, not 1.
TEST_F(EquationSolver, OneIterationEndsWithTheFirstSecant) {
  probe.f = [](double x) { return x + x * x / 10.0; };
  const struct { int maxIterations; } cases[] = {{1}, {0}, {-3}};
  for (const auto& c : cases) {
    probe.calls.clear();
    solver.MaxIterations = c.maxIterations;
    double x = 0.0;
    EXPECT_FALSE(Solve(x, 1.0).hasError);
    const double y1 = 0.3 + 0.009;
    EXPECT_DOUBLE_EQ(x, 0.3 + 0.3 / y1 * (1.0 - y1)) << c.maxIterations;
    EXPECT_EQ(probe.calls.size(), 3u) << c.maxIterations;
  }
}

TEST_F(EquationSolver, CurvedFunctionConvergesWithEveryRefinement) {
  // Inverse interpolation converges fast; the secant paired with the nearest point on the
  // other side creeps up on a convex function from one side and stops at the limit.
  probe.f = [](double x) { return std::exp(x); };
  // The plain secant gets a looser tolerance for the slow approach described above. The limit of
  // 21 evaluations is the start plus 20 iterations.
  const struct {
    bool splineSteps, wholeHistory;
    double tolerance;
  } cases[] = {{false, false, 1e-7}, {true, false, 1e-12}, {true, true, 1e-12}};
  for (const auto& c : cases) {
    probe.calls.clear();
    solver.SplineSteps = c.splineSteps;
    solver.WholeHistory = c.wholeHistory;
    double x = 0.0;
    const MessageList messages = Solve(x, 5.0);
    EXPECT_FALSE(messages.hasError) << c.splineSteps << c.wholeHistory;
    EXPECT_FALSE(messages.hasWarning) << c.splineSteps << c.wholeHistory;
    EXPECT_NEAR(x, std::log(5.0), c.tolerance) << c.splineSteps << c.wholeHistory;
    EXPECT_LE(probe.calls.size(), 21u);
  }
}

// Four iterations and the start make five points. The messages carry no sign that the limit was
// reached; it shows only in the verbose output, whose first line has the residual 5 - exp(0) = 4.
TEST_F(EquationSolver, IterationLimitReturnsTheNewestPointSilently) {
  probe.f = [](double x) { return std::exp(x); };
  solver.MaxIterations = 4;
  double x = 0.0;
  std::string printed;
  MessageList messages;
  solver.Verbose = true;
  printed = CaptureStdout([&] { messages = Solve(x, 5.0); });
  EXPECT_FALSE(messages.hasError);
  EXPECT_FALSE(messages.hasWarning);
  EXPECT_EQ(x, solver.X.back());
  EXPECT_EQ(solver.X.size(), 5u);
  EXPECT_NE(printed.find("iteration: 0 , X = 0, Y = 1, FunResidual: 4\n"), std::string::npos);
  EXPECT_NE(printed.find("maximum number of iterations reached"), std::string::npos);
}

TEST_F(EquationSolver, TargetHitExactlyFromBelowKeepsThatPoint) {
  // The walk lands exactly on the target from below; no stored point lies above it.
  probe.f = [](double x) { return x; };
  // Steps of 0.25 and 0.5 are exact in binary, so the walk meets 0.75 without rounding and the
  // lists can be compared exactly.
  solver.InitialStep = 0.25;
  solver.StepGrowth = 2.0;
  double x = 0.0;
  EXPECT_FALSE(Solve(x, 0.75).hasError);
  EXPECT_EQ(x, 0.75);
  EXPECT_EQ(probe.calls, (List{0.0, 0.25, 0.75}));
}

// The climb passes the top: the value is -0.09 at 3 and -0.49 at 4. The drop ends it, and a
// parabola lets the jump land on 3.3 almost exactly.
TEST_F(Maximizer, ClimbsThenJumpsToTheTopOfAParabola) {
  probe.f = [](double x) { return -(x - 3.3) * (x - 3.3); };
  double x = 0.0;
  const MessageList messages = Maximize(x);
  EXPECT_FALSE(messages.hasError);
  EXPECT_FALSE(messages.hasWarning);
  EXPECT_NEAR(x, 3.3, 1e-9);
  ASSERT_GE(probe.calls.size(), 5u);
  EXPECT_EQ(List(probe.calls.begin(), probe.calls.begin() + 5), (List{0, 1, 2, 3, 4}));
  EXPECT_EQ(solver.D.size(), solver.X.size());
}

// The value falls from -4.84 to -10.24 at 1, so the climb goes on from the start in the other
// direction, to -1. Solve instead takes its turned step from the newest point.
TEST_F(Maximizer, TurnsRoundWhenTheFirstStepGoesDownhill) {
  probe.f = [](double x) { return -(x + 2.2) * (x + 2.2); };
  double x = 0.0;
  const MessageList messages = Maximize(x);
  EXPECT_FALSE(messages.hasError);
  EXPECT_FALSE(messages.hasWarning);
  EXPECT_NEAR(x, -2.2, 1e-9);
  ASSERT_GE(probe.calls.size(), 4u);
  EXPECT_EQ(List(probe.calls.begin(), probe.calls.begin() + 4), (List{0, 1, -1, -2}));
}

TEST_F(Maximizer, DiodePowerPeakIsFoundClosely) {
  // The power of a diode-like curve, P(v) = v*(1 - exp((v - 0.7)/0.026)), peaks where
  // dP/dv = 0; compare with a bisection on the derivative. The slope curve through points
  // on so sharp a knee is rough, so the search ends once a jump comes out worse.
  const auto power = [](double v) { return v * (1.0 - std::exp((v - 0.7) / 0.026)); };
  const auto slope = [](double v) { return 1.0 - std::exp((v - 0.7) / 0.026) * (1.0 + v / 0.026); };
  double lo = 0.3, hi = 0.7;
  // Bisection that moves lo while the slope is positive and hi otherwise. 200 halvings go far
  // beyond the precision of a double, so lo ends at the peak, near 0.617.
  for (int i = 0; i < 200; ++i) ((slope((lo + hi) / 2) > 0) ? lo : hi) = (lo + hi) / 2;
  probe.f = power;
  solver.InitialStep = 0.05;
  solver.ToleranceY = 1e-9;
  double x = 0.4;
  const MessageList messages = Maximize(x, 0.0, 0.7);
  EXPECT_FALSE(messages.hasError);
  EXPECT_FALSE(messages.hasWarning);
  EXPECT_NEAR(x, lo, 5e-3);
  EXPECT_NEAR(power(x), power(lo), 5e-4 * power(lo));
  EXPECT_GT(power(x), power(0.6));  // better than every point of the climb
}

// Points stored by one call are used by the next: the second call ignores its start value 10,
// evaluates nothing and keeps three points around the turn. Solve, when reused in the tests above,
// evaluates from its start again.
TEST_F(Maximizer, ResumesAroundTheLastTurnOfTheHistory) {
  probe.f = [](double x) { return -(x - 3.3) * (x - 3.3); };
  double x = 0.0;
  ASSERT_FALSE(Maximize(x).hasError);
  probe.calls.clear();
  double resumed = 10.0;
  const MessageList messages = Maximize(resumed);
  EXPECT_FALSE(messages.hasError);
  EXPECT_FALSE(messages.hasWarning);
  EXPECT_NEAR(resumed, 3.3, 1e-9);
  EXPECT_EQ(solver.X.size(), 3u);
  EXPECT_TRUE(probe.calls.empty());

  // Stored values that never turn give the start value back with a warning.
  solver.X = {0, 1, 2};
  solver.Y = {0, 1, 2};
  double start = 7.0;
  const MessageList monotone = Maximize(start);
  EXPECT_EQ(start, 7.0);
  EXPECT_EQ(
      monotone.warnings,
      std::vector<std::string>{"problem detected during maximization, possible error in results"});
  EXPECT_TRUE(probe.calls.empty());
}

// From 1 the step to 2 goes downhill, so the search turns to 0 and then to -1, where the function
// fails. The better point 0 found on the way is not handed back.
TEST_F(Maximizer, FunctionErrorStopsAndLeavesXAlone) {
  probe.f = [](double x) { return -x * x; };
  probe.failsAt = [](double x) { return x < -0.5; };
  double x = 1.0;
  const MessageList messages = Maximize(x);
  EXPECT_EQ(messages.errors, std::vector<std::string>{"model failed at this point"});
  EXPECT_EQ(x, 1.0);
}

TEST_F(EquationSolver, BestMatchIsEvaluatedAgainWhenTheSearchWandersOff) {
  // A root at 1 under rounding-like noise of up to 3e-10, a hash of the bits of x: the
  // refinement meets ToleranceY on some point, cannot meet ToleranceX, and steps on to
  // points the noise pushes off again.
  probe.f = [](double x) {
    // The product is cut to its top 53 bits and scaled to the range from -1 up to 1, so the noise
    // is fixed for a given x. The exact comparison of f(x) with the stored value below relies on
    // this.
    const uint64_t hash = std::bit_cast<uint64_t>(x) * 0x9E3779B97F4A7C15ull;
    return (x - 1.0) + 3e-10 * (2.0 * static_cast<double>(hash >> 11) * 0x1p-53 - 1.0);
  };
  // Smaller than the noise of 3e-10, so whether a point near the root meets it is decided by its
  // hash.
  solver.ToleranceY = 1e-10;
  solver.ToleranceX = 1e-15;
  solver.SplineSteps = true;
  solver.WholeHistory = true;
  solver.MaxIterations = 40;
  for (bool bestMatch : {false, true}) {
    probe.calls.clear();
    solver.ReturnBestMatch = bestMatch;
    double x = 0.0;
    const MessageList messages = Solve(x, 0.0);
    ASSERT_FALSE(messages.hasError);
    EXPECT_FALSE(messages.hasWarning);
    // The returned point is the function's last evaluation either way.
    EXPECT_EQ(x, probe.calls.back()) << bestMatch;
    EXPECT_EQ(x, solver.X.back()) << bestMatch;
    EXPECT_EQ(probe.f(x), solver.Y.back()) << bestMatch;
    const bool met = std::abs(probe.f(x)) <= solver.ToleranceY;
    // Without ReturnBestMatch the newest point has to miss the tolerance, or the test would show
    // no difference. That depends on the exact points visited, so a change to the refinement steps
    // or the noise can break it.
    EXPECT_EQ(met, bestMatch) << "the newest point of this search misses ToleranceY";
    if (bestMatch) {
      // Calls f directly and not through Trampoline, so calls does not grow while the loop runs
      // over it.
      for (double at : probe.calls) EXPECT_LE(std::abs(probe.f(x)), std::abs(probe.f(at)));
    }
  }
}

// With no point within ToleranceY there is nothing to go back to: the count stays at five, as
// without the option, and the newest point is returned.
TEST_F(EquationSolver, BestMatchAddsNothingWhereNoPointMetTheTolerance) {
  probe.f = [](double x) { return std::exp(x); };
  solver.MaxIterations = 4;
  solver.ReturnBestMatch = true;
  double x = 0.0;
  EXPECT_FALSE(Solve(x, 5.0).hasWarning);
  EXPECT_EQ(probe.calls.size(), 5u);
  EXPECT_EQ(x, probe.calls.back());
}
