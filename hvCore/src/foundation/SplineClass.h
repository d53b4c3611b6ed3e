#pragma once
// The one-dimensional curve of the core: doping profiles, n,k data, irradiance tables, skin and
// junction characteristics and fitted goal curves are tabulated points read back by value,
// slope, straight-line interpolation or integral, with a chosen rule outside the knots.
//
// Piecewise cubic Hermite interpolation. The slope at knot k is that of the parabola through
// the knot and its neighbours, m = (hL*sR + hR*sL)/(hL + hR), from the secants sL, sR of the
// intervals of width hL, hR on either side. With Monotone the slope is limited as in
// Fritsch and Carlson 1980 (m = 0 at a local extremum of the data, |m| <= 2*min(|sL|, |sR|)
// otherwise), so the curve does not overshoot between monotone data. Units are the caller's.
#include <atomic>
#include <cstdint>
#include <vector>

#include "foundation/MessageList.h"

class SplineClass {
 public:
  uint64_t Count = 0;     // number of knots given to the last Build
  std::vector<double> X;  // knot abscissae, strictly increasing after Build
  std::vector<double> Y;
  // Interval k (x_k <= x <= x_k+1, t = x - x_k): A0[k] + A1[k]*t + A2[k]*t^2 + A3[k]*t^3.
  std::vector<double> A0, A1, A2, A3;

  bool FixedAbove = false;  // above the last knot (and at it) the curve is FixedValue
  bool Monotone = true;     // limit the knot slopes against overshoot
  bool FlatEnds = false;    // zero end slopes, constant continuation on both sides
  double FixedValue = 0.0;

  double XMax = 0.0, XMin = 0.0;  // last and first knot abscissa
  double YMax = 0.0, YMin = 0.0;  // largest and smallest ordinate
  bool Built = false;

  // Sorts the points by x (equal x by y) and computes the coefficients. The flags above are
  // read, never changed. Errors: lists of unequal length, empty lists, a NaN or infinite
  // value, a repeated abscissa. After an error the object is not built.
  MessageList Build(const std::vector<double>& x, const std::vector<double>& y);
  // Empties knots and coefficients of a built curve; Count keeps its value.
  void Reset();
  // Room for n knots in the curve's lists and in the working lists of a build, so that
  // rebuilding it with up to n knots allocates nothing.
  void Reserve(size_t n);

  // Evaluations of a curve that is not built, and of a NaN argument, give NaN.
  // Below the first knot the curve continues with the first slope (constant with FlatEnds);
  // above the last knot with the end slope of the last cubic, or constant with FlatEnds, or
  // FixedValue with FixedAbove.
  double Evaluate(double x) const;
  // The slope of Evaluate's curve, except that FixedAbove keeps the end slope above the range.
  double Derivative(double x) const;
  // Straight lines between the knots; outside the range the same continuation as Evaluate.
  double EvaluateLinear(double x) const;
  // Integral of Evaluate's curve from a to b (a > b gives the negated integral from b to a).
  double Integrate(double a, double b) const;
  std::vector<double> EvaluateVector(std::vector<double> points) const;
  std::vector<double> GetX() const { return X; }
  std::vector<double> GetY() const { return Y; }

  // One-shot use of a scratch object: build from x and y, evaluate, reset. When the build
  // fails, out is not written and the build's messages are returned.
  MessageList InterpolateSpline(const std::vector<double>& x, const std::vector<double>& y,
                                double at, double& out);
  MessageList InterpolateLinear(const std::vector<double>& x, const std::vector<double>& y,
                                double at, double& out);
  // Curve values (slopes) at every point, in order. x and y of different length give
  // "spline interpolation error: X and Y data need to have same length" and leave out alone.
  MessageList SplineValues(std::vector<double> x, std::vector<double> y,
                           const std::vector<double>& points, std::vector<double>& out);
  MessageList SplineDerivatives(std::vector<double> x, std::vector<double> y,
                                const std::vector<double>& points, std::vector<double>& out);

 private:
  // Index of the lowest-numbered interval whose closed range holds x (x inside the range).
  size_t IntervalOf(double x) const;
  // The interval IntervalOf found last: tried first, as successive arguments mostly share one
  // (a bulk pass evaluates the state's tables node after node, a few million times a curve).
  // Checked against the knots at each use, so a stale value costs the search, never a wrong
  // interval. Written by the const evaluations: a relaxed atomic, so that threads sharing one
  // curve (optical data tables) only race for a hint, never for memory.
  struct IntervalHint {
    std::atomic<size_t> value{0};
    IntervalHint() = default;
    IntervalHint(const IntervalHint& other) : value(other.value.load(std::memory_order_relaxed)) {}
    IntervalHint& operator=(const IntervalHint& other) {
      value.store(other.value.load(std::memory_order_relaxed), std::memory_order_relaxed);
      return *this;
    }
  };
  mutable IntervalHint lastInterval_;
  // Slope of the last interval's cubic at the last knot.
  double EndSlope() const;
  bool Usable() const { return Built && !X.empty(); }
};
