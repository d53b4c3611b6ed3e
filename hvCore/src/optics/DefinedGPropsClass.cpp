/*
 * Supplies the generation current that the device simulation gets when the user defines generation
 * directly. ReadSettings takes a uniform rate, a uniform current density or a depth profile from
 * the settings, while SetFromSunSolve puts a rescaled imported profile into the same fields.
 * SlabGeneration then turns whichever Type is stored into the current of one slab. It measures
 * heights from the rear surface, whereas the profile runs from the lit surface, so W must be set
 * before a front-lit profile or a uniform-Jgen is evaluated.
 */
#include "optics/DefinedGPropsClass.h"

#include <algorithm>

#include "device/TextClass.h"
#include "materials/PhysicalConstants.h"

MessageList DefinedGPropsClass::ReadSettings(ParameterClass& settings) {
  MessageList messages;
  rearIlluminated = settings.Lookup("IlluminationSide")->GetStringValue() == "front" ? 0 : 1;
  // Only the fields of the chosen Type are read; the others keep their previous values, which does
  // no harm because SlabGeneration looks at Type first.
  Type = settings.Lookup("Type")->GetStringValue();
  if (Type == "profile") {
    ParameterClass& curve = *settings.Lookup("Profile");
    std::vector<double> depths, rates;
    messages.Merge(curve.GetCurveData(depths, rates));
    if (messages.hasError) return messages;
    profile.Reset();
    messages.Merge(profile.Build(depths, rates));
    if (messages.hasError) {
      messages.AddError("the generation profile '" + curve.fullName +
                        "' can not be interpolated; give each depth once, with finite rates");
      return messages;
    }
    cumulative = curve.Lookup("Cumulative")->boolValue;
  } else if (Type == "uniform-G") {
    uniformG = settings.Lookup("UniformG")->doubleValue;
  } else if (Type == "uniform-Jgen") {
    uniformJgen = settings.Lookup("UniformJgen")->doubleValue;
    uniformJgenFrontSubcell = settings.Lookup("UniformJgenFrontSubcell")->doubleValue;
    uniformJgenRearSubcell = settings.Lookup("UniformJgenRearSubcell")->doubleValue;
  }
  // mW/cm2 in the settings reach the optics in W/cm2.
  illuminationIntensity = settings.Lookup("IlluminationIntensity")->doubleValue;
  return messages;
}

double DefinedGPropsClass::SlabGeneration(double zLow, double zHigh) const {
  const double q = PhysicalConstants::ElementaryCharge;
  if (Type == "uniform-G") return (zHigh - zLow) * uniformG * q;
  // The slab gets its share of the total by thickness: with W = 0.02 cm, a slab of 0.005 cm
  // carries a quarter of uniformJgen. A W of zero gives zero instead of a division by zero.
  if (Type == "uniform-Jgen") return W > 0.0 ? uniformJgen * (zHigh - zLow) / W : 0.0;
  if (Type != "profile" || profile.GetX().empty()) return 0.0;
  // Depth equals height under rear light and W minus height under front light, where the bounds
  // also swap so that dLow stays the smaller. With W = 0.02, the slab from 0.015 to 0.02 covers
  // depths 0 to 0.005 when lit from the front.
  const double dLow = rearIlluminated != 0 ? zLow : W - zHigh;
  const double dHigh = rearIlluminated != 0 ? zHigh : W - zLow;
  // A cumulative profile is already integrated, so its difference is the slab's rate; beyond the
  // knots both values are equal and the slab adds nothing.
  if (cumulative) return (ClampedValue(dHigh) - ClampedValue(dLow)) * q;
  return q * ClampedIntegral(dLow, dHigh);
}

double DefinedGPropsClass::ClampedValue(double d) const {
  return profile.Evaluate(std::clamp(d, profile.XMin, profile.XMax));
}

double DefinedGPropsClass::ClampedIntegral(double a, double b) const {
  const double lo = profile.XMin, hi = profile.XMax;
  double sum = 0.0;
  // The stretches outside the knots count as rectangles of the end values. With knots from 0.001
  // to 0.01 and the range 0 to 0.02, this adds 0.001 times the first value and 0.01 times the last
  // to the integral between. A range wholly on one side gives only its rectangle, because to is
  // then not above from.
  if (a < lo) sum += (std::min(b, lo) - a) * profile.Evaluate(lo);
  if (b > hi) sum += (b - std::max(a, hi)) * profile.Evaluate(hi);
  const double from = std::max(a, lo), to = std::min(b, hi);
  if (to > from) sum += profile.Integrate(from, to);
  return sum;
}

MessageList DefinedGPropsClass::SetFromSunSolve(const nlohmann::json& document, const SunSolveImportRecord& record) {
  MessageList messages;
  Type = "profile";
  cumulative = false;
  std::vector<double> depths, rates;
  double Jgen = 0.0;
  {
    const auto data = document.find("data");
    if (data == document.end() || !data->is_array() || data->empty()) return MessageListWithError(SunSolveImportProblem());
    // Only the first entry of "data" is used.
    const nlohmann::json& D = data->front();
    const auto genProfile = D.is_object() ? D.find("genProfile") : D.end();
    if (genProfile == D.end() || !ReadSunSolveNumbers(*genProfile, "generationRateZeta", rates) ||
        !ReadSunSolveNumbers(*genProfile, "zeta", depths))
      return MessageListWithError(SunSolveImportProblem());
    const auto side = D.find(record.illuminatedSide == 1 ? "rear" : "front");
    if (side == D.end() || !side->is_object()) return MessageListWithError(SunSolveImportProblem());
    const auto jgen = side->find("Jgen");
    if (jgen == side->end() || !jgen->is_number()) return MessageListWithError(SunSolveImportProblem());
    Jgen = jgen->get<double>();
  }
  for (double& depth : depths) depth *= 1e-4;  // um to cm
  profile.Reset();
  messages.Merge(profile.Build(depths, rates));
  if (messages.hasError) return messages;
  rearIlluminated = record.illuminatedSide;
  illuminationIntensity = record.illuminationIntensity;

  // The profile keeps its end values beyond its knots, also where "zeta" ends before W.
  const double I = ClampedIntegral(0.0, W);
  // Written as a negation so that a NaN integral is refused as well; the division below needs a
  // positive I.
  if (!(I > 0.0)) {
    messages.AddError(
        "SunSolve import: the generation profile integrates to zero over the device thickness; check "
        "'genProfile' in the SunSolve file");
    return messages;
  }
  const double factor = Jgen / (I * PhysicalConstants::ElementaryCharge);
  std::vector<double> x = profile.GetX(), y = profile.GetY();
  for (double& value : y) value *= factor;
  messages.Merge(profile.Build(x, y));
  return messages;
}
