// Terminal results of a record (scalars of one point, curves of several, the losses of the
// external circuit) and the two-diode fit of a JV curve.
#include <algorithm>
#include <cmath>
#include <limits>

#include "driver/CellJVClass.h"
#include "foundation/NumericHelpers.h"

namespace {

constexpr const char* kVinternText = "internal voltage, i.e. simulation domain voltage before external circuit elements";
constexpr const char* kJinternText =
    "internal current density, i.e. simulation domain current density before external circuit elements";
constexpr const char* kIinternText = "internal current, i.e. simulation domain current before external circuit elements";

// The values sorted ascending by the keys; values of a different length are paired with the
// last keys (a probe first reported after the first point).
std::vector<double> SortedBy(std::vector<double> keys, std::vector<double> values) {
  if (values.size() < keys.size()) keys.erase(keys.begin(), keys.end() - static_cast<std::ptrdiff_t>(values.size()));
  if (values.size() > keys.size()) values.erase(values.begin(), values.end() - static_cast<std::ptrdiff_t>(keys.size()));
  SortByX(keys, values);
  return values;
}

// Root mean square of the model's current minus the curve's over the points of the curve,
// infinite where the model gives no current.
double RmsCurrentResidual(TwoDiodeModel model, const std::vector<double>& V, const std::vector<double>& J) {
  double sum = 0.0;
  for (size_t i = 0; i < V.size(); ++i) {
    double current = 0.0;
    if (model.CurrentAtVoltage(V[i], current).hasError) return std::numeric_limits<double>::infinity();
    sum += (current - J[i]) * (current - J[i]);
  }
  return std::sqrt(sum / static_cast<double>(V.size()));
}

}  // namespace

MessageList CellJVClass::WriteTerminalResults(ResultSet& results, bool singlePointScalars) const {
  if (points.empty()) return MessageListWithError("internal: the terminal record holds no point to write");
  if (points.size() < 2) {
    const CellJVPoint& last = points.back();
    if (singlePointScalars) {
      SetScalarResult(results.Scalars.Scalar("Vterm"), last.Vterm, "V", group, "terminal voltage");
      SetScalarResult(results.Scalars.Scalar("Jterm"), last.Jterm * 1000.0, "mA/cm2", group,
                      "terminal current density");
      SetScalarResult(results.Scalars.Scalar("Iterm"), last.Iterm, "A", group, "terminal current");
      for (const auto& [name, curve] : probeCurves)
        if (!curve.empty()) SetScalarResult(results.Scalars.Scalar(name), curve.back(), "V", "JV", "probe voltage");
    }
    if (externalCircuitEnabled) {
      if (singlePointScalars) {
        SetScalarResult(results.Scalars.Scalar("Vintern"), last.Vintern, "V", group, kVinternText);
        SetScalarResult(results.Scalars.Scalar("Jintern"), last.Jintern * 1000.0, "mA/cm2", group, kJinternText);
        SetScalarResult(results.Scalars.Scalar("Iintern"), last.Iintern, "A", group, kIinternText);
      }
      const double Vint = last.Vintern;
      const double Jd = diodeJ0 * std::expm1(Vint / (Vt * diodeIdeality));
      const std::string circuitGroup = "external circuit";
      SetScalarResult(results.PLA.Scalar("external circuit: diode"), Jd * Vint * 1000.0, "mW/cm2", circuitGroup,
                      "external diode loss");
      SetScalarResult(results.CLA.Scalar("external circuit: diode"), Jd * 1000.0, "mA/cm2", circuitGroup,
                      "external diode loss");
      SetScalarResult(results.PLA.Scalar("external circuit: Rseries"), last.Jterm * last.Jterm * Rseries * 1000.0,
                      "mW/cm2", circuitGroup, "external series resistance loss");
      SetScalarResult(results.PLA.Scalar("external circuit: Rshunt"), Vint * Vint / Rshunt * 1000.0, "mW/cm2",
                      circuitGroup, "external shunt resistance loss");
      SetScalarResult(results.CLA.Scalar("external circuit: Rshunt"), Vint / Rshunt * 1000.0, "mA/cm2",
                      circuitGroup, "external shunt resistance loss");
    }
    SetScalarResult(results.PLA.Scalar("terminal power"), -last.Vterm * last.Jterm * 1000.0, "mW/cm2",
                    "external circuit", "terminal power density");
    return {};
  }

  std::vector<double> Vterm = Column(&CellJVPoint::Vterm);
  const std::vector<double> Jterm = SortedBy(Vterm, Column(&CellJVPoint::Jterm));
  const std::vector<double> deltaN = SortedBy(Vterm, Column(&CellJVPoint::deltaNAverage));
  for (const auto& [name, curve] : probeCurves)
    SetCurveResult(results.Curves.Curve(name), SortedBy(Vterm, curve), "V", "JV", "probe voltage");
  std::sort(Vterm.begin(), Vterm.end());
  if (pseudoJV) {
    if (contacted)
      SetCurveResult(results.Curves.Curve("Voc"), Vterm, "V", group, "open curcuit voltage");
    else
      SetCurveResult(results.Curves.Curve("iVoc"), Vterm, "V", group,
                     "implied open circuit voltage, i.e. the average quasi Fermi potential split");
    SetCurveResult(results.Curves.Curve("pJterm"), ScaleVector(Jterm, 1000.0), "mA/cm2", group,
                   "pseudo terminal current density defined as suns * generation current density");
  } else {
    SetCurveResult(results.Curves.Curve("Vterm"), Vterm, "V", group, "terminal voltage");
    SetCurveResult(results.Curves.Curve("Jterm"), ScaleVector(Jterm, 1000.0), "mA/cm2", group,
                   "terminal current density");
    SetCurveResult(results.Curves.Curve("Iterm"), ScaleVector(Jterm, referenceArea), "A", group, "terminal current");
    SetCurveResult(results.Curves.Curve("Pterm"), ScaleVector(MultiplyVectors(Vterm, Jterm), -1000.0), "mW/cm2", group,
                   "terminal power density");
    if (externalCircuitEnabled) {
      std::vector<double> Vintern = Column(&CellJVPoint::Vintern);
      const std::vector<double> Jintern = SortedBy(Vintern, Column(&CellJVPoint::Jintern));
      std::sort(Vintern.begin(), Vintern.end());
      SetCurveResult(results.Curves.Curve("Vintern"), Vintern, "V", group, kVinternText);
      SetCurveResult(results.Curves.Curve("Jintern"), ScaleVector(Jintern, 1000.0), "mA/cm2", group, kJinternText);
      SetCurveResult(results.Curves.Curve("Iintern"), ScaleVector(Jintern, referenceArea), "A", group, kIinternText);
    }
  }
  SetCurveResult(results.Curves.Curve("deltanAvg"), deltaN, "cm-3", group, "average excess carrier density");
  return {};
}

