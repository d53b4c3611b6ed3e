/*
 * Holds the goal curves of a least-squares fit and supplies the steps of its iteration. Goals are
 * added first; their weights lie in one flat vector, goal after goal, and residuals use the same
 * order. EvaluateModel runs the chosen callback and turns its curves into GoalSplines, which
 * GoalResiduals then compares with the goal points, so the two must run in that order.
 * SolveNormalSystem turns a Jacobian, weights and residuals into a parameter step.
 */
#include "foundation/NLSQBaseClass.h"

#include <cblas.h>
#include <lapacke.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "foundation/BlasThreads.h"
#include "foundation/LoggerClass.h"

namespace {

// Relative rounding tolerance for the range checks in PointOutsideCurve.
constexpr double kEpsilon = 2.220446049250313e-16;

}  // namespace

// FitValue starts as NaN, which compares unequal to everything including itself; test it with
// isnan.
NLSQBaseClass::NLSQBaseClass() : FitValue(std::numeric_limits<double>::quiet_NaN()) {
  // The fits multiply small dense matrices; threads only cost there.
  UseSingleThreadedBlas();
}

NLSQBaseClass::~NLSQBaseClass() = default;

MessageList NLSQBaseClass::SetObjective(const std::string&) { return {}; }

// EvaluateModel serves goal 0 alone in single mode, hence the refusal of several goals. The
// callback and the mode are already switched when that error returns.
MessageList NLSQBaseClass::FitSingle(ModelFunction model, std::vector<double>& parameters,
                                     std::vector<double> upper, std::vector<double> lower,
                                     void* context) {
  singleModel = model;
  multiGoal = false;
  if (goalCount > 1) {
    return MessageListWithError("nlsq: multiple goals have been defined, but FitSingle is called");
  }
  return Fit(parameters, std::move(upper), std::move(lower), context);
}

// The callback receives all goals in one call; a single goal is accepted too.
MessageList NLSQBaseClass::FitMultiple(MultiModelFunction model, std::vector<double>& parameters,
                                       std::vector<double> upper, std::vector<double> lower,
                                       void* context) {
  multiModel = model;
  multiGoal = true;
  return Fit(parameters, std::move(upper), std::move(lower), context);
}

// The bounds must match in number in either case, the points are counted only when fitting. As
// many parameters as points is still allowed: 3 parameters pass with 3 points and fail with 2.
MessageList NLSQBaseClass::CheckProblemSize(size_t parameterCount, const std::vector<double>& upper,
                                            const std::vector<double>& lower, bool fitting) const {
  MessageList messages;
  if (lower.size() != parameterCount || upper.size() != parameterCount) {
    messages.AddError(
        "NLSQ: upper and lower bounds must have the same length as the parameter start values");
  } else if (fitting && parameterCount > static_cast<size_t>(pointCount)) {
    messages.AddError("NLSQ: more parameters than number of points to fit");
  }
  return messages;
}

void NLSQBaseClass::ClearGoals() {
  goalX.clear();
  goalY.clear();
  weights.clear();
  goalCount = 0;
  pointCount = 0;
}

// Both length checks come before the goal is stored, so a refused goal leaves the earlier ones
// intact.
MessageList NLSQBaseClass::AddWeightedGoal(std::vector<double> x, std::vector<double> y,
                                           std::vector<double> pointWeights, double weight) {
  MessageList messages;
  if (goalCount == 0) ClearGoals();
  if (y.size() != x.size()) {
    messages.AddError("NLSQ: X and Y goal vectors must have the same length");
    return messages;
  }
  if (pointWeights.size() != x.size()) {
    messages.AddError("NLSQ: goal weight vector must have the same length as the X Y vectors");
    return messages;
  }
  // Appended to the flat vector: after a goal of 3 points, the next goal's weights start at index
  // 3.
  for (double w : pointWeights) weights.push_back(weight * w);
  pointCount += static_cast<int>(x.size());
  goalX.push_back(std::move(x));
  goalY.push_back(std::move(y));
  ++goalCount;
  GoalSplines.resize(static_cast<size_t>(goalCount));
  return messages;
}

MessageList NLSQBaseClass::AddGoal(std::vector<double> x, std::vector<double> y, double weight) {
  // Must be built before x is moved away, as it takes its length from x.
  std::vector<double> ones(x.size(), 1.0);
  return AddWeightedGoal(std::move(x), std::move(y), std::move(ones), weight);
}

