/*
 * Fits model parameters to the stored goal points and, on request, computes statistics at the
 * fitted point. A fit scales the parameters and evaluates the model at the start, then alternates
 * between a Jacobian, a normal system and a trial step until the gain in R2 is small. These steps
 * share x, the residuals, J and FitValue: a Jacobian is valid only after an evaluation at the same
 * x, because it reads the residuals left there. Goals and options last for one fit unless
 * KeepResults is set, which also keeps the state that GetFitResults needs.
 */
#include "foundation/NLSQClass.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "foundation/LoggerClass.h"

namespace {

// min(max(v, lo), hi) without a precondition on the bounds.
double Clamp(double v, double lo, double hi) { return std::min(std::max(v, lo), hi); }

bool AllFinite(const std::vector<double>& values) {
  return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}

}  // namespace

NLSQClass::~NLSQClass() { Reset(); }

MessageList NLSQClass::Init() { return {}; }

// The function and its context survive Reset, so they serve later fits too; passing nullptr
// returns to finite differences.
void NLSQClass::SetJacobian(JacobianFunction jacobian, void* context) {
  jacobianFunction = jacobian;
  jacobianContext = context;
}

// Returns the fit's messages and writes parameters only on success. The two early errors leave
// before any state changes, so the goals added so far are still there afterwards.
MessageList NLSQClass::Fit(std::vector<double>& parameters, std::vector<double> upper,
                           std::vector<double> lower, void* context) {
  if (goalCount == 0) return MessageListWithError("nlsq: no goals defined");
  if (multiGoal ? multiModel == nullptr : singleModel == nullptr) {
    return MessageListWithError("internal: NLSQ fit called without a model function");
  }
  modelContext = context;
  n = static_cast<int>(parameters.size());
  resultsKept = false;
  MessageList messages = Iterate(parameters, upper, lower);
  if (KeepResults) {
    resultsKept = !messages.hasError;
  } else {
    // Clears goals and options after a failed fit as well; the caller sets them again before the
    // next one.
    Reset();
  }
  // Works after Reset too, because Reset leaves x and scales alone.
  if (!messages.hasError) parameters = TrueParameters();
  return messages;
}

std::vector<double> NLSQClass::TrueParameters() const {
  std::vector<double> p(x.size());
  for (size_t i = 0; i < x.size(); ++i) p[i] = x[i] * scales[i];
  return p;
}

