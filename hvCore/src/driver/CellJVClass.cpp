/*
 * Turns solved internal operating points into terminal points behind an external circuit, stores
 * them, and predicts the internal voltage to solve next for a wanted terminal current or voltage.
 * ReadSettings and SetGenerationCurrent come first, since the predictions start from their circuit
 * values, Jgen and J01Estimate. Solved points then enter through AddPoint or the reset methods and
 * pass through TerminalPoint. The two InternalVoltage methods interpolate between stored points or
 * fit the two-diode model to them, depending on how many there are. The points, the probe curves
 * and the model are shared state that ClearPoints resets together.
 */
#include "driver/CellJVClass.h"

#include <algorithm>
#include <cmath>

#include "device/SettingAccess.h"
#include "foundation/LoggerClass.h"
#include "foundation/NumericHelpers.h"
#include "foundation/SplineClass.h"

namespace {

constexpr double kBoltzmann = 1.38065e-23;         // J/K
constexpr double kElementaryCharge = 1.602176e-19;  // C

}  // namespace

MessageList CellJVClass::ReadSettings(ParameterClass& circuit) {
  MessageList messages;
  const ParameterClass* enable = circuit.FindNode("Enable");
  externalCircuitEnabled = enable != nullptr && enable->active && enable->boolValue;
  if (externalCircuitEnabled) {
    Rseries = ReadSetting(circuit, "Rseries")->doubleValue;
    Rshunt = ReadSetting(circuit, "Rshunt")->doubleValue;
    diodeJ0 = ReadSetting(circuit, "DiodeJ0")->doubleValue;
    diodeIdeality = ReadSetting(circuit, "DiodeIdeality")->doubleValue;
    // Written as a negated comparison so that NaN is caught along with zero and negative values. A
    // shunt of 1e30 carries practically no current, and a positive ideality keeps the diode
    // exponent from dividing by zero.
    if (!(Rshunt > 0.0)) Rshunt = 1e30;
    if (!(diodeIdeality > 0.0)) diodeIdeality = 2.0;
  } else {
    Rseries = 0.0;
    Rshunt = 1e30;
    diodeJ0 = 0.0;
    diodeIdeality = 2.0;
  }
  if (circuit.parentNode != nullptr) {
    const double T = ReadSetting(*circuit.parentNode, "Thermal.T")->doubleValue;
    // At 300 K this gives about 0.02585 V. Without a parent node or a positive temperature Vt
    // keeps its previous value.
    if (T > 0.0) Vt = T * kBoltzmann / kElementaryCharge;
  }
  model.Vthermal = Vt;
  model.J02 = diodeJ0;
  model.n2 = diodeIdeality;
  model.Rseries = Rseries;
  model.Rshunt = Rshunt;
  for (int p : {kJ02, kN2, kRseries, kRshunt}) model.freeFlags[p] = false;
  return messages;
}

void CellJVClass::SetGenerationCurrent(double J) {
  // Zero means "use the stored current again"; a nonzero J replaces the stored one.
  if (J == 0.0) J = generationCurrent;
  else generationCurrent = J;
  Jgen = J;
  // One diode carrying Jgen at the voltage guess: the open-circuit condition of the estimate.
  const double carried = J != 0.0 ? std::abs(J) : 0.04;
  // A current of 0.04 with VocGuess = 0.7 V and Vt = 0.02585 V gives about 7e-14. A guess of zero
  // or below skips the division, because expm1 would be zero or negative. FreeJ01 derives its
  // bounds from this value.
  J01Estimate = VocGuess > 0.0 ? carried / std::expm1(VocGuess / Vt) : carried;
  model.Jgen = Jgen;
  model.J01 = J01Estimate;
  model.freeFlags[kJgen] = false;
  model.freeFlags[kJ01] = false;
}

void CellJVClass::ClearPoints() {
  // Points and probe curves are cleared together because AddPoint matches their entries by
  // distance from the end.
  points.clear();
  probeCurves.clear();
  model.Reset();
}

std::vector<double> CellJVClass::Column(double CellJVPoint::*member) const {
  std::vector<double> column;
  column.reserve(points.size());
  for (const CellJVPoint& point : points) column.push_back(point.*member);
  return column;
}

