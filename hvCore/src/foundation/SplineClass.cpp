/*
 * Turns tabulated points into a piecewise cubic curve and reads it back by value, slope,
 * straight-line interpolation or integral. Build sorts the points, derives a slope per knot and
 * stores four coefficients per interval; the readers find the interval that holds their argument
 * and work on its polynomial, while arguments outside the knots follow the continuation the flags
 * select. Build has to succeed before a read, since the readers give NaN until Built is set. The
 * one-shot calls chain build, read and reset on the object itself, so they replace a curve it
 * held.
 */
#include "foundation/SplineClass.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

double Sign(double v) { return v < 0.0 ? -1.0 : (v > 0.0 ? 1.0 : 0.0); }

// Antiderivative of interval k's cubic, measured from its left knot.
double CubicIntegral(const SplineClass& s, size_t k, double t) {
  // Horner form with a zero constant, so the integral between two points of the interval is the
  // difference of two calls.
  return t * (s.A0[k] + t * (s.A1[k] / 2.0 + t * (s.A2[k] / 3.0 + t * s.A3[k] / 4.0)));
}

// Resizes v to n, its capacity grown at least twofold when it is short. A cleared list resized
// to n gets room for exactly n, so a curve rebuilt as its table grows point by point (the bulk
// state's splitting tables within a Newton solve) would reallocate every list at every build,
// leaving a trail of freed blocks of each intermediate length in the heap.
template <typename T>
void Fit(std::vector<T>& v, size_t n) {
  if (v.capacity() < n) v.reserve(std::max(n, 2 * v.capacity()));
  v.resize(n);
}

// Secants of the n-1 intervals plus one beyond the last knot, continued linearly, into s.
void Secants(const std::vector<double>& x, const std::vector<double>& y, std::vector<double>& s) {
  const size_t n = x.size();
  Fit(s, n);
  // Needs distinct neighbouring x, as a zero width would divide by zero; Build rejects repeated
  // abscissae before it calls this.
  for (size_t k = 0; k + 1 < n; ++k) s[k] = (y[k + 1] - y[k]) / (x[k + 1] - x[k]);
  // Two points have only one secant, and s[n - 3] would lie before the list, so the secant is
  // repeated. With more points, final secants 1 and 3 continue as 5.
  s[n - 1] = n == 2 ? s[0] : 2.0 * s[n - 2] - s[n - 3];
}

// The working lists of a build, kept per thread with their capacity.
struct BuildScratch {
  std::vector<size_t> order;
  std::vector<double> secants, slopes;
};
BuildScratch& Scratch() {
  thread_local BuildScratch scratch;
  return scratch;
}

using CurveReader = double (SplineClass::*)(double) const;

MessageList ReadOnce(SplineClass& curve, const std::vector<double>& x, const std::vector<double>& y,
                     double at, double& out, CurveReader read) {
  MessageList messages = curve.Build(x, y);
  if (!messages.hasError) out = (curve.*read)(at);
  // After a failed build this does nothing, because Built is already false.
  curve.Reset();
  return messages;
}

MessageList ReadAtPoints(SplineClass& curve, const std::vector<double>& x,
                         const std::vector<double>& y, const std::vector<double>& points,
                         std::vector<double>& out, CurveReader read) {
  // Checked ahead of out.clear(), so unequal lengths leave out untouched, whereas a build error
  // further down returns it empty.
  if (x.size() != y.size()) {
    return MessageListWithError(
        "spline interpolation error: X and Y data need to have same length");
  }
  out.clear();
  MessageList messages = curve.Build(x, y);
  if (messages.hasError) return messages;
  out.reserve(points.size());
  for (double p : points) out.push_back((curve.*read)(p));
  curve.Reset();
  return messages;
}

}  // namespace

