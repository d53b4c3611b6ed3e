/*
 * Evaluates a current-voltage curve made of two exponential terms, a shunt term, a series
 * resistance and the constant Jgen, and fits its parameters to data. The current appears on both
 * sides of the equation through Rseries, so currents and voltages are found by Newton iteration.
 * Fitting goes through NLSQClass, whose callbacks write trial parameters into this same object.
 * Free parameters travel as a packed vector in the fixed order Jgen, J01, J02, n2, Rseries,
 * Rshunt. Vinternal, expTerm1 and expTerm2 are working state that most methods overwrite, so calls
 * on one object must not overlap.
 */
#include "foundation/TwoDiodeModel.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "foundation/EquationSolverClass.h"
#include "foundation/LoggerClass.h"
#include "foundation/NLSQClass.h"
#include "foundation/NumericHelpers.h"

TwoDiodeModel::TwoDiodeModel() { Reset(); }

// Only these members are restored; the other parameters and the bounds keep their values.
void TwoDiodeModel::Reset() {
  Jgen = 0.0;
  n2 = 2.0;
  freeFlags.fill(false);
}

// Unpacks the free parameters: p runs over all of them, k over the entries given. With only J01
// and Rshunt free, values[0] goes to J01 and values[1] to Rshunt. The log flags must already match
// how the vector was packed.
void TwoDiodeModel::SetFromVector(std::vector<double> values) {
  double* const parameters[kParameters] = {&Jgen, &J01, &J02, &n2, &Rseries, &Rshunt};
  const bool logForm[kParameters] = {false, logJ01, logJ02, false, false, logRshunt};
  size_t k = 0;
  for (int p = 0; p < kParameters && k < values.size(); ++p) {
    if (!freeFlags[p]) continue;
    *parameters[p] = logForm[p] ? std::exp(values[k]) : values[k];
    ++k;
  }
}

namespace {

std::string NoFiniteVoltage(double J) {
  return "Two-Diode fit: no finite voltage at current density '" + FormatNumber(J) + "'";
}

// The Newton iterations stop once the relative change is at most 1e-6; a NaN quotient
// (an exact repeat of 0, or a NaN iterate) stops them too.
bool Settled(double value, double previous) {
  return !(std::abs((value - previous) / value) > 1e-6);
}

}  // namespace

// Gives the current that follows from V when J is assumed in the series-resistance term; J is a
// solution when the result equals J. Callers also use the three members set here. expm1 keeps its
// precision near zero voltage, where exp minus 1 would lose digits.
double TwoDiodeModel::ImplicitCurrent(double V, double J) {
  Vinternal = V - J * Rseries;
  expTerm1 = std::expm1(Vinternal / Vthermal);
  expTerm2 = std::expm1(Vinternal / Vthermal / n2);
  return J01 * expTerm1 - Jgen + J02 * expTerm2 + Vinternal / Rshunt;
}

MessageList TwoDiodeModel::CurrentAtVoltage(double V, double& J) {
  MessageList messages;
  double current = 0.0;
  // Far from any likely current, so the loop is entered: the first quotient is infinite.
  double previous = 1e30;
  for (int i = 1; !Settled(current, previous); ++i) {
    previous = current;
    const double r = ImplicitCurrent(V, current) - current;
    // g is the slope of the current over the internal voltage. It uses the exponentials that the
    // ImplicitCurrent call has just stored, so that call must come first; adding 1 turns expm1
    // back into exp.
    const double g = J01 * (expTerm1 + 1.0) / Vthermal +
                     J02 * (expTerm2 + 1.0) / (n2 * Vthermal) + 1.0 / Rshunt;
    // The internal voltage falls by Rseries per unit of J, and the residual subtracts J itself,
    // hence the two terms.
    const double drdJ = -Rseries * g - 1.0;
    // The steps are damped at first: a tenth of the Newton step for i = 1, half for i = 5, the
    // full step from i = 10.
    current -= std::min(i / 10.0, 1.0) * r / drdJ;
    if (i > 100) {
      messages.AddError(
          "Two-Diode fit: stuck in finding current density, likely due to extreme parameters");
      J = current;
      return messages;
    }
  }
  // A NaN iterate also ends the loop, so settling alone does not prove a result. J stays untouched
  // in this case, whereas the iteration limit above hands out the last iterate.
  if (!std::isfinite(current)) {
    messages.AddError("Two-Diode fit: no finite current density at voltage '" + FormatNumber(V) +
                      "'");
    return messages;
  }
  J = current;
  return messages;
}

