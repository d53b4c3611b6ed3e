/*
 * Evaluates a dopant concentration over depth and derives interval means, junction depth, sheet
 * resistance and free-carrier absorptance from it. ReadSettings must run first, because it sets
 * the type that the later methods branch on: closed formulas for box, gauss and erfc, the spline
 * for the curve types. ComputeSheetResistance turns sampled concentrations into conductivities
 * through MajorityConductivity and integrates them. ComputeFreeCarrierAbsorptance takes slice
 * means from GetAverageDoping and leaves the slice densities in the donors and acceptors members.
 */
#include "device/DopingProfileClass.h"
#include "device/SettingAccess.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "foundation/NumericHelpers.h"
#include "materials/MaterialClass.h"
#include "materials/PhysicalConstants.h"

namespace {

constexpr double kNiSquared = 1e20;          // cm-6, stands for ni^2 of the minority density
constexpr double kSmallestMajority = 1e-280;  // below it 1e20/N overflows
constexpr int kSheetSamples = 100;
constexpr int kSlices = 100;

}  // namespace

double MajorityConductivity(MaterialClass& material, double N, bool nType) {
  // The negated comparison also rejects NaN, which a plain N < limit would let through.
  if (!(N >= kSmallestMajority) || !std::isfinite(N)) return 0.0;
  const double minority = kNiSquared / N;
  const double donors = nType ? N : minority;
  const double acceptors = nType ? minority : N;
  // The material keeps this doping after the return, as nothing here restores the earlier one.
  // This call takes acceptors before donors, while GetMobilities below takes donors first.
  material.SetDopingAndTemperature(acceptors, donors, acceptors, donors, material.T);
  double muN = 0.0, muP = 0.0;
  material.GetMobilities(donors, acceptors, donors, acceptors, muN, muP);
  return (nType ? muN : muP) * N * PhysicalConstants::ElementaryCharge;
}

MessageList DopingProfileClass::ReadSettings(ParameterClass& settings) {
  MessageList messages;
  curve.FixedAbove = true;
  curve.FixedValue = 0.0;
  type = ReadSetting(settings, "Type")->textValue;
  // An "off" profile leaves nType as it was; for the others, each text except "p-type" counts as
  // donor.
  if (type != "off") nType = ReadSetting(settings, "DopingType")->textValue == "p-type" ? 0 : 1;
  if (IsCurveType()) {
    std::vector<double> x, y;
    messages.Merge(settings.GetCurveData(x, y));
    if (messages.hasError) return messages;
    messages.Merge(curve.Build(x, y));
    if (messages.hasError) return messages;
    Depth = curve.XMax;
  } else if (type == "box" || type == "gauss" || type == "erfc") {
    Npeak = ReadSetting(settings, "Npeak")->doubleValue;
    Depth = ReadSetting(settings, "Depth")->doubleValue;
    if (type != "box") Offset = ReadSetting(settings, "Offset")->doubleValue;
  }
  // The slice densities belong to the previous profile, so they are dropped once the new one has
  // been read.
  donors.clear();
  acceptors.clear();
  return messages;
}

double DopingProfileClass::GetDoping(double z) const {
  if (z < 0.0 || IsOff()) return 0.0;
  // Both ends are excluded: the box gives 0 at exactly z = 0 and at z = Depth.
  if (type == "box") return (z > 0.0 && z < Depth) ? Npeak : 0.0;
  // At z = Offset this is Npeak; at smaller depths it rises towards 2 * Npeak, since erfc tends to
  // 2.
  if (type == "erfc") return Npeak * std::erfc((z - Offset) / Depth);
  if (type == "gauss") return Npeak * std::exp(-(z - Offset) * (z - Offset) / Depth / Depth);
  return curve.Evaluate(z);
}

double DopingProfileClass::GetAverageDoping(double a, double b) const {
  if (b < 0.0 || IsOff()) return 0.0;
  const double m = (a + b) * 0.5;
  // Clipping both ends to Depth leaves the overlap with the box. With Depth 1e-4, a = 0.5e-4 and b
  // = 1.5e-4 the mean is Npeak / 2; beyond the box both minima equal Depth and it is 0. The
  // interval must not be empty, because its length is the divisor.
  if (type == "box") return (std::min(Depth, b) - std::min(Depth, a)) * Npeak / (b - a);
  if (type == "erfc") return Npeak * std::erfc((m - Offset) / Depth);
  if (type == "gauss") return Npeak * std::exp(-(m - Offset) * (m - Offset) / Depth / Depth);
  // A one-point curve is a constant: its mean is the constant, also where a curve of several
  // points would need two knots to integrate.
  if (curve.X.size() == 1) return curve.Y[0];
  return curve.Integrate(a, b) / (b - a);
}

