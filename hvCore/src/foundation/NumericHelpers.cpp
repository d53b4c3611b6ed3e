#include "foundation/NumericHelpers.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <mutex>
#include <new>
#include <numbers>
#include <numeric>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "foundation/EquationSolverClass.h"
#include "foundation/LaneMath.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

double Sign(double v) { return v < 0.0 ? -1.0 : (v > 0.0 ? 1.0 : 0.0); }

// Strict weak order on doubles with every NaN after every number.
template <typename T>
bool Less(T a, T b) {
  if constexpr (std::is_floating_point_v<T>) {
    if (std::isnan(a)) return false;
    if (std::isnan(b)) return true;
  }
  return a < b;
}

// Sorts the pairs (keys[i], partners[i]) ascending by key, equal keys by partner.
template <typename K, typename P>
void SortPairs(std::vector<K>& keys, std::vector<P>& partners) {
  if (keys.size() != partners.size()) return;
  std::vector<size_t> order(keys.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    if (Less(keys[a], keys[b])) return true;
    if (Less(keys[b], keys[a])) return false;
    return Less(partners[a], partners[b]);
  });
  std::vector<K> sortedKeys;
  std::vector<P> sortedPartners;
  sortedKeys.reserve(keys.size());
  sortedPartners.reserve(keys.size());
  for (size_t i : order) {
    sortedKeys.push_back(keys[i]);
    sortedPartners.push_back(partners[i]);
  }
  keys = std::move(sortedKeys);
  partners = std::move(sortedPartners);
}

double FermiIntegralOf(double eta, void*, MessageList&) { return FermiIntegral(eta); }

// The Fermi integral is evaluated in three ranges, each accurate to a few units of rounding:
//  - eta <= kFermiSeriesLimit: the alternating series F = sum_k (-1)^(k+1) x^k / k^(3/2),
//    x = exp(eta), and F' = sum_k (-1)^(k+1) x^k / k^(1/2); terms below 1e-17 of the first are
//    dropped (at most 14 terms at eta = -3, two below eta = -37);
//  - eta >= kFermiAsymptoticLimit: the Sommerfeld expansion F = eta^(3/2)/Gamma(5/2) (1 +
//    sum_k c_k eta^-2k), c_k = 2 (1 - 2^(1-2k)) zeta(2k) Gamma(5/2)/Gamma(5/2 - 2k), and its
//    term-by-term slope; for order 1/2 the exponentially small remainder carries the factor
//    cos(pi/2) = 0, so twelve terms are exact to rounding from eta = 40 on;
//  - in between, Chebyshev series (below) fitted to the trapezoidal rule in u (E = u^2) with
//    step 1/2 plus the correction for the poles of the Fermi function at u^2 = eta + i k pi,
//    k odd (Mohankumar and Natarajan 1995); exp(u^2 - eta) = exp(-eta) exp(u^2) from a table
//    of exp(u^2). Between kFermiSeriesLimit and kFermiQuadratureLimit, where the series would
//    need up to 40 terms, the Chebyshev series are fitted to the series itself.
constexpr double kFermiSeriesLimit = -3.0;
constexpr double kFermiQuadratureLimit = -1.0;
constexpr double kFermiAsymptoticLimit = 40.0;
constexpr double kPolePi = std::numbers::pi;
constexpr double kPoleFourPi = 4.0 * std::numbers::pi;
// Terms with t above 14 pi are below about 1e-17 of F for eta > -1.
constexpr double kLastPoleT = 14.0 * std::numbers::pi;
constexpr double kHalfSqrtPi = 0.886226925452758013649;  // Gamma(3/2)
constexpr int kFermiSeriesTerms = 48;
// u = i/2 up to sqrt(kFermiAsymptoticLimit + 64).
constexpr int kFermiTrapezoidTable = 22;
// c_k of F and the matching coefficients of F' (Gamma(3/2) in place of Gamma(5/2)).
constexpr double kSommerfeld[12][2] = {
    {1.23370055013616982735, -4.11233516712056609118e-1},   {1.06541193318440165727, -1.77568655530733609546},
    {9.70151855495912680597, -2.91045556648773804179e+1},   {2.42715048146678318261e+2, -1.0517652086356060458e+3},
    {1.18656917454456235567e+4, -6.72389198908585334878e+4}, {9.5884339514411061801e+5, -6.71190376600877432607e+6},
    {1.15801357474906575805e+8, -9.65011312290888131711e+8}, {1.95423700997268007354e+10, -1.88909577630692407109e+11},
    {4.39219785505656049908e+12, -4.83141764056221654899e+13}, {1.2682507562527056244e+15, -1.56417593271167027009e+16},
    {4.57521787447074152746e+17, -6.25279776177668008752e+18}, {2.01652763869922877922e+20, -3.02479145804884316882e+21}};

