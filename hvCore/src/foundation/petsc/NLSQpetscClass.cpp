/*
 * Runs a bounded least-squares fit, or the search for the optimum of one model value, through
 * PETSc TAO in parameters divided by their scales. Fit checks and scales the input, prepares the
 * weights, evaluates the start point and hands TAO static callbacks that lead into
 * EvaluateResiduals and ComputeJacobian. Those two share x, FitValue, the residuals and
 * residualsCurrent, which tells whether these belong together. A callback can return no more than
 * a code to TAO, so its messages gather in callbackMessages, which Fit checks after the solve. Fit
 * then brings x and the statistics to TAO's solution before it converts x back into the caller's
 * units.
 */
#include "foundation/petsc/NLSQpetscClass.h"

#include <petsctao.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <string>

#include "foundation/LoggerClass.h"
#include "foundation/petsc/PetscStartup.h"

namespace {

const char kPetscError[] = "Petsc error";

// std::atexit takes a function without a return value, while PetscFinalize returns an error code,
// hence this wrapper.
void FinalizePetscAtExit() { PetscFinalize(); }

// Starts PETSc unless it runs already; started tells whether this call did. The one
// finalisation is registered for process exit: MPI cannot be started again once PETSc has
// finalised it, so a later fitter in the same process would fail.
MessageList EnsurePetsc(bool& started) {
  MessageList messages;
  started = false;
  PetscBool initialized = PETSC_FALSE;
  if (PetscInitialized(&initialized) != 0) {
    messages.AddError(kPetscError);
    return messages;
  }
  // No exit hook is registered on this path: either an earlier call did so, or PETSc was started
  // by other code, which keeps the duty of finalising it.
  if (initialized) return messages;
  SetOneProcessMpiDefaults();
  if (PetscInitialize(nullptr, nullptr, nullptr, "") != 0) {
    messages.AddError(kPetscError);
    return messages;
  }
  started = true;
  // The flag is static and so shared by all fitters of the process; a second registration would
  // call PetscFinalize twice at exit.
  static std::once_flag exitHook;
  std::call_once(exitHook, [] { std::atexit(FinalizePetscAtExit); });
  return messages;
}

// While it lives, PETSc errors are returned to the caller without being printed.
class QuietPetscErrors {
 public:
  // PETSc keeps its error handlers on a stack. The result of the push is remembered so that the
  // destructor pops this object's own handler and not one that somebody else installed.
  QuietPetscErrors() : pushed_(PetscPushErrorHandler(PetscReturnErrorHandler, nullptr) == 0) {}
  ~QuietPetscErrors() {
    if (pushed_) PetscPopErrorHandler();
  }
  // A copy would pop the handler a second time.
  QuietPetscErrors(const QuietPetscErrors&) = delete;
  QuietPetscErrors& operator=(const QuietPetscErrors&) = delete;

 private:
  bool pushed_;
};

// The PETSc objects of one run, destroyed on every way out.
struct RunObjects {
  // The null start values matter: PETSc's destroy functions do nothing for a null object, so Fit
  // may return after creating just some of these.
  Vec solution = nullptr;
  Vec lower = nullptr;
  Vec upper = nullptr;
  Vec residual = nullptr;
  Vec weight = nullptr;
  Mat jacobian = nullptr;
  Tao tao = nullptr;
  RunObjects() = default;
  RunObjects(const RunObjects&) = delete;
  RunObjects& operator=(const RunObjects&) = delete;
  ~RunObjects() {
    // PETSc objects are reference counted. This drops the references TAO holds on the vectors and
    // the matrix, the calls below drop those of this struct.
    TaoDestroy(&tao);
    VecDestroy(&lower);
    VecDestroy(&upper);
    VecDestroy(&residual);
    VecDestroy(&weight);
    VecDestroy(&solution);
    MatDestroy(&jacobian);
  }
};

// The sizes are not compared: v must have at least values.size() entries.
PetscErrorCode CopyIntoVector(Vec v, const std::vector<double>& values) {
  PetscScalar* array = nullptr;
  PetscErrorCode code = VecGetArray(v, &array);
  if (code != 0) return code;
  std::copy(values.begin(), values.end(), array);
  // Each VecGetArray needs its restore, which also marks the vector as changed for PETSc's cached
  // norms.
  return VecRestoreArray(v, &array);
}

// The size of values on entry decides how many entries are read, so the caller must size it first;
// an empty vector receives nothing.
PetscErrorCode CopyFromVector(Vec v, std::vector<double>& values) {
  const PetscScalar* array = nullptr;
  PetscErrorCode code = VecGetArrayRead(v, &array);
  if (code != 0) return code;
  std::copy(array, array + values.size(), values.begin());
  return VecRestoreArrayRead(v, &array);
}

}  // namespace

