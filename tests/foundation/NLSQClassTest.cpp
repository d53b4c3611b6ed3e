#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "CaptureStdout.h"
#include "LineFit.h"
#include "foundation/NLSQClass.h"

using namespace linefit;

namespace {

MessageList LineJacobian(List, List x, List, double** J, void*) {
  for (size_t i = 0; i < x.size(); ++i) {
    J[0][i] = 1.0;
    J[1][i] = x[i];
  }
  return {};
}

MessageList Decay(List p, List x, List& y, void*) {
  for (size_t i = 0; i < x.size(); ++i) y[i] = p[0] * std::exp(-x[i] / p[1]);
  return {};
}

// The two parameters enter only as their sum.
MessageList SumSlope(List p, List x, List& y, void*) {
  for (size_t i = 0; i < x.size(); ++i) y[i] = (p[0] + p[1]) * x[i];
  return {};
}

// The second parameter has no effect at all.
MessageList ConstantIgnoringSecond(List p, List x, List& y, void*) {
  for (size_t i = 0; i < x.size(); ++i) y[i] = p[0];
  return {};
}

// Every goal's simulated curve is the constant p0 at the goal's own x values.
MessageList Constants(List p, std::vector<List>& X, std::vector<List>& Y, void*) {
  for (size_t g = 0; g < X.size(); ++g) Y[g].assign(X[g].size(), p[0]);
  return {};
}

// The line simulated on x = 0..8 only, whatever the goals ask for.
MessageList ShortLine(List p, std::vector<List>& X, std::vector<List>& Y, void*) {
  X.assign(1, {});
  Y.assign(1, {});
  for (int i = 0; i <= 8; ++i) {
    X[0].push_back(i);
    Y[0].push_back(p[0] + p[1] * i);
  }
  return {};
}

}  // namespace

TEST(NLSQClass, NoiseFreeLineIsFittedInOneIteration) {
  NLSQClass fitter;
  int calls = 0;
  List p;
  const MessageList messages = FitLine(fitter, LineValues(Range(10), 1, 2), p, &calls);
  ASSERT_FALSE(messages.hasError) << messages.errors[0];
  EXPECT_FALSE(messages.hasWarning);
  // Start, two difference quotients, one step.
  EXPECT_EQ(calls, 4);
  EXPECT_NEAR(p[0], 1.0, 1e-9);
  EXPECT_NEAR(p[1], 2.0, 1e-9);
  EXPECT_NEAR(fitter.FitValue, 1.0, 1e-12);
}

TEST(NLSQClass, AnalyticJacobianGivesTheSameStep) {
  NLSQClass fitter;
  const List x = Range(10);
  ASSERT_FALSE(fitter.AddGoal(x, LineValues(x, 1, 2), 1.0).hasError);
  fitter.SetJacobian(LineJacobian, nullptr);
  int calls = 0;
  List p = {0, 0};
  ASSERT_FALSE(fitter.FitSingle(Line, p, {10, 10}, {-10, -10}, &calls).hasError);
  EXPECT_EQ(calls, 2);  // start and step
  EXPECT_NEAR(p[0], 1.0, 1e-12);
  EXPECT_NEAR(p[1], 2.0, 1e-12);
}

TEST(NLSQClass, ConfidenceIntervalsAreThoseOfOrdinaryLeastSquares) {
  const List y = NoisyLine();
  const OrdinaryLeastSquares ols(Range(10), y);
  NLSQClass fitter;
  fitter.KeepResults = true;
  List p;
  ASSERT_FALSE(FitLine(fitter, y, p).hasError);
  EXPECT_NEAR(p[0], ols.a, 1e-9);
  EXPECT_NEAR(p[1], ols.b, 1e-9);

  FitResults results;
  const MessageList messages = results.Read(fitter);
  ASSERT_FALSE(messages.hasError) << messages.errors[0];
  ASSERT_EQ(results.widths.size(), 2u);
  EXPECT_NEAR(results.widths[0] / (1.96 * ols.seA), 1.0, 1e-6);
  EXPECT_NEAR(results.widths[1] / (1.96 * ols.seB), 1.0, 1e-6);
  EXPECT_NEAR(results.variance / ols.sigma2, 1.0, 1e-6);
  EXPECT_NEAR(results.correlations[0][1], ols.rho2, 1e-6);
  EXPECT_NEAR(results.correlations[1][0], ols.rho2, 1e-6);
  EXPECT_EQ(results.correlations[0][0], 1.0);
  EXPECT_NEAR(results.independence[0], 1 - ols.rho2 * ols.rho2, 1e-6);
  EXPECT_NEAR(results.overall, 1 - ols.rho2, 1e-6);
}