std::vector<double> NLSQBaseClass::PreparedWeights() const {
  std::vector<double> w = weights;
  size_t k = 0;
  for (int g = 0; g < goalCount; ++g) {
    const std::vector<double>& y = goalY[static_cast<size_t>(g)];
    const size_t count = y.size();
    const double balance =
        static_cast<double>(count) / static_cast<double>(pointCount) * goalCount;
    for (size_t j = 0; j < count; ++j) w[k + j] /= balance;
    // Dividing by y makes deviations count relative to the goal value. A zero y borrows the
    // finished weight of the point before it; a zero first point uses the second one, whose weight
    // is not yet divided at that moment. Unit weights with y = {0, 2, 0} all become 0.5.
    if (RelativeWeights) {
      for (size_t j = 0; j < count; ++j) {
        double& wj = w[k + j];
        if (y[j] != 0.0) {
          wj /= y[j];
        } else if (j > 0) {
          wj = w[k + j - 1];
        } else if (count > 1 && y[1] != 0.0) {
          wj = w[k + 1] / std::abs(y[1]);
        }
      }
    }
    // A negative y has turned its weight negative, which would let a deviation lower the sum of
    // squares.
    for (size_t j = 0; j < count; ++j) w[k + j] = std::abs(w[k + j]);
    k += count;
  }
  return w;
}

// After an error GoalSplines may still hold curves of earlier parameters, so no residuals should
// be taken from them.
MessageList NLSQBaseClass::EvaluateModel(const std::vector<double>& parameters) {
  MessageList messages;
  if (!multiGoal) {
    std::vector<double> y = goalY[0];
    messages.Merge(singleModel(parameters, goalX[0], y, modelContext));
    if (messages.hasError) return messages;
    messages.Merge(GoalSplines[0].Build(goalX[0], y));
    return messages;
  }
  // The model works on copies: it may return its own x values and leaves the goals unchanged.
  // Curves beyond goalCount are ignored.
  std::vector<std::vector<double>> X = goalX;
  std::vector<std::vector<double>> Y = goalY;
  messages.Merge(multiModel(parameters, X, Y, modelContext));
  if (messages.hasError) return messages;
  if (X.size() < static_cast<size_t>(goalCount) || Y.size() < static_cast<size_t>(goalCount)) {
    messages.AddError("internal: the model returned fewer curves than there are goals");
    return messages;
  }
  for (size_t g = 0; g < static_cast<size_t>(goalCount); ++g) {
    messages.Merge(GoalSplines[g].Build(X[g], Y[g]));
    if (messages.hasError) return messages;
  }
  return messages;
}

// The vector r is written by index and must already hold one entry per goal point; norms must not
// be zero, since they divide.
void NLSQBaseClass::GoalResiduals(const std::vector<double>& w, const std::vector<double>& centres,
                                  const std::vector<double>& norms, std::vector<double>& r,
                                  double& SStot, double& SSres, bool& ignored) {
  ignored = false;
  SStot = 0.0;
  SSres = 0.0;
  size_t k = 0;
  for (size_t g = 0; g < static_cast<size_t>(goalCount); ++g) {
    const SplineClass& curve = GoalSplines[g];
    const std::vector<double>& gx = goalX[g];
    const std::vector<double>& gy = goalY[g];
    for (size_t j = 0; j < gx.size(); ++j, ++k) {
      // A point the model curve does not reach counts in neither sum, and its zero residual exerts
      // no pull on the step. The caller learns of it through ignored.
      if (PointOutsideCurve(curve, gx[j], gx.size() >= 2)) {
        ignored = true;
        r[k] = 0.0;
        continue;
      }
      // Model minus goal: a positive residual means the model lies too high.
      r[k] = (curve.Evaluate(gx[j]) - gy[j]) / norms[g];
      const double spread = (gy[j] - centres[g]) / norms[g];
      SStot += w[k] * spread * spread;
      SSres += w[k] * r[k] * r[k];
    }
  }
  // Coefficient of determination: SStot = 4 and SSres = 1 give 0.75, an exact match gives 1. Where
  // the goals have no spread the division is avoided by using SSres alone.
  FitValue = SStot == 0.0 ? 1.0 - SSres : 1.0 - SSres / SStot;
}

// Differences at rounding level still count as inside. For a goal of a single point the lower end
// is not checked.
bool NLSQBaseClass::PointOutsideCurve(const SplineClass& curve, double x, bool severalPoints) {
  if (x - curve.XMax > kEpsilon * std::max(std::abs(x), std::abs(curve.XMax))) return true;
  return severalPoints &&
         curve.XMin - x > kEpsilon * std::max(std::abs(x), std::abs(curve.XMin));
}

// Averages the start value, counted twice, with the bounds by magnitude: start 100 within [0, 400]
// gives 150. A zero result becomes 1, so dividing by the scale stays defined.
double NLSQBaseClass::ScaleFor(double start, double lower, double upper) const {
  if (!ScaleParameters || SensitivitiesOnly) return 1.0;
  const double s = (2.0 * std::abs(start) + std::abs(lower) + std::abs(upper)) * 0.25;
  return s == 0.0 ? 1.0 : s;
}