// The TAO callbacks: thin C-signature adapters that keep the messages of the evaluation in
// the fitter's callback list and signal a failure to TAO by -1.
struct NLSQpetscCallbacks {
  // Runs body on a readable copy of X; no exception reaches PETSc.
  template <typename Body>
  static PetscErrorCode Guarded(NLSQpetscClass& fitter, Vec X, Body body) {
    // The pointer refers to the storage of X itself and is valid until the restore below, so body
    // must not keep it.
    const PetscScalar* point = nullptr;
    if (VecGetArrayRead(X, &point) != 0) {
      fitter.callbackMessages.AddError(kPetscError);
      return -1;
    }
    try {
      fitter.callbackMessages.Merge(body(point));
    } catch (const std::exception& e) {
      fitter.callbackMessages.AddError(std::string("internal: exception in NLSQpetscClass: ") +
                                       e.what());
    } catch (...) {
      fitter.callbackMessages.AddError("internal: exception in NLSQpetscClass");
    }
    // Reached after an exception as well, because both handlers above fall through; X would
    // otherwise stay locked for reading.
    VecRestoreArrayRead(X, &point);
    // The flag covers the whole run, not just this call: the list is cleared at the start of Fit,
    // so after one error later callbacks return -1 too.
    return fitter.callbackMessages.hasError ? -1 : 0;
  }

  static PetscErrorCode Objective(Tao, Vec X, PetscReal* f, void* context) {
    auto& fitter = *static_cast<NLSQpetscClass*>(context);
    return Guarded(fitter, X, [&](const double* point) {
      // EvaluateResiduals wants an output array, though in objective mode it leaves it untouched.
      std::vector<double> scratch(static_cast<size_t>(fitter.pointCount));
      double objective = 0.0;
      MessageList messages = fitter.EvaluateResiduals(point, scratch.data(), objective);
      *f = objective;
      return messages;
    });
  }

  static PetscErrorCode Gradient(Tao, Vec X, Vec G, void* context) {
    auto& fitter = *static_cast<NLSQpetscClass*>(context);
    return Guarded(fitter, X, [&](const double* point) {
      MessageList messages = fitter.ComputeJacobian(point);
      if (messages.hasError) return messages;
      std::vector<double> gradient(static_cast<size_t>(fitter.n));
      const size_t N = static_cast<size_t>(fitter.pointCount);
      for (size_t i = 0; i < gradient.size(); ++i) {
        // Row i of the derivatives has N entries, one per point. In objective mode N is 1, so its
        // first entry is the whole slope.
        const double d = fitter.derivatives[i * N];
        // Must flip together with the sign in EvaluateResiduals: for "max" TAO minimises
        // -FitValue, so a model slope of 3 is passed on as -3.
        gradient[i] = fitter.Maximise ? -d : d;
      }
      if (CopyIntoVector(G, gradient) != 0) messages.AddError(kPetscError);
      return messages;
    });
  }