TEST(NLSQClass, FitResultsNeedKeepResults) {
  NLSQClass fitter;
  List p;
  ASSERT_FALSE(FitLine(fitter, LineValues(Range(10), 1, 2), p).hasError);
  FitResults results;
  EXPECT_TRUE(results.Read(fitter).hasError);
}

TEST(NLSQClass, ExponentialDecayConvergesToTightTolerance) {
  for (bool scaled : {false, true}) {
    NLSQClass fitter;
    fitter.R2Tolerance = 1e-12;
    fitter.ScaleParameters = scaled;
    const List x = Range(10);
    List y;
    for (double v : x) y.push_back(3 * std::exp(-v / 2));
    ASSERT_FALSE(fitter.AddGoal(x, y, 1.0).hasError);
    List p = {1, 1};
    const MessageList messages = fitter.FitSingle(Decay, p, {10, 10}, {0.1, 0.1}, nullptr);
    ASSERT_FALSE(messages.hasError) << messages.errors[0];
    EXPECT_NEAR(p[0], 3.0, 1e-5) << "scaled " << scaled;
    EXPECT_NEAR(p[1], 2.0, 1e-5) << "scaled " << scaled;
  }
}

// y = 2 + x/2 at x = 0..9 with the offset bounded at 1, from (1, 0.6). With the offset held
// at 1 the best slope is 1/2 + sum x / sum x^2 = 0.658; the step towards the unbounded
// optimum (2, 1/2) is cut to its slope part, which falls from 0.6 towards 1/2, away from it:
// every fraction of that step lowers R2.
TEST(NLSQClass, AStepTheBoundsTurnUphillEndsTheFitAtItsBestPoint) {
  const List x = Range(10);
  const List y = LineValues(x, 2, 0.5);
  double startR2 = 0;
  {
    double mean = 0, SSres = 0, SStot = 0;
    for (double v : y) mean += v / 10;
    for (size_t i = 0; i < x.size(); ++i) {
      SSres += (1 + 0.6 * x[i] - y[i]) * (1 + 0.6 * x[i] - y[i]);
      SStot += (y[i] - mean) * (y[i] - mean);
    }
    startR2 = 1 - SSres / SStot;
  }
  for (bool atGoalPoints : {false, true}) {
    NLSQClass fitter;
    fitter.R2Tolerance = 1e-15;
    fitter.StopWithoutProgress = true;
    fitter.ResidualsAtGoalPoints = atGoalPoints;
    ASSERT_FALSE(fitter.AddGoal(x, y, 1.0).hasError);
    int calls = 0;
    List p = {1, 0.6};
    const MessageList messages = fitter.FitSingle(Line, p, {1, 10}, {-10, -10}, &calls);
    ASSERT_FALSE(messages.hasError) << messages.errors[0];
    // The start, two difference quotients, the step and its nine reductions, the start again;
    // without the stop the fit went on for all its 50 iterations, ending below the start.
    EXPECT_EQ(calls, 14) << "at goal points " << atGoalPoints;
    EXPECT_EQ(p, (List{1, 0.6})) << "at goal points " << atGoalPoints;
    EXPECT_NEAR(fitter.FitValue, startR2, 1e-14) << "at goal points " << atGoalPoints;
  }
}