struct FermiTables {
  double inversePower[kFermiSeriesTerms + 1][2];  // k^-3/2, k^-1/2
  double expSquare[kFermiTrapezoidTable + 1];     // exp((i/2)^2)
  FermiTables() {
    for (int k = 1; k <= kFermiSeriesTerms; ++k) {
      inversePower[k][1] = 1.0 / std::sqrt(static_cast<double>(k));
      inversePower[k][0] = inversePower[k][1] / k;
    }
    for (int i = 0; i <= kFermiTrapezoidTable; ++i) expSquare[i] = std::exp(i * i / 4.0);
  }
};
const FermiTables& Tables() {
  static const FermiTables tables;
  return tables;
}


struct FermiPole {
  double rho, theta, m, o, t;
};

FermiPole FermiPoleAt(long k, double eta) {
  const double a = k * kPolePi;
  FermiPole pole{};
  pole.rho = std::hypot(a, eta);
  pole.theta = std::numbers::pi / 4.0;
  if (eta < 0.0) pole.theta = -(std::atan(-a / eta) + kPolePi) / 2.0;
  if (eta > 0.0) pole.theta = std::atan(a / eta) / 2.0;
  pole.m = eta < 0.0 ? std::sqrt(pole.rho) : -std::sqrt(pole.rho);
  pole.o = kPoleFourPi * std::sqrt((pole.rho + eta) / 2.0);
  pole.t = kPoleFourPi * std::sqrt((pole.rho - eta) / 2.0);
  return pole;
}

// Pole k's term of the trapezoid correction and its slope, every factor
// differentiated by the chain rule; theta has the slope -a/(2 rho^2) on both sides of
// eta = 0, where it jumps by pi together with the sign of m.
void AddFermiPoleTerm(long k, double eta, const FermiPole& pole, double& value, double& valueSlope) {
  const double rho = pole.rho, theta = pole.theta, m = pole.m, o = pole.o, t = pole.t;
  const double u = std::exp(t);
  const double sinShifted = std::sin(o + theta), sinTheta = std::sin(theta), cosO = std::cos(o);
  const double numerator = u * sinShifted - sinTheta;
  const double denominator = 1.0 - 2.0 * u * cosO + u * u;
  value += numerator * kPoleFourPi * m / denominator;
  const double drho = eta / rho;
  const double dtheta = -k * kPolePi / (2.0 * rho * rho);
  const double dm = m * drho / (2.0 * rho);
  const double dO = kPoleFourPi * kPoleFourPi * (drho + 1.0) / (4.0 * o);
  const double dt = kPoleFourPi * kPoleFourPi * (drho - 1.0) / (4.0 * t);
  const double du = u * dt;
  const double dNumerator = du * sinShifted + u * std::cos(o + theta) * (dO + dtheta) - std::cos(theta) * dtheta;
  const double dDenominator = -2.0 * du * cosO + 2.0 * u * std::sin(o) * dO + 2.0 * u * du;
  valueSlope += kPoleFourPi * ((dNumerator * m + numerator * dm) * denominator - numerator * m * dDenominator) /
                (denominator * denominator);
}