double NLSQBaseClass::DifferenceStepFor(int i, double x, double lower, double upper,
                                        double automaticStep, double fixedStep,
                                        double scale) const {
  const double direction = x == upper ? -1.0 : 1.0;
  // Strictly between the bounds, room ends up as the distance to the nearer one: x = 0.3 in [0, 1]
  // gives 0.3. On a bound it is the full width, and at the upper one the step goes backwards.
  double room = x == upper ? 0.0 : upper - x;
  if (x != lower && (room > x - lower || room == 0.0)) room = x - lower;
  // A fixedStep of -1 selects the automatic step. If both bounds equal x, room and therefore the
  // step are 0.
  double h = direction * std::min(fixedStep == -1.0 ? automaticStep : fixedStep, room);
  const size_t iu = static_cast<size_t>(i);
  // A positive step set for this parameter replaces the one above and its limit. It is given
  // unscaled, hence the division. At x = 0.95 with upper bound 1, a step of 0.1 turns into -0.1.
  if (iu < ParameterSteps.size() && ParameterSteps[iu] > 0.0) {
    h = ParameterSteps[iu] / scale;
    if (x + h >= upper) h = -h;
  }
  return h;
}

std::string NLSQBaseClass::ParameterLine(const std::vector<double>& parameters) {
  std::string line;
  for (size_t j = 0; j < parameters.size(); ++j) {
    line += "Param " + std::to_string(j + 1) + ": " + FormatNumber(parameters[j]) + " ";
  }
  return line;
}

// Computes step = (J W J^T)^-1 J W r, where J has one row of N point derivatives per parameter.
// With residuals as model minus goal, this is the step to subtract from the parameters. The
// inverse is returned alongside it as an n by n matrix.
MessageList SolveNormalSystem(const std::vector<double>& J, int n, int N,
                              const std::vector<double>& w, const std::vector<double>& residuals,
                              std::vector<double>& step, std::vector<double>& inverse,
                              std::vector<bool>& held) {
  MessageList messages;
  const size_t nu = static_cast<size_t>(n);
  const size_t Nu = static_cast<size_t>(N);
  held.assign(nu, false);
  std::vector<size_t> active;
  for (size_t i = 0; i < nu; ++i) {
    const auto row = J.begin() + static_cast<std::ptrdiff_t>(i * Nu);
    // A parameter that moves no point would put a zero row into the normal matrix and make it
    // singular, so it is left out of the solve.
    held[i] = std::all_of(row, row + N, [](double v) { return v == 0.0; });
    if (!held[i]) active.push_back(i);
  }
  step.assign(nu, 0.0);
  inverse.assign(nu * nu, 0.0);
  const int m = static_cast<int>(active.size());
  // With all parameters held, the zero step and zero inverse are the answer, without an error.
  if (m == 0) return messages;

  // Rows of the parameters that are not held: Ja, and Ja times the point weights.
  std::vector<double> Ja(active.size() * Nu);
  std::vector<double> JWa(active.size() * Nu);
  for (size_t a = 0; a < active.size(); ++a) {
    for (size_t k = 0; k < Nu; ++k) {
      Ja[a * Nu + k] = J[active[a] * Nu + k];
      JWa[a * Nu + k] = Ja[a * Nu + k] * w[k];
    }
  }
  std::vector<double> A(active.size() * active.size());
  cblas_dgemm(CblasRowMajor, CblasNoTrans, CblasTrans, m, m, N, 1.0, Ja.data(), N, JWa.data(), N,
              0.0, A.data(), m);
  std::vector<lapack_int> pivots(active.size());
  // A is symmetric, so its row-major and column-major forms agree.
  lapack_int info = LAPACKE_dgetrf(LAPACK_COL_MAJOR, m, m, A.data(), m, pivots.data());
  // Needs the factors from dgetrf and overwrites A with the inverse.
  if (info == 0) info = LAPACKE_dgetri(LAPACK_COL_MAJOR, m, A.data(), m, pivots.data());
  // Positive info reports an exactly zero pivot; a nearly singular matrix passes. The step and
  // inverse remain zero on this return.
  if (info > 0) {
    messages.AddError("NLSQ: the fit parameters are not determined by the goals (singular normal "
                      "matrix)");
    return messages;
  }
  if (info < 0) {
    messages.AddError("internal: LAPACK refused the normal matrix (argument " +
                      std::to_string(-info) + ")");
    return messages;
  }
  std::vector<double> gradient(active.size());
  cblas_dgemv(CblasRowMajor, CblasNoTrans, m, N, 1.0, JWa.data(), N, residuals.data(), 1, 0.0,
              gradient.data(), 1);
  std::vector<double> reducedStep(active.size());
  cblas_dgemv(CblasRowMajor, CblasNoTrans, m, m, 1.0, A.data(), m, gradient.data(), 1, 0.0,
              reducedStep.data(), 1);
  // Spreads the reduced results over the full parameter numbering, with zeros for held ones. If
  // parameter 1 of 3 is held, active is {0, 2}, so reducedStep[1] lands in step[2] and A[1] in
  // inverse[2].
  for (size_t a = 0; a < active.size(); ++a) {
    step[active[a]] = reducedStep[a];
    for (size_t b = 0; b < active.size(); ++b) {
      inverse[active[a] * nu + active[b]] = A[a * active.size() + b];
    }
  }
  return messages;
}