// The residuals taken at the goal points give the fit of the curve through the model's values,
// and the goals and model values that curve refuses are refused the same way.
TEST(NLSQClass, ResidualsAtTheGoalPointsFitAsTheCurveThroughThemAndRefuseAlike) {
  const List x = Range(10);
  List y;
  for (double v : x) y.push_back(3 * std::exp(-v / 2) + 0.01 * kNoise[static_cast<size_t>(v)]);
  List fitted[2];
  double R2[2] = {0, 0};
  for (int direct = 0; direct < 2; ++direct) {
    NLSQClass fitter;
    fitter.R2Tolerance = 1e-12;
    fitter.ResidualsAtGoalPoints = direct == 1;
    ASSERT_FALSE(fitter.AddGoal(x, y, 1.0).hasError);
    fitted[direct] = {1, 1};
    const MessageList messages = fitter.FitSingle(Decay, fitted[direct], {10, 10}, {0.1, 0.1}, nullptr);
    ASSERT_FALSE(messages.hasError) << messages.errors[0];
    R2[direct] = fitter.FitValue;
  }
  EXPECT_NEAR(fitted[1][0], fitted[0][0], 1e-12);
  EXPECT_NEAR(fitted[1][1], fitted[0][1], 1e-12);
  EXPECT_NEAR(R2[1], R2[0], 1e-14);
  EXPECT_LT(R2[1], 1 - 1e-6);  // the noise is not fitted away

  const auto nanAbove5 = [](List p, List xs, List& ys, void*) {
    for (size_t i = 0; i < xs.size(); ++i) ys[i] = xs[i] > 5 ? std::nan("") : p[0] + p[1] * xs[i];
    return MessageList{};
  };
  const struct {
    const char* name;
    List x;
    ModelFunction model;
    std::string error;
  } cases[] = {
      {"a repeated x", {0, 1, 2, 1}, Line, "spline: X-values must be unique"},
      {"an infinite x", {0, 1, 2, std::numeric_limits<double>::infinity()}, Line, "SplineClass: NaN or Inf values detected"},
      {"a NaN model value", Range(8), nanAbove5, "SplineClass: NaN or Inf values detected"},
  };
  for (const auto& c : cases) {
    for (bool direct : {false, true}) {
      NLSQClass fitter;
      fitter.ResidualsAtGoalPoints = direct;
      ASSERT_FALSE(fitter.AddGoal(c.x, List(c.x.size(), 1.0), 1.0).hasError);
      List p = {0, 0};
      const MessageList messages = fitter.FitSingle(c.model, p, {10, 10}, {-10, -10}, nullptr);
      ASSERT_TRUE(messages.hasError) << c.name << ", at goal points " << direct;
      EXPECT_EQ(messages.errors[0], c.error) << c.name << ", at goal points " << direct;
      EXPECT_EQ(p, (List{0, 0})) << c.name << ", at goal points " << direct;
    }
  }
}

TEST(NLSQClass, ParameterWithoutInfluenceIsHeld) {
  const List x = Range(10);
  {
    // Fixed by equal bounds: it keeps its value, half-width 0, no correlation.
    NLSQClass fitter;
    fitter.KeepResults = true;
    const List y = NoisyLine();
    ASSERT_FALSE(fitter.AddGoal(x, y, 1.0).hasError);
    int calls = 0;
    List p = {0, 2};
    const MessageList messages = fitter.FitSingle(Line, p, {10, 2}, {-10, 2}, &calls);
    ASSERT_FALSE(messages.hasError) << messages.errors[0];
    double meanOffset = 0;
    for (size_t i = 0; i < x.size(); ++i) meanOffset += (y[i] - 2 * x[i]) / 10;
    EXPECT_NEAR(p[0], meanOffset, 1e-9);
    EXPECT_EQ(p[1], 2.0);
    FitResults results;
    ASSERT_FALSE(results.Read(fitter).hasError);
    EXPECT_GT(results.widths[0], 0.0);
    EXPECT_EQ(results.widths[1], 0.0);
    EXPECT_EQ(results.correlations[0][1], 0.0);
  }
  {
    // Free but without effect on the model: held, with an unbounded half-width.
    NLSQClass fitter;
    fitter.KeepResults = true;
    ASSERT_FALSE(fitter.AddGoal(x, List(10, 4.0), 1.0).hasError);
    List p = {0, 1};
    ASSERT_FALSE(fitter.FitSingle(ConstantIgnoringSecond, p, {10, 10}, {-10, -10}, nullptr)
                     .hasError);
    EXPECT_NEAR(p[0], 4.0, 1e-9);
    EXPECT_EQ(p[1], 1.0);
    FitResults results;
    ASSERT_FALSE(results.Read(fitter).hasError);
    EXPECT_TRUE(std::isinf(results.widths[1]));
  }
}