  static PetscErrorCode Residual(Tao, Vec X, Vec F, void* context) {
    auto& fitter = *static_cast<NLSQpetscClass*>(context);
    return Guarded(fitter, X, [&](const double* point) {
      MessageList messages;
      PetscScalar* out = nullptr;
      if (VecGetArray(F, &out) != 0) {
        messages.AddError(kPetscError);
        return messages;
      }
      double objective = 0.0;
      // The residuals go straight into F. The sum in objective is dropped, since pounders forms
      // its own from F and the weights given to TAO.
      messages.Merge(fitter.EvaluateResiduals(point, out, objective));
      VecRestoreArray(F, &out);
      return messages;
    });
  }

  static PetscErrorCode Jacobian(Tao, Vec X, Mat J, Mat, void* context) {
    auto& fitter = *static_cast<NLSQpetscClass*>(context);
    return Guarded(fitter, X, [&](const double* point) {
      MessageList messages = fitter.ComputeJacobian(point);
      if (messages.hasError) return messages;
      const size_t N = static_cast<size_t>(fitter.pointCount);
      bool failed = false;
      for (PetscInt k = 0; k < fitter.pointCount && !failed; ++k) {
        for (PetscInt i = 0; i < fitter.n && !failed; ++i) {
          // The storage is transposed here: derivatives has one row per parameter, J one row per
          // point. With N = 3, parameter 1 at point 2 is read from index 1*3 + 2 = 5 and goes to
          // row 2, column 1.
          const PetscScalar v = fitter.derivatives[static_cast<size_t>(i) * N +
                                                   static_cast<size_t>(k)];
          failed = MatSetValues(J, 1, &k, 1, &i, &v, INSERT_VALUES) != 0;
        }
      }
      // PETSc requires assembly after MatSetValues before the matrix can be used; a failed
      // insertion skips it.
      failed = failed || MatAssemblyBegin(J, MAT_FINAL_ASSEMBLY) != 0 ||
               MatAssemblyEnd(J, MAT_FINAL_ASSEMBLY) != 0;
      if (failed) messages.AddError(kPetscError);
      return messages;
    });
  }

  static PetscErrorCode Monitor(Tao, void* context) {
    auto& fitter = *static_cast<NLSQpetscClass*>(context);
    // TAO also calls the monitor for the start point, so a count of 1 means that no iteration was
    // completed. Fit relies on this when it decides about the final statistics.
    ++fitter.monitorIterations;
    if (fitter.Verbose) fitter.LogMonitorLine();
    return 0;
  }
};

// PETSc is left running even if OwnsPetsc is set; the exit hook ends it.
NLSQpetscClass::~NLSQpetscClass() = default;

MessageList NLSQpetscClass::Init() {
  bool started = false;
  MessageList messages = EnsurePetsc(started);
  // Once PETSc runs, EnsurePetsc reports started = false; the "or" keeps the true of an earlier
  // call.
  OwnsPetsc = OwnsPetsc || started;
  ClearGoals();
  ObjectiveMode = false;
  return messages;
}

MessageList NLSQpetscClass::SetObjective(const std::string& goalType) {
  ObjectiveMode = true;
  Maximise = goalType == "max";
  ClearGoals();
  // One goal with the single point (0, 0) lets the code sized by pointCount and goalCount serve
  // the objective too: one residual, one derivative per parameter. Its mean of 0 makes
  // PrepareWeights use a size of 1. It must follow ClearGoals, which would empty it again.
  goalX = {{0.0}};
  goalY = {{0.0}};
  weights = {0.1};
  pointCount = 1;
  goalCount = 1;
  GoalSplines.resize(1);
  return {};
}

MessageList NLSQpetscClass::GetFitResults(std::vector<double>& widths,
                                          std::vector<std::vector<double>>& squaredCorrelations,
                                          double& residualVariance, double& overallIndependence,
                                          std::vector<double>& independence) {
  // In the caller's units. Infinity marks a parameter whose width could not be determined or was
  // not computed.
  widths = halfWidths;
  squaredCorrelations.clear();
  independence.clear();
  overallIndependence = 0.0;
  residualVariance = variance;
  return {};
}