MessageList SplineClass::Build(const std::vector<double>& x, const std::vector<double>& y) {
  MessageList messages;
  // A built curve is emptied before the points are read, so x and y must not be its own X and Y.
  // It also means a failed rebuild leaves no old curve behind.
  if (Built) Reset();
  const size_t n = x.size();
  Count = n;
  if (y.size() != n) {
    messages.AddError("SplineClass: X and Y must have same size");
    return messages;
  }
  if (n == 0) {
    messages.AddError("SplineClass: no data points to build a curve from");
    return messages;
  }
  // Must precede the sort: a NaN compares false with everything, which breaks the ordering
  // std::sort relies on.
  for (size_t j = 0; j < n; ++j) {
    if (!std::isfinite(x[j]) || !std::isfinite(y[j])) {
      messages.AddError("SplineClass: NaN or Inf values detected");
      return messages;
    }
  }
  BuildScratch& scratch = Scratch();
  std::vector<size_t>& order = scratch.order;
  Fit(order, n);
  // Indices are sorted instead of the points, so each y stays with its x and the caller's lists
  // are left as they are.
  std::iota(order.begin(), order.end(), size_t{0});
  std::sort(order.begin(), order.end(),
            [&](size_t a, size_t b) { return x[a] < x[b] || (x[a] == x[b] && y[a] < y[b]); });
  Fit(X, n);
  Fit(Y, n);
  for (size_t j = 0; j < n; ++j) {
    X[j] = x[order[j]];
    Y[j] = y[order[j]];
  }
  A0.clear();
  A1.clear();
  A2.clear();
  A3.clear();
  if (n >= 2) {
    // After the sort equal abscissae are neighbours, so comparing adjacent knots finds every
    // duplicate. X and Y are already overwritten here, but Built stays false and the readers
    // refuse the curve.
    for (size_t k = n - 1; k > 0; --k) {
      if (X[k] == X[k - 1]) {
        messages.AddError("spline: X-values must be unique");
        return messages;
      }
    }
    std::vector<double>& s = scratch.secants;
    Secants(X, Y, s);
    std::vector<double>& m = scratch.slopes;
    Fit(m, n);
    // The first knot has no left neighbour, so its left secant is continued linearly and the first
    // width is reused; the last knot does the same on its right. Points (0,0), (1,1), (2,4) have
    // secants 1 and 3, continued to -1 and 5, which gives slopes 0, 2 and 4, those of x squared.
    for (size_t k = 0; k < n; ++k) {
      const double sL = k == 0 ? 2.0 * s[0] - s[1] : s[k - 1];
      const double hL = k == 0 ? X[1] - X[0] : X[k] - X[k - 1];
      const double sR = s[k];
      const double hR = k + 1 < n ? X[k + 1] - X[k] : X[n - 1] - X[n - 2];
      double slope = (hL * sR + hR * sL) / (hL + hR);
      if (Monotone) {
        // Secants of opposite sign, or a flat one, mark an extremum or plateau, where a nonzero
        // slope would overshoot. Otherwise secants 1 and 9 over equal widths average to 5, which
        // is cut to 2, twice the smaller one.
        if (sL * sR <= 0.0) {
          slope = 0.0;
        } else if (std::abs(slope) > 2.0 * std::abs(sL) || std::abs(slope) > 2.0 * std::abs(sR)) {
          slope = 2.0 * Sign(slope) * std::min(std::abs(sL), std::abs(sR));
        }
      }
      m[k] = slope;
    }
    // Has to come after the limiter and before the coefficients, which take the end slopes from m.
    if (FlatEnds) m[0] = m[n - 1] = 0.0;
    for (std::vector<double>* a : {&A0, &A1, &A2, &A3}) Fit(*a, n - 1);
    for (size_t k = 0; k + 1 < n; ++k) {
      const double h = X[k + 1] - X[k];
      A0[k] = Y[k];
      A1[k] = m[k];
      // A2 and A3 follow from matching the value and slope at the right knot. With h = 1,
      // ordinates 0 and 1 and slopes 0 and 2, A2 is 1 and A3 is 0, so the piece is t squared.
      A2[k] = (3.0 * (Y[k + 1] - Y[k]) / h - 2.0 * m[k] - m[k + 1]) / h;
      A3[k] = (m[k + 1] - m[k] - 2.0 * A2[k] * h) / (3.0 * h * h);
    }
  }
  XMax = X[n - 1];
  XMin = X[0];
  // The extremes are those of the knots; without Monotone the curve between them can go beyond.
  const auto [low, high] = std::minmax_element(Y.begin(), Y.end());
  YMin = *low;
  YMax = *high;
  Built = true;
  return messages;
}