// Converts one solved point without storing it; the output is assigned only after the finiteness
// checks, so a failure leaves it untouched. With Vint = 0.6, a current of -0.038, Rshunt = 1000,
// Rseries = 1 and no diode, Jterm is -0.0374 and Vterm 0.5626.
MessageList CellJVClass::TerminalPoint(double Vint, double Jsim, double deltaN, CellJVPoint& point,
                                       double givenVterm) const {
  if (!std::isfinite(Vint) || !std::isfinite(Jsim))
    return MessageListWithError("internal: the solved point is not finite (Vintern '" + FormatNumber(Vint) +
                                "', Jintern '" + FormatNumber(Jsim) + "')");
  CellJVPoint result;
  result.Vintern = Vint;
  // Rescales from the simulated area to the reference area: a domain of 2 in a reference area of 4
  // halves the current density. Without a positive reference area the density is kept.
  result.Jintern = referenceArea > 0.0 ? Jsim * domainArea / referenceArea : Jsim;
  result.deltaNAverage = deltaN;
  if (externalCircuitEnabled) {
    result.Jterm = result.Jintern + Vint / Rshunt + diodeJ0 * std::expm1(Vint / (diodeIdeality * Vt));
    result.Vterm = Vint + result.Jterm * Rseries;
  } else {
    result.Jterm = result.Jintern;
    result.Vterm = Vint;
  }
  // With a voltage probe the caller's value replaces the circuit's terminal voltage, while Jterm
  // still includes shunt and diode. This comes before the check so that a non-finite probe value
  // is caught too.
  if (probeVoltage) result.Vterm = givenVterm;
  // The exponential overflows once its argument passes about 709, which is near 37 V for ideality
  // 2 at 300 K. Even with diodeJ0 = 0 the product is then NaN and ends here.
  if (!std::isfinite(result.Jterm) || !std::isfinite(result.Vterm))
    return MessageListWithError("the external circuit gives no finite terminal current at Vintern '" +
                                FormatNumber(Vint) + "' V; check 'ExternalCircuit.DiodeJ0' and "
                                "'ExternalCircuit.DiodeIdeality'");
  result.Iintern = result.Jintern * referenceArea;
  result.Iterm = result.Jterm * referenceArea;
  point = result;
  return {};
}

MessageList CellJVClass::AppendPoint(double Vint, double Jsim, double deltaN, double givenVterm,
                                     const ProbeValueMap& probes) {
  CellJVPoint point;
  MessageList messages = TerminalPoint(Vint, Jsim, deltaN, point, givenVterm);
  if (messages.hasError) return messages;
  points.push_back(point);
  for (const auto& [name, value] : probes) probeCurves[name].push_back(value);
  return messages;
}

MessageList CellJVClass::AddPoint(double Vint, double Jsim, double deltaN, double& Vterm, double& Jterm,
                                  double givenVterm, const ProbeValueMap& probes) {
  MessageList messages;
  // A repeated solve at the same voltage replaces the last point, and the last probe entries with
  // it. The comparison is exact, so voltages differing by rounding count as separate points.
  if (!points.empty() && points.back().Vintern == Vint) {
    CellJVPoint point;
    messages.Merge(TerminalPoint(Vint, Jsim, deltaN, point, givenVterm));
    if (messages.hasError) return messages;
    points.back() = point;
    for (const auto& [name, value] : probes) {
      std::vector<double>& curve = probeCurves[name];
      if (curve.empty()) curve.push_back(value);
      else curve.back() = value;
    }
  } else {
    // A solve at an internal voltage already stored further back supersedes that point: two
    // points at one voltage would break every spline through the points. The new point goes
    // last, since the searches read the latest solve there.
    const auto earlier = std::find_if(points.begin(), points.end(),
                                      [Vint](const CellJVPoint& point) { return point.Vintern == Vint; });
    if (earlier == points.end()) {
      messages.Merge(AppendPoint(Vint, Jsim, deltaN, givenVterm, probes));
      if (messages.hasError) return messages;
    } else {
      CellJVPoint point;
      // Converted before anything is erased, so an error leaves the stored points and probe curves
      // as they were.
      messages.Merge(TerminalPoint(Vint, Jsim, deltaN, point, givenVterm));
      if (messages.hasError) return messages;
      // Probe curves end with the last point: an entry sits as far from its curve's end.
      const std::ptrdiff_t fromEnd = points.end() - earlier;
      // With five points and the second one superseded, fromEnd is 4. A probe curve of five
      // entries loses its second, while one of three entries began later, has none for that point
      // and is left alone.
      for (auto& [name, curve] : probeCurves)
        if (static_cast<std::ptrdiff_t>(curve.size()) >= fromEnd) curve.erase(curve.end() - fromEnd);
      points.erase(earlier);
      points.push_back(point);
      for (const auto& [name, value] : probes) probeCurves[name].push_back(value);
    }
  }
  Vterm = points.back().Vterm;
  Jterm = points.back().Jterm;
  return messages;
}

MessageList CellJVClass::ResetToPoint(double Vint, double Jsim, double deltaN, double& Vterm, double& Jterm,
                                      double givenVterm, const ProbeValueMap& probes) {
  MessageList messages = ResetToPointOnly(Vint, Jsim, deltaN, givenVterm, probes);
  // ResetToPointOnly empties the store before converting the point, so after an error there is no
  // last point to read.
  if (messages.hasError) return messages;
  Vterm = points.back().Vterm;
  Jterm = points.back().Jterm;
  return messages;
}

MessageList CellJVClass::ResetToPointOnly(double Vint, double Jsim, double deltaN, double givenVterm,
                                          const ProbeValueMap& probes) {
  ClearPoints();
  return AppendPoint(Vint, Jsim, deltaN, givenVterm, probes);
}

// Puts the model back to the circuit values and estimates with every parameter fixed. Each search
// then frees only what its number of points can determine.
void CellJVClass::StartModel() {
  model.Vthermal = Vt;
  model.Jgen = Jgen;
  model.J01 = J01Estimate;
  model.J02 = diodeJ0;
  model.n2 = diodeIdeality;
  model.Rseries = Rseries;
  model.Rshunt = Rshunt;
  model.freeFlags.fill(false);
}

