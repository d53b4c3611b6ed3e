/*
 * Exercises a piecewise cubic curve through data points, checking values, slopes and integrals
 * against closed forms, against the stored coefficients and against a numerical integral. Many
 * tests go through a helper that sets the limiter switch, builds the curve and returns it; tests
 * of the end behaviour set the flags on the curve first and then call Build. Inputs are often
 * points on 2x + 1, so the expected numbers inside and outside the knots can be worked out by
 * hand. Failed builds and reset curves must answer NaN, while the one-shot calls report an error
 * and leave the caller's output as it was.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "foundation/SplineClass.h"

namespace {

using List = std::vector<double>;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Monotone is set before Build, as the coefficients depend on it. A failed build is reported with
// its first message but doesn't end the test, so the curve comes back either way.
SplineClass Built(const List& x, const List& y, bool monotone = true) {
  SplineClass curve;
  curve.Monotone = monotone;
  const MessageList messages = curve.Build(x, y);
  EXPECT_FALSE(messages.hasError) << (messages.errors.empty() ? "" : messages.errors[0]);
  return curve;
}

// Integral of the curve by 3-point Gauss-Legendre per piece (exact for the cubics),
// using only Evaluate.
double GaussIntegral(const SplineClass& curve, double a, double b) {
  // Needs a <= b. The cuts ascend because X is sorted, and a knot equal to a limit is left out so
  // that it adds no empty piece. The end knots count as cuts too, which keeps the change of rule
  // there out of a piece's interior.
  List cuts{a};
  for (double x : curve.X) {
    if (x > a && x < b) cuts.push_back(x);
  }
  cuts.push_back(b);
  // The weights 5/9, 8/9 and 5/9 belong to this node. The three arguments lie strictly inside a
  // piece, so the jump that FixedAbove makes at the last knot is not sampled.
  const double node = std::sqrt(0.6);
  double sum = 0.0;
  for (size_t i = 0; i + 1 < cuts.size(); ++i) {
    const double mid = (cuts[i] + cuts[i + 1]) / 2.0;
    const double half = (cuts[i + 1] - cuts[i]) / 2.0;
    sum += half *
           (5.0 * curve.Evaluate(mid - half * node) + 8.0 * curve.Evaluate(mid) +
            5.0 * curve.Evaluate(mid + half * node)) /
           9.0;
  }
  return sum;
}

// Steps of 0.4, 0.7, 0.4, 1.1 and 0.4 with values that rise and fall, so neither even spacing nor
// monotone data can hide an error.
const List kCurvedX{0.0, 0.4, 1.1, 1.5, 2.6, 3.0};
const List kCurvedY{0.0, 0.9, 0.3, 1.7, 2.2, 0.5};

}  // namespace

TEST(SplineClass, BuildSortsThePointsIntoKnots) {
  // Each y has to move with its x: (3, 9), (1, 1), (2, 4) become (1, 1), (2, 4), (3, 9).
  const SplineClass curve = Built({3, 1, 2}, {9, 1, 4});
  EXPECT_EQ(curve.X, (List{1, 2, 3}));
  EXPECT_EQ(curve.Y, (List{1, 4, 9}));
  EXPECT_EQ(curve.Count, 3u);
  EXPECT_EQ(curve.XMin, 1.0);
  EXPECT_EQ(curve.XMax, 3.0);
  EXPECT_EQ(curve.YMin, 1.0);
  EXPECT_EQ(curve.YMax, 9.0);
  for (size_t k = 0; k < 3; ++k) EXPECT_DOUBLE_EQ(curve.Evaluate(curve.X[k]), curve.Y[k]);
}

TEST(SplineClass, BuildRefusesBadData) {
  // The repeated 2 is adjacent in the first case and apart, with equal y, in the second: the check
  // must work for unsorted input and doesn't excuse identical points.
  const struct {
    List x, y;
    const char* error;
  } cases[] = {
      {{1, 2, 2}, {1, 5, 3}, "spline: X-values must be unique"},
      {{2, 1, 2}, {4, 1, 4}, "spline: X-values must be unique"},
      {{1, kNaN, 3}, {1, 2, 3}, "SplineClass: NaN or Inf values detected"},
      {{1, 2, 3}, {1, kInf, 3}, "SplineClass: NaN or Inf values detected"},
      {{1, 2, 3}, {1, 2}, "SplineClass: X and Y must have same size"},
      {{}, {}, "SplineClass: no data points to build a curve from"},
  };
  for (const auto& c : cases) {
    SplineClass curve;
    const MessageList messages = curve.Build(c.x, c.y);
    ASSERT_TRUE(messages.hasError);
    // Comparing the whole list also proves that a bad input yields exactly one message.
    EXPECT_EQ(messages.errors, std::vector<std::string>{c.error});
    EXPECT_FALSE(curve.Built);
    EXPECT_TRUE(std::isnan(curve.Evaluate(1.5))) << c.error;
  }
}

TEST(SplineClass, UnbuiltOrResetCurveGivesNaN) {
  SplineClass fresh;
  EXPECT_TRUE(std::isnan(fresh.Evaluate(0.0)));
  EXPECT_TRUE(std::isnan(fresh.Derivative(0.0)));
  EXPECT_TRUE(std::isnan(fresh.EvaluateLinear(0.0)));
  EXPECT_TRUE(std::isnan(fresh.Integrate(0.0, 1.0)));

  SplineClass curve = Built({0, 1, 2}, {1, 3, 5});
  curve.Reset();
  EXPECT_FALSE(curve.Built);
  // Reset keeps Count at 3 although X is empty, so Built, not Count, tells whether the curve can
  // be used.
  EXPECT_EQ(curve.Count, 3u);
  EXPECT_TRUE(curve.X.empty());
  EXPECT_TRUE(std::isnan(curve.Evaluate(1.0)));
  EXPECT_TRUE(std::isnan(curve.Integrate(0.0, 1.0)));
  // A rebuilt curve forgets the old knots.
  EXPECT_FALSE(curve.Build({0, 1}, {0, 10}).hasError);
  EXPECT_DOUBLE_EQ(curve.Evaluate(0.5), 5.0);
  // No Reset comes between these two builds, so Build itself has to replace the earlier points.
  EXPECT_FALSE(curve.Build({0, 1}, {0, -1}).hasError);
  EXPECT_DOUBLE_EQ(curve.Evaluate(0.5), -0.5);
}

TEST(SplineClass, SinglePointIsAConstant) {
  const SplineClass curve = Built({2}, {7});
  for (double x : {-5.0, 2.0, 9.0}) {
    EXPECT_EQ(curve.Evaluate(x), 7.0);
    EXPECT_EQ(curve.EvaluateLinear(x), 7.0);
    EXPECT_EQ(curve.Derivative(x), 0.0);
  }
  // The constant holds on both sides of the point: 7 * (3 - (-1)) = 28.
  EXPECT_DOUBLE_EQ(curve.Integrate(-1, 3), 28.0);
}

TEST(SplineClass, TwoKnotsGiveOneStraightLine) {
  // The slope is (6 - 2) / (3 - 1) = 2 and the line passes through the origin; -2 and 8 test its
  // continuation past the knots.
  const SplineClass curve = Built({1, 3}, {2, 6});
  for (double x : {-2.0, 1.0, 1.7, 3.0, 8.0}) {
    EXPECT_NEAR(curve.Evaluate(x), 2.0 * x, 1e-12) << x;
    EXPECT_NEAR(curve.Derivative(x), 2.0, 1e-12) << x;
  }
}

TEST(SplineClass, QuadraticOnEvenKnotsIsReproducedWithoutLimiter) {
  // The three-point parabola slopes are exact for a quadratic on equal steps, so the Hermite
  // cubics are the quadratic itself; above the range it continues with the end slope.
  List x, y;
  for (int i = 0; i <= 5; ++i) {
    x.push_back(i);
    y.push_back(i * i - 3.0 * i);
  }
  // The limiter must be off: the values at x = 1 and x = 2 are both -2, yet the parabola dips to
  // -2.25 at 1.5, which no monotone piece can do.
  const SplineClass curve = Built(x, y, false);
  // 0.125 is a power of two, so t carries no rounding error and hits each knot and 5.0 exactly.
  for (double t = 0.0; t <= 5.0; t += 0.125) {
    EXPECT_NEAR(curve.Evaluate(t), t * t - 3.0 * t, 1e-12) << t;
    EXPECT_NEAR(curve.Derivative(t), 2.0 * t - 3.0, 1e-12) << t;
  }
  // At x = 5 the value is 10 and the slope 7; at x = 0 they are 0 and -3, so one step to the left
  // adds 3.
  EXPECT_NEAR(curve.Evaluate(6.0), 10.0 + 7.0, 1e-12);
  EXPECT_NEAR(curve.Evaluate(-1.0), 0.0 + 3.0, 1e-12);
  EXPECT_NEAR(curve.Integrate(0.0, 5.0), 125.0 / 3.0 - 37.5, 1e-12);
}

// Each x inside the range is evaluated on the cubic of the interval whose closed range holds it
// (the left one at an inner knot), whatever the argument before it: knots in geometric steps, a
// cluster and a lone wide step, probed upwards and downwards at every knot, just beside it on
// both sides and between knots, and by jumps across the range.
TEST(SplineClass, EvaluationsUseTheIntervalThatHoldsTheArgument) {
  List x, y;
  for (int i = 0; i < 40; ++i) x.push_back(1e-3 * std::pow(1.45, i));
  // The gaps grow from 1e-9 to 8e-9 near x = 1965, where neighbouring doubles are about 2.3e-13
  // apart, so these knots stay distinct.
  for (int i = 1; i <= 8; ++i) x.push_back(x.back() + 1e-9 * i);
  x.push_back(x.back() + 3e3);
  for (double v : x) y.push_back(std::sin(std::log(v)) + 1e-3 * v);
  const SplineClass curve = Built(x, y, false);
  auto cubic = [&](double at, bool slope) {
    // lower_bound finds the first knot not below the argument, which puts an inner knot into the
    // interval on its left. With knots 0, 1, 2, the argument 1 gives j = 1 and k = 0, while 1.5
    // gives j = 2 and k = 1. The clamp keeps k a valid interval at both ends.
    const size_t j = static_cast<size_t>(std::lower_bound(curve.X.begin(), curve.X.end(), at) - curve.X.begin());
    const size_t k = std::clamp<size_t>(j, 1, curve.X.size() - 1) - 1;
    const double t = at - curve.X[k];
    // The coefficients belong to powers of the distance from the left knot. The results are
    // compared for exact equality below, so regrouping these terms could fail the test by rounding
    // alone.
    return slope ? curve.A1[k] + t * (2.0 * curve.A2[k] + 3.0 * curve.A3[k] * t)
                 : curve.A0[k] + t * (curve.A1[k] + t * (curve.A2[k] + t * curve.A3[k]));
  };
  List probes;
  for (size_t k = 0; k < x.size(); ++k) {
    if (k > 0) probes.push_back(0.5 * (x[k - 1] + x[k]));
    probes.insert(probes.end(), {std::nextafter(x[k], -kInf), x[k], std::nextafter(x[k], kInf)});
  }
  // The copy is needed because a vector can't insert a range of its own elements into itself.
  const List upwards = probes;
  probes.insert(probes.end(), upwards.rbegin(), upwards.rend());
  // Pairs one probe from the low end with one from the high end, so consecutive calls land in
  // distant intervals.
  for (size_t k = 0; k < upwards.size(); k += 7) probes.insert(probes.end(), {upwards[k], upwards[upwards.size() - 1 - k]});
  for (double at : probes) {
    // The end knots and the probes beyond them are skipped, as the rules for the ends apply there
    // instead of a cubic.
    if (!(at > x.front() && at < x.back())) continue;
    EXPECT_EQ(curve.Evaluate(at), cubic(at, false)) << at;
    EXPECT_EQ(curve.Derivative(at), cubic(at, true)) << at;
  }
}

TEST(SplineClass, MonotoneLimiterPreventsOvershoot) {
  // A local maximum at an inner knot gets slope 0.
  const SplineClass peak = Built({0, 1, 2}, {0, 1, 0.5});
  EXPECT_EQ(peak.Derivative(1.0), 0.0);
  // A0 is the value at a piece's left knot, so no coefficient may exceed the highest data value.
  EXPECT_LE(*std::max_element(peak.A0.begin(), peak.A0.end()), 1.0);
  for (double t = 0.0; t <= 2.0; t += 0.01) EXPECT_LE(peak.Evaluate(t), 1.0 + 1e-15) << t;

  // A step in increasing data: without the limiter the curve dips and overshoots.
  const List x{0, 1, 2, 3, 4, 5};
  const List y{0, 0.01, 0.02, 1.0, 1.01, 1.02};
  const SplineClass limited = Built(x, y);
  double previous = limited.Evaluate(0.0);
  for (double t = 0.005; t <= 5.0; t += 0.005) {
    const double value = limited.Evaluate(t);
    EXPECT_GE(value, previous - 1e-15) << t;
    previous = value;
  }
  // The parabola slope at x = 3 is (0.98 + 0.01) / 2 = 0.495 and at x = 4 it is 0.01. The free
  // cubic therefore reaches 1.005 + (0.495 - 0.01) / 8, about 1.066, at the midpoint, above both
  // knots.
  const SplineClass free = Built(x, y, false);
  EXPECT_GT(free.Evaluate(3.5), 1.01);
}

TEST(SplineClass, EvaluateLinearDrawsStraightLinesBetweenKnots) {
  const SplineClass curve = Built(kCurvedX, kCurvedY);
  // 0.2 is halfway between (0, 0) and (0.4, 0.9), and 1.3 halfway between (1.1, 0.3) and (1.5,
  // 1.7).
  EXPECT_DOUBLE_EQ(curve.EvaluateLinear(0.2), 0.45);
  EXPECT_DOUBLE_EQ(curve.EvaluateLinear(1.3), 1.0);
  EXPECT_DOUBLE_EQ(curve.EvaluateLinear(1.1), 0.3);
  // Outside the range it follows the curve's own continuation.
  EXPECT_DOUBLE_EQ(curve.EvaluateLinear(-1.0), curve.Evaluate(-1.0));
  EXPECT_DOUBLE_EQ(curve.EvaluateLinear(4.0), curve.Evaluate(4.0));
  const List values = Built({0, 1, 2}, {1, 3, 5}).EvaluateVector({0.5, 4.0});
  ASSERT_EQ(values.size(), 2u);
  EXPECT_NEAR(values[0], 2.0, 1e-12);
  EXPECT_NEAR(values[1], 9.0, 1e-12);
}

TEST(SplineClass, LinearDataIntegrateAsTheLineOutsideTheRange) {
  // Through (0, 1), (1, 3), (2, 5) the curve is 2x + 1 everywhere; its integral is x^2 + x.
  const SplineClass curve = Built({0, 1, 2}, {1, 3, 5});
  const auto exact = [](double a, double b) { return b * b + b - a * a - a; };
  // The limits lie below, above, inside and across either end or both, so each way of splitting
  // the integral at the end knots is used.
  const struct {
    double a, b;
  } cases[] = {{-2, -1}, {3, 4}, {-1, 3}, {-3, 0}, {2, 5}, {0.5, 1.5}, {-0.5, 0.25}, {1.5, 2.5}};
  for (const auto& c : cases) {
    EXPECT_NEAR(curve.Integrate(c.a, c.b), exact(c.a, c.b), 1e-12) << c.a << " " << c.b;
    // Swapped limits must flip the sign, outside the range as well.
    EXPECT_NEAR(curve.Integrate(c.b, c.a), -exact(c.a, c.b), 1e-12) << c.a << " " << c.b;
  }
  // By hand with x^2 + x: 0 - 2 = -2, then 20 - 12 = 8, then 12 - 0 = 12.
  EXPECT_NEAR(curve.Integrate(-2, -1), -2.0, 1e-12);
  EXPECT_NEAR(curve.Integrate(3, 4), 8.0, 1e-12);
  EXPECT_NEAR(curve.Integrate(-1, 3), 12.0, 1e-12);
}

TEST(SplineClass, IntegralsAddUpAcrossAndOutsideTheRange) {
  const struct {
    double a, b, c;
  } limits[] = {{-3, -2, -0.5}, {-1, 0.7, 2.0},  {-2, 1.3, 5}, {0.1, 0.2, 2.9},
                {3.5, 4, 6},    {2.7, 3.2, 4.1}, {-1, 0, 3}};
  // Pass 0 has the default ends, pass 1 flat ends, pass 2 a fixed value above. FixedValue is set
  // in each pass but may count in the last one alone.
  for (int flags = 0; flags < 3; ++flags) {
    SplineClass curve;
    curve.FlatEnds = flags == 1;
    curve.FixedAbove = flags == 2;
    curve.FixedValue = 0.25;
    ASSERT_FALSE(curve.Build(kCurvedX, kCurvedY).hasError);
    for (const auto& l : limits) {
      const double whole = curve.Integrate(l.a, l.c);
      EXPECT_NEAR(curve.Integrate(l.a, l.b) + curve.Integrate(l.b, l.c), whole,
                  1e-12 * std::abs(whole))
          << flags << ": " << l.a << " " << l.b << " " << l.c;
      // The floor of 1.0 keeps the tolerance usable when the integral is close to zero.
      EXPECT_NEAR(whole, GaussIntegral(curve, l.a, l.c), 1e-12 * std::max(1.0, std::abs(whole)))
          << flags << ": " << l.a << " " << l.c;
    }
  }
}

TEST(SplineClass, IntegralOverTheKnotsIsThatOfTheCubics) {
  const SplineClass curve = Built(kCurvedX, kCurvedY);
  double exact = 0.0;
  for (size_t k = 0; k + 1 < curve.X.size(); ++k) {
    // Integrates the cubic term by term over the distance 0 to h from its left knot.
    const double h = curve.X[k + 1] - curve.X[k];
    exact += curve.A0[k] * h + curve.A1[k] * h * h / 2 + curve.A2[k] * h * h * h / 3 +
             curve.A3[k] * h * h * h * h / 4;
  }
  EXPECT_NEAR(curve.Integrate(0.0, 3.0), exact, 1e-13);
  EXPECT_NEAR(curve.Integrate(0.0, 3.0), GaussIntegral(curve, 0.0, 3.0), 1e-13);
  // Limits inside one interval and across inner knots.
  EXPECT_NEAR(curve.Integrate(0.5, 0.9), GaussIntegral(curve, 0.5, 0.9), 1e-13);
  EXPECT_NEAR(curve.Integrate(0.4, 2.6), GaussIntegral(curve, 0.4, 2.6), 1e-13);
}

TEST(SplineClass, FlatEndsHoldTheEndValues) {
  SplineClass curve;
  curve.FlatEnds = true;
  ASSERT_FALSE(curve.Build({0, 1, 2}, {1, 3, 5}).hasError);
  EXPECT_EQ(curve.Evaluate(-4), 1.0);
  EXPECT_EQ(curve.Evaluate(9), 5.0);
  EXPECT_EQ(curve.Derivative(-4), 0.0);
  // The lowest knot already belongs to the flat end, although the first piece has slope 2 beside
  // it.
  EXPECT_EQ(curve.Derivative(0), 0.0);
  EXPECT_EQ(curve.Derivative(9), 0.0);
  EXPECT_NEAR(curve.Integrate(-2, -1), 1.0, 1e-15);
  EXPECT_NEAR(curve.Integrate(3, 4), 5.0, 1e-15);
}

TEST(SplineClass, FixedAboveReplacesTheValueButNotTheSlope) {
  SplineClass curve;
  curve.FixedAbove = true;
  curve.FixedValue = 0.0;
  ASSERT_FALSE(curve.Build({0, 1, 2}, {10, 5, 1}).hasError);
  const double endSlope = curve.Derivative(2.0 - 1e-9);
  // The fixed value starts at the last knot itself, replacing the data value 1 there.
  EXPECT_EQ(curve.Evaluate(2.0), 0.0);
  EXPECT_EQ(curve.Evaluate(5.0), 0.0);
  EXPECT_NEAR(curve.Derivative(2.0), endSlope, 1e-7);
  EXPECT_NEAR(curve.Derivative(5.0), endSlope, 1e-7);
  EXPECT_LT(endSlope, 0.0);
  EXPECT_EQ(curve.Integrate(3.0, 4.0), 0.0);
  // From 2 upwards the curve is fixed at 0, so that stretch adds nothing.
  EXPECT_NEAR(curve.Integrate(1.0, 4.0), curve.Integrate(1.0, 2.0), 1e-15);
}

TEST(SplineClass, SlopeBelowTheRangeFollowsTheCurve) {
  SplineClass curve;
  // Without FixedAbove this value must have no effect.
  curve.FixedValue = 5.0;
  ASSERT_FALSE(curve.Build({0, 1, 2}, {1, 3, 5}).hasError);
  EXPECT_DOUBLE_EQ(curve.Derivative(-1.0), 2.0);
  const double h = 1e-6;
  EXPECT_NEAR(curve.Derivative(-1.0),
              (curve.Evaluate(-1.0 + h) - curve.Evaluate(-1.0 - h)) / (2 * h), 1e-8);
}

TEST(SplineClass, OneShotOperationsBuildEvaluateAndReset) {
  SplineClass scratch;
  double out = -1.0;
  EXPECT_FALSE(scratch.InterpolateSpline({0, 1, 2}, {1, 3, 5}, 1.5, out).hasError);
  EXPECT_DOUBLE_EQ(out, 4.0);
  EXPECT_FALSE(scratch.Built);
  EXPECT_FALSE(scratch.InterpolateLinear(kCurvedX, kCurvedY, 0.2, out).hasError);
  EXPECT_DOUBLE_EQ(out, 0.45);

  // The sentinel shows that a failed call doesn't write its output.
  out = -1.0;
  const MessageList failed = scratch.InterpolateSpline({1, 1}, {0, 2}, 1.0, out);
  EXPECT_EQ(failed.errors, std::vector<std::string>{"spline: X-values must be unique"});
  EXPECT_EQ(out, -1.0);

  List values{42.0};
  const MessageList mismatch = scratch.SplineValues({0, 1, 2}, {1, 3}, {0.5}, values);
  EXPECT_EQ(mismatch.errors,
            std::vector<std::string>{
                "spline interpolation error: X and Y data need to have same length"});
  EXPECT_EQ(values, List{42.0});

  // The points are unsorted, but the results follow the order of the requested x and replace the
  // old 42.
  EXPECT_FALSE(scratch.SplineValues({2, 0, 1}, {5, 1, 3}, {-1, 0.5, 4}, values).hasError);
  ASSERT_EQ(values.size(), 3u);
  EXPECT_NEAR(values[0], -1.0, 1e-12);
  EXPECT_NEAR(values[1], 2.0, 1e-12);
  EXPECT_NEAR(values[2], 9.0, 1e-12);
  EXPECT_FALSE(scratch.SplineDerivatives({0, 1, 2}, {1, 3, 5}, {-1, 1.2}, values).hasError);
  EXPECT_EQ(values.size(), 2u);
  EXPECT_NEAR(values[1], 2.0, 1e-12);
}
