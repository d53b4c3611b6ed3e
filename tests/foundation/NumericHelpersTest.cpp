#include <gtest/gtest.h>

#include <cmath>
#include <latch>
#include <limits>
#include <numbers>
#include <thread>
#include <vector>

#include "foundation/NumericHelpers.h"

namespace {

using List = std::vector<double>;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kPi = std::numbers::pi;

// The Fermi-Dirac integral by composite Simpson on 2u^2/(exp(u^2 - eta) + 1) over u.
double FermiBySimpson(double eta) {
  const double top = std::sqrt(std::max(eta, 0.0) + 50.0);
  const int steps = 200000;
  const double h = top / steps;
  double sum = 0.0;
  for (int i = 0; i <= steps; ++i) {
    const double u = i * h;
    const double f = 2.0 * u * u / (std::exp(u * u - eta) + 1.0);
    sum += f * (i == 0 || i == steps ? 1.0 : (i % 2 == 1 ? 4.0 : 2.0));
  }
  return sum * h / 3.0 / (std::sqrt(kPi) / 2.0);
}

// Sommerfeld expansion of the normalised F_1/2 to the eta^-4 term.
double FermiSommerfeld(double eta) {
  return 4.0 / (3.0 * std::sqrt(kPi)) * std::pow(eta, 1.5) *
         (1.0 + kPi * kPi / (8.0 * eta * eta) +
          7.0 * std::pow(kPi, 4) / (640.0 * std::pow(eta, 4)));
}

}  // namespace

TEST(LambertW, KnownValues) {
  EXPECT_EQ(LambertW(0.0), 0.0);
  EXPECT_NEAR(LambertW(std::numbers::e), 1.0, 1e-15);
  EXPECT_NEAR(LambertW(1.0), 0.5671432904097838, 1e-16);
  EXPECT_EQ(LambertW(-1.0 / std::numbers::e), -1.0);
  // Close to the branch point, W = -1 + p - p^2/3 + 11 p^3/72 - ..., p = sqrt(2 (e z + 1)).
  const double p = std::sqrt(2.0 * std::numbers::e * 1e-5);
  EXPECT_NEAR(LambertW(-1.0 / std::numbers::e + 1e-5), -1.0 + p - p * p / 3 + 11 * p * p * p / 72,
              1e-9);
}

TEST(LambertW, LogFormAgreesWithTheDirectFormAndSolvesWPlusLogW) {
  // Where exp(a) is representable both forms must agree.
  for (double a = -30.0; a <= 700.0; a += 3.7) {
    const double direct = LambertW(std::exp(a));
    EXPECT_NEAR(LambertWOfExp(a), direct, 4e-15 * std::max(1.0, direct)) << a;
  }
  // Beyond, w + ln w = a to rounding, and w grows like a - ln a.
  for (double a : {710.0, 1e4, 1e8, 1e30, 1e300}) {
    const double w = LambertWOfExp(a);
    ASSERT_TRUE(std::isfinite(w)) << a;
    EXPECT_NEAR(w + std::log(w), a, 4e-16 * a) << a;
    EXPECT_NEAR(w, a - std::log(a), 2.0 * std::log(a) / a * a) << a;
  }
  EXPECT_TRUE(std::isnan(LambertWOfExp(kNaN)));
  EXPECT_EQ(LambertWOfExp(kInf), kInf);
  EXPECT_EQ(LambertWOfExp(-kInf), 0.0);
}

TEST(LambertW, InvertsWExpWOverTheWholeBranch) {
  List grid;
  const double branch = -1.0 / std::numbers::e;
  for (double q = 1e-9; q < 1e-3; q *= 1.1) grid.push_back(branch + q);  // series and beyond
  for (double z = -0.36778; z < -0.3628; z += 1e-6) grid.push_back(z);   // slow Halley region
  for (double z = -0.36; z < -1e-12; z *= 0.97) grid.push_back(z);
  for (double z = 1e-12; z < 1e15; z *= 1.07) grid.push_back(z);
  int failures = 0;
  double previousZ = -kInf;
  double previousW = -kInf;
  for (double z : grid) {
    const double w = LambertW(z);
    const bool good = std::isfinite(w) && std::abs(w * std::exp(w) - z) <= 1e-14 * std::abs(z);
    if (!good && ++failures <= 5) ADD_FAILURE() << "z = " << z << " w = " << w;
    if (z > previousZ) {
      EXPECT_GE(w, previousW) << z;
    }
    previousZ = z;
    previousW = w;
  }
  EXPECT_EQ(failures, 0) << "of " << grid.size();
}