std::vector<double> NLSQpetscClass::TrueParameters() const {
  std::vector<double> p(x.size());
  // Undoes the division in CheckAndScale, which gives x and scales the same length: x = 2.5 with a
  // scale of 1e-12 is 2.5e-12 for the model.
  for (size_t i = 0; i < x.size(); ++i) p[i] = x[i] * scales[i];
  return p;
}

MessageList NLSQpetscClass::CheckAndScale(const std::vector<double>& start,
                                          const std::vector<double>& upper,
                                          const std::vector<double>& lower,
                                          double& nearestBound) {
  const size_t nu = static_cast<size_t>(n);
  MessageList messages = CheckProblemSize(nu, upper, lower, !ObjectiveMode);
  if (messages.hasError) return messages;
  scales.resize(nu);
  halfWidths.assign(nu, std::numeric_limits<double>::infinity());
  // Ends as the distance from the start to the closest bound in scaled units, at most 1e10. Start
  // 2 within 1 and 5 at a scale of 2 gives min(1.5, 0.5) = 0.5.
  nearestBound = 1e10;
  for (size_t i = 0; i < nu; ++i) {
    if (lower[i] >= upper[i]) {
      messages.AddError("NLSQ optimizitation: lower bounds must be smaller than upper bounds");
      return messages;
    }
    scales[i] = ScaleFor(start[i], lower[i], upper[i]);
    nearestBound = std::min(
        {nearestBound, (upper[i] - start[i]) / scales[i], (start[i] - lower[i]) / scales[i]});
    // A start exactly on a bound is refused as well: nearestBound would be 0 and with it the first
    // trust region in Fit.
    if (start[i] <= lower[i] || start[i] >= upper[i]) {
      messages.AddError("NLSQ optimization: starting guess must be between upper and lower bounds");
      return messages;
    }
  }
  lowerScaled.resize(nu);
  upperScaled.resize(nu);
  x.resize(nu);
  for (size_t i = 0; i < nu; ++i) {
    // This needs positive scales; a negative one would swap the lower and the upper bound.
    lowerScaled[i] = lower[i] / scales[i];
    upperScaled[i] = upper[i] / scales[i];
    x[i] = start[i] / scales[i];
  }
  startScaled = x;
  return messages;
}

void NLSQpetscClass::PrepareWeights() {
  pointWeights = PreparedWeights();
  goalMeans.assign(static_cast<size_t>(goalCount), 0.0);
  size_t k = 0;
  for (size_t g = 0; g < goalMeans.size(); ++g) {
    const std::vector<double>& y = goalY[g];
    double sum = 0.0;
    for (double v : y) sum += v;
    goalMeans[g] = sum / static_cast<double>(y.size());
    // The residuals are divided by the mean, the weights multiplied by its size, so the
    // weights stay positive whatever the sign of the goal.
    const double size = goalMeans[g] == 0.0 ? 1.0 : std::abs(goalMeans[g]);
    // k runs on across the goals, in the same flat order as the residuals. Example: goal mean -20,
    // weight 0.5, deviation -2. The weight becomes 10, the residual is -2/-20 = 0.1, and the
    // weighted square is 10*0.01 = 0.1.
    for (size_t j = 0; j < y.size(); ++j, ++k) pointWeights[k] *= size;
  }
}

MessageList NLSQpetscClass::EvaluateModelAt() {
  // Cleared before the model runs, because FitValue or the goal curves are about to be replaced,
  // perhaps for a shifted x. The callers set it again once the values belong to x.
  residualsCurrent = false;
  if (!ObjectiveMode) return EvaluateModel(TrueParameters());
  MessageList messages;
  std::vector<double> value{0.0};
  if (multiGoal) {
    std::vector<std::vector<double>> X{{0.0}};
    std::vector<std::vector<double>> Y{{0.0}};
    messages.Merge(multiModel(TrueParameters(), X, Y, modelContext));
    // The model may resize Y, so an empty result is turned into an empty value and reported below
    // instead of being indexed.
    value = Y.empty() ? std::vector<double>{} : Y[0];
  } else {
    messages.Merge(singleModel(TrueParameters(), {0.0}, value, modelContext));
  }
  if (messages.hasError) return messages;
  if (value.empty()) {
    messages.AddError("internal: the objective model returned no value");
    return messages;
  }
  FitValue = value[0];
  return messages;
}