void SplineClass::Reset() {
  // A curve that is not built is left as it is, including lists a failed build has filled.
  // Clearing keeps the capacity, so a rebuild of similar size can reuse it.
  if (!Built) return;
  X.clear();
  Y.clear();
  A0.clear();
  A1.clear();
  A2.clear();
  A3.clear();
  Built = false;
}

void SplineClass::Reserve(size_t n) {
  for (std::vector<double>* list : {&X, &Y}) list->reserve(n);
  for (std::vector<double>* list : {&A0, &A1, &A2, &A3}) list->reserve(n > 0 ? n - 1 : 0);
  // Only the calling thread's working lists grow here; a build on another thread uses that
  // thread's own.
  BuildScratch& scratch = Scratch();
  scratch.order.reserve(n);
  scratch.secants.reserve(n);
  scratch.slopes.reserve(n);
}

size_t SplineClass::IntervalOf(double x) const {
  // The first knot at or above x closes the interval; at an inner knot that is the left one.
  const size_t n = X.size(), last = lastInterval_.value.load(std::memory_order_relaxed);
  // The first test protects against a hint left from a longer table. The left bound is strict so
  // that the hint agrees with the search: at an inner knot both give the interval to its left.
  if (last + 1 < n && X[last] < x && x <= X[last + 1]) return last;
  const size_t j = static_cast<size_t>(std::lower_bound(X.begin(), X.end(), x) - X.begin());
  // Needs at least two knots, which the callers ensure by treating a single knot first. For knots
  // 0, 1, 2 an x of 0 finds index 0, which is raised to 1 and gives interval 0; x = 1 also gives
  // interval 0.
  const size_t interval = std::clamp<size_t>(j, 1, n - 1) - 1;
  lastInterval_.value.store(interval, std::memory_order_relaxed);
  return interval;
}

double SplineClass::EndSlope() const {
  const size_t k = X.size() - 2;
  const double h = X[k + 1] - X[k];
  return 3.0 * A3[k] * h * h + 2.0 * A2[k] * h + A1[k];
}

double SplineClass::Evaluate(double x) const {
  if (!Usable() || std::isnan(x)) return kNaN;
  const size_t n = X.size();
  if (n == 1) return Y[0];
  // FlatEnds is consulted again at reading time, so changing it after Build alters the
  // continuation but not the coefficients already computed.
  if (x <= X[0]) return FlatEnds ? Y[0] : A0[0] + A1[0] * (x - X[0]);
  if (x >= X[n - 1]) {
    // FlatEnds is tested first and therefore wins when FixedAbove is set as well; Integrate keeps
    // the same order.
    if (FlatEnds) return Y[n - 1];
    if (FixedAbove) return FixedValue;
    return Y[n - 1] + EndSlope() * (x - X[n - 1]);
  }
  const size_t k = IntervalOf(x);
  const double t = x - X[k];
  return A0[k] + t * (A1[k] + t * (A2[k] + t * A3[k]));
}

double SplineClass::EvaluateLinear(double x) const {
  if (!Usable() || std::isnan(x)) return kNaN;
  const size_t n = X.size();
  // Outside the knots the continuation uses the cubic's end slope, not that of the nearest
  // straight line.
  if (n == 1 || x <= X[0] || x >= X[n - 1]) return Evaluate(x);
  const size_t k = IntervalOf(x);
  return Y[k] + (Y[k + 1] - Y[k]) / (X[k + 1] - X[k]) * (x - X[k]);
}