// F and F' for -1 <= eta < 40 by the pole-corrected trapezoid.
void FermiByQuadrature(double eta, double& F, double& dF) {
  const FermiTables& tables = Tables();
  // The integrand is below 1e-28 of its peak beyond u^2 = eta + 64 (u = 8 for eta < 0).
  const double range = eta > 0.0 ? std::sqrt(eta + 64.0) : 8.0;
  const int points = std::min(static_cast<int>(2.0 * range) + 1, kFermiTrapezoidTable + 1);
  const double scale = std::exp(-eta);
  double trapezoid = 0.0, trapezoidSlope = 0.0;
  for (int i = 1; i < points; ++i) {
    const double u2 = i * i / 4.0;
    const double e = scale * tables.expSquare[i];
    const double t = 1.0 / (e + 1.0);
    trapezoid += 2.0 * u2 * t;
    // d/deta of 2u^2/(e + 1) with de/deta = -e.
    trapezoidSlope += 2.0 * u2 * e * t * t;
  }
  double poles = 0.0, poleSlopes = 0.0;
  for (long k = 1;; k += 2) {
    const FermiPole pole = FermiPoleAt(k, eta);
    if (!(pole.t <= kLastPoleT)) break;
    AddFermiPoleTerm(k, eta, pole, poles, poleSlopes);
  }
  F = (0.5 * trapezoid + poles) / kHalfSqrtPi;
  dF = (0.5 * trapezoidSlope + poleSlopes) / kHalfSqrtPi;
}


// F and F' for eta <= kFermiQuadratureLimit by the alternating series in x = exp(eta).
[[gnu::always_inline]] inline void FermiSeriesAt(double x, double& F, double& dF) {
  const double smallest = 1e-17 * x;
  double power = x, sum = 0.0, slopeSum = 0.0;
  const FermiTables& tables = Tables();
  // The terms in pairs, odd ones added and even ones subtracted: the same sums as with a
  // sign factor of +-1, which is exact, without its products; the sums are kept in locals,
  // which F and dF could alias.
  for (int k = 1; k <= kFermiSeriesTerms && power > smallest; k += 2) {
    sum += power * tables.inversePower[k][0];
    slopeSum += power * tables.inversePower[k][1];
    power *= x;
    if (!(k + 1 <= kFermiSeriesTerms && power > smallest)) break;
    sum -= power * tables.inversePower[k + 1][0];
    slopeSum -= power * tables.inversePower[k + 1][1];
    power *= x;
  }
  F = sum;
  dF = slopeSum;
}

// The series' exponential is always the lane of a two-lane call, so that a level gives the
// same F alone as beside another level.
[[gnu::always_inline]] inline void FermiBySeries(double eta, double& F, double& dF) {
  FermiSeriesAt(ExpAsLane(eta), F, dF);
}

// Between the series and the Sommerfeld range F and F' are interpolated on unit intervals of
// eta by Chebyshev series of degree kFermiChebyshevOrder - 1, fitted once at the Chebyshev
// points to the pole-corrected trapezoid, or below kFermiQuadratureLimit to the series (F'
// fitted to its own values: the derivative of the series of F would lose three digits). The
// singularities of F nearest to the real axis lie at eta +- i pi, so on unit intervals the
// series are exact to rounding, and F' agrees with the slope of F to rounding too; the interpolation costs a few tens of products instead of the
// trapezoid's exponentials and the poles' trigonometric functions.
constexpr int kFermiChebyshevOrder = 20;
constexpr int kFermiChebyshevIntervals = static_cast<int>(kFermiAsymptoticLimit - kFermiSeriesLimit);
// Each interval is fitted at its first use: a run meets only the few intervals of its own
// densities, and fitting all of them (twenty trapezoids each) cost more than a millisecond at
// every start. An interval's coefficients are written once, under the lock, before its flag is
// set with release order; a reader that sees the flag set with acquire order sees them whole.
class FermiChebyshevTable {
 public:
  // The coefficients of F on interval j.
  const double* Value(int j) {
    EnsureFitted(j);
    return value_[j];
  }
  // The coefficients of F (again) and F' side by side, for the two sums in the lanes of one
  // register.
  const double (*Both(int j))[2] {
    EnsureFitted(j);
    return both_[j];
  }