MessageList CellJVClass::WritePointResults(ResultSet& results) const { return WriteTerminalResults(results, true); }

MessageList CellJVClass::FitJ02(ResultSet& results, double generation, double V0) {
  MessageList messages;
  if (points.empty()) return MessageListWithError("internal: the terminal record holds no JV curve to fit");
  const std::vector<double> V = Column(&CellJVPoint::Vterm);
  const std::vector<double> Jterm = Column(&CellJVPoint::Jterm);
  model.Vthermal = Vt;
  model.freeFlags.fill(false);
  model.Jgen = generation;
  const double J = generation != 0.0 ? std::abs(generation) : 0.04;
  // A light curve's short-circuit current lies below the generation current by what the
  // series drop drives through the diodes and the shunt; with the generation held at Jsc a
  // shunted cell with a series resistance is fitted with a shunt several 10 % off.
  if (generation > 0.0) SetFree(kJgen, generation, generation, 1.05 * generation);
  const double J01 = J / std::exp(V0 / Vt);
  SetFree(kJ01, J01, J01 / 10.0, 2.0 * J01);
  model.n2 = 2.0;
  if (externalCircuitEnabled)
    SetFree(kRshunt, std::min(Rshunt, 3000.0), 10.0, 2.0 * Rshunt);
  else
    SetFree(kRshunt, 3000.0, 10.0, 1e6);
  const double E = J / std::exp(0.5 * V0 / Vt);
  SetFree(kJ02, E / 10.0, E * 1e-5, 2.0 * E);
  // The series resistance shapes the model most nonlinearly: from a start a decade or more
  // away the fit settles in a poor minimum (a resistance of 1 Ohm cm2 on a cell of 0.005, or
  // 0.01 on one of 2). It starts from three values a decade apart, and the fit of the
  // smallest current residual is kept. Each fit runs until R2 no longer changes (the
  // fitter's own stop at 1 - R2 <= 0.001 ends with residuals of 3 % of Jsc on a cell curve).
  const TwoDiodeModel start = model;
  TwoDiodeModel best = model;
  double bestResidual = std::numeric_limits<double>::infinity();
  for (const double Rs : {0.01, 0.1, 1.0}) {
    model = start;
    SetFree(kRseries, Rs, 1e-4, 100.0);
    if (model.FitClosely(V, Jterm).hasError || !(model.R2 >= 0.95)) continue;
    const double residual = RmsCurrentResidual(model, V, Jterm);
    if (residual < bestResidual) {
      bestResidual = residual;
      best = model;
    }
  }
  model = best;
  // R2 alone accepts a poor fit: the spread of a JV curve is Jsc, so R2 = 0.999 allows
  // residuals of 3 % of it. The fit must also follow the curve within 0.5 % of Jsc.
  if (!(bestResidual <= 0.005 * J)) {
    messages.AddWarning("two-diode model fit of JV curve failed");
    return messages;
  }
  const std::string secondary = "Secondary";
  SetScalarResult(results.Scalars.Scalar("TwoDiodeFit: Rseries"), model.Rseries, "Ohmcm2", secondary,
                  "Rseries determined by fitting two-diode-model to light JV-curve");
  SetScalarResult(results.Scalars.Scalar("TwoDiodeFit: Rshunt"), model.Rshunt, "Ohmcm2", secondary,
                  "Rshunt determined by fitting two-diode-model to light JV-curve");
  SetScalarResult(results.Scalars.Scalar("TwoDiodeFit: J01"), model.J01, "A/cm2", secondary,
                  "J01 determined by fitting two-diode-model to light JV-curve");
  SetScalarResult(results.Scalars.Scalar("TwoDiodeFit: J02"), model.J02, "A/cm2", secondary,
                  "J02 determined by fitting two-diode-model to light JV-curve");
  return messages;
}