TEST(NLSQClass, ParametersEnteringOnlyAsTheirSumAreReportedSingular) {
  NLSQClass fitter;
  const List x = Range(10);
  ASSERT_FALSE(fitter.AddGoal(x, LineValues(x, 0, 2), 1.0).hasError);
  List p = {0, 0};
  const MessageList messages = fitter.FitSingle(SumSlope, p, {10, 10}, {-10, -10}, nullptr);
  ASSERT_TRUE(messages.hasError);
  EXPECT_EQ(messages.errors[0],
            "NLSQ: the fit parameters are not determined by the goals (singular normal matrix)");
  EXPECT_EQ(p, (List{0, 0}));
}

TEST(NLSQClass, ErrorsStopBeforeTheModelAndLeaveTheParameters) {
  struct Case {
    const char* name;
    std::vector<List> goals;  // x = 0, 1, ... for each goal's y values
    List start, upper, lower;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"FitSingle with two goals", {{1, 2, 3}, {4, 5, 6}}, {0, 0}, {9, 9}, {-9, -9},
       "nlsq: multiple goals have been defined, but FitSingle is called"},
      {"no goals", {}, {0, 0}, {9, 9}, {-9, -9}, "nlsq: no goals defined"},
      {"three parameters on two points", {{1, 2}}, {0, 0, 0}, {9, 9, 9}, {-9, -9, -9},
       "NLSQ: more parameters than number of points to fit"},
      {"bounds of another length", {{1, 2, 3}}, {0, 0}, {9}, {-9, -9},
       "NLSQ: upper and lower bounds must have the same length as the parameter start values"},
  };
  for (const Case& c : cases) {
    NLSQClass fitter;
    for (const List& y : c.goals) ASSERT_FALSE(fitter.AddGoal(Range(int(y.size())), y, 1).hasError);
    int calls = 0;
    List p = c.start;
    const MessageList messages = fitter.FitSingle(Line, p, c.upper, c.lower, &calls);
    ASSERT_TRUE(messages.hasError) << c.name;
    EXPECT_EQ(messages.errors[0], c.error) << c.name;
    EXPECT_EQ(calls, 0) << c.name;
    EXPECT_EQ(p, c.start) << c.name;
  }
}

TEST(NLSQClass, GoalsOfMismatchedLengthAreRefused) {
  NLSQClass fitter;
  MessageList messages = fitter.AddGoal({0, 1, 2}, {1, 2}, 1.0);
  ASSERT_TRUE(messages.hasError);
  EXPECT_EQ(messages.errors[0], "NLSQ: X and Y goal vectors must have the same length");
  messages = fitter.AddWeightedGoal({0, 1, 2}, {1, 2, 3}, {1, 1}, 1.0);
  ASSERT_TRUE(messages.hasError);
  EXPECT_EQ(messages.errors[0],
            "NLSQ: goal weight vector must have the same length as the X Y vectors");
  // Neither was added.
  List p = {0, 0};
  int calls = 0;
  EXPECT_EQ(fitter.FitSingle(Line, p, {9, 9}, {-9, -9}, &calls).errors,
            std::vector<std::string>{"nlsq: no goals defined"});
}

TEST(NLSQClass, AnalyticJacobianRefusesSeveralGoals) {
  NLSQClass fitter;
  ASSERT_FALSE(fitter.AddGoal({0, 1, 2}, {1, 1, 1}, 1.0).hasError);
  ASSERT_FALSE(fitter.AddGoal({0, 1, 2}, {1, 1, 1}, 1.0).hasError);
  fitter.SetJacobian(LineJacobian, nullptr);
  List p = {0};
  const MessageList messages = fitter.FitMultiple(Constants, p, {9}, {-9}, nullptr);
  ASSERT_TRUE(messages.hasError);
  EXPECT_EQ(messages.errors[0], "NLSQClass: user-defined Jacobian can not be combined with multigoal");
}

