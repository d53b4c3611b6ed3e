#include "foundation/EquationSolverClass.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <locale>
#include <sstream>
#include <string>

#include "foundation/SplineClass.h"

namespace {

// min(max(v, lo), hi): no precondition on the bounds, and a NaN stays NaN.
double Clamp(double v, double lo, double hi) { return std::min(std::max(v, lo), hi); }

// Progress output goes straight to standard output, numbers in default stream formatting.
class ProgressWriter {
 public:
  explicit ProgressWriter(bool enabled) : enabled_(enabled) {}
  void Line(const std::string& text) const {
    if (enabled_) std::cout << text << '\n' << std::flush;
  }
  void Point(double counter, double x, double y) const {
    if (enabled_) Line("iteration: " + Text(counter) + " , X = " + Text(x) + ", Y = " + Text(y));
  }
  void Point(double counter, double x, double y, double residual) const {
    if (enabled_) {
      Line("iteration: " + Text(counter) + " , X = " + Text(x) + ", Y = " + Text(y) +
           ", FunResidual: " + Text(residual));
    }
  }
  static std::string Text(double v) {
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << v;
    return out.str();
  }

 private:
  bool enabled_;
};

bool Contains(const std::vector<double>& list, size_t count, double v) {
  return std::find(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(count), v) !=
         list.begin() + static_cast<std::ptrdiff_t>(count);
}

// The first count points: the one nearest to the target among those above it (y > target)
// or among those at or below it, equal distances to the smaller x. False when there is none.
bool NearestOnSide(const std::vector<double>& x, const std::vector<double>& y, size_t count,
                   double target, bool above, size_t& nearest) {
  bool found = false;
  double best = 0.0;
  for (size_t j = 0; j < count; ++j) {
    const double distance = above ? y[j] - target : target - y[j];
    if (above ? !(distance > 0.0) : !(distance >= 0.0)) continue;
    if (!found || distance < best || (distance == best && x[j] < x[nearest])) {
      found = true;
      best = distance;
      nearest = j;
    }
  }
  return found;
}

}  // namespace

void EquationSolverClass::UseStandardBlock() {
  MaxIterations = 20;
  ToleranceY = 1e-7;
  ToleranceX = 1e-5;
  InitialStep = 0.01;
  AbsoluteStep = false;
  MaxStep = 1e30;
  StepGrowth = 1.5;
  SplineSteps = false;
  WholeHistory = true;
  ReturnBestMatch = false;
  Verbose = false;
}

void EquationSolverClass::Reset() {
  X.clear();
  Y.clear();
  D.clear();
  Iteration = 0;
}