TEST(LambertW, BadArgumentGivesNaNAndReturns) {
  for (double z : {-1.0, -0.3679, kNaN, kInf, -kInf}) EXPECT_TRUE(std::isnan(LambertW(z))) << z;
}

TEST(FermiIntegral, MatchesLimitsAndQuadrature) {
  EXPECT_NEAR(FermiIntegral(0.0), 0.765147024625408, 1e-12);
  EXPECT_NEAR(FermiIntegral(-20.0), std::exp(-20.0), 1e-8 * std::exp(-20.0));
  // Non-degenerate series F = sum (-1)^(k+1) e^(k eta)/k^(3/2).
  double series = 0.0;
  for (int k = 1; k <= 6; ++k) series += (k % 2 ? 1 : -1) * std::exp(-8.0 * k) / std::pow(k, 1.5);
  EXPECT_NEAR(FermiIntegral(-8.0), series, 1e-12 * series);
  // Degenerate limit: the eta^-4 Sommerfeld term is 1.3e-6 relative at eta = 30.
  EXPECT_NEAR(FermiIntegral(30.0), FermiSommerfeld(30.0), 1e-7 * FermiSommerfeld(30.0));
  EXPECT_NEAR(FermiIntegral(30.0),
              4.0 / (3.0 * std::sqrt(kPi)) * std::pow(30.0, 1.5) * (1.0 + kPi * kPi / 7200.0),
              2e-6 * FermiSommerfeld(30.0));
  for (double eta : {-5.0, -1.0, 0.5, 2.0, 7.0, 15.0}) {
    const double reference = FermiBySimpson(eta);
    EXPECT_NEAR(FermiIntegral(eta), reference, 1e-10 * reference) << eta;
  }
  // The Sommerfeld form takes over above 1000 without a visible step.
  for (double eta : {300.0, 1000.0}) {
    EXPECT_NEAR(FermiIntegral(eta), FermiSommerfeld(eta), 1e-12 * FermiSommerfeld(eta)) << eta;
  }
  EXPECT_NEAR(FermiIntegral(1000.0 * (1 + 1e-13)), FermiIntegral(1000.0),
              1e-12 * FermiIntegral(1000.0));
  EXPECT_NEAR(FermiIntegral(1e12), FermiSommerfeld(1e12), 1e-15 * FermiSommerfeld(1e12));
  EXPECT_TRUE(std::isnan(FermiIntegral(kNaN)));
  EXPECT_EQ(FermiIntegral(-kInf), 0.0);
}