double SplineClass::Derivative(double x) const {
  if (!Usable() || std::isnan(x)) return kNaN;
  const size_t n = X.size();
  if (n == 1) return 0.0;
  if (x <= X[0]) return FlatEnds ? 0.0 : A1[0];
  if (x >= X[n - 1]) return FlatEnds ? 0.0 : EndSlope();
  const size_t k = IntervalOf(x);
  const double t = x - X[k];
  return A1[k] + t * (2.0 * A2[k] + 3.0 * A3[k] * t);
}

double SplineClass::Integrate(double a, double b) const {
  if (!Usable() || std::isnan(a) || std::isnan(b)) return kNaN;
  // From here on a <= b, and the range is split into the parts below, between and above the knots.
  if (a > b) return -Integrate(b, a);
  const size_t n = X.size();
  if (n == 1) return (b - a) * Y[0];
  const double x0 = X[0];
  const double xLast = X[n - 1];
  double sum = 0.0;
  if (a < x0) {
    // The continuation y0 + A1[0]*(x - x0) over [a, c], c = min(b, x0).
    const double c = std::min(b, x0);
    sum += (c - a) * Y[0];
    // Integral of the sloped part, A1[0]*(x - x0). From two below the first knot up to it this
    // adds (0 - 4)/2 = -2 times the slope.
    if (!FlatEnds) sum += A1[0] * ((c - x0) * (c - x0) - (a - x0) * (a - x0)) / 2.0;
  }
  if (b > x0 && a < xLast) {
    const double lo = std::max(a, x0);
    const double hi = std::min(b, xLast);
    // When lo is an inner knot, the loop starts in the interval to its left, whose share has zero
    // width and adds nothing.
    for (size_t k = IntervalOf(lo); k + 1 < n; ++k) {
      const double left = std::max(lo, X[k]);
      const double right = std::min(hi, X[k + 1]);
      sum += CubicIntegral(*this, k, right - X[k]) - CubicIntegral(*this, k, left - X[k]);
      if (X[k + 1] >= hi) break;
    }
  }
  if (b > xLast) {
    // When a itself lies above the last knot, only the stretch from a to b counts, so the squared
    // distances are subtracted.
    const double d = std::max(a, xLast);
    const double w = b - d;
    if (FlatEnds) {
      sum += w * Y[n - 1];
    } else if (FixedAbove) {
      sum += w * FixedValue;
    } else {
      sum +=
          w * Y[n - 1] + EndSlope() * ((b - xLast) * (b - xLast) - (d - xLast) * (d - xLast)) / 2.0;
    }
  }
  return sum;
}

std::vector<double> SplineClass::EvaluateVector(std::vector<double> points) const {
  for (double& p : points) p = Evaluate(p);
  return points;
}

MessageList SplineClass::InterpolateSpline(const std::vector<double>& x,
                                           const std::vector<double>& y, double at, double& out) {
  return ReadOnce(*this, x, y, at, out, &SplineClass::Evaluate);
}

MessageList SplineClass::InterpolateLinear(const std::vector<double>& x,
                                           const std::vector<double>& y, double at, double& out) {
  return ReadOnce(*this, x, y, at, out, &SplineClass::EvaluateLinear);
}

MessageList SplineClass::SplineValues(std::vector<double> x, std::vector<double> y,
                                      const std::vector<double>& points, std::vector<double>& out) {
  // x and y are copies, so the curve's own X and Y may be passed even though Build empties them
  // first.
  return ReadAtPoints(*this, x, y, points, out, &SplineClass::Evaluate);
}

MessageList SplineClass::SplineDerivatives(std::vector<double> x, std::vector<double> y,
                                           const std::vector<double>& points,
                                           std::vector<double>& out) {
  return ReadAtPoints(*this, x, y, points, out, &SplineClass::Derivative);
}