MessageList EquationSolverClass::Solve(SolverFunction function, double& x, double target,
                                       double lower, double upper, void* userData) {
  MessageList messages;
  const ProgressWriter progress(Verbose);
  X.clear();
  Y.clear();
  const int maxIterations = std::max(MaxIterations, 1);
  const double x0 = x;
  if (std::isnan(target) || !std::isfinite(x0)) {
    messages.AddError("internal: equation solver started at '" + ProgressWriter::Text(x0) +
                      "' for the target '" + ProgressWriter::Text(target) + "'");
    return messages;
  }
  // Appends the point and its value; false when the solve has to stop.
  auto sample = [&](double at) {
    X.push_back(at);
    Y.push_back(function(at, userData, messages));
    if (messages.hasError) return false;
    if (!std::isfinite(Y.back())) {
      messages.AddError("internal: NES function returned not a finite number");
      return false;
    }
    return true;
  };
  auto residual = [&](int i) { return std::abs(target - Y[static_cast<size_t>(i)]); };

  double h = (AbsoluteStep || x0 == 0.0) ? InitialStep : x0 * InitialStep;
  if (!sample(x0)) return messages;
  if (Y[0] == target || residual(0) < ToleranceY) {
    progress.Line("Equation solved at initial point, X = " + ProgressWriter::Text(x0) +
                  ", FunResidual: " + ProgressWriter::Text(residual(0)));
    return messages;
  }
  Iteration = 0;
  progress.Point(0, x0, Y[0], residual(0));

  const double s = target - Y[0] < 0.0 ? -1.0 : 1.0;
  if (x0 + s * h >= upper) h = 0.9 * (upper - x0) / s;
  if (x0 + s * h <= lower) h = 0.9 * (lower - x0) / s;

  // Walk with a growing step until the target is passed.
  while (s * (target - Y[static_cast<size_t>(Iteration)]) > 0.0) {
    const int i = Iteration;
    if (i >= maxIterations) break;
    const double xNew = Clamp(X[static_cast<size_t>(i)] + s * h, lower, upper);
    Iteration = i + 1;
    if (!sample(xNew)) return messages;
    h = std::copysign(std::min(MaxStep, StepGrowth * std::abs(h)), h);
    if (residual(i + 1) > residual(i)) h = -h;
    progress.Point(i + 1, xNew, Y.back(), residual(i + 1));
    // A bound ends the walk only while the target still lies beyond it.
    if (s * (target - Y.back()) > 0.0 && (xNew == upper || xNew == lower)) {
      progress.Line(xNew == upper ? "upper bound reached" : "lower bound reached");
      messages.AddWarning("internal: SingleSolve bound reach");
      x = xNew;
      return messages;
    }
  }
  if (Iteration == maxIterations) progress.Line("maximum number of iterations reached");

  if (Iteration == 1) {
    double xNew = X[1] + (X[1] - X[0]) / (Y[1] - Y[0]) * (target - Y[1]);
    xNew = Clamp(Clamp(xNew, lower, upper), X[1] - MaxStep, X[1] + MaxStep);
    if (!sample(xNew)) return messages;
    Iteration = 2;
    progress.Point(2, xNew, Y.back(), residual(2));
  }

  bool firstPass = true;
  while (Iteration >= 1) {
    const int i = Iteration;
    const size_t iu = static_cast<size_t>(i);
    if (residual(i) <= ToleranceY && std::abs((X[iu] - X[iu - 1]) / X[iu]) <= ToleranceX) break;
    if (i >= maxIterations) break;
    double xNew = 0.0;
    if (!SplineSteps || firstPass) {
      // The newest point with the nearest point on the other side of the target.
      size_t o = 0;
      if (!NearestOnSide(X, Y, iu + 1, target, !(Y[iu] > target), o)) break;
      xNew = X[iu] + (X[iu] - X[o]) / (Y[iu] - Y[o]) * (target - Y[iu]);
      xNew = Clamp(Clamp(xNew, lower, upper), X[iu] - MaxStep, X[iu] + MaxStep);
    } else {
      const size_t first = WholeHistory || iu < 2 ? 0 : iu - 2;
      const std::vector<double> values(Y.begin() + static_cast<std::ptrdiff_t>(first), Y.end());
      const std::vector<double> arguments(X.begin() + static_cast<std::ptrdiff_t>(first), X.end());
      SplineClass inverse;
      messages.Merge(inverse.InterpolateSpline(values, arguments, target, xNew));
      if (messages.hasError) return messages;
      xNew = Clamp(Clamp(xNew, X[iu] - MaxStep, X[iu] + MaxStep), lower, upper);
    }
    if (!sample(xNew)) return messages;
    Iteration = i + 1;
    if (Contains(Y, iu + 1, Y.back())) break;
    progress.Point(i + 1, xNew, Y.back(), residual(i + 1));
    firstPass = false;
  }
  progress.Line(Iteration == maxIterations ? "maximum number of iterations reached"
                                           : "Equation solved");
  if (ReturnBestMatch && !(residual(Iteration) <= ToleranceY)) {
    // The best earlier point met ToleranceY: evaluated once more, so the function's side
    // effects (a device state) belong to the point returned.
    size_t best = 0;
    for (size_t j = 1; j < Y.size(); ++j)
      if (residual(static_cast<int>(j)) < residual(static_cast<int>(best))) best = j;
    if (residual(static_cast<int>(best)) <= ToleranceY) {
      if (!sample(X[best])) return messages;
      Iteration = static_cast<int>(X.size()) - 1;
      progress.Point(Iteration, X.back(), Y.back(), residual(Iteration));
    }
  }
  x = X[static_cast<size_t>(Iteration)];
  return messages;
}