TEST(FermiIntegralDerivative, IsTheSlopeOfTheIntegralAndOrderMinusOneHalf) {
  // Complete integral of order -1/2 at eta = 0: (1 - sqrt 2) zeta(1/2).
  EXPECT_NEAR(FermiIntegralDerivative(0.0), (1.0 - std::sqrt(2.0)) * -1.4603545088095868, 1e-11);
  // Non-degenerate series sum (-1)^(k+1) e^(k eta)/k^(1/2); the Boltzmann slope exp(eta) is
  // 4 % off at eta = -3, so a Boltzmann derivative fails here.
  for (double eta : {-3.0, -8.0}) {
    double series = 0.0;
    for (int k = 1; k <= 40; ++k) series += (k % 2 ? 1 : -1) * std::exp(eta * k) / std::sqrt(k);
    EXPECT_NEAR(FermiIntegralDerivative(eta), series, 1e-11 * series) << eta;
  }
  // Degenerate limit 2 sqrt(eta/pi) (1 - pi^2/(24 eta^2) - 7 pi^4/(384 eta^4)); the next term
  // is 2e-9 at eta = 50.
  const double degenerate =
      2.0 * std::sqrt(50.0 / kPi) * (1.0 - kPi * kPi / (24.0 * 2500.0) - 7.0 * std::pow(kPi, 4) / (384.0 * 6.25e6));
  EXPECT_NEAR(FermiIntegralDerivative(50.0), degenerate, 1e-8 * degenerate);
  // The slope of the function as evaluated, across the pole-corrected and Sommerfeld ranges.
  for (double eta : {-40.0, -12.0, -2.0, -0.3, 0.0, 0.4, 1.5, 3.0, 6.0, 12.5, 25.0, 80.0, 999.0, 1001.0, 5e4}) {
    const double h = 1e-6 * std::max(1.0, std::abs(eta));
    const double slope = (FermiIntegral(eta + h) - FermiIntegral(eta - h)) / (2.0 * h);
    EXPECT_NEAR(FermiIntegralDerivative(eta), slope, 1e-8 * slope) << eta;
    double F = 0.0, dF = 0.0;
    FermiIntegralAndDerivative(eta, F, dF);
    EXPECT_NEAR(F, FermiIntegral(eta), 1e-15 * F) << eta;
    EXPECT_NEAR(dF, FermiIntegralDerivative(eta), 1e-15 * dF) << eta;
  }
  EXPECT_TRUE(std::isnan(FermiIntegralDerivative(kNaN)));
  EXPECT_EQ(FermiIntegralDerivative(-kInf), 0.0);
}

// The interpolation of each unit interval between eta = -3 and 40 is fitted at its first use.
// Threads that meet the intervals for the first time together, each in another order, must
// all read each interval's finished fit: the same F and F', bit for bit, as one thread reading
// them afterwards. Run first in its process, as the test runner does, every fit here is fresh.
TEST(FermiIntegral, ThreadsMeetingFreshIntervalsTogetherReadFinishedFits) {
  constexpr int kThreads = 8, kPoints = 3 * 43;
  std::vector<std::vector<double>> seen(kThreads, std::vector<double>(2 * kPoints));
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  for (int thread = 0; thread < kThreads; ++thread)
    threads.emplace_back([&, thread] {
      start.arrive_and_wait();
      for (int step = 0; step < kPoints; ++step) {
        // Every thread starts at another interval and takes them in its own stride.
        const int point = (thread * 17 + step * (thread % 2 ? 1 : kPoints - 1)) % kPoints;
        FermiIntegralAndDerivative(-3.0 + point / 3.0 + 0.1, seen[thread][2 * point], seen[thread][2 * point + 1]);
      }
    });
  for (std::thread& thread : threads) thread.join();
  for (int point = 0; point < kPoints; ++point) {
    double F = 0.0, dF = 0.0;
    FermiIntegralAndDerivative(-3.0 + point / 3.0 + 0.1, F, dF);
    ASSERT_GT(F, 0.0);
    for (int thread = 0; thread < kThreads; ++thread) {
      EXPECT_EQ(seen[thread][2 * point], F) << point << " " << thread;
      EXPECT_EQ(seen[thread][2 * point + 1], dF) << point << " " << thread;
    }
  }
}