 private:
  void EnsureFitted(int j) {
    if (!fitted_[j].load(std::memory_order_acquire)) Fit(j);
  }
  [[gnu::noinline]] void Fit(int j) {
    const std::lock_guard<std::mutex> lock(fitting_);
    if (fitted_[j].load(std::memory_order_relaxed)) return;
    constexpr int n = kFermiChebyshevOrder;
    // The Chebyshev points and T_k at them are the same on every interval.
    double points[n], T[n][n];
    for (int i = 0; i < n; ++i) {
      points[i] = std::cos(std::numbers::pi * (i + 0.5) / n);
      for (int k = 0; k < n; ++k) T[k][i] = std::cos(std::numbers::pi * k * (i + 0.5) / n);
    }
    double f[n], df[n];
    const double start = kFermiSeriesLimit + j;
    for (int i = 0; i < n; ++i) {
      const double eta = start + 0.5 * (points[i] + 1.0);
      if (start < kFermiQuadratureLimit)
        FermiBySeries(eta, f[i], df[i]);
      else
        FermiByQuadrature(eta, f[i], df[i]);
    }
    // f = c_0/2 + sum c_k T_k, c_k = 2/n sum_i f(t_i) T_k(t_i).
    for (int k = 0; k < n; ++k) {
      double sumF = 0.0, sumD = 0.0;
      for (int i = 0; i < n; ++i) {
        sumF += f[i] * T[k][i];
        sumD += df[i] * T[k][i];
      }
      value_[j][k] = (k == 0 ? 1.0 : 2.0) * sumF / n;
      both_[j][k][0] = value_[j][k];
      both_[j][k][1] = (k == 0 ? 1.0 : 2.0) * sumD / n;
    }
    fitted_[j].store(true, std::memory_order_release);
  }

  double value_[kFermiChebyshevIntervals][kFermiChebyshevOrder] = {};
  double both_[kFermiChebyshevIntervals][kFermiChebyshevOrder][2] = {};
  std::atomic<bool> fitted_[kFermiChebyshevIntervals] = {};
  std::mutex fitting_;
};
// Zero-filled before any code runs, so reading it needs no guard of a local static.
constinit FermiChebyshevTable chebyshevTable;

// Clenshaw's sum of c_0 + sum_k c_k T_k(t).
double ChebyshevSum(const double* c, int n, double t) {
  double b1 = 0.0, b2 = 0.0;
  for (int k = n - 1; k >= 1; --k) {
    const double b0 = 2.0 * t * b1 - b2 + c[k];
    b2 = b1;
    b1 = b0;
  }
  return t * b1 - b2 + c[0];
}

// Both of Clenshaw's sums for two series of the same t (coefficients side by side) in one
// pass, in the two lanes of one register where the processor has them; each is computed with
// the operations of ChebyshevSum, so that the numbers are the same.
void ChebyshevSums(const double (*cd)[2], int n, double t, double& sumC, double& sumD) {
#if defined(__SSE2__)
  const __m128d twoT = _mm_set1_pd(2.0 * t);
  __m128d b1 = _mm_setzero_pd(), b2 = _mm_setzero_pd();
  for (int k = n - 1; k >= 1; --k) {
    const __m128d b0 = _mm_add_pd(_mm_sub_pd(_mm_mul_pd(twoT, b1), b2), _mm_loadu_pd(cd[k]));
    b2 = b1;
    b1 = b0;
  }
  const __m128d sums = _mm_add_pd(_mm_sub_pd(_mm_mul_pd(_mm_set1_pd(t), b1), b2), _mm_loadu_pd(cd[0]));
  _mm_storel_pd(&sumC, sums);
  _mm_storeh_pd(&sumD, sums);
#else
  double b1 = 0.0, b2 = 0.0, e1 = 0.0, e2 = 0.0;
  for (int k = n - 1; k >= 1; --k) {
    const double b0 = 2.0 * t * b1 - b2 + cd[k][0];
    const double e0 = 2.0 * t * e1 - e2 + cd[k][1];
    b2 = b1;
    b1 = b0;
    e2 = e1;
    e1 = e0;
  }
  sumC = t * b1 - b2 + cd[0][0];
  sumD = t * e1 - e2 + cd[0][1];
#endif
}