// Runs the whole fit on x = p/s. With scaling on, a start of 2 between bounds 0 and 4 has s = (4 +
// 0 + 4)/4 = 2, so x starts at 1 between 0 and 2.
MessageList NLSQClass::Iterate(const std::vector<double>& start, const std::vector<double>& upper,
                               const std::vector<double>& lower) {
  const size_t nu = static_cast<size_t>(n);
  MessageList messages = CheckProblemSize(nu, upper, lower, true);
  if (messages.hasError) return messages;
  scales.resize(nu);
  lowerScaled.resize(nu);
  upperScaled.resize(nu);
  x.resize(nu);
  for (size_t i = 0; i < nu; ++i) {
    scales[i] = ScaleFor(start[i], lower[i], upper[i]);
    lowerScaled[i] = lower[i] / scales[i];
    upperScaled[i] = upper[i] / scales[i];
    x[i] = start[i] / scales[i];
  }
  if (Direct()) {
    messages.Merge(CheckGoalAbscissae());
    if (messages.hasError) return messages;
  }
  const size_t Nu = static_cast<size_t>(pointCount);
  pointWeights = PreparedWeights();
  residuals.assign(Nu, 0.0);
  J.assign(nu * Nu, 0.0);

  // Fills the residuals and R2 of the start point, which the first Jacobian and the first
  // backtracking test both need.
  messages.Merge(EvaluateAt());
  if (messages.hasError) return messages;
  messages.ClearWarnings();
  double previousR2 = FitValue;
  double measure = 1e10;
  if (Verbose) GlobalLogger.Print("fitting started, initial R2 = " + FormatNumberDigits(FitValue, 7));

  // The table is sized first because the Jacobian methods write into it by index. No step is
  // taken, and the table outlives Fit only with KeepResults set, since Reset empties it.
  if (SensitivitiesOnly) {
    Sensitivities.assign(nu, {});
    for (auto& perGoal : Sensitivities) {
      for (const auto& gx : goalX) perGoal.emplace_back(gx.size(), 0.0);
    }
    messages.Merge(ComputeJacobian());
    if (messages.hasError) return messages;
  } else {
    int c = 0;
    double t = 0.0;
    std::vector<double> delta, inverse;
    std::vector<bool> held;
    // The second condition keeps the loop going until a step has used at least FinalStepFactor,
    // even past MaxIterations. With factors 0.1 and 1.0, t runs 0.1, 0.4, 0.7, 1.0, so four
    // iterations are made even when MaxIterations is 2, unless an error or StopWithoutProgress
    // ends them.
    while ((c < MaxIterations && measure > R2Tolerance && ExtraTolerance < 1.0) ||
           t < FinalStepFactor) {
      messages.Merge(ComputeJacobian());
      if (messages.hasError) return messages;
      messages.Merge(
          SolveNormalSystem(J, n, pointCount, pointWeights, residuals, delta, inverse, held));
      if (messages.hasError) return messages;
      switch (c) {
        case 0: t = InitialStepFactor; break;
        case 1: t = (2.0 * InitialStepFactor + FinalStepFactor) / 3.0; break;
        case 2: t = (InitialStepFactor + 2.0 * FinalStepFactor) / 3.0; break;
        default: t = FinalStepFactor;
      }
      const std::vector<double> xOld = x;
      for (size_t i = 0; i < nu; ++i) {
        // The limit applies to the undamped step; t shortens it afterwards. Equal bounds give a
        // half range of 0 and so no movement.
        const double halfRange = (upperScaled[i] - lowerScaled[i]) / 2.0;
        delta[i] = delta[i] > 0.0 ? std::min(delta[i], halfRange) : std::max(delta[i], -halfRange);
        x[i] = Clamp(xOld[i] + t * delta[i], lowerScaled[i], upperScaled[i]);
      }
      messages.Merge(EvaluateAt());
      if (messages.hasError) return messages;
      // Each retry starts again from xOld with 0.3, 0.09, 0.027 and so on of the damped step, nine
      // at most. An unchanged R2 counts as accepted.
      for (int k = 1; FitValue < previousR2 && k < 10; ++k) {
        const double reduction = std::pow(0.3, k);
        for (size_t i = 0; i < nu; ++i) {
          x[i] = Clamp(xOld[i] + t * delta[i] * reduction, lowerScaled[i], upperScaled[i]);
        }
        messages.Merge(EvaluateAt());
        if (messages.hasError) return messages;
      }
      if (StopWithoutProgress && FitValue < previousR2) {
        // The step is no descent here (typically one that the bounds cut short): back to the
        // point it started from, which every later step would only leave downhill.
        x = xOld;
        // The residuals, SSres and R2 still belong to the smallest fraction tried; evaluating
        // again brings them back in line with the restored x.
        messages.Merge(EvaluateAt());
        if (messages.hasError) return messages;
        if (Verbose) GlobalLogger.Print("fitting stopped, no fraction of the step raises R2");
        break;
      }
      const double gap = 1.0 - FitValue;
      // Going from R2 0.90 to 0.95 gives min(0.05/0.05, 0.05) = 0.05, so a tolerance of 0.001
      // continues; a further rise to 0.95002 gives about 0.0004 and stops. A gap of 0 or less
      // counts as converged and avoids the division.
      measure = gap <= 0.0 ? 0.0 : std::min(std::abs(previousR2 - FitValue) / gap, gap);
      previousR2 = FitValue;
      ++c;
      if (Verbose) {
        GlobalLogger.Print("fitting running, iteration " + std::to_string(c) +
                           ", R2 = " + FormatNumberDigits(FitValue, 6));
        GlobalLogger.Print(ParameterLine(TrueParameters()));
      }
    }
  }
  // The flag comes from the last evaluation of the residuals, so the warning describes the curve
  // at the final x.
  if (pointsIgnored) {
    messages.AddWarning(
        "NLSQ curve fit: the goal's X-value range exceeds the simulated one, those points are "
        "ignored");
  }
  return messages;
}