// Accuracy to rounding over the whole range, not only where the integral is large:
//  - far below the band edge the closed series F = x - x^2/2^(3/2) + x^3/3^(3/2) - ...,
//    x = exp(eta), summed here in long double; its slope drops the powers of k by one;
//  - at eta = 0 the closed forms (1 - 2^(-1/2)) zeta(3/2) and (1 - 2^(1/2)) zeta(1/2);
//  - elsewhere F = -Li_(3/2)(-exp(eta)) and F' = -Li_(1/2)(-exp(eta)), the polylogarithm
//    evaluated to 30 digits.
TEST(FermiIntegral, IsAccurateToRoundingFromTheNonDegenerateToTheDegenerateRange) {
  const auto series = [](double eta, long double order) {
    const long double x = std::exp(static_cast<long double>(eta));
    long double sum = 0.0L, power = x;
    for (int k = 1; k <= 80; ++k, power *= x) sum += (k % 2 ? 1 : -1) * power / std::pow(static_cast<long double>(k), order);
    return static_cast<double>(sum);
  };
  for (double eta : {-700.0, -300.0, -40.0, -30.0, -25.0, -20.0, -17.5, -14.0, -12.07, -8.0, -3.0, -2.5, -2.0, -1.5, -1.0}) {
    double F = 0.0, dF = 0.0;
    FermiIntegralAndDerivative(eta, F, dF);
    EXPECT_NEAR(F, series(eta, 1.5L), 1e-13 * F) << eta;
    EXPECT_NEAR(dF, series(eta, 0.5L), 1e-13 * dF) << eta;
    EXPECT_NEAR(FermiIntegral(eta), F, 1e-15 * F) << eta;
  }
  // Where the series converges slowly (-3 < eta < -1) the interpolation keeps F and F' to the
  // few units of rounding of the series summed in long double that it keeps above eta = -1.
  for (double eta = -3.25; eta <= -1.0; eta += 1.0 / 64.0) {
    double F = 0.0, dF = 0.0;
    FermiIntegralAndDerivative(eta, F, dF);
    EXPECT_NEAR(F, series(eta, 1.5L), 4e-15 * F) << eta;
    EXPECT_NEAR(dF, series(eta, 0.5L), 4e-15 * dF) << eta;
  }
  // Two terms of the series already fix F to 1e-13 relative below eta = -30.
  const double x = std::exp(-32.0);
  EXPECT_NEAR(FermiIntegral(-32.0), x * (1.0 - x / std::pow(2.0, 1.5)), 1e-15 * x);
  EXPECT_NEAR(FermiIntegral(0.0), (1.0 - 1.0 / std::sqrt(2.0)) * 2.6123753486854883433, 1e-14);
  EXPECT_NEAR(FermiIntegralDerivative(0.0), (1.0 - std::sqrt(2.0)) * -1.4603545088095868129, 1e-14);
  struct Reference {
    double eta, F, dF;
  };
  const Reference references[] = {
      {-0.5, 0.50753710355463783614, 0.43123144192639708687}, {0.5, 1.1173314873128224008, 0.80774596957990475882},
      {1, 1.5756407761513002308, 1.027057125474350689},      {2, 2.8237212774015841337, 1.4642945890876291203},
      {3, 4.4875474213517089443, 1.853485088601517738},      {5, 8.8442088952429538939, 2.4729876224829440227},
      {10, 24.084656964637653615, 3.5527792395366171601},    {20, 67.491512221658920486, 5.0410185075353286025},
      {30, 123.77734775009833128, 6.1775494458220960454},    {40, 190.45339037568929464, 7.1346572335507647305},
      {100, 752.34559155219611884, 11.283327442927680603}};
  for (const Reference& r : references) {
    double F = 0.0, dF = 0.0;
    FermiIntegralAndDerivative(r.eta, F, dF);
    EXPECT_NEAR(F, r.F, 1e-13 * r.F) << r.eta;
    EXPECT_NEAR(dF, r.dF, 1e-13 * r.dF) << r.eta;
  }
  // The ranges meet without a step: at their joins F and F' agree from both sides to rounding.
  for (double eta : {-3.0, -1.0, 40.0}) {
    const double below = std::nextafter(eta, -kInf), above = std::nextafter(eta, kInf);
    EXPECT_NEAR(FermiIntegral(below), FermiIntegral(above), 1e-14 * FermiIntegral(eta)) << eta;
    EXPECT_NEAR(FermiIntegralDerivative(below), FermiIntegralDerivative(above), 1e-13 * FermiIntegralDerivative(eta))
        << eta;
  }
}