// Newton iteration for the internal voltage at a given current. Rseries plays no part, as the
// diode and shunt terms depend on the internal voltage alone. Vi is written only on success.
MessageList TwoDiodeModel::SolveInternalVoltage(double J, double start, double& Vi) {
  MessageList messages;
  // The callers take start from a logarithm, which is not finite when its argument is zero or
  // negative.
  if (!std::isfinite(start)) {
    messages.AddError(NoFiniteVoltage(J));
    return messages;
  }
  Vinternal = start;
  double previous = 1e30;
  for (int i = 0;; ++i) {
    const double x = Vinternal;
    if (Settled(x, previous)) {
      if (!std::isfinite(x)) {
        messages.AddError(NoFiniteVoltage(J));
        return messages;
      }
      // Vinternal equals x here, but the exponentials still belong to the iterate before it.
      Vi = x;
      return messages;
    }
    if (i > 100) {
      messages.AddError("Two-Diode fit: stuck in finding voltage, likely due to extreme parameters");
      return messages;
    }
    previous = x;
    expTerm1 = std::expm1(x / Vthermal);
    expTerm2 = std::expm1(x / Vthermal / n2);
    const double r = J01 * expTerm1 - Jgen + J02 * expTerm2 + x / Rshunt - J;
    const double g = J02 * (expTerm2 + 1.0) / (n2 * Vthermal) + J01 * (expTerm1 + 1.0) / Vthermal +
                     1.0 / Rshunt;
    Vinternal = x - r / g;
  }
}

MessageList TwoDiodeModel::InternalVoltageAtCurrent(double J, double& Vi) {
  // The start value solves the equation with the first diode alone: J = J01 * exp(Vi / Vthermal) -
  // Jgen.
  return SolveInternalVoltage(J, Vthermal * std::log((J + Jgen) / J01), Vi);
}

MessageList TwoDiodeModel::TerminalVoltageAtCurrent(double J, double& V) {
  double Vi = 0.0;
  MessageList messages = InternalVoltageAtCurrent(J, Vi);
  if (!messages.hasError) V = Vi + J * Rseries;
  return messages;
}

MessageList TwoDiodeModel::MaximumPowerPoint(double& ViMpp, double& VMpp, double& JMpp) {
  MessageList messages;
  // With Jgen = 0 the logarithms below would have no finite value.
  if (Jgen == 0.0) {
    messages.AddError("can not determine two diode model MPP for zero Jsc");
    return messages;
  }
  EquationSolverClass maximiser;
  maximiser.UseStandardBlock();
  double x0 = 0.0;
  // The search starts where the current is -0.9 * Jgen; J + Jgen is then 0.1 * Jgen, which
  // explains the logarithm.
  messages.Merge(SolveInternalVoltage(-0.9 * Jgen, Vthermal * std::log(0.1 * Jgen / J01), x0));
  if (messages.hasError) return messages;
  double xoc = 0.0;
  // The internal voltage at zero current is the upper end of the search, because the power drops
  // to zero there.
  messages.Merge(SolveInternalVoltage(0.0, Vthermal * std::log(Jgen / J01), xoc));
  if (messages.hasError) return messages;
  maximiser.InitialStep = 0.1 * x0;
  maximiser.AbsoluteStep = true;
  maximiser.ToleranceY = 0.001;
  maximiser.ToleranceX = 0.001;
  double x = x0;
  // The search runs over the internal voltage, from which current and terminal voltage follow
  // directly, without a Newton iteration at each trial point.
  messages.Merge(maximiser.MaximizeFunction1D(TwoDiodePowerCallback, x, 0.0, xoc, this));
  if (messages.hasError) return messages;
  ViMpp = x;
  // The exponentials are computed afresh at the result, since the last trial point need not be the
  // best one.
  expTerm1 = std::expm1(x / Vthermal);
  expTerm2 = std::expm1(x / Vthermal / n2);
  JMpp = J01 * expTerm1 - Jgen + J02 * expTerm2 + x / Rshunt;
  VMpp = JMpp * Rseries + x;
  return messages;
}