// After a model error the residuals and FitValue remain those of the previous evaluation.
MessageList NLSQClass::EvaluateAt() {
  MessageList messages = EvaluateModelValues(TrueParameters());
  if (!messages.hasError) ComputeResiduals();
  return messages;
}

MessageList NLSQClass::EvaluateModelValues(const std::vector<double>& parameters) {
  if (!Direct()) return EvaluateModel(parameters);
  // The model expects the goal's values in y on entry, so the buffer is refilled before each call.
  modelValues = goalY[0];
  MessageList messages = singleModel(parameters, goalX[0], modelValues, modelContext);
  if (messages.hasError) return messages;
  // ModelValue and ComputeResiduals index this buffer by goal point, so a result of another length
  // must stop here.
  if (modelValues.size() != goalX[0].size()) {
    messages.AddError("SplineClass: X and Y must have same size");
  } else if (!AllFinite(modelValues)) {
    messages.AddError("SplineClass: NaN or Inf values detected");
  }
  return messages;
}

// Reads whatever was evaluated last: during a finite-difference pass that is the model at the
// shifted parameter, not at x.
double NLSQClass::ModelValue(size_t g, size_t u) const {
  return Direct() ? modelValues[u] : GoalSplines[g].Evaluate(goalX[g][u]);
}

MessageList NLSQClass::CheckGoalAbscissae() const {
  std::vector<double> sorted = goalX[0];
  // Must come before the sort, whose ordering is undefined with NaN among the values.
  if (!AllFinite(sorted)) return MessageListWithError("SplineClass: NaN or Inf values detected");
  std::sort(sorted.begin(), sorted.end());
  // Sorting brings repeats together: 3, 1, 3 becomes 1, 3, 3. Only the copy is reordered.
  if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end())
    return MessageListWithError("spline: X-values must be unique");
  return {};
}

void NLSQClass::ComputeResiduals() {
  if (Direct()) {
    // As GoalResiduals against a curve through the model values, with every point inside it.
    const std::vector<double>& gy = goalY[0];
    double sum = 0.0;
    for (double v : gy) sum += v;
    // The mean is unweighted although both sums are weighted. Goal values 1 and 3 with unit
    // weights and model values 1.5 and 3 give centre 2, SStot 2, SSres 0.25 and R2 0.875.
    const double centre = sum / static_cast<double>(gy.size());
    SStot = 0.0;
    SSres = 0.0;
    for (size_t k = 0; k < gy.size(); ++k) {
      residuals[k] = modelValues[k] - gy[k];
      const double spread = gy[k] - centre;
      SStot += pointWeights[k] * spread * spread;
      SSres += pointWeights[k] * residuals[k] * residuals[k];
    }
    pointsIgnored = false;
    FitValue = SStot == 0.0 ? 1.0 - SSres : 1.0 - SSres / SStot;
    return;
  }
  // Each goal is centred on the mean of the points its simulated curve covers (of all points
  // when it covers none, or when the goal has only one).
  std::vector<double> centres(static_cast<size_t>(goalCount), 0.0);
  for (size_t g = 0; g < centres.size(); ++g) {
    const SplineClass& curve = GoalSplines[g];
    const std::vector<double>& gx = goalX[g];
    const std::vector<double>& gy = goalY[g];
    double sum = 0.0;
    size_t counted = 0;
    for (size_t j = 0; j < gx.size(); ++j) {
      // Leaving out uncovered points matters for R2: values 1, 2, 3, 10 at x = 0 to 3 with a curve
      // ending at 2 are centred on 2, not on 4.
      if (gx.size() >= 2 && (gx[j] < curve.XMin || gx[j] > curve.XMax)) continue;
      sum += gy[j];
      ++counted;
    }
    if (counted == 0) {
      for (double v : gy) sum += v;
      counted = gy.size();
    }
    centres[g] = sum / static_cast<double>(counted);
  }
  // Unit norms keep the residuals equal to model minus goal, which FiniteDifferenceJacobian relies
  // on when it recovers the unshifted model value.
  const std::vector<double> norms(centres.size(), 1.0);
  GoalResiduals(pointWeights, centres, norms, residuals, SStot, SSres, pointsIgnored);
}