// The two bands of a point are evaluated together: each lane gives the very numbers of its
// level alone, whatever range the other level lies in, so that a state is the same function of
// its levels either way.
TEST(FermiIntegral, TwoLevelsTogetherGiveTheNumbersOfEachAlone) {
  const double levels[] = {-745.5, -300.0, -40.0, -20.0, -12.07, -7.3, -3.0, -2.9, -1.0, 0.0, 3.5, 39.9, 40.0, 75.0,
                           -kInf,  kInf};
  for (double a : levels)
    for (double b : levels) {
      double Fa = 0.0, dFa = 0.0, Fb = 0.0, dFb = 0.0, Fa1 = 0.0, dFa1 = 0.0, Fb1 = 0.0, dFb1 = 0.0;
      FermiIntegralsAndDerivatives(a, b, Fa, dFa, Fb, dFb);
      FermiIntegralAndDerivative(a, Fa1, dFa1);
      FermiIntegralAndDerivative(b, Fb1, dFb1);
      EXPECT_EQ(Fa, Fa1) << a << " beside " << b;
      EXPECT_EQ(dFa, dFa1) << a << " beside " << b;
      EXPECT_EQ(Fb, Fb1) << b << " beside " << a;
      EXPECT_EQ(dFb, dFb1) << b << " beside " << a;
      EXPECT_EQ(FermiIntegral(a), Fa) << a;
    }
  double F = 0.0, dF = 0.0, G = 0.0, dG = 0.0;
  FermiIntegralsAndDerivatives(kNaN, -5.0, F, dF, G, dG);
  EXPECT_TRUE(std::isnan(F) && std::isnan(dF));
  EXPECT_EQ(G, FermiIntegral(-5.0));
}

TEST(InverseFermiIntegral, RecoversTheReducedLevel) {
  EXPECT_NEAR(InverseFermiIntegral(FermiIntegral(2.0)), 2.0, 1e-5);
  // Around x = 1 (eta near 0.35) a step relative to ln x would stall the walk.
  for (double eta : {-10.0, -3.0, -0.5, 0.0, 0.3, 0.33, 0.35, 0.4, 1.0, 5.0, 13.0, 20.0}) {
    const double back = InverseFermiIntegral(FermiIntegral(eta));
    EXPECT_NEAR(back, eta, 2e-5 * std::max(1.0, std::abs(eta))) << eta;
  }
  for (double x : {0.0, -1.0, kNaN, kInf}) EXPECT_TRUE(std::isnan(InverseFermiIntegral(x))) << x;
}

TEST(InverseErfc, IsCloseToTheExactInverse) {
  const auto exact = [](double x) {
    double lo = -10.0, hi = 10.0;
    for (int i = 0; i < 200; ++i) {
      const double mid = (lo + hi) / 2.0;
      (std::erfc(mid) > x ? lo : hi) = mid;
    }
    return (lo + hi) / 2.0;
  };
  double worst = 0.0;
  for (double x = 1e-4; x < 1.99; x *= 1.01) {
    if (std::abs(x - 1.0) < 1e-3) continue;
    const double reference = exact(x);
    const double error = std::abs(InverseErfc(x) - reference) / std::abs(reference);
    worst = std::max(worst, error);
    EXPECT_LE(error, 2.5e-3) << x;
  }
  EXPECT_GT(worst, 1e-4);  // an approximation, not an exact inverse
  EXPECT_EQ(InverseErfc(1.0), 0.0);
  EXPECT_LT(InverseErfc(1.5), 0.0);
}

TEST(FastPow, AgreesWithPowOnEveryPath) {
  for (double p : {3.0, 2.0, 0.5, 0.25, 0.75, 1.5, 2.5, 1.7, -1.0}) {
    EXPECT_NEAR(FastPow(2.7, p), std::pow(2.7, p), 1e-14 * std::pow(2.7, p)) << p;
  }
  for (double a : {-3.0, 0.0, 5.0}) EXPECT_EQ(FastPow(a, 0.0), 1.0) << a;
  EXPECT_TRUE(std::isnan(FastPow(-8.0, 1.0 / 3.0)));
  EXPECT_EQ(FastPow(-2.0, 3.0), -8.0);
}

