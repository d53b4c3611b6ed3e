// Next-step predictions of the short-circuit and maximum-power searches from a two-diode
// model fitted to the stored points, and the step limiter they share.
#include <algorithm>
#include <cmath>

#include "driver/CellJVClass.h"
#include "foundation/NumericHelpers.h"
#include "foundation/SplineClass.h"

namespace {

double SignOf(double x) { return x > 0.0 ? 1.0 : (x < 0.0 ? -1.0 : 0.0); }

// The n points of (V, J) whose V lie nearest to x, ascending in V.
void NearestAscending(std::vector<double>& V, std::vector<double>& J, double x, int n) {
  KeepNearestPoints(J, V, x, n, false);
  SortByX(V, J);
}

}  // namespace

MessageList CellJVClass::PredictShortCircuit(double& V, double& Jsc, bool check, bool& limited) {
  MessageList messages;
  const size_t n = points.size();
  std::vector<double> Vintern = Column(&CellJVPoint::Vintern);
  std::vector<double> Jintern = Column(&CellJVPoint::Jintern);
  if (!freshJscStart && predictionSteps == 0 && n > 0) V = *std::min_element(Vintern.begin(), Vintern.end());
  model.Vthermal = Vt;
  if (n == 0 || (predictionSteps == 0 && freshJscStart)) {
    model.Jgen = Jgen;
    model.J01 = J01Estimate;
    model.J02 = 0.0;
    model.Rseries = 0.0;
    model.Rshunt = 1e30;
    model.n2 = 2.0;
    model.freeFlags.fill(false);
  }
  // The configuration of free parameters grows with the number of points.
  auto configure = [&] {
    if (n == 1) FreeJ01(J01Estimate);
    if (n == 2) {
      FreeJ01(model.J01);
      FreeGeneration(0.99 * Jgen);
    }
    if (n >= 3) {
      FreeGeneration(model.Jgen);
      FreeJ01(model.J01);
      SetFree(kJ02, n == 3 ? 1e-10 : model.J02, 0.0, 1e-7);
    }
    if (n >= 1) {
      model.n2 = 2.0;
      model.Rseries = 0.0;
      model.Rshunt = 1e30;
      for (int p : {kN2, kRseries, kRshunt}) model.freeFlags[p] = false;
    }
  };
  configure();
  effectiveShunt = 1e30;

  if (n > 0 && (predictionSteps > 0 || !freshJscStart)) {
    std::vector<double> Vfit = Vintern;
    std::vector<double> Jfit = Jintern;
    NearestAscending(Vfit, Jfit, V, static_cast<int>(std::min<size_t>(n, 5)));
    messages.Merge(model.Fit(Vfit, Jfit));
    if (messages.hasError) return messages;
    const double firstGoodness = model.R2;
    if (firstGoodness < 0.95 && n > 3) {
      // A shunted cell: let the shunt absorb the slope at short circuit.
      model.freeFlags.fill(false);
      FreeGeneration(model.Jgen);
      FreeJ01(model.J01);
      model.J02 = 0.0;
      model.Rseries = 0.0;
      model.n2 = 2.0;
      SetFree(kRshunt, 1000.0, 1.0, 1e4);
      messages.Merge(model.Fit(Vfit, Jfit));
      if (messages.hasError) return messages;
      effectiveShunt = model.Rshunt;
      if (model.R2 < firstGoodness) {
        effectiveShunt = 1e30;
        model.freeFlags.fill(false);
        configure();
        messages.Merge(model.Fit(Vfit, Jfit));
        if (messages.hasError) return messages;
      }
    }
  }

  double slope = 0.0;
  if (n >= 2) {
    slope = (Vintern[n - 1] - Vintern[n - 2]) / (Jintern[n - 1] - Jintern[n - 2]);
    if (!(slope >= 0.0)) slope = 1e30;
  }
  effectiveShunt = std::max(slope, model.Rshunt);

  ++predictionSteps;
  const int k = std::clamp(predictionSteps, 2, 7);
  const double o = 1.0 - 0.1 * std::pow(0.2, k);

  double Vprevious = V;
  double Vnext = V;
  messages.Merge(model.TerminalVoltageAtCurrent(-o * model.Jgen, Vnext));
  if (messages.hasError) return messages;
  V = Vnext;
  if (V > Vprevious) {
    Vprevious = V;
    V *= 0.9;
  }

  TwoDiodeModel shunted = model;
  shunted.freeFlags[kJ02] = false;
  shunted.freeFlags[kN2] = false;
  shunted.Rshunt = 1.0 / (1.0 / effectiveShunt + 1.0 / Rshunt);
  shunted.freeFlags[kRshunt] = false;
  double J0 = 0.0;
  messages.Merge(shunted.CurrentAtVoltage(0.0, J0));
  if (messages.hasError) return messages;
  Jsc = -J0;
  double Vj = 0.0;
  messages.Merge(shunted.InternalVoltageAtCurrent(o * J0, Vj));
  if (messages.hasError) return messages;
  // Without a shunt the corrected model is the same model: a rounding difference between
  // the two voltages must not decide whether the reduced step stands.
  if (Vj > Vprevious + 1e-9 || effectiveShunt < 1e30) V = Vj;

  if (check) {
    model = shunted;
    const double factor = 16.0 / std::sqrt(resolution) * (1.0 + (std::min(predictionSteps, 5) - 1) / 3.0);
    messages.Merge(LimitStep(V, o * J0, limited, factor));
  }
  return messages;
}