MessageList NLSQpetscClass::EvaluateResiduals(const double* point, double* residualOut,
                                              double& objective) {
  MessageList messages;
  // TAO asks again for the point evaluated before the solve; the model is not run twice.
  if (!residualsCurrent || !std::equal(point, point + n, x.begin())) {
    // x must be set first, as EvaluateModelAt takes the parameters from it. If the model fails,
    // residualsCurrent stays false, so a repeat at this point runs the model again.
    std::copy(point, point + n, x.begin());
    messages.Merge(EvaluateModelAt());
    if (messages.hasError) return messages;
    pointsIgnored = false;
    if (ObjectiveMode) {
      variance = 0.0;
    } else {
      std::vector<double> norms(goalMeans.size());
      for (size_t g = 0; g < norms.size(); ++g) {
        // The signed mean, unlike the absolute one in PrepareWeights; the sign cancels when the
        // residual is squared.
        norms[g] = goalMeans[g] == 0.0 ? 1.0 : goalMeans[g];
      }
      double SStot = 0.0;
      GoalResiduals(pointWeights, goalMeans, norms, residuals, SStot, sumSquares, pointsIgnored);
      // Divided by the degrees of freedom: 12 points and 3 parameters give 9. In a fit,
      // ComputeJacobian replaces this value by one from its own weighted sum.
      variance = sumSquares / static_cast<double>(pointCount - n);
    }
    residualsCurrent = true;
    ++residualEvaluations;
    monitorParameters = TrueParameters();
  }
  if (ObjectiveMode) {
    objective = Maximise ? -FitValue : FitValue;
  } else {
    objective = sumSquares;
    // These residuals are normalised but not weighted; TAO gets the weights separately, and
    // applying them here too would count them twice.
    std::copy(residuals.begin(), residuals.end(), residualOut);
  }
  return messages;
}