TEST(MakeGrid, LinearOrLogarithmicSteps) {
  const List log = MakeGrid(1, 100, 3, "log");
  ASSERT_EQ(log.size(), 3u);
  EXPECT_NEAR(log[0], 1.0, 1e-12);
  EXPECT_NEAR(log[1], 10.0, 1e-12);
  EXPECT_NEAR(log[2], 100.0, 1e-12);
  for (const char* spacing : {"Log", "logarithmic", "lin", ""}) {
    EXPECT_EQ(MakeGrid(1, 100, 3, spacing), (List{1, 50.5, 100})) << spacing;
  }
  const List fine = MakeGrid(1e-8, 100, 100, "log");
  EXPECT_NEAR(fine.back(), 100.0, 1e-10);
  EXPECT_NEAR(fine[1] / fine[0], fine[51] / fine[50], 1e-9);
  EXPECT_EQ(MakeGrid(3, 7, 1, "lin"), List{3});
  EXPECT_TRUE(MakeGrid(3, 7, 0, "lin").empty());
}

TEST(GetCellWidth, MidpointToMidpoint) {
  const List grid{0, 1, 3};
  EXPECT_DOUBLE_EQ(GetCellWidth(grid, 0), 1.0);
  EXPECT_DOUBLE_EQ(GetCellWidth(grid, 1), 1.5);
  EXPECT_DOUBLE_EQ(GetCellWidth(grid, 2), 2.0);
  EXPECT_TRUE(std::isnan(GetCellWidth({4}, 0)));
  EXPECT_TRUE(std::isnan(GetCellWidth({}, 0)));
  EXPECT_TRUE(std::isnan(GetCellWidth(grid, 3)));
}

TEST(NontrivialDivisors, EveryDivisorBetweenOneAndTheNumber) {
  const struct {
    int a;
    std::vector<int> divisors;
  } cases[] = {{12, {2, 3, 4, 6}},           {16, {2, 4, 8}}, {7, {}}, {1, {}}, {4, {2}}, {3, {}},
               {36, {2, 3, 4, 6, 9, 12, 18}}};
  for (const auto& c : cases) EXPECT_EQ(NontrivialDivisors(c.a), c.divisors) << c.a;
}

TEST(Integers, GreatestCommonDivisorAndLeastCommonMultiple) {
  const struct {
    int a, b, gcd, lcm;
  } cases[] = {{4, 6, 2, 12}, {12, 18, 6, 36}, {7, 13, 1, 91}, {5, 5, 5, 5}, {1, 9, 1, 9}};
  for (const auto& c : cases) {
    EXPECT_EQ(GreatestCommonDivisor(c.a, c.b), c.gcd) << c.a << " " << c.b;
    EXPECT_EQ(GreatestCommonDivisor(c.b, c.a), c.gcd) << c.a << " " << c.b;
    EXPECT_EQ(LeastCommonMultiple(c.a, c.b), c.lcm) << c.a << " " << c.b;
  }
  EXPECT_EQ(LeastCommonMultiple(0, 5), 0);
}

TEST(KeepNearestPoints, NearestFirstWithOptionalBracket) {
  List values{30, 20, 10, 50};
  List abscissae{-3, -2, -1, 5};
  EXPECT_TRUE(KeepNearestPoints(values, abscissae, 0.0, 3, true));
  EXPECT_EQ(abscissae, (List{-1, -2, 5}));
  EXPECT_EQ(values, (List{10, 20, 50}));

  values = {30, 20, 10, 50};
  abscissae = {-3, -2, -1, 5};
  EXPECT_FALSE(KeepNearestPoints(values, abscissae, 0.0, 3, false));
  EXPECT_EQ(abscissae, (List{-1, -2, -3}));
  EXPECT_EQ(values, (List{10, 20, 30}));

  // Equal distances: the smaller abscissa first, each value with its own abscissa.
  values = {1, 2, 3};
  abscissae = {1.5, 0.5, 3};
  EXPECT_TRUE(KeepNearestPoints(values, abscissae, 1.0, 2, false));
  EXPECT_EQ(abscissae, (List{0.5, 1.5}));
  EXPECT_EQ(values, (List{2, 1}));

  // More points asked for than there are: all kept.
  values = {1, 2};
  abscissae = {4, 3};
  EXPECT_FALSE(KeepNearestPoints(values, abscissae, 0.0, 5, true));
  EXPECT_EQ(abscissae, (List{3, 4}));
}