// F and, when slope is set, F' for a finite eta.
[[gnu::always_inline]] inline void FermiIntegralCore(double eta, bool slope, double& F, double& dF) {
  F = dF = 0.0;
  if (eta <= kFermiSeriesLimit) {
    FermiBySeries(eta, F, dF);
    return;
  }
  if (eta >= kFermiAsymptoticLimit) {
    const double y = 1.0 / (eta * eta);
    double sumF = 0.0, sumD = 0.0;
    for (int k = 11; k >= 0; --k) {
      sumF = (sumF + kSommerfeld[k][0]) * y;
      sumD = (sumD + kSommerfeld[k][1]) * y;
    }
    const double root = std::sqrt(eta);
    F = eta * root / (1.5 * kHalfSqrtPi) * (1.0 + sumF);
    dF = root / kHalfSqrtPi * (1.0 + sumD);
    return;
  }
  const int j = std::min(static_cast<int>(eta - kFermiSeriesLimit), kFermiChebyshevIntervals - 1);
  const double t = 2.0 * (eta - kFermiSeriesLimit - j) - 1.0;
  if (slope)
    ChebyshevSums(chebyshevTable.Both(j), kFermiChebyshevOrder, t, F, dF);
  else
    F = ChebyshevSum(chebyshevTable.Value(j), kFermiChebyshevOrder, t);
}

// Element-wise a[i] op b[i] for every index of a; empty when b is too short (or, for sums,
// of another length).
template <typename Op>
std::vector<double> Elementwise(std::vector<double> a, const std::vector<double>& b, Op op) {
  if (b.size() < a.size()) return {};
  for (size_t i = 0; i < a.size(); ++i) a[i] = op(a[i], b[i]);
  return a;
}

template <typename Better>
double ExtremeIgnoringNaN(const std::vector<double>& v, Better better) {
  double result = kNaN;
  for (double x : v) {
    if (!std::isnan(x) && (std::isnan(result) || better(x, result))) result = x;
  }
  return result;
}

}  // namespace

// ---- Transcendental functions -----------------------------------------------------------

double LambertW(double z) {
  constexpr double kInverseE = 0.36787944117144233;
  if (!(z >= -kInverseE) || !std::isfinite(z)) return kNaN;
  if (z == 0.0) return 0.0;
  if (z < -0.36777944117144235) {
    const double q = z + kInverseE;
    const double r = std::sqrt(q);
    return -1.0 + 2.331643981597124 * r - 1.8121878856393634 * q + 1.9366311144923598 * r * q -
           2.3535512018816145 * q * q + 3.0668589010506317 * r * q * q -
           4.175335600258177 * q * q * q + 5.858023729874774 * r * q * q * q -
           8.401032217523978 * q * q * q * q;
  }
  double w = 0.0;
  if (z < 1.0) {
    const double p = std::sqrt(2.0 * (2.718281828459045 * z + 1.0));
    w = -1.0 + p * (1.0 + p * (-1.0 / 3.0 + p * 0.1527777777777778));
  } else {
    w = std::log(z);
  }
  if (z > 3.0) w -= std::log(w);
  double delta = std::numeric_limits<double>::infinity();
  for (int step = 0; step < 10; ++step) {
    const double e = std::exp(w);
    const double f = w * e - z;
    delta = f / (e * (w + 1.0) - (w + 2.0) * f / (2.0 * (w + 1.0)));
    w -= delta;
    if (!std::isfinite(w)) return kNaN;
    if (std::abs(delta) < 4e-16 * (1.0 + std::abs(w))) return w;
  }
  // Close to w = -1 Halley's step can oscillate at rounding level and never meet the
  // tight test; such an iterate is as good as the arithmetic allows.
  if (std::abs(delta) < 1e-12 * (1.0 + std::abs(w))) return w;
  return kNaN;
}

double LambertWOfExp(double a) {
  if (std::isnan(a)) return kNaN;
  if (a <= 20.0) return LambertW(std::exp(a));
  if (std::isinf(a)) return a;
  double w = a - std::log(a);
  for (int step = 0; step < 20; ++step) {
    const double delta = (w + std::log(w) - a) * w / (w + 1.0);
    w -= delta;
    if (std::abs(delta) < 4e-16 * w) return w;
  }
  return w;
}

double FermiIntegral(double eta) {
  if (std::isnan(eta)) return kNaN;
  if (eta == std::numeric_limits<double>::infinity()) return eta;
  if (eta == -std::numeric_limits<double>::infinity()) return 0.0;
  double F = 0.0, dF = 0.0;
  FermiIntegralCore(eta, false, F, dF);
  return F;
}