TEST(NLSQClass, GoalPointsBeyondTheSimulatedCurveAreIgnored) {
  NLSQClass fitter;
  const List x = Range(10);  // the simulated curve ends at x = 8
  List y = LineValues(x, 1, 2);
  y[9] = 100;  // would spoil the fit if it were used
  ASSERT_FALSE(fitter.AddGoal(x, y, 1.0).hasError);
  List p = {0, 0};
  const MessageList messages = fitter.FitMultiple(ShortLine, p, {10, 10}, {-10, -10}, nullptr);
  ASSERT_FALSE(messages.hasError) << messages.errors[0];
  ASSERT_EQ(messages.warnings.size(), 1u);
  EXPECT_EQ(messages.warnings[0],
            "NLSQ curve fit: the goal's X-value range exceeds the simulated one, those points "
            "are ignored");
  EXPECT_NEAR(p[0], 1.0, 1e-9);
  EXPECT_NEAR(p[1], 2.0, 1e-9);
}

TEST(NLSQClass, WeightsBalanceGoalsAndCanBeRelative) {
  // A constant c fitted to the goals minimises sum_k w_k (c - y_k)^2, so c is the
  // weighted mean of the goal values.
  struct Case {
    const char* name;
    std::vector<List> goals;
    bool relative;
    double expected;
  };
  const std::vector<Case> cases = {
      // Each goal carries the same total weight: (0 + 10)/2, not (0 + 3*10)/4.
      {"balanced goals", {{0}, {10, 10, 10}}, false, 5.0},
      // Weights 1/y: (1/1*1 + 1/100*100)/(1/1 + 1/100).
      {"relative weights", {{1, 100}}, true, 2.0 / 1.01},
      {"absolute weights", {{1, 100}}, false, 50.5},
  };
  for (const Case& c : cases) {
    NLSQClass fitter;
    fitter.RelativeWeights = c.relative;
    for (const List& y : c.goals) ASSERT_FALSE(fitter.AddGoal(Range(int(y.size())), y, 1).hasError);
    List p = {0};
    const MessageList messages = fitter.FitMultiple(Constants, p, {1000}, {-1000}, nullptr);
    ASSERT_FALSE(messages.hasError) << c.name;
    EXPECT_NEAR(p[0], c.expected, 1e-9) << c.name;
  }
}

TEST(NLSQClass, SensitivitiesOnlyDifferentiatesAtTheStart) {
  NLSQClass fitter;
  fitter.SensitivitiesOnly = true;
  fitter.KeepResults = true;  // a fit without it forgets its sensitivities with its goals
  const List x = Range(5);
  ASSERT_FALSE(fitter.AddGoal(x, LineValues(x, 1, 2), 1.0).hasError);
  int calls = 0;
  List p = {0.5, 1.5};
  ASSERT_FALSE(fitter.FitSingle(Line, p, {10, 10}, {-10, -10}, &calls).hasError);
  EXPECT_EQ(calls, 3);  // start and one difference quotient per parameter
  EXPECT_EQ(p, (List{0.5, 1.5}));
  ASSERT_EQ(fitter.Sensitivities.size(), 2u);
  for (size_t k = 0; k < x.size(); ++k) {
    EXPECT_NEAR(fitter.Sensitivities[0][0][k], 1.0, 1e-9);  // d y / d p0
    EXPECT_NEAR(fitter.Sensitivities[1][0][k], x[k], 1e-9);  // d y / d p1
  }
}

TEST(NLSQClass, VerboseFitLogsItsProgress) {
  NLSQClass fitter;
  fitter.Verbose = true;
  List p;
  MessageList messages;
  const std::string printed =
      CaptureStdout([&] { messages = FitLine(fitter, LineValues(Range(10), 1, 2), p); });
  ASSERT_FALSE(messages.hasError);
  // From (0, 0): SSres = sum (1 + 2x)^2 = 1330, SStot = 330, R2 = 1 - 1330/330.
  EXPECT_EQ(printed,
            "fitting started, initial R2 = -3.030303\n"
            "fitting running, iteration 1, R2 = 1\n"
            "Param 1: 1 Param 2: 2 \n");
}