TEST(KeepNearestPoints, PointAtXBracketsWhenTheValuesTurn) {
  List values{1, 2, 0};
  List abscissae{0, 1, 2};
  EXPECT_TRUE(KeepNearestPoints(values, abscissae, 0.0, 3, false));

  values = {1, 2, 3, 0};
  abscissae = {0, 1, 2, 3};
  EXPECT_FALSE(KeepNearestPoints(values, abscissae, 0.0, 3, false));
  values = {1, 2, 3, 0};
  abscissae = {0, 1, 2, 3};
  EXPECT_TRUE(KeepNearestPoints(values, abscissae, 0.0, 3, true));
  EXPECT_EQ(abscissae, (List{0, 1, 3}));
  EXPECT_EQ(values, (List{1, 2, 0}));
}

TEST(Sorting, ParallelListsTravelTogether) {
  List x{3, 1, 2, 1};
  List y{30, 11, 20, 10};
  SortByX(x, y);
  EXPECT_EQ(x, (List{1, 1, 2, 3}));
  EXPECT_EQ(y, (List{10, 11, 20, 30}));

  const List keys{3, 1, 2};
  List partner{30, 10, 20};
  SortByXCopy(keys, partner);
  EXPECT_EQ(partner, (List{10, 20, 30}));
  EXPECT_EQ(keys, (List{3, 1, 2}));

  List k{2.5, -1, 2.5};
  std::vector<int> v{7, 4, 3};
  SortPairsByX(k, v);
  EXPECT_EQ(k, (List{-1, 2.5, 2.5}));
  EXPECT_EQ(v, (std::vector<int>{4, 3, 7}));

  std::vector<int> ints{5, 1, 5, 3, 1};
  SortUniqueInts(ints);
  EXPECT_EQ(ints, (std::vector<int>{1, 3, 5}));
  List doubles{2.0, kNaN, 1.0, 2.0, -0.0, 0.0};
  SortUniqueDoubles(doubles);
  ASSERT_EQ(doubles.size(), 4u);
  EXPECT_EQ(List(doubles.begin(), doubles.begin() + 3), (List{0.0, 1.0, 2.0}));
  EXPECT_TRUE(std::isnan(doubles[3]));
}

TEST(ExtrapolateToZero, ZeroCrossingOfATabulatedCurve) {
  SplineClass line;
  ASSERT_FALSE(line.Build({0, 1, 2, 3, 4, 5}, {-3, -1, 1, 3, 5, 7}).hasError);
  EXPECT_NEAR(ExtrapolateToZero(line), 1.5, 1e-12);

  // Open-circuit voltage of a diode curve J = J0 (exp(V/Vt) - 1) - Jsc tabulated every 10 mV.
  const double j0 = 1e-12, jsc = 0.04, vt = 0.025852;
  List v, j;
  for (int i = 0; i <= 70; ++i) {
    v.push_back(i * 0.01);
    j.push_back(j0 * std::expm1(v.back() / vt) - jsc);
  }
  SplineClass jv;
  ASSERT_FALSE(jv.Build(v, j).hasError);
  EXPECT_NEAR(ExtrapolateToZero(jv), vt * std::log1p(jsc / j0), 1e-4);

  SplineClass flat;
  ASSERT_FALSE(flat.Build({0, 1, 2}, {1, 1, 1}).hasError);
  EXPECT_TRUE(std::isnan(ExtrapolateToZero(flat)));
  EXPECT_TRUE(std::isnan(ExtrapolateToZero(SplineClass())));
}

