/*
 * Numeric helpers that the curve procedures apply to solved points and finished figures.
 * PowerVertex and VoltageAtCurrent read the stored points of a CellJVClass record and refine a
 * value between them, the first with a parabola through three points, the second with a line
 * through the two points that NearestPointsToCurrent picks. The other functions work on plain
 * numbers and text. None keeps state between calls or changes the record, so they need no order
 * among themselves.
 */
#include "driver/hvCoreCurves.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "driver/CellJVClass.h"
#include "foundation/LoggerClass.h"

void CheckCollectionEfficiency(double CE, double wavelength, bool biased, MessageList& messages) {
  if (!(CE > 1.0001)) return;
  if (CE > 1.01) {
    messages.AddError("uphysical quantum efficiency detected, likely resulting from a numerical inaccuracy");
    return;
  }
  const std::string meshHint = "in case detailed skins are used, increasing mesh quality of the detailed skin may help";
  if (!biased) {
    messages.AddWarning("slightly unphysical quantum efficiency > 1 @ " + FormatNumber(wavelength) +
                        " nm detected, likely resulting from a convergence issue; " + meshHint);
    return;
  }
  messages.AddWarning("differential quantum efficiency > 1 @ " + FormatNumber(wavelength) +
                      " nm under bias light: the added light's majority current raises the ohmic field in the bulk, "
                      "which collects more of the bias light's carriers where they recombine (the excess grows with "
                      "the bulk resistivity); a larger excess likely results from a convergence issue; " + meshHint);
}

// X1 = 20, X2 = 19.9 and DeltaT = 1 give -0.5 %/K. X1 and DeltaT both divide, so neither may be
// zero.
double TemperatureCoefficient(double X1, double X2, double DeltaT) { return (X2 - X1) / X1 / DeltaT * 100.0; }

double RecordThermalVoltage(double T) { return 1.38065e-23 * T / 1.602176e-19; }

std::string EmptyVtermListText(const std::string& setting) {
  return "the list '" + setting + "' is empty; give at least one terminal voltage";
}

bool PowerVertex(const CellJVClass& record, double& vertex, double& bestV, double* peak) {
  struct Sample {
    double V, P;
  };
  std::vector<Sample> samples;
  for (const CellJVPoint& point : record.points) {
    const double P = -point.Vterm * point.Jterm;
    // A NaN power would break the ordering that max_element needs, so such points are left out.
    if (!std::isnan(P)) samples.push_back({point.Vintern, P});
  }
  // Set before the first return, so that peak is defined on every way out.
  if (peak != nullptr) *peak = std::nan("");
  if (samples.empty()) return false;
  const Sample best = *std::max_element(samples.begin(), samples.end(),
                                        [](const Sample& a, const Sample& b) { return a.P < b.P; });
  bestV = best.V;
  if (peak != nullptr) *peak = best.P;
  if (samples.size() < 3) return false;
  std::partial_sort(samples.begin(), samples.begin() + 3, samples.end(), [&](const Sample& a, const Sample& b) {
    return std::abs(a.V - best.V) < std::abs(b.V - best.V);
  });
  samples.resize(3);
  std::sort(samples.begin(), samples.end(), [](const Sample& a, const Sample& b) { return a.V < b.V; });
  const Sample &a = samples[0], &b = samples[1], &c = samples[2];
  // Equal voltages would divide by zero in the slopes below. bestV and peak already hold the best
  // sample when this returns false.
  if (!(a.V < b.V && b.V < c.V)) return false;
  // Powers 19, 20, 18 at 0.5, 0.6, 0.7 V give slopes 10 and -20, curvature -150 and free = 0.55 +
  // 0.0333 = 0.5833 V; the peak is then 20.042.
  const double sab = (b.P - a.P) / (b.V - a.V), sbc = (c.P - b.P) / (c.V - b.V);
  const double curvature = (sbc - sab) / (c.V - a.V);
  if (!(curvature < 0.0)) return false;
  const double spread = c.V - a.V;
  const double free = 0.5 * (a.V + b.V) - 0.5 * sab / curvature;
  vertex = std::clamp(free, a.V - spread, c.V + spread);
  if (peak != nullptr && free > a.V && free < c.V) {
    // P(V) = P(b) + s (V - b.V) + curvature (V - b.V)^2, s the slope at b.V.
    const double d = free - b.V;
    *peak = std::max(best.P, b.P + (sab + curvature * (b.V - a.V)) * d + curvature * d * d);
  }
  return true;
}

void NearestPointsToCurrent(const CellJVClass& record, double target, double apart, const CellJVPoint*& nearest,
                            const CellJVPoint*& partner) {
  const std::vector<CellJVPoint>& points = record.points;
  nearest = partner = nullptr;
  if (points.empty()) return;
  nearest = &points.back();
  for (const CellJVPoint& point : points)
    if (std::abs(point.Jterm - target) < std::abs(nearest->Jterm - target)) nearest = &point;
  // The current difference above apart (not negative by default) keeps the slope in
  // VoltageAtCurrent from dividing by zero.
  for (const CellJVPoint& point : points)
    if (std::abs(point.Jterm - nearest->Jterm) > apart && point.Vintern != nearest->Vintern &&
        (partner == nullptr || std::abs(point.Jterm - target) < std::abs(partner->Jterm - target)))
      partner = &point;
}

double VoltageAtCurrent(const CellJVClass& record, double target, double CellJVPoint::*voltage, double apart) {
  const CellJVPoint* nearest = nullptr;
  const CellJVPoint* partner = nullptr;
  NearestPointsToCurrent(record, target, apart, nearest, partner);
  if (nearest == nullptr) return 0.0;
  if (partner == nullptr) return nearest->*voltage;
  // For target 0, a nearest point at 0.70 V and -0.001 A/cm2 and a partner at 0.69 V and -0.003
  // A/cm2 give a slope of 5 Ohm cm2 and 0.705 V.
  const double slope = (partner->*voltage - nearest->*voltage) / (partner->Jterm - nearest->Jterm);
  const double corrected = nearest->*voltage + slope * (target - nearest->Jterm);
  return std::isfinite(corrected) ? corrected : nearest->*voltage;
}
