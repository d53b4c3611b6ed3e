/*
 * Checks ThinFilmStackClass against results known independently of it: Fresnel values worked out
 * by hand, the quarter-wave formula, an Airy summation for one film, and energy balance. Tests run
 * the class through Solve, which fixes the wavelength and returns the messages with the
 * unpolarised R, A and T. The s and p values, the per-layer absorptances and the reflection phase
 * are read from the stack object after that call, so they belong to the latest Solve. perLayerFlag
 * has to be set before Solve.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "texture/ThinFilmStackClass.h"

namespace {

using List = std::vector<double>;
constexpr double kPi = 3.14159265358979323846;
// Film thicknesses must use this unit too, because only the ratio d / kLambda enters the phase:
// 600e-7 cm is 600 nm and a thickness of 75e-7 is 75 nm.
constexpr double kLambda = 600e-7;  // cm

double Degrees(double angle) { return angle * kPi / 180.0; }

// The starting value -1 lies outside the range of a passive stack, so an output that Compute left
// untouched can be told from a computed 0.
struct Result {
  MessageList messages;
  double R = -1.0, A = -1.0, T = -1.0;
};

// Empty lists stand for a bare interface between ambient and exit. The stack is taken by reference
// so that the caller can set its flag beforehand and read its members afterwards.
Result Solve(ThinFilmStackClass& stack, double theta0, Complex exit, const List& n = {},
           const List& k = {}, const List& d = {}, Complex ambient = {1.0, 0.0}) {
  Result result;
  result.messages = stack.Compute(theta0, kLambda, ambient.real(), ambient.imag(), exit.real(),
                                  exit.imag(), n, k, d, result.R, result.A, result.T);
  return result;
}

// Reflectance and transmittance of one film between ambient n0 and substrate n2 by summing
// the multiple reflections in the film (Airy), with each medium's normal wavevector component
// n cos(theta) = sqrt(n^2 - (n0 sin theta0)^2) on the decaying branch.
struct Airy {
  double R, T;
};
Airy SingleFilm(bool sPolarised, Complex n0, Complex n1, Complex n2, double d, double theta0) {
  // Snell's law keeps n sin(theta) the same in every medium, so this one square gives the normal
  // component everywhere without a complex angle.
  const Complex s2 = std::pow(n0 * std::sin(theta0), 2);
  const Complex nc0 = n0 * std::cos(theta0);
  // The principal root has a non-negative real part. With k >= 0 its imaginary part is then
  // non-negative as well, so exp(i beta) decays through the film.
  const Complex nc1 = std::sqrt(n1 * n1 - s2);
  const Complex nc2 = std::sqrt(n2 * n2 - s2);
  const Complex c0 = nc0 / n0, c1 = nc1 / n1, c2 = nc2 / n2;
  // Fresnel amplitudes going from medium a into medium b. The p form swaps the indices, which
  // gives s and p opposite signs at normal incidence.
  auto r = [&](Complex na, Complex ca, Complex nb, Complex cb) {
    return sPolarised ? (na * ca - nb * cb) / (na * ca + nb * cb)
                      : (nb * ca - na * cb) / (nb * ca + na * cb);
  };
  auto t = [&](Complex na, Complex ca, Complex nb, Complex cb) {
    return sPolarised ? 2.0 * na * ca / (na * ca + nb * cb) : 2.0 * na * ca / (nb * ca + na * cb);
  };
  const Complex beta = 2.0 * kPi / kLambda * nc1 * d;
  const Complex i(0.0, 1.0);
  const Complex r01 = r(n0, c0, n1, c1), r12 = r(n1, c1, n2, c2);
  // The factor exp(2 i beta) is one round trip through the film; dividing by this sum adds up all
  // round trips as a geometric series.
  const Complex denominator = 1.0 + r01 * r12 * std::exp(2.0 * i * beta);
  const Complex rTotal = (r01 + r12 * std::exp(2.0 * i * beta)) / denominator;
  const Complex tTotal = t(n0, c0, n1, c1) * t(n1, c1, n2, c2) * std::exp(i * beta) / denominator;
  // The squared amplitude becomes a power only after scaling by the normal energy flux of both
  // media. In an absorbing medium s needs Re(n cos) and p needs Re(n conj(cos)); the two agree for
  // real values.
  const double flux = sPolarised ? (n2 * c2).real() / (n0 * c0).real()
                                 : (n2 * std::conj(c2)).real() / (n0 * std::conj(c0)).real();
  return {std::norm(rTotal), std::norm(tTotal) * flux};
}

TEST(ThinFilmStack, BareInterfacesGiveFresnelValues) {
  ThinFilmStackClass stack;
  // ((4 - 1) / (4 + 1))^2 = 0.36.
  Result r = Solve(stack, 0.0, {4.0, 0.0});
  ASSERT_FALSE(r.messages.hasError);
  EXPECT_NEAR(r.R, 0.36, 1e-12);
  EXPECT_NEAR(r.T, 0.64, 1e-12);
  EXPECT_NEAR(r.A, 0.0, 1e-12);
  EXPECT_NEAR(stack.Rs, stack.Rp, 1e-15);

  // |1 - 3.5 - 0.5i|^2 = 6.5 and |1 + 3.5 + 0.5i|^2 = 20.5. Light entering the absorbing exit
  // medium counts as T, so A stays 0.
  r = Solve(stack, 0.0, {3.5, 0.5});
  ASSERT_FALSE(r.messages.hasError);
  EXPECT_NEAR(r.R, 6.5 / 20.5, 1e-12);
  EXPECT_NEAR(r.A, 0.0, 1e-12);
  EXPECT_NEAR(r.T, 1.0 - 6.5 / 20.5, 1e-12);

  r = Solve(stack, Degrees(45.0), {1.5, 0.0});
  ASSERT_FALSE(r.messages.hasError);
  EXPECT_NEAR(stack.Rs, 0.0920134, 1e-7);
  EXPECT_NEAR(stack.Rp, 0.00846646, 1e-8);
  EXPECT_NEAR(r.R + r.T, 1.0, 1e-12);

  // atan(n2 / n1) is Brewster's angle, where p light is not reflected.
  r = Solve(stack, std::atan(1.5), {1.5, 0.0});
  ASSERT_FALSE(r.messages.hasError);
  EXPECT_LT(stack.Rp, 1e-12);
}

TEST(ThinFilmStack, QuarterWaveFilmMatchesClosedForm) {
  ThinFilmStackClass stack;
  // The film index 2 is the square root of 1 * 4 and 75 nm is 600 / (4 * 2), so the reflections
  // from both faces cancel.
  Result r = Solve(stack, 0.0, {4.0, 0.0}, {2.0}, {0.0}, {75e-7});
  ASSERT_FALSE(r.messages.hasError);
  EXPECT_LT(r.R, 1e-10);
  EXPECT_NEAR(r.T, 1.0, 1e-10);

  const double n1 = 1.9;
  r = Solve(stack, 0.0, {4.0, 0.0}, {n1}, {0.0}, {kLambda / (4.0 * n1)});
  ASSERT_FALSE(r.messages.hasError);
  // With n1 = 1.9 the cancellation is incomplete: (0.39 / 7.61)^2 = 0.0026264.
  const double expected = std::pow((4.0 - n1 * n1) / (4.0 + n1 * n1), 2);
  EXPECT_NEAR(expected, 0.0026264, 1e-7);
  EXPECT_NEAR(r.R, expected, 1e-12);
}

TEST(ThinFilmStack, TotalReflectionIntoExitIsNoError) {
  ThinFilmStackClass stack;
  stack.perLayerFlag = true;
  // The critical angle from 1.5 into 1.0 is about 41.8 degrees, so 60 degrees is totally
  // reflected. The results are compared exactly, without a rounding allowance.
  Result r = Solve(stack, kPi / 3.0, {1.0, 0.0}, {}, {}, {}, {1.5, 0.0});
  ASSERT_FALSE(r.messages.hasError);
  EXPECT_EQ(r.R, 1.0);
  EXPECT_EQ(r.A, 0.0);
  EXPECT_EQ(r.T, 0.0);
  double psi, delta, rhoRe, rhoIm;
  stack.GetReflectionPhase(psi, delta, rhoRe, rhoIm);
  EXPECT_NEAR(psi, kPi / 4.0, 1e-12);
  EXPECT_EQ(delta, 0.0);
}

TEST(ThinFilmStack, ReflectionPhaseOfBareInterface) {
  ThinFilmStackClass stack;
  // At normal incidence s and p have equal size and opposite sign, so their ratio is -1: psi is
  // pi/4 and delta is pi.
  ASSERT_FALSE(Solve(stack, 0.0, {4.0, 0.0}).messages.hasError);
  double psi, delta, rhoRe, rhoIm;
  stack.GetReflectionPhase(psi, delta, rhoRe, rhoIm);
  EXPECT_NEAR(psi, kPi / 4.0, 1e-9);
  EXPECT_NEAR(delta, kPi, 1e-9);
  EXPECT_NEAR(rhoRe, -1.0, 1e-9);
}

TEST(ThinFilmStack, AbsorbingFilmMatchesAiryAndBalancesPerPolarisation) {
  const Complex film(2.0, 0.1), substrate(3.9, 0.02);
  const double d = 80e-7, theta0 = Degrees(45.0);
  const Airy s = SingleFilm(true, 1.0, film, substrate, d, theta0);
  const Airy p = SingleFilm(false, 1.0, film, substrate, d, theta0);
  EXPECT_NEAR(s.R, 0.0386203, 1e-7);
  EXPECT_NEAR(p.R, 0.00382451, 1e-8);
  // Both settings must give the same R and T; recording the absorption per layer may not alter the
  // result.
  for (bool perLayer : {false, true}) {
    SCOPED_TRACE(perLayer);
    ThinFilmStackClass stack;
    stack.perLayerFlag = perLayer;
    Result r = Solve(stack, theta0, substrate, {film.real()}, {film.imag()}, {d});
    ASSERT_FALSE(r.messages.hasError);
    EXPECT_NEAR(stack.Rs, s.R, 1e-9);
    EXPECT_NEAR(stack.Ts, s.T, 1e-9);
    EXPECT_NEAR(stack.Rp, p.R, 1e-9);
    EXPECT_NEAR(stack.Tp, p.T, 1e-9);
    // Unpolarised light is the mean of s and p.
    EXPECT_NEAR(r.A, 1.0 - 0.5 * (s.R + p.R) - 0.5 * (s.T + p.T), 1e-9);
    if (perLayer) {
      ASSERT_EQ(stack.perLayerAbsorptance.size(), 1u);
      EXPECT_NEAR(stack.perLayerAbsorptanceS[0], 1.0 - s.R - s.T, 1e-9);
      EXPECT_NEAR(stack.perLayerAbsorptanceP[0], 1.0 - p.R - p.T, 1e-9);
      EXPECT_NEAR(stack.perLayerAbsorptance[0], r.A, 1e-9);
    }
  }
}

TEST(ThinFilmStack, TwoAbsorbingFilmsBalanceAtEveryAngle) {
  for (double degrees : {0.0, 30.0, 70.0, 85.0}) {
    SCOPED_TRACE(degrees);
    ThinFilmStackClass stack;
    stack.perLayerFlag = true;
    Result r = Solve(stack, Degrees(degrees), {3.9, 0.02}, {2.0, 1.5}, {0.05, 0.2}, {70e-7, 30e-7});
    ASSERT_FALSE(r.messages.hasError);
    ASSERT_EQ(stack.perLayerAbsorptance.size(), 2u);
    // The sums below would still balance if one film were credited with the absorption of both, so
    // each film must show a share of its own.
    EXPECT_GT(stack.perLayerAbsorptance[0], 1e-3);
    EXPECT_GT(stack.perLayerAbsorptance[1], 1e-3);
    EXPECT_NEAR(stack.perLayerAbsorptanceS[0] + stack.perLayerAbsorptanceS[1],
                1.0 - stack.Rs - stack.Ts, 1e-9);
    EXPECT_NEAR(stack.perLayerAbsorptanceP[0] + stack.perLayerAbsorptanceP[1],
                1.0 - stack.Rp - stack.Tp, 1e-9);
  }
}

TEST(ThinFilmStack, LosslessFilmAbsorbsNothing) {
  ThinFilmStackClass stack;
  stack.perLayerFlag = true;
  Result r = Solve(stack, Degrees(30.0), {3.9, 0.02}, {2.0}, {0.0}, {80e-7});
  ASSERT_FALSE(r.messages.hasError);
  EXPECT_LT(std::abs(stack.perLayerAbsorptance[0]), 1e-9);

  // At normal incidence the absorptance must be exactly 0, while the oblique case above allows
  // rounding. The reused stack also has to replace the values of the previous call.
  r = Solve(stack, 0.0, {3.9, 0.02}, {2.0}, {0.0}, {80e-7});
  ASSERT_FALSE(r.messages.hasError);
  EXPECT_EQ(stack.perLayerAbsorptance[0], 0.0);
}

TEST(ThinFilmStack, NonFiniteIndexIsRefused) {
  for (bool perLayer : {false, true}) {
    ThinFilmStackClass stack;
    stack.perLayerFlag = perLayer;
    // Ordered comparisons with NaN are false, so a check that looks for values beyond a limit
    // would let it through.
    Result r = Solve(stack, Degrees(30.0), {3.9, 0.02}, {std::nan("")}, {0.0}, {80e-7});
    ASSERT_TRUE(r.messages.hasError);
    EXPECT_EQ(r.messages.errors.front(), "nonunity RAT sum in TMM");
    EXPECT_EQ(r.R, -1.0) << "outputs are written only on success";
  }
}

// A table continued past its end can give k < 0; such a medium amplifies and is computed as
// it stands, without the range check that passive media get.
TEST(ThinFilmStack, AmplifyingFilmIsComputedAsWritten) {
  ThinFilmStackClass stack;
  Result r = Solve(stack, 0.0, {3.9, 0.02}, {2.0}, {-0.3}, {200e-7});
  ASSERT_FALSE(r.messages.hasError);
  EXPECT_LT(r.A, 0.0);
  EXPECT_NEAR(r.R + r.T + r.A, 1.0, 1e-12);
}

TEST(ThinFilmStack, ShortIndexListIsInternalError) {
  ThinFilmStackClass stack;
  // Two thicknesses meet one index. The test fixes the prefix of the message and leaves its
  // wording free.
  Result r = Solve(stack, 0.0, {3.9, 0.02}, {2.0}, {0.0}, {80e-7, 10e-7});
  ASSERT_TRUE(r.messages.hasError);
  EXPECT_EQ(r.messages.errors.front().rfind("internal: ", 0), 0u);
}

}  // namespace