MessageList NLSQClass::ComputeJacobian() {
  return jacobianFunction == nullptr ? FiniteDifferenceJacobian() : AnalyticJacobian();
}

// Shifts one parameter at a time and evaluates the model once for each. Afterwards the curves or
// model values are those of the last shift, while residuals and FitValue still describe x.
MessageList NLSQClass::FiniteDifferenceJacobian() {
  MessageList messages;
  const size_t Nu = static_cast<size_t>(pointCount);
  std::vector<std::vector<double>> base;
  // The unshifted values are copied now, since the first shifted evaluation overwrites them.
  if (SensitivitiesOnly) {
    for (size_t g = 0; g < static_cast<size_t>(goalCount); ++g) {
      base.emplace_back();
      for (size_t u = 0; u < goalX[g].size(); ++u) base.back().push_back(ModelValue(g, u));
    }
  }
  for (size_t i = 0; i < static_cast<size_t>(n); ++i) {
    const double xi = x[i];
    const double lo = lowerScaled[i];
    const double hi = upperScaled[i];
    double automatic = 1e-4 * (hi - lo);
    if (xi == 0.0 && automatic == 0.0) automatic = 1e-4 * std::max(std::abs(lo), std::abs(hi));
    const double h =
        DifferenceStepFor(static_cast<int>(i), xi, lo, hi, automatic, DifferenceStep, scales[i]);
    x[i] = xi + h;
    messages.Merge(EvaluateModelValues(TrueParameters()));
    // Restored before the error check, so a failing model leaves x at its unshifted point.
    x[i] = xi;
    if (messages.hasError) return messages;
    size_t k = 0;
    for (size_t g = 0; g < static_cast<size_t>(goalCount); ++g) {
      for (size_t u = 0; u < goalX[g].size(); ++u, ++k) {
        const bool zero = residuals[k] == 0.0 || h == 0.0;
        const double moved = ModelValue(g, u);
        // Adding the residual to the goal value gives the unshifted model value. With goal 1.5,
        // residual 0.5, shifted value 2.2 and h = 0.1 the entry is -(2.2 - 1.5 - 0.5)/0.1 = -2.
        // The minus sign makes the solved step point downhill: here -2 * 0.5/4 = -0.25, which
        // takes the model from 2.0 to 1.5. Points beyond the curve have residual 0 and get 0; h =
        // 0 zeroes the whole row, so the parameter is held.
        J[i * Nu + k] = zero ? 0.0 : -(moved - goalY[g][u] - residuals[k]) / h;
        if (SensitivitiesOnly) Sensitivities[i][g][u] = zero ? 0.0 : (moved - base[g][u]) / h;
      }
    }
  }
  return messages;
}

MessageList NLSQClass::AnalyticJacobian() {
  MessageList messages;
  if (multiGoal) {
    messages.AddError("NLSQClass: user-defined Jacobian can not be combined with multigoal");
    return messages;
  }
  const size_t Nu = static_cast<size_t>(pointCount);
  std::fill(J.begin(), J.end(), 0.0);
  std::vector<double*> rows(static_cast<size_t>(n));
  // The function writes straight into J through these pointers, so J must not be resized while
  // they are in use.
  for (size_t i = 0; i < rows.size(); ++i) rows[i] = J.data() + i * Nu;
  messages.Merge(
      jacobianFunction(TrueParameters(), goalX[0], goalY[0], rows.data(), jacobianContext));
  if (messages.hasError) return messages;
  for (size_t i = 0; i < rows.size(); ++i) {
    // A parameter pinned by equal bounds is held, as its finite-difference row would be zero.
    const bool pinned = lowerScaled[i] == upperScaled[i];
    for (size_t k = 0; k < Nu; ++k) {
      if (SensitivitiesOnly) Sensitivities[i][0][k] = rows[i][k];
      // The chain rule turns the derivative by p into one by x: scale 2 and derivative 3 give -6.
      // The sensitivity is copied first because this line overwrites the entry.
      rows[i][k] = pinned ? 0.0 : -scales[i] * rows[i][k];
    }
  }
  return messages;
}