TEST(Arrays, OneZeroedBlockBehindTheTables) {
  double** table = Allocate2DArray(4, 3);
  ASSERT_NE(table, nullptr);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(table[i], table[0] + i * 4);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(table[i][k], 0.0);
  }
  table[2][3] = 5.0;
  EXPECT_EQ(table[0][11], 5.0);
  Free2DArray(table);

  const int m = 4, r = 3, p = 2;
  double*** cube = Allocate3DArray(m, r, p);
  ASSERT_NE(cube, nullptr);
  double* block = cube[0][0];
  for (int i = 0; i < p; ++i) {
    for (int j = 0; j < r; ++j) {
      for (int k = 0; k < m; ++k) {
        EXPECT_EQ(&cube[i][j][k], block + (i * r + j) * m + k);
        EXPECT_EQ(cube[i][j][k], 0.0);
      }
    }
  }
  Free3DArray(cube);

  EXPECT_EQ(Allocate2DArray(-1, 3), nullptr);
  EXPECT_EQ(Allocate3DArray(2, -1, 3), nullptr);
  Free2DArray(Allocate2DArray(0, 0));
  Free3DArray(Allocate3DArray(3, 0, 0));
  Free2DArray(nullptr);
  Free3DArray(nullptr);
}

TEST(ListArithmetic, ElementWiseOperations) {
  EXPECT_EQ(ScaleVector({1, -2}, 3), (List{3, -6}));
  EXPECT_EQ(AddToVector({1, -2}, 0.5), (List{1.5, -1.5}));
  EXPECT_EQ(AddVectors({1, 2}, {10, 20}), (List{11, 22}));
  EXPECT_TRUE(AddVectors({1, 2}, {10, 20, 30}).empty());
  EXPECT_EQ(MultiplyVectors({2, 3}, {4, 5, 6}), (List{8, 15}));
  EXPECT_EQ(DivideVectors({8, 15}, {4, 5}), (List{2, 3}));
  EXPECT_TRUE(MultiplyVectors({1, 2, 3}, {1}).empty());
  List list{1, 2};
  AppendVector(list, {3});
  AppendVector(list, list);
  EXPECT_EQ(list, (List{1, 2, 3, 1, 2, 3}));
}

TEST(ListArithmetic, ExtremesIgnoreNaN) {
  const List v{kNaN, 3, -1, kNaN, 7, 2};
  EXPECT_EQ(MaxIgnoringNaN(v), 7.0);
  EXPECT_EQ(MinIgnoringNaN(v), -1.0);
  EXPECT_TRUE(std::isnan(MaxIgnoringNaN({kNaN, kNaN})));
  EXPECT_TRUE(std::isnan(MinIgnoringNaN({})));
}

// The share against a midpoint quadrature of integral_0^h (1 - z/h) g dz over
// integral_0^2h g dz for g = exp(-x z / h), and its limits: 1/4 for uniform generation, 1 - 1/x
// for light absorbed at the sink, 0 for generation rising away from it.
TEST(HalfCellSinkShare, IsTheWeightedHalfCellGenerationOverTheCell) {
  for (const double x : {-40.0, -3.0, -0.5, -1e-5, 0.0, 1e-5, 0.01, 1.0, 4.0, 30.0}) {
    SCOPED_TRACE(x);
    const int n = 200000;
    double part = 0.0, whole = 0.0;
    for (int k = 0; k < 2 * n; ++k) {
      const double s = (k + 0.5) / n;  // z / h
      const double g = std::exp(-x * s);
      whole += g;
      if (k < n) part += (1.0 - s) * g;
    }
    EXPECT_NEAR(HalfCellSinkShare(x), part / whole, 1e-8);
  }
  EXPECT_EQ(HalfCellSinkShare(0.0), 0.25);
  EXPECT_NEAR(HalfCellSinkShare(1e3), 1.0 - 1e-3, 1e-12);
  EXPECT_NEAR(HalfCellSinkShare(1e5), 1.0 - 1e-5, 1e-12);
  EXPECT_LT(HalfCellSinkShare(-1e3), 1e-300);
  EXPECT_GE(HalfCellSinkShare(-1e3), 0.0);
}