MessageList CellJVClass::PredictMaxPowerPoint(double& V, bool check, bool& limited) {
  MessageList messages;
  const size_t n = points.size();
  double J = 0.0;
  if (n < 3) {
    const double presentJ01 = model.J01;
    StartModel();
    if (n == 1) FreeJ01(J01Estimate);
    if (n == 2) {
      FreeJ01(presentJ01);
      FreeGeneration(0.99 * Jgen);
    }
    if (n >= 1) {
      messages.Merge(model.Fit(Column(&CellJVPoint::Vterm), Column(&CellJVPoint::Jterm)));
      if (messages.hasError) return messages;
    }
    double Vterm = 0.0;
    double Vj = 0.0;
    messages.Merge(model.MaximumPowerPoint(Vj, Vterm, J));
    if (messages.hasError) return messages;
    V = Vj;
  } else {
    model.Vthermal = Vt;
    model.freeFlags.fill(false);
    FreeGeneration(model.Jgen);
    FreeJ01(model.J01);
    model.Rshunt = Rshunt;
    if (pseudoJV) {
      SetFree(kJ02, model.J02, 0.0, 1e-6);
      model.n2 = 2.0;
      model.Rseries = Rseries;
    } else {
      SetFree(kRseries, Rseries, 0.0, Rseries + 10.0);
    }
    const std::vector<double> Vintern = Column(&CellJVPoint::Vintern);
    const std::vector<double> Jterm = Column(&CellJVPoint::Jterm);
    messages.Merge(model.Fit(Column(&CellJVPoint::Vterm), Jterm));
    if (messages.hasError) return messages;
    const std::vector<double> P = MultiplyVectors(Column(&CellJVPoint::Vterm), Jterm);
    V = Vintern.back();
    const bool modelFollows = model.R2 >= 0.98;
    if (modelFollows) {
      double Vj = 0.0;
      double Vterm = 0.0;
      double Jmpp = 0.0;
      messages.Merge(model.MaximumPowerPoint(Vj, Vterm, Jmpp));
      if (messages.hasError) return messages;
      V = Vterm - Jmpp * Rseries;
    }
    const double modelMaximum = V;
    std::vector<double> keptV = Vintern;
    std::vector<double> keptP = P;
    const double largestPower = *std::min_element(P.begin(), P.end());
    // With bracket set a point beyond the best one in voltage replaces the third kept point
    // when the three largest powers all lie on one side: the step of VocGuess/40 is then only
    // taken when no point lies on the other side, else it would repeat from the same best
    // point as long as the point beyond delivers less than the third.
    const bool enclosed = KeepNearestPoints(keptV, keptP, largestPower, static_cast<int>(std::min<size_t>(n, 3)), true);
    if (!enclosed) {
      V = keptV[0] + SignOf(keptV[0] - keptV[1]) * VocGuess / 40.0;
    } else {
      // Without the monotone limiter: with it the slope at a sampled power peak is forced to
      // 0 and the prediction never leaves the best sampled point.
      SplineClass power;
      power.Monotone = false;
      std::vector<double> slopes;
      messages.Merge(power.SplineDerivatives(keptV, keptP, keptV, slopes));
      if (messages.hasError) return messages;
      SplineClass line;
      messages.Merge(line.InterpolateLinear(slopes, keptV, 0.0, V));
      if (messages.hasError) return messages;
      // Kept points far apart, such as those of the short-circuit and open-circuit searches,
      // give a lopsided power spline whose maximum creeps towards the true one by a few mV per
      // solve. In a search step (check set), which a solve then tests, a model that follows
      // the points places the maximum directly; once a point has been solved within
      // VocGuess/200 of it, the spline through the nearest points refines. An estimate from
      // given points (check clear) keeps the spline: the model of one diode and a series
      // resistance can miss a real cell's maximum by several mV.
      const auto [low, high] = std::minmax_element(keptV.begin(), keptV.end());
      const bool unsampled = std::none_of(Vintern.begin(), Vintern.end(), [&](double v) {
        return std::abs(v - modelMaximum) < VocGuess / 200.0;
      });
      if (check && modelFollows && !pseudoJV && *low < modelMaximum && modelMaximum < *high && unsampled)
        V = modelMaximum;
    }
    // A pseudo curve is solved at the predicted current, not at V. Beyond the stored points
    // the interpolation continues with the end slope of the points, which can be flat: the
    // search would then solve its best point again instead of stepping past it. A
    // well-fitted model gives the curve's own current there.
    const auto [first, last] = std::minmax_element(Vintern.begin(), Vintern.end());
    const bool beyond = V < *first || V > *last;
    if (pseudoJV && beyond && model.R2 >= 0.98) {
      messages.Merge(model.CurrentAtVoltage(V, J));
    } else if (pseudoJV && Jgen > 0.0) {
      // Inside, the level S = 1 + J / Jgen of a pseudo point rises exponentially with its
      // voltage: ln S is read off straight lines over V, where a straight line in J would
      // cut the chord of that exponential and give too little current.
      std::vector<double> logLevel;
      for (const double j : Jterm) logLevel.push_back(std::log(std::max(1.0 + j / Jgen, 1e-300)));
      double level = 0.0;
      SplineClass line;
      messages.Merge(line.InterpolateLinear(Vintern, logLevel, V, level));
      J = Jgen * std::expm1(level);
    } else {
      SplineClass line;
      messages.Merge(line.InterpolateLinear(Vintern, Jterm, V, J));
    }
    if (messages.hasError) return messages;
    const auto [lowest, highest] = std::minmax_element(keptV.begin(), keptV.end());
    const double d = V - Vintern.back();
    if (!(*lowest < V && V < *highest) && std::abs(d / V) < 0.1) V += SignOf(d) * 0.01;
  }

  if (check) {
    const double V0 = V;
    messages.Merge(LimitStep(V, J, limited, 1.0));
    if (messages.hasError) return messages;
    if (limited) {
      if (model.R2 > 0.98) {
        messages.Merge(model.CurrentAtVoltage(V, J));
      } else {
        SplineClass curve;
        messages.Merge(curve.InterpolateSpline(Column(&CellJVPoint::Vintern), Column(&CellJVPoint::Jterm), V, J));
      }
      if (messages.hasError) return messages;
      const double d = V - V0;
      const double s = J * Rseries;
      if (s != 0.0) V -= s * std::min(1.0, std::abs(d) / std::abs(s));
    }
  }
  predictedMppCurrent = J;
  return messages;
}