MessageList NLSQpetscClass::ComputeJacobian(const double* point) {
  MessageList messages;
  const bool moved = !std::equal(point, point + n, x.begin());
  // At an unmoved point the residuals still belong to x even after an earlier ComputeJacobian,
  // because the shifted runs below go through EvaluateModelAt, which leaves that array alone.
  if (moved || SensitivitiesOnly) {
    std::vector<double> scratch(static_cast<size_t>(pointCount));
    double objective = 0.0;
    messages.Merge(EvaluateResiduals(point, scratch.data(), objective));
    if (messages.hasError) return messages;
  }
  const double kept = FitValue;
  const size_t N = static_cast<size_t>(pointCount);
  for (size_t i = 0; i < static_cast<size_t>(n); ++i) {
    const double xi = x[i];
    const double lo = lowerScaled[i];
    const double hi = upperScaled[i];
    // The automatic step is 0.1 % of the scaled value, so 0.002 at x = 2. At x = 0 that would
    // vanish, so the bound range serves instead: bounds -1 and 3 give 0.0004.
    double automatic = xi != 0.0 ? 0.001 * std::abs(xi) : 1e-4 * (hi - lo);
    if (automatic == 0.0) automatic = 1e-4 * std::max(std::abs(lo), std::abs(hi));
    const double h =
        DifferenceStepFor(static_cast<int>(i), xi, lo, hi, automatic, DifferenceStep, scales[i]);
    x[i] = xi + h;
    messages.Merge(EvaluateModelAt());
    // Restored before the error check, so x is the unshifted point on every way out.
    x[i] = xi;
    if (messages.hasError) return messages;
    // The objective's slope by central differences where both sides lie within the bounds: a
    // forward difference is off by f'' h / 2, which moves the zero of the gradient, and so
    // the optimum found, by h / 2 from the true one.
    double slope = 0.0;
    if (ObjectiveMode && h != 0.0) {
      slope = (FitValue - kept) / h;
      // Both bounds are tested because h may be negative, which puts xi - h on the upper side. If
      // the point lies outside, the one-sided slope above stands.
      if (xi - h >= lo && xi - h <= hi) {
        const double plus = FitValue;
        x[i] = xi - h;
        messages.Merge(EvaluateModelAt());
        x[i] = xi;
        if (messages.hasError) return messages;
        // For f = x*x at x = 1 with h = 0.1 this gives (1.21 - 0.81)/0.2 = 2, the exact slope,
        // where the one-sided difference gives 2.1.
        slope = (plus - FitValue) / (2.0 * h);
      }
    }
    size_t k = 0;
    for (size_t g = 0; g < static_cast<size_t>(goalCount); ++g) {
      const double norm = goalMeans[g] == 0.0 ? 1.0 : goalMeans[g];
      for (size_t u = 0; u < goalX[g].size(); ++u, ++k) {
        double d = 0.0;
        if (ObjectiveMode) {
          d = slope;
        } else if (residuals[k] != 0.0 && h != 0.0) {
          // The splines now hold the curves of the shifted run. The norm must be the one used for
          // the residuals: with y = 10, norm 10, a curve moving from 10.2 to 10.5 and h = 0.002,
          // the derivative is (0.05 - 0.02)/0.002 = 15.
          const double moved = (GoalSplines[g].Evaluate(goalX[g][u]) - goalY[g][u]) / norm;
          d = (moved - residuals[k]) / h;
        }
        derivatives[i * N + k] = d;
      }
    }
  }
  ++jacobianEvaluations;
  if (ObjectiveMode) {
    // The shifted runs overwrote FitValue. With x and FitValue both back, the flag may be set,
    // which saves a model run when TAO asks for the objective here. In a fit it stays false, as
    // the goal curves belong to the last shifted point.
    FitValue = kept;
    residualsCurrent = true;
    return messages;
  }
  // Confidence half-widths from the weighted normal matrix and the weighted variance, so
  // that the normalisation by the goal means cancels.
  std::vector<double> step, V;
  std::vector<bool> held;
  messages.Merge(
      SolveNormalSystem(derivatives, n, pointCount, pointWeights, residuals, step, V, held));
  if (messages.hasError) return messages;
  double weightedSquares = 0.0;
  for (size_t k = 0; k < N; ++k) weightedSquares += pointWeights[k] * residuals[k] * residuals[k];
  variance = weightedSquares / static_cast<double>(pointCount - n);
  const size_t nu = static_cast<size_t>(n);
  for (size_t i = 0; i < nu; ++i) {
    // 1.96 standard errors, the 95 % range of a normal distribution, in the caller's units. A
    // diagonal entry of 0.04 and a variance of 0.25 give 0.1*1.96 = 0.196 times the scale.
    halfWidths[i] = held[i] ? std::numeric_limits<double>::infinity()
                            : std::sqrt(V[i * nu + i] * variance) * 1.96 * scales[i];
  }
  return messages;
}

void NLSQpetscClass::LogMonitorLine() const {
  // The printed figures belong to the last evaluation, which may be a trial point that TAO did not
  // accept.
  const std::string evaluations = ", function evals = " + std::to_string(residualEvaluations);
  const std::string iteration = std::to_string(monitorIterations);
  if (ObjectiveMode) {
    GlobalLogger.Print("optimization running, iteration " + iteration +
                       ", function value = " + FormatNumberDigits(FitValue, 6) + evaluations);
  } else {
    GlobalLogger.Print("fitting running, iteration " + iteration + ", R2 = " +
                       FormatNumberDigits(FitValue, 6) + evaluations);
  }
  GlobalLogger.Print(ParameterLine(monitorParameters));
}

