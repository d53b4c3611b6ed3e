#pragma once
// The straight-line problem both fitters are checked on, with its textbook ordinary least
// squares solution, and a holder for the statistics GetFitResults returns.
#include <cmath>
#include <vector>

#include "foundation/NLSQBaseClass.h"

namespace linefit {

using List = std::vector<double>;

// x = 0, 1, ..., count - 1.
inline List Range(int count) {
  List x;
  for (int i = 0; i < count; ++i) x.push_back(i);
  return x;
}

inline List LineValues(const List& x, double a, double b) {
  List y;
  for (double v : x) y.push_back(a + b * v);
  return y;
}

// A fixed pattern, so that the least-squares line does not pass through the points.
inline const List kNoise = {0.31, -0.22, 0.14, -0.41, 0.27, -0.13, 0.06, 0.37, -0.29, -0.08};

// Model y = p0 + p1 x; counts its calls when given an int as context.
inline MessageList Line(List p, List x, List& y, void* context) {
  if (context != nullptr) ++*static_cast<int*>(context);
  for (size_t i = 0; i < x.size(); ++i) y[i] = p[0] + p[1] * x[i];
  return {};
}

// 1 + 2x + kNoise at x = 0..9.
inline List NoisyLine() {
  List y = LineValues(Range(10), 1, 2);
  for (size_t i = 0; i < y.size(); ++i) y[i] += kNoise[i];
  return y;
}

// Fits p0 + p1 x to y at x = 0, 1, ... from (0, 0) within +-10; calls counts model calls.
inline MessageList FitLine(NLSQBaseClass& fitter, const List& y, List& p, int* calls = nullptr) {
  MessageList messages = fitter.Init();
  if (messages.hasError) return messages;
  messages.Merge(fitter.AddGoal(Range(static_cast<int>(y.size())), y, 1.0));
  if (messages.hasError) return messages;
  p = {0, 0};
  messages.Merge(fitter.FitSingle(Line, p, {10, 10}, {-10, -10}, calls));
  return messages;
}

// y = a + b x by ordinary least squares, with the standard errors of a and b, the residual
// variance and the squared correlation of the two estimates.
struct OrdinaryLeastSquares {
  double a = 0, b = 0, seA = 0, seB = 0, sigma2 = 0, rho2 = 0;
  OrdinaryLeastSquares(const List& x, const List& y) {
    const double N = static_cast<double>(x.size());
    double xMean = 0, yMean = 0;
    for (size_t i = 0; i < x.size(); ++i) {
      xMean += x[i] / N;
      yMean += y[i] / N;
    }
    double Sxx = 0, Sxy = 0;
    for (size_t i = 0; i < x.size(); ++i) {
      Sxx += (x[i] - xMean) * (x[i] - xMean);
      Sxy += (x[i] - xMean) * (y[i] - yMean);
    }
    b = Sxy / Sxx;
    a = yMean - b * xMean;
    double SSres = 0;
    for (size_t i = 0; i < x.size(); ++i) SSres += std::pow(y[i] - a - b * x[i], 2);
    sigma2 = SSres / (N - 2);
    seA = std::sqrt(sigma2 * (1 / N + xMean * xMean / Sxx));
    seB = std::sqrt(sigma2 / Sxx);
    rho2 = xMean * xMean / (Sxx / N + xMean * xMean);
  }
};

struct FitResults {
  List widths, independence;
  std::vector<List> correlations;
  double variance = -1, overall = -1;
  MessageList Read(NLSQBaseClass& fitter) {
    return fitter.GetFitResults(widths, correlations, variance, overall, independence);
  }
};

}  // namespace linefit
