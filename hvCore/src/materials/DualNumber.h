#pragma once
// Forward-mode derivatives for the material models: a value with its gradient in N inputs,
// carried through the arithmetic and the elementary functions the models use. A model
// written once as a template of its number type gives its value with double and its exact
// slopes with Dual<N>, in one evaluation instead of the 2N of central differences. The value
// part of every operation is computed exactly as the double operation, so a model's values
// do not depend on whether its slopes are asked for.
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>

template <std::size_t N>
struct Dual {
  double v = 0.0;
  std::array<double, N> d{};

  Dual() = default;
  Dual(double value) : v(value) {}  // NOLINT: constants enter the arithmetic as they are
  // The input k of N with the value x.
  static Dual Variable(double x, std::size_t k) {
    Dual r(x);
    r.d[k] = 1.0;
    return r;
  }
};

template <std::size_t N>
Dual<N> operator+(const Dual<N>& a, const Dual<N>& b) {
  Dual<N> r(a.v + b.v);
  for (std::size_t k = 0; k < N; ++k) r.d[k] = a.d[k] + b.d[k];
  return r;
}
template <std::size_t N>
Dual<N> operator-(const Dual<N>& a, const Dual<N>& b) {
  Dual<N> r(a.v - b.v);
  for (std::size_t k = 0; k < N; ++k) r.d[k] = a.d[k] - b.d[k];
  return r;
}
template <std::size_t N>
Dual<N> operator-(const Dual<N>& a) {
  Dual<N> r(-a.v);
  for (std::size_t k = 0; k < N; ++k) r.d[k] = -a.d[k];
  return r;
}
template <std::size_t N>
Dual<N> operator*(const Dual<N>& a, const Dual<N>& b) {
  Dual<N> r(a.v * b.v);
  for (std::size_t k = 0; k < N; ++k) r.d[k] = a.d[k] * b.v + a.v * b.d[k];
  return r;
}
// The slopes of a quotient take the reciprocal of the divisor once; the value is the quotient.
template <std::size_t N>
Dual<N> operator/(const Dual<N>& a, const Dual<N>& b) {
  Dual<N> r(a.v / b.v);
  const double inverse = 1.0 / b.v;
  for (std::size_t k = 0; k < N; ++k) r.d[k] = (a.d[k] - r.v * b.d[k]) * inverse;
  return r;
}
template <std::size_t N>
Dual<N> operator+(const Dual<N>& a, double b) {
  Dual<N> r = a;
  r.v = a.v + b;
  return r;
}
template <std::size_t N>
Dual<N> operator+(double a, const Dual<N>& b) {
  return b + a;
}
template <std::size_t N>
Dual<N> operator-(const Dual<N>& a, double b) {
  Dual<N> r = a;
  r.v = a.v - b;
  return r;
}
template <std::size_t N>
Dual<N> operator-(double a, const Dual<N>& b) {
  Dual<N> r(a - b.v);
  for (std::size_t k = 0; k < N; ++k) r.d[k] = -b.d[k];
  return r;
}
template <std::size_t N>
Dual<N> operator*(const Dual<N>& a, double b) {
  Dual<N> r(a.v * b);
  for (std::size_t k = 0; k < N; ++k) r.d[k] = a.d[k] * b;
  return r;
}
template <std::size_t N>
Dual<N> operator*(double a, const Dual<N>& b) {
  Dual<N> r(a * b.v);
  for (std::size_t k = 0; k < N; ++k) r.d[k] = a * b.d[k];
  return r;
}
template <std::size_t N>
Dual<N> operator/(const Dual<N>& a, double b) {
  Dual<N> r(a.v / b);
  const double inverse = 1.0 / b;
  for (std::size_t k = 0; k < N; ++k) r.d[k] = a.d[k] * inverse;
  return r;
}
template <std::size_t N>
Dual<N> operator/(double a, const Dual<N>& b) {
  Dual<N> r(a / b.v);
  const double slope = -r.v / b.v;
  for (std::size_t k = 0; k < N; ++k) r.d[k] = slope * b.d[k];
  return r;
}
template <std::size_t N>
bool operator<(const Dual<N>& a, double b) {
  return a.v < b;
}
template <std::size_t N>
bool operator>(const Dual<N>& a, double b) {
  return a.v > b;
}