void CellJVClass::SetFree(int parameter, double start, double lower, double upper) {
  // The order of this table has to follow the parameter indices, since the same index also selects
  // the bounds and the free flag.
  double* const values[TwoDiodeModel::kParameters] = {&model.Jgen, &model.J01,     &model.J02,
                                                      &model.n2,   &model.Rseries, &model.Rshunt};
  *values[parameter] = start;
  model.lowerBounds[parameter] = lower;
  model.upperBounds[parameter] = upper;
  model.freeFlags[parameter] = true;
}

void CellJVClass::FreeJ01(double start) { SetFree(kJ01, start, 0.001 * J01Estimate, 100.0 * J01Estimate); }

void CellJVClass::FreeGeneration(double start) { SetFree(kJgen, start, 0.0, Jgen); }

MessageList CellJVClass::InternalVoltageForCurrent(double J, double& Vint) {
  MessageList messages;
  // Saved before StartModel overwrites them, so that a two-point fit starts from the model's
  // previous values.
  const double presentJ01 = model.J01;
  const double presentRseries = model.Rseries;
  StartModel();
  const size_t n = points.size();
  std::vector<double> V = Column(&CellJVPoint::Vintern);
  std::vector<double> Jt = Column(&CellJVPoint::Jterm);
  double result = 0.0;
  if (n >= 3) {
    // With three or more points no model is needed: the list is cut to three around J, and voltage
    // is interpolated linearly over terminal current.
    KeepNearestPoints(V, Jt, J, 3, false);
    SplineClass line;
    messages.Merge(line.InterpolateLinear(Jt, V, J, result));
  } else if (n == 2 && std::min(Jt[0], Jt[1]) < J && J < std::max(Jt[0], Jt[1])) {
    SplineClass line;
    messages.Merge(line.InterpolateLinear(Jt, V, J, result));
  } else if (n == 2) {
    // Two points that do not enclose J call for extrapolation, and they suffice for exactly two
    // unknowns, J01 and the series resistance. The fit uses internal voltages, so the model's
    // terminal voltage is the Vintern wanted here.
    FreeJ01(presentJ01);
    SetFree(kRseries, presentRseries, -1.0, 10.0);
    messages.Merge(model.Fit(V, Jt));
    if (messages.hasError) return messages;
    messages.Merge(model.TerminalVoltageAtCurrent(J, result));
  } else {
    if (n == 1) {
      // The fitted voltage is internal and already lies behind the circuit's resistance, so
      // practically none is left in the model. One point determines J01 alone. Without points the
      // estimate is used unfitted.
      model.Rseries = 1e-10;
      FreeJ01(J01Estimate);
      messages.Merge(model.Fit(V, Jt));
      if (messages.hasError) return messages;
    }
    messages.Merge(model.InternalVoltageAtCurrent(J, result));
  }
  if (messages.hasError) return messages;
  Vint = result;
  return messages;
}

MessageList CellJVClass::InternalVoltageForVoltage(double V, double& Vint) {
  MessageList messages;
  const size_t n = points.size();
  if (probeVoltage) {
    // One point gives no relation between probe and internal voltage, so the wanted voltage itself
    // is the first guess. From two points on, Vintern is interpolated over the probe voltage.
    if (n < 2) {
      Vint = V;
      return messages;
    }
    double result = 0.0;
    SplineClass curve;
    messages.Merge(curve.InterpolateSpline(Column(&CellJVPoint::Vterm), Column(&CellJVPoint::Vintern), V, result));
    if (!messages.hasError) Vint = result;
    return messages;
  }
  const double presentJ01 = model.J01;
  const double presentRseries = model.Rseries;
  StartModel();
  if (n == 1) FreeJ01(J01Estimate);
  if (n >= 2) {
    // One point can fix only J01, with the circuit's resistance kept; a second one allows the
    // resistance to be fitted as well.
    FreeJ01(presentJ01);
    SetFree(kRseries, presentRseries, -1.0, 10.0);
  }
  if (n >= 1) {
    messages.Merge(model.Fit(Column(&CellJVPoint::Vterm), Column(&CellJVPoint::Jterm)));
    if (messages.hasError) return messages;
  }
  double J = 0.0;
  messages.Merge(model.CurrentAtVoltage(V, J));
  if (messages.hasError) return messages;
  // Called for model.Vinternal, which is read next, so that it belongs to V and the current just
  // found. For V = 0.5, J = -0.03, a fitted resistance of 1.5 and a circuit resistance of 1, the
  // model gives 0.545, and the correction of -0.015 yields 0.53, which is V less the circuit's
  // drop.
  model.ImplicitCurrent(V, J);
  // The fitted series resistance stands for the circuit's and the domain's together; the
  // domain sits behind the circuit's part only.
  Vint = n >= 2 ? model.Vinternal + J * (model.Rseries - Rseries) : model.Vinternal;
  return messages;
}