void FermiIntegralAndDerivative(double eta, double& F, double& dF) {
  if (std::isnan(eta)) {
    F = dF = kNaN;
    return;
  }
  if (std::isinf(eta)) {
    F = dF = eta > 0.0 ? eta : 0.0;
    return;
  }
  FermiIntegralCore(eta, true, F, dF);
}

void FermiIntegralsAndDerivatives(double etaA, double etaB, double& Fa, double& dFa, double& Fb, double& dFb) {
  if (etaA <= kFermiSeriesLimit && etaB <= kFermiSeriesLimit && std::isfinite(etaA) && std::isfinite(etaB)) {
    const LanePair x = ExpOfPair({etaA, etaB});
    FermiSeriesAt(x.a, Fa, dFa);
    FermiSeriesAt(x.b, Fb, dFb);
    return;
  }
  FermiIntegralAndDerivative(etaA, Fa, dFa);
  FermiIntegralAndDerivative(etaB, Fb, dFb);
}

double FermiIntegralDerivative(double eta) {
  double F = 0.0, dF = 0.0;
  FermiIntegralAndDerivative(eta, F, dF);
  return dF;
}

double InverseFermiIntegral(double x) {
  if (!(x > 0.0) || !std::isfinite(x)) return kNaN;
  double eta = std::min(std::log(x), 1.0);
  const double lower = eta < 0.0 ? 3.0 * eta : 0.1 * eta;
  EquationSolverClass solver;
  solver.MaxIterations = 20;
  solver.ToleranceY = 1e-7;
  solver.ToleranceX = 1e-5;
  // A step relative to a start near 0 would be too small to reach the solution within the
  // iteration limit (x close to 1, where eta is about 0.35): below |eta| = 1 it is absolute.
  solver.AbsoluteStep = std::abs(eta) < 1.0;
  solver.InitialStep = 0.01;
  solver.MaxStep = 1e30;
  solver.StepGrowth = 1.5;
  solver.WholeHistory = true;
  const MessageList messages = solver.Solve(FermiIntegralOf, eta, x, lower, 100.0, nullptr);
  return messages.hasError ? kNaN : eta;
}

double InverseErfc(double x) {
  const double y = 1.0 - x;
  const double l = std::log((1.0 - y) * (1.0 + y));
  const double b = l / 2.0 + 4.330746750799588;
  const double sigma = y < 0.0 ? -1.0 : 1.0;
  return sigma * std::sqrt(std::sqrt(b * b - 6.802721088435375 * l) - b);
}

double FastPow(double a, double p) {
  if (p == 3.0) return a * a * a;
  if (p == 2.0) return a * a;
  if (p == 0.5) return std::sqrt(a);
  if (p == 0.25) return std::sqrt(std::sqrt(a));
  if (p == 0.75) return std::sqrt(a) * std::sqrt(std::sqrt(a));
  if (p == 1.5) return std::sqrt(a) * a;
  if (p == 2.5) return std::sqrt(a) * a * a;
  return std::pow(a, p);
}

// ---- Grids, points and sorting -----------------------------------------------------------

std::vector<double> MakeGrid(double first, double last, int count, std::string spacing) {
  std::vector<double> grid;
  if (count < 1) return grid;
  grid.reserve(static_cast<size_t>(count));
  grid.push_back(first);
  if (count == 1) return grid;
  const bool logarithmic = spacing == "log";
  const double step = logarithmic ? (std::log10(last) - std::log10(first)) / (count - 1)
                                  : (last - first) / (count - 1);
  for (int i = 1; i < count; ++i) {
    const double previous = grid.back();
    grid.push_back(logarithmic ? std::pow(10.0, std::log10(previous) + step) : previous + step);
  }
  return grid;
}

double GetCellWidth(std::vector<double> grid, int i) {
  const long n = static_cast<long>(grid.size());
  if (n < 2 || i < 0 || i >= n) return kNaN;
  const size_t k = static_cast<size_t>(i);
  const double left = k == 0 ? grid[0] - (grid[1] - grid[0]) / 2.0 : (grid[k - 1] + grid[k]) / 2.0;
  const double right =
      i == n - 1 ? grid[k] + (grid[k] - grid[k - 1]) / 2.0 : (grid[k] + grid[k + 1]) / 2.0;
  return right - left;
}