// f(a) with the slope f'(a): the chain rule for every elementary function below.
template <std::size_t N>
Dual<N> Chain(const Dual<N>& a, double value, double slope) {
  Dual<N> r(value);
  for (std::size_t k = 0; k < N; ++k) r.d[k] = slope * a.d[k];
  return r;
}
// The root functions and powers below 1 have an infinite slope at 0; there they take the slope
// 0, so that a trial point with a vanishing density gives a finite Jacobian.
template <std::size_t N>
Dual<N> sqrt(const Dual<N>& a) {
  const double s = std::sqrt(a.v);
  return Chain(a, s, s != 0.0 ? 0.5 / s : 0.0);
}
// The cube root by the operations of the C library's cbrt (a polynomial start in the mantissa
// m of [1/2, 1), one rational step u (u^3 + 2m)/(2u^3 + m), the exponent taken by thirds with
// the remainder's factor 2^(r/3)), its relative error about one unit of rounding. The split
// into mantissa and exponent and the final scaling by a power of two are exact operations on
// the bits here instead of frexp and ldexp calls, which cost more than the arithmetic; zero,
// subnormal, infinite and NaN arguments take std::cbrt. The narrowing takes two cube roots at
// every evaluation.
inline double CubeRoot(double x) {
  const uint64_t bits = std::bit_cast<uint64_t>(x);
  const auto field = static_cast<int>((bits >> 52) & 0x7ff);
  if (field == 0 || field == 0x7ff) return std::cbrt(x);
  constexpr double cbrt2 = 1.2599210498948731648, squareCbrt2 = 1.5874010519681994748;
  static constexpr double factor[5] = {1.0 / squareCbrt2, 1.0 / cbrt2, 1.0, cbrt2, squareCbrt2};
  const int exponent = field - 1022;  // |x| = m 2^exponent
  const double m = std::bit_cast<double>((bits & 0x000fffffffffffffULL) | (uint64_t{1022} << 52));
  const double u =
      0.354895765043919860 +
      (1.50819193781584896 +
       (-2.11499494167371287 +
        (2.44693122563534430 + (-1.83469277483613086 + (0.784932344976639262 - 0.145263899385486377 * m) * m) * m) *
            m) *
           m) *
          m;
  const double u3 = u * u * u;
  const double root = u * (u3 + 2.0 * m) / (2.0 * u3 + m) * factor[2 + exponent % 3];
  const double scale = std::bit_cast<double>(static_cast<uint64_t>(exponent / 3 + 1023) << 52);
  return (x > 0.0 ? root : -root) * scale;
}
template <std::size_t N>
Dual<N> cbrt(const Dual<N>& a) {
  const double c = CubeRoot(a.v);
  return Chain(a, c, a.v != 0.0 ? c / (3.0 * a.v) : 0.0);
}
template <std::size_t N>
Dual<N> CubeRoot(const Dual<N>& a) {
  return cbrt(a);
}
template <std::size_t N>
Dual<N> log(const Dual<N>& a) {
  return Chain(a, std::log(a.v), 1.0 / a.v);
}
template <std::size_t N>
Dual<N> exp(const Dual<N>& a) {
  const double e = std::exp(a.v);
  return Chain(a, e, e);
}
template <std::size_t N>
Dual<N> pow(const Dual<N>& a, double p) {
  const double value = std::pow(a.v, p);
  return Chain(a, value, a.v != 0.0 ? p * value / a.v : 0.0);
}
// a^b with both varying: d(a^b) = a^b (b' ln a + b a'/a).
template <std::size_t N>
Dual<N> pow(const Dual<N>& a, const Dual<N>& b) {
  Dual<N> r(std::pow(a.v, b.v));
  const double logA = std::log(a.v);
  for (std::size_t k = 0; k < N; ++k) r.d[k] = r.v * (b.d[k] * logA + b.v * a.d[k] / a.v);
  return r;
}

// a^p as exp(p ln a), in about half the time of pow: the material models raise densities and
// their ratios to fractional powers at every evaluation. The relative error is about |p ln a|
// + 2 units of rounding, below 1e-14 for the arguments of the models (|p ln a| < 40); a = 0
// gives 0 for p > 0, as pow does, with the slope 0 of the roots above.
inline double PowerByLog(double a, double p) { return std::exp(p * std::log(a)); }
template <std::size_t N>
Dual<N> PowerByLog(const Dual<N>& a, double p) {
  const double value = PowerByLog(a.v, p);
  return Chain(a, value, a.v != 0.0 ? p * value / a.v : 0.0);
}
// a^b with both varying, the logarithm of a shared by the value and the slope
// d(a^b) = a^b (b' ln a + b a'/a).
template <std::size_t N>
Dual<N> PowerByLog(const Dual<N>& a, const Dual<N>& b) {
  const double logA = std::log(a.v);
  Dual<N> r(std::exp(b.v * logA));
  for (std::size_t k = 0; k < N; ++k) r.d[k] = r.v * (b.d[k] * logA + b.v * a.d[k] / a.v);
  return r;
}

// The number a of N inputs as one of M >= N inputs, its inputs k becoming first + k: a part of a
// model that depends on a few of the inputs is carried with those alone and widened where the
// parts meet, with the same value and the same slopes.
template <std::size_t M, std::size_t N>
Dual<M> Widen(const Dual<N>& a, std::size_t first) {
  static_assert(N <= M, "a number widens to at least as many inputs");
  Dual<M> r(a.v);
  for (std::size_t k = 0; k < N && first + k < M; ++k) r.d[first + k] = a.d[k];
  return r;
}

// The value of a number of either type.
inline double ValueOf(double x) { return x; }
template <std::size_t N>
double ValueOf(const Dual<N>& x) {
  return x.v;
}