// The caller's parameters are written at the very end, so after an error they still hold the start
// values.
MessageList NLSQpetscClass::Fit(std::vector<double>& parameters, std::vector<double> upper,
                                std::vector<double> lower, void* context) {
  MessageList messages;
  if (goalCount == 0) {
    messages.AddError("nlsq: no goals defined");
    return messages;
  }
  if (multiGoal ? multiModel == nullptr : singleModel == nullptr) {
    messages.AddError("internal: NLSQ fit called without a model function");
    return messages;
  }
  if (Verbose) GlobalLogger.Print("optimization started ...");
  bool started = false;
  // Repeated here so that Fit also works without a preceding Init.
  messages.Merge(EnsurePetsc(started));
  if (messages.hasError) return messages;
  OwnsPetsc = OwnsPetsc || started;
  // An error left from an earlier run would make the first callback of this one fail.
  callbackMessages.Clear();
  modelContext = context;
  n = static_cast<int>(parameters.size());
  double nearestBound = 0.0;
  messages.Merge(CheckAndScale(parameters, upper, lower, nearestBound));
  if (messages.hasError) return messages;
  PrepareWeights();
  const size_t N = static_cast<size_t>(pointCount);
  residuals.assign(N, 0.0);
  derivatives.assign(static_cast<size_t>(n) * N, 0.0);
  residualEvaluations = 0;
  jacobianEvaluations = 0;
  monitorIterations = 0;
  variance = 0.0;
  // CheckAndScale has just set x to the start point, so the comparison in EvaluateResiduals would
  // match; without this reset it could reuse results of an earlier run.
  residualsCurrent = false;
  {
    // A model that fails at the start point ends the run before TAO is set up (TAO leaks
    // its set-up storage when the first evaluations fail). Warnings stay with the solve's.
    std::vector<double> scratch(N);
    double objective = 0.0;
    MessageList start = EvaluateResiduals(x.data(), scratch.data(), objective);
    if (start.hasError) return start;
    callbackMessages.Merge(start);
  }

  // Declared before the PETSc objects and thus destroyed after them, so errors while they are
  // destroyed stay quiet too.
  const QuietPetscErrors quiet;
  RunObjects petsc;
  // Records the error and returns true, so the chains of || below stop at the first failing call.
  auto failed = [&](PetscErrorCode code) {
    if (code != 0) messages.AddError(kPetscError);
    return code != 0;
  };
  if (failed(VecCreateSeq(PETSC_COMM_SELF, n, &petsc.solution)) ||
      failed(CopyIntoVector(petsc.solution, x)) ||
      failed(MatCreateSeqDense(PETSC_COMM_SELF, pointCount, n, nullptr, &petsc.jacobian))) {
    return messages;
  }
  // With SensitivitiesOnly no solve runs: the solution vector keeps the start point, and the
  // derivatives are taken there further down.
  if (!SensitivitiesOnly) {
    if (failed(VecCreateSeq(PETSC_COMM_SELF, pointCount, &petsc.residual)) ||
        failed(VecCreateSeq(PETSC_COMM_SELF, pointCount, &petsc.weight)) ||
        failed(TaoCreate(PETSC_COMM_SELF, &petsc.tao))) {
      return messages;
    }
    Tao tao = petsc.tao;
    if (ObjectiveMode) {
      // ComputeJacobian returns before the half-widths in this mode, so the infinities from
      // CheckAndScale would otherwise be reported.
      halfWidths.assign(static_cast<size_t>(n), 0.0);
      if (failed(TaoSetType(tao, TAOBNCG)) ||
          failed(TaoSetObjective(tao, NLSQpetscCallbacks::Objective, this)) ||
          failed(TaoSetGradient(tao, nullptr, NLSQpetscCallbacks::Gradient, this))) {
        return messages;
      }
    } else if (failed(TaoSetType(tao, TAOPOUNDERS)) ||
               failed(TaoSetResidualRoutine(tao, petsc.residual, NLSQpetscCallbacks::Residual,
                                            this))) {
      return messages;
    }
    if (failed(TaoSetMonitor(tao, NLSQpetscCallbacks::Monitor, this, nullptr)) ||
        failed(CopyIntoVector(petsc.weight, pointWeights)) ||
        failed(TaoSetSolution(tao, petsc.solution)) ||
        failed(VecDuplicate(petsc.solution, &petsc.lower)) ||
        failed(VecDuplicate(petsc.solution, &petsc.upper)) ||
        failed(CopyIntoVector(petsc.lower, lowerScaled)) ||
        failed(CopyIntoVector(petsc.upper, upperScaled)) ||
        failed(TaoSetVariableBounds(tao, petsc.lower, petsc.upper)) ||
        failed(TaoSetJacobianResidualRoutine(tao, petsc.jacobian, petsc.jacobian,
                                             NLSQpetscCallbacks::Jacobian, this)) ||
        failed(TaoSetResidualWeights(tao, petsc.weight, 0, nullptr, nullptr, nullptr))) {
      return messages;
    }
    // The first trust region of "pounders" stays inside the bounds around the start.
    PetscOptionsSetValue(nullptr, "-tao_pounders_delta", FormatNumber(0.9 * nearestBound).c_str());
    if (ObjectiveMode) {
      // In scaled variables the relative gradient is the objective's elasticity: below 1e-4,
      // a 1 % change of any variable moves the objective by less than 1e-6 of itself, and
      // a smooth optimum is met to about 1e-4 relative.
      TaoSetTolerances(tao, 0.0, 1e-4, 0.0);
    } else {
      TaoSetTolerances(tao, 0.0001, 0.0001, 0.0);
    }
    // Has to follow the trust-region option set above, which takes effect through this call.
    // Options may override the tolerances, but not the iteration limit, which is set afterwards.
    if (failed(TaoSetFromOptions(tao))) return messages;
    TaoSetMaximumIterations(tao, MaxIterations);

    const PetscErrorCode status = TaoSolve(tao);
    // Checked before the status: a failing callback also makes TaoSolve fail, and the model's own
    // message says more than the general one below.
    if (callbackMessages.hasError) return callbackMessages;
    if (status != 0) {
      messages.AddError(
          "error during fitting, likely a convergence problem; try improving initial guesses, "
          "bounds, and check general sensibility of fitting task");
      return messages;
    }
    TaoConvergedReason reason = TAO_CONTINUE_ITERATING;
    if (failed(TaoGetConvergedReason(tao, &reason))) return messages;
    // TAO's negative reasons mean that it stopped without convergence, for instance at the
    // iteration limit. The result is still returned, with a warning; PETSc lays out the name table
    // so that negative indices are valid.
    if (reason < 0) {
      messages.AddWarning("fitting stopped without proper convergence: " +
                          std::string(TaoConvergedReasons[reason]) +
                          ", results may be inaccurate");
    } else if (Verbose) {
      GlobalLogger.Print(TaoConvergedReasons[reason]);
      GlobalLogger.Print("optimization finshed");
    }
  }

  // The statistics (and the returned parameters) belong to TAO's solution, which need not be
  // the point evaluated last.
  std::vector<double> solution(static_cast<size_t>(n));
  if (failed(CopyFromVector(petsc.solution, solution))) return messages;
  // If derivatives were computed and x is still the start point, the half-widths and variance
  // already belong to it.
  const bool statisticsKnown = jacobianEvaluations > 0 && x == startScaled;
  if (!statisticsKnown && (monitorIterations > 1 || SensitivitiesOnly)) {
    messages.Merge(ComputeJacobian(solution.data()));
    if (messages.hasError) return messages;
  } else if (solution != x) {
    std::vector<double> scratch(N);
    double objective = 0.0;
    messages.Merge(EvaluateResiduals(solution.data(), scratch.data(), objective));
    if (messages.hasError) return messages;
  }
  // Tested after the evaluations above, so that it speaks of the solution and not of a trial
  // point.
  if (pointsIgnored) {
    messages.AddWarning(
        "curve fit: the goal's X-value range exceeds the simulated one, those points are ignored");
  }
  parameters = TrueParameters();
  return messages;
}