// Derivatives of ImplicitCurrent at fixed V and J, in the fixed parameter order and for fixed
// parameters too. The Rseries entry is -J times the slope over the internal voltage, by the chain
// rule. All are for linear parameters; TwoDiodeJacobianCallback adds the factor for logarithmic
// ones.
std::array<double, TwoDiodeModel::kParameters> TwoDiodeModel::AllParameterDerivatives(double V, double J) {
  ImplicitCurrent(V, J);
  const double Vi = Vinternal;
  const double e1 = expTerm1;
  const double e2 = expTerm2;
  return {-1.0,
          e1,
          e2,
          -(e2 + 1.0) * J02 * Vi / (Vthermal * n2 * n2),
          -((e2 + 1.0) * J02 / (Vthermal * n2) + (e1 + 1.0) * J01 / Vthermal + 1.0 / Rshunt) * J,
          -Vi / (Rshunt * Rshunt)};
}

MessageList TwoDiodeModel::ParameterDerivatives(double V, double J, std::vector<double>& row) {
  const std::array<double, kParameters> derivatives = AllParameterDerivatives(V, J);
  row.clear();
  for (int p = 0; p < kParameters; ++p) {
    if (freeFlags[p]) row.push_back(derivatives[p]);
  }
  return {};
}

MessageList TwoDiodeModel::Fit(std::vector<double> V, std::vector<double> J, double tolerance, int iterations) {
  return FitWith(std::move(V), std::move(J), tolerance, iterations, false);
}

MessageList TwoDiodeModel::FitClosely(std::vector<double> V, std::vector<double> J) {
  return FitWith(std::move(V), std::move(J), 1e-10, 200, true);
}

MessageList TwoDiodeModel::FitWith(std::vector<double> V, std::vector<double> J, double tolerance, int iterations,
                                   bool closely) {
  MessageList messages;
  if (V.size() == J.size()) {
    // Running backwards keeps the indices still to be visited valid after an erase. The first
    // point of a run stays: voltages {1, 1, 2} become {1, 2}. Only neighbouring repeats are found.
    for (size_t i = V.size(); i-- > 1;) {
      if (V[i] == V[i - 1]) {
        V.erase(V.begin() + static_cast<std::ptrdiff_t>(i));
        J.erase(J.begin() + static_cast<std::ptrdiff_t>(i));
      }
    }
  }
  NLSQClass fitter;
  messages.Merge(fitter.AddGoal(V, J, 1.0));
  if (messages.hasError) return messages;
  fitter.ScaleParameters = true;
  fitter.R2Tolerance = tolerance;
  fitter.MaxIterations = iterations;
  fitter.ResidualsAtGoalPoints = closely;
  fitter.StopWithoutProgress = closely;
  const double smallest = MinIgnoringNaN(J);
  // Relative weights are used only when the smallest current is above zero; a NaN minimum turns
  // them off.
  fitter.RelativeWeights = !std::isnan(smallest) && smallest > 0.0;
  fitter.SetJacobian(TwoDiodeJacobianCallback, this);

  // J01 and Rshunt span decades and are fitted as logarithms; the others stay linear.
  const double values[kParameters] = {Jgen, J01, J02, n2, Rseries, Rshunt};
  const bool logForm[kParameters] = {false, true, false, false, false, true};
  // The flags must be set before the fit starts, because the callbacks unpack through
  // SetFromVector, which reads them. They have to agree with logForm.
  if (freeFlags[1]) logJ01 = true;
  if (freeFlags[2]) logJ02 = false;
  if (freeFlags[5]) logRshunt = true;
  std::vector<double> packed, upper, lower;
  fitLogBits.clear();
  for (int p = 0; p < kParameters; ++p) {
    if (!freeFlags[p]) continue;
    // Bounds are packed like the values, so for J01 and Rshunt both must be positive to have a
    // finite logarithm.
    auto pack = [&](double v) { return logForm[p] ? std::log(v) : v; };
    packed.push_back(pack(values[p]));
    upper.push_back(pack(upperBounds[p]));
    lower.push_back(pack(lowerBounds[p]));
    // Indexed by packed position, not by parameter: with J01 and n2 free it holds {true, false}.
    fitLogBits.push_back(logForm[p]);
  }
  fitter.InitialStepFactor = 0.2;
  fitter.FinalStepFactor = 1.0;
  fitter.Verbose = false;
  messages.Merge(fitter.FitSingle(TwoDiodeModelCallback, packed, upper, lower, this));
  if (messages.hasError) return messages;
  R2 = fitter.FitValue;
  // The callbacks leave trial parameters in the model, so the fitted ones are written back at the
  // end.
  SetFromVector(packed);
  return messages;
}