MessageList EquationSolverClass::MaximizeFunction1D(SolverFunction function, double& x,
                                                    double lower, double upper, void* userData) {
  MessageList messages;
  const ProgressWriter progress(Verbose);
  const double maxIterations = std::max(MaxIterations, 1);
  const double x0 = x;
  double c = 0.0;
  double h = AbsoluteStep ? InitialStep : InitialStep * x0;
  SplineClass slopeCurve;
  slopeCurve.Monotone = false;
  auto sample = [&](double at) {
    X.push_back(at);
    Y.push_back(function(at, userData, messages));
    return !messages.hasError;
  };
  auto slopes = [&]() { return slopeCurve.SplineDerivatives(X, Y, X, D); };

  if (X.size() < 3) {
    // A new search; a stale history of one or two points is dropped.
    X.clear();
    Y.clear();
    D.clear();
    if (!sample(x0)) return messages;
    Iteration = 0;
    progress.Point(0, x0, Y[0]);
    Iteration = 1;
    // Climb with the fixed step while the newest value is the best so far.
    while (true) {
      const size_t n = X.size();
      if (n >= 3 && (Y.back() < *std::max_element(Y.begin(), Y.end()) || c >= maxIterations)) {
        slopes();  // a failure shows up as a failed zero search below
        break;
      }
      double next = 0.0;
      if (n == 1) {
        next = x0 + h;
      } else if (n == 2 && Y[0] > Y[1]) {
        next = x0 - h;  // the first step went downhill: turn round
        h = -h;
      } else {
        next = X.back() + h;
      }
      if (!sample(Clamp(next, lower, upper))) return messages;
      progress.Point(Iteration, X.back(), Y.back());
      ++Iteration;
      c += 1.0;
    }
  } else {
    // Resume around the last change of direction of the stored values.
    c = 1.0;
    slopes();
    const size_t n = X.size();
    size_t turn = 0;
    for (size_t k = n - 2; k >= 1 && turn == 0; --k) {
      if ((Y[k + 1] - Y[k]) / (Y[k] - Y[k - 1]) < 0.0) turn = k;
    }
    if (turn == 0) {
      messages.AddWarning("problem detected during maximization, possible error in results");
      return messages;
    }
    auto keep = [turn](std::vector<double>& list) {
      if (list.size() > turn + 1) list = {list[turn - 1], list[turn], list[turn + 1]};
    };
    keep(X);
    keep(Y);
    keep(D);
    Iteration = 3;
  }

  // Jump to the zero of the slope curve until the points settle.
  while (true) {
    const size_t i = static_cast<size_t>(Iteration);
    if (std::abs(Y[i - 1] - Y[i - 2]) <= ToleranceY &&
        std::abs((X[i - 1] - X[i - 2]) / x0) <= ToleranceX) {
      break;
    }
    if (c >= maxIterations) break;
    double next = 0.0;
    SplineClass zeroSearch;
    messages.Merge(zeroSearch.InterpolateLinear(D, X, 0.0, next));
    if (messages.hasError) return messages;
    next = Clamp(next, lower, upper);
    if (Contains(X, X.size(), next)) break;  // back onto a sampled point: nothing new to learn
    if (!sample(next)) return messages;
    messages.Merge(slopes());
    if (messages.hasError) return messages;
    if (Contains(D, i, D[i])) break;
    if (Y[i] + ToleranceY < Y[i - 1] && c > 4.0) break;
    c += 1.0;
    progress.Point(c, X[i], Y[i], std::abs(D[i]));
    Iteration = static_cast<int>(i) + 1;
  }

  const size_t j = static_cast<size_t>(Iteration) - 1;
  if (Y[j - 1] > Y[j] + ToleranceY) {
    messages.AddWarning("problem detected during maximization, possible error in results");
  } else {
    progress.Line(c <= maxIterations ? "maximization successful"
                                     : "maximum number of iterations reached");
  }
  x = X[j];
  return messages;
}