MessageList CellJVClass::PredictMaxPowerTerminal(double& V, bool check, bool& limited, double& Vterm,
                                                 double& Jterm) {
  MessageList messages = PredictMaxPowerPoint(V, check, limited);
  if (messages.hasError) return messages;
  Jterm = predictedMppCurrent;
  Vterm = Jterm * Rseries + V;
  return messages;
}

MessageList CellJVClass::PredictPseudoMaxPowerPoint(double& V, bool check, bool& limited, double& J,
                                                    double& Jshunted) {
  MessageList messages = PredictMaxPowerPoint(V, check, limited);
  if (messages.hasError) return messages;
  J = predictedMppCurrent;
  Jshunted = J - V / model.Rshunt;
  return messages;
}

MessageList CellJVClass::LimitStep(double& V, double J, bool& limited, double f) {
  MessageList messages;
  limited = false;
  if (points.empty() || !(resolution > 0.0)) return messages;
  const CellJVPoint& last = points.back();
  const double currentBound = model.Jgen / resolution / f;
  if (std::abs(J - last.Jterm) > currentBound) {
    limited = true;
    const double Jlimited = last.Jterm > J ? last.Jterm - currentBound : last.Jterm + currentBound;
    if (Jlimited > -model.Jgen) {
      double Vlimited = V;
      if (model.R2 > 0.98) {
        messages.Merge(model.TerminalVoltageAtCurrent(Jlimited, Vlimited));
      } else {
        SplineClass curve;
        messages.Merge(curve.InterpolateSpline(Column(&CellJVPoint::Jterm), Column(&CellJVPoint::Vterm), Jlimited,
                                               Vlimited));
      }
      if (messages.hasError) return messages;
      V = Vlimited;
    }
  }
  const double voltageBound = VocGuess / resolution / f;
  if (std::abs(V - last.Vintern) > voltageBound) {
    limited = true;
    V = V > last.Vintern ? last.Vintern + voltageBound : last.Vintern - voltageBound;
  }
  return messages;
}