MessageList TwoDiodeModelCallback(std::vector<double> parameters, std::vector<double> V,
                                  std::vector<double>& values, void* context) {
  auto& model = *static_cast<TwoDiodeModel*>(context);
  model.SetFromVector(std::move(parameters));
  // values is input and output: each entry is first the current used in the series-resistance term
  // and is then overwritten by the model's current. This spares an iteration for each point.
  for (size_t i = 0; i < V.size() && i < values.size(); ++i) {
    values[i] = model.ImplicitCurrent(V[i], values[i]);
  }
  return {};
}

MessageList TwoDiodeJacobianCallback(std::vector<double> parameters, std::vector<double> V,
                                     std::vector<double> J, double** rows, void* context) {
  MessageList messages;
  auto& model = *static_cast<TwoDiodeModel*>(context);
  model.SetFromVector(parameters);
  // d f/d ln(p) = p * d f/d p; the factor p of each free parameter, 1 for linear ones.
  std::array<double, TwoDiodeModel::kParameters> factors{};
  // Maps a packed position back to its parameter, as the derivatives come for all parameters.
  std::array<int, TwoDiodeModel::kParameters> freeIndex{};
  size_t count = 0;
  for (int p = 0; p < TwoDiodeModel::kParameters && count < parameters.size(); ++p) {
    if (!model.freeFlags[p]) continue;
    freeIndex[count] = p;
    factors[count] = model.fitLogBits[count] ? std::exp(parameters[count]) : 1.0;
    ++count;
  }
  for (size_t i = 0; i < V.size() && i < J.size(); ++i) {
    const std::array<double, TwoDiodeModel::kParameters> derivatives = model.AllParameterDerivatives(V[i], J[i]);
    for (size_t k = 0; k < count; ++k) {
      const double entry = derivatives[static_cast<size_t>(freeIndex[k])] * factors[k];
      if (std::isnan(entry)) {
        messages.AddError("NaN in creating Jacobian");
        return messages;
      }
      // The first index is the free parameter, the second the data point.
      rows[k][i] = entry;
    }
  }
  return messages;
}

// Power delivered at internal voltage x, positive while J is negative. With J = -30, Rseries =
// 0.001 and x = 0.5 the terminal voltage is 0.47 and the result 14.1.
double TwoDiodePowerCallback(double x, void* context, MessageList&) {
  auto& model = *static_cast<TwoDiodeModel*>(context);
  model.Vinternal = x;
  model.expTerm1 = std::expm1(x / model.Vthermal);
  model.expTerm2 = std::expm1(x / model.Vthermal / model.n2);
  const double J = model.J01 * model.expTerm1 - model.Jgen + model.J02 * model.expTerm2 +
                   x / model.Rshunt;
  return (J * model.Rseries + x) * (-J);
}