bool KeepNearestPoints(std::vector<double>& values, std::vector<double>& abscissae, double x, int n,
                       bool bracket) {
  const size_t count = std::min(values.size(), abscissae.size());
  std::vector<size_t> order(count);
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    const double da = std::abs(abscissae[a] - x);
    const double db = std::abs(abscissae[b] - x);
    if (Less(da, db)) return true;
    if (Less(db, da)) return false;
    return Less(abscissae[a], abscissae[b]);
  });
  const size_t kept = n <= 0 ? 0 : std::min(count, static_cast<size_t>(n));
  auto side = [&](size_t j) { return Sign(abscissae[order[j]] - x); };
  auto offset = [&](size_t j) { return values[order[j]] - values[order[0]]; };
  const bool nearestAtX = kept > 0 && side(0) == 0.0;

  bool bracketed = false;
  for (size_t j = 1; j < kept && !bracketed; ++j) bracketed = side(j - 1) * side(j) < 0.0;
  for (size_t j = 2; j < kept && nearestAtX && !bracketed; ++j) {
    bracketed = offset(j) * offset(j - 1) < 0.0;
  }
  if (bracket && !bracketed && kept > 0) {
    for (size_t k = kept; k < count && !bracketed; ++k) {
      if (side(k) * side(k - 1) < 0.0) {
        order[kept - 1] = order[k];
        bracketed = true;
      }
    }
    for (size_t k = kept; k < count && nearestAtX && !bracketed; ++k) {
      if (offset(k - 1) * offset(k) < 0.0) {
        order[kept - 1] = order[k];
        bracketed = true;
      }
    }
  }
  std::vector<double> keptValues;
  std::vector<double> keptAbscissae;
  for (size_t j = 0; j < kept; ++j) {
    keptValues.push_back(values[order[j]]);
    keptAbscissae.push_back(abscissae[order[j]]);
  }
  values = std::move(keptValues);
  abscissae = std::move(keptAbscissae);
  return bracketed;
}

void SortByX(std::vector<double>& x, std::vector<double>& y) { SortPairs(x, y); }

void SortByXCopy(std::vector<double> x, std::vector<double>& y) { SortPairs(x, y); }

void SortPairsByX(std::vector<double>& keys, std::vector<int>& values) { SortPairs(keys, values); }

void SortUniqueInts(std::vector<int>& list) {
  std::sort(list.begin(), list.end());
  list.erase(std::unique(list.begin(), list.end()), list.end());
}

void SortUniqueDoubles(std::vector<double>& list) {
  std::sort(list.begin(), list.end(), Less<double>);
  list.erase(std::unique(list.begin(), list.end()), list.end());
}

double ExtrapolateToZero(const SplineClass& curve) {
  if (!curve.Built || curve.X.empty()) return kNaN;
  std::vector<double> abscissae = curve.X;
  std::vector<double> ordinates = curve.Y;
  KeepNearestPoints(abscissae, ordinates, 0.0, 3, true);
  SplineClass inverse;
  double zero = kNaN;
  inverse.InterpolateSpline(ordinates, abscissae, 0.0, zero);
  return zero;
}

// ---- Integers ----------------------------------------------------------------------------

int GreatestCommonDivisor(int a, int b) {
  int64_t x = a;
  int64_t y = b;
  while (y != 0) {
    const int64_t r = x % y;
    x = y;
    y = r;
  }
  return static_cast<int>(x);
}

int LeastCommonMultiple(int a, int b) {
  if (a == 0 || b == 0) return 0;
  const int64_t x = std::abs(static_cast<int64_t>(a));
  const int64_t y = std::abs(static_cast<int64_t>(b));
  return static_cast<int>(x / std::abs(static_cast<int64_t>(GreatestCommonDivisor(a, b))) * y);
}

std::vector<int> NontrivialDivisors(int a) {
  std::vector<int> divisors;
  for (int64_t d = 2; d * d <= a; ++d) {
    if (a % d != 0) continue;
    divisors.push_back(static_cast<int>(d));
    if (d * d != a) divisors.push_back(static_cast<int>(a / d));
  }
  std::sort(divisors.begin(), divisors.end());
  return divisors;
}