MessageList NLSQClass::GetFitResults(std::vector<double>& halfWidths,
                                     std::vector<std::vector<double>>& squaredCorrelations,
                                     double& variance, double& overallIndependence,
                                     std::vector<double>& independence) {
  MessageList messages;
  if (!resultsKept) {
    messages.AddError("NLSQ: fit results need a successful fit made with KeepResults set");
    return messages;
  }
  // The J left by the fit belongs to the point before the last step, so it is rebuilt at the final
  // x. This calls the model or Jacobian function again, so their contexts must still be valid.
  messages.Merge(ComputeJacobian());
  if (messages.hasError) return messages;
  std::vector<double> step, V;
  std::vector<bool> held;
  messages.Merge(SolveNormalSystem(J, n, pointCount, pointWeights, residuals, step, V, held));
  if (messages.hasError) return messages;

  const size_t nu = static_cast<size_t>(n);
  // n counts held parameters as well.
  const double sigma2 = SSres / static_cast<double>(pointCount - n);
  halfWidths.assign(nu, 0.0);
  squaredCorrelations.assign(nu, std::vector<double>(nu, 0.0));
  independence.assign(nu, 1.0);
  for (size_t i = 0; i < nu; ++i) {
    if (held[i]) {
      halfWidths[i] = lowerScaled[i] == upperScaled[i] ? 0.0
                                                       : std::numeric_limits<double>::infinity();
    } else {
      // V belongs to the scaled parameters; the scale returns the width to the caller's units. V =
      // 4, variance 0.25 and scale 2 give 1.96 * 1 * 2 = 3.92.
      halfWidths[i] = 1.96 * std::sqrt(V[i * nu + i] * sigma2) * scales[i];
    }
  }
  double offDiagonal = 0.0;
  for (size_t i = 0; i < nu; ++i) {
    for (size_t j = 0; j < nu; ++j) {
      double rho2 = 1.0;
      if (i != j) {
        // A held parameter has V_ii = 0, so the quotient would be 0/0. Scales cancel in it, so no
        // conversion is needed.
        rho2 = held[i] || held[j]
                   ? 0.0
                   : V[i * nu + j] * V[i * nu + j] / (V[i * nu + i] * V[j * nu + j]);
        offDiagonal += rho2;
        // Subtracts the square of rho2. Two parameters with rho2 = 0.25 each get 1 - 0.0625 =
        // 0.9375, while the overall value is 1 - 0.5/2 = 0.75.
        independence[i] -= rho2 * rho2 / static_cast<double>(n - 1);
      }
      squaredCorrelations[i][j] = rho2;
    }
  }
  variance = sigma2;
  overallIndependence = 1.0 - offDiagonal / static_cast<double>(n * (n - 1));
  return messages;
}

// Returns the goals, work arrays and fit options to their defaults, but leaves x, scales,
// FitValue, KeepResults and the Jacobian function as they are.
void NLSQClass::Reset() {
  J.clear();
  J.shrink_to_fit();
  residuals.clear();
  modelValues.clear();
  pointWeights.clear();
  ClearGoals();
  R2Tolerance = 0.001;
  FinalStepFactor = 1.0;
  DifferenceStep = -1.0;
  InitialStepFactor = 1.0;
  ExtraTolerance = 0.001;
  ResidualsAtGoalPoints = false;
  StopWithoutProgress = false;
  MaxIterations = 50;
  GoalSplines.clear();
  Sensitivities.clear();
  ParameterSteps.clear();
  ScaleParameters = false;
  RelativeWeights = false;
  SensitivitiesOnly = false;
  Verbose = false;
  resultsKept = false;
}