double DopingProfileClass::GetJunctionDepth(double level) const {
  if (IsOff()) return 0.0;
  if (type == "box") return Depth;
  // Inverts the formula of GetDoping on its deep side: level = Npeak gives Offset, and a level
  // above Npeak makes the root's argument negative, hence NaN.
  if (type == "gauss") return Depth * std::sqrt(-std::log(level / Npeak)) + Offset;
  if (type == "erfc") return Depth * InverseErfc(level / Npeak) + Offset;
  const std::vector<double>& z = curve.X;
  const std::vector<double>& N = curve.Y;
  if (z.empty()) return 0.0;
  // Finds the first knot at or below the level and interpolates linearly from the knot before it.
  // That one lies above the level, so the divisor cannot be zero. Knots 3e18 at 1e-5 and 1e18 at
  // 2e-5 give 1.5e-5 for level 2e18.
  for (size_t k = 0; k < z.size(); ++k) {
    if (N[k] > level) continue;
    if (k == 0) return 0.0;
    return z[k - 1] + (level - N[k - 1]) * (z[k] - z[k - 1]) / (N[k] - N[k - 1]);
  }
  // The curve never falls to the level, so its last knot stands for the junction.
  return z.back();
}

MessageList DopingProfileClass::ComputeSheetResistance(MaterialClass& material, double thickness,
                                                       double& out) const {
  MessageList messages;
  const bool n = nType == 1;
  // A uniform concentration has the exact value; sampling a box would start on its zero at
  // z = 0, and a one-point curve has no interval to integrate.
  if (type == "box" || (IsCurveType() && curve.X.size() == 1)) {
    const double N = type == "box" ? Npeak : curve.Y[0];
    const double d = type == "box" ? std::min(Depth, thickness) : thickness;
    const double conductance = MajorityConductivity(material, N, n) * d;
    // 1e30 replaces the infinite resistance of a layer that does not conduct and avoids a division
    // by zero.
    out = conductance > 0.0 ? 1.0 / conductance : 1e30;
    return messages;
  }
  std::vector<double> z, sigma;
  if (IsCurveType()) {
    // Curves are sampled at their own knots, so no narrow feature falls between samples.
    z = curve.X;
    for (double N : curve.Y) sigma.push_back(MajorityConductivity(material, N, n));
  } else {
    for (int i = 0; i < kSheetSamples; ++i) {
      // Dividing by one less than the sample count puts the first sample at 0 and the last at the
      // full thickness.
      z.push_back(thickness * i / (kSheetSamples - 1));
      sigma.push_back(MajorityConductivity(material, GetDoping(z.back()), n));
    }
  }
  SplineClass conductivity;
  conductivity.FixedAbove = true;  // the profile ends at its last point
  conductivity.FixedValue = 0.0;
  messages.Merge(conductivity.Build(z, sigma));
  if (messages.hasError) return messages;
  const double conductance = conductivity.Integrate(0.0, thickness);
  out = conductance > 0.0 ? 1.0 / conductance : 1e30;
  return messages;
}

std::vector<double> DopingProfileClass::ComputeFreeCarrierAbsorptance(MaterialClass& material, double NAbackground,
                                                                      double NDbackground,
                                                                      const std::vector<double>& wavelengths,
                                                                      const std::vector<double>& alphaExtra,
                                                                      double thickness) {
  const double w = thickness / kSlices;
  const double s = thickness / (kSlices - 1);
  donors.assign(kSlices, NDbackground);
  acceptors.assign(kSlices, NAbackground);
  for (int i = 0; i < kSlices; ++i) {
    const double a = i * s;
    const double c = GetAverageDoping(a, a + w);
    if (nType == 1)
      donors[i] += c;
    else
      acceptors[i] += c;
  }
  std::vector<double> result(wavelengths.size());
  for (size_t k = 0; k < wavelengths.size(); ++k) {
    // A wavelength without an entry in alphaExtra gets no extra absorption.
    const double extra = k < alphaExtra.size() ? alphaExtra[k] : 0.0;
    double transmitted = 1.0;
    for (int i = 0; i < kSlices; ++i) {
      double alpha = 0.0;
      material.GetFreeCarrierAbsorption(donors[i], acceptors[i], wavelengths[k], alpha);
      // A slice with alpha*w > 1 absorbs everything: the factor stops at 0 instead of turning
      // negative and flipping the sign of the product.
      transmitted *= std::max(0.0, 1.0 - (alpha + extra) * w);
    }
    // Transmission is the product over the slices: a total of 10 per cm at w = 1e-4 cm gives 0.999
    // per slice, 0.905 after 100 slices and an absorptance of about 0.095.
    result[k] = 1.0 - transmitted;
  }
  return result;
}