// ---- Contiguous arrays -------------------------------------------------------------------
// Each table keeps its first entry pointing at the block, also when it has no rows, so that
// the free functions find the block.

double** Allocate2DArray(int m, int r) {
  if (m < 0 || r < 0) return nullptr;
  const size_t length = static_cast<size_t>(m);
  const size_t rows = static_cast<size_t>(r);
  if (length != 0 && rows > SIZE_MAX / sizeof(double) / length) return nullptr;
  double* block = new (std::nothrow) double[rows * length]();
  double** table = new (std::nothrow) double*[std::max<size_t>(rows, 1)];
  if (block == nullptr || table == nullptr) {
    delete[] block;
    delete[] table;
    return nullptr;
  }
  table[0] = block;
  for (size_t i = 0; i < rows; ++i) table[i] = block + i * length;
  return table;
}

void Free2DArray(double** table) {
  if (table == nullptr) return;
  delete[] table[0];
  delete[] table;
}

double*** Allocate3DArray(int m, int r, int p) {
  if (m < 0 || r < 0 || p < 0) return nullptr;
  const size_t length = static_cast<size_t>(m);
  const size_t rows = static_cast<size_t>(r);
  const size_t planes = static_cast<size_t>(p);
  if (rows != 0 && planes > SIZE_MAX / sizeof(double*) / rows) return nullptr;
  if (length != 0 && planes * rows > SIZE_MAX / sizeof(double) / length) return nullptr;
  double* block = new (std::nothrow) double[planes * rows * length]();
  double** rowTable = new (std::nothrow) double*[std::max<size_t>(planes * rows, 1)];
  double*** planeTable = new (std::nothrow) double**[std::max<size_t>(planes, 1)];
  if (block == nullptr || rowTable == nullptr || planeTable == nullptr) {
    delete[] block;
    delete[] rowTable;
    delete[] planeTable;
    return nullptr;
  }
  rowTable[0] = block;
  planeTable[0] = rowTable;
  for (size_t i = 0; i < planes; ++i) {
    planeTable[i] = rowTable + i * rows;
    for (size_t j = 0; j < rows; ++j) rowTable[i * rows + j] = block + (i * rows + j) * length;
  }
  return planeTable;
}

void Free3DArray(double*** table) {
  if (table == nullptr) return;
  delete[] table[0][0];
  delete[] table[0];
  delete[] table;
}

// ---- List arithmetic ---------------------------------------------------------------------

std::vector<double> ScaleVector(std::vector<double> v, double f) {
  for (double& x : v) x *= f;
  return v;
}

std::vector<double> AddToVector(std::vector<double> v, double c) {
  for (double& x : v) x += c;
  return v;
}

std::vector<double> AddVectors(std::vector<double> a, std::vector<double> b) {
  if (a.size() != b.size()) return {};
  return Elementwise(std::move(a), b, [](double p, double q) { return p + q; });
}

std::vector<double> MultiplyVectors(std::vector<double> a, std::vector<double> b) {
  return Elementwise(std::move(a), b, [](double p, double q) { return p * q; });
}

std::vector<double> DivideVectors(std::vector<double> a, std::vector<double> b) {
  return Elementwise(std::move(a), b, [](double p, double q) { return p / q; });
}

void AppendVector(std::vector<double>& destination, const std::vector<double>& source) {
  if (&destination == &source) {
    const std::vector<double> copy = source;
    destination.insert(destination.end(), copy.begin(), copy.end());
    return;
  }
  destination.insert(destination.end(), source.begin(), source.end());
}

double MaxIgnoringNaN(const std::vector<double>& v) {
  return ExtremeIgnoringNaN(v, [](double a, double b) { return a > b; });
}

double MinIgnoringNaN(const std::vector<double>& v) {
  return ExtremeIgnoringNaN(v, [](double a, double b) { return a < b; });
}

double HalfCellSinkShare(double x) {
  if (std::abs(x) < 1e-4) return 0.25 + x / 6.0;
  if (x < -300.0) return 0.0;
  if (x > 300.0) return 1.0 - 1.0 / x;
  return (1.0 + std::expm1(-x) / x) / -std::expm1(-2.0 * x);
}
