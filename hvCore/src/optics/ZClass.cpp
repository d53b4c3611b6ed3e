/*
 * Holds the pathlength enhancement factor Z of one side as a curve over the absorption
 * coefficient, as three parameters, or as both. The curve comes from the settings, from a caller's
 * arrays or from an imported document, and FitZParameters condenses it into Z0, Zp and Zinf by
 * least squares. A curve must therefore be built before the fit, and UseParameterization records
 * whether the fitted form was requested.
 */
#include "optics/ZClass.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "device/TextClass.h"
#include "foundation/NLSQClass.h"
#include "foundation/NumericHelpers.h"
#include "results/ResultSet.h"

// x is absorption coefficient times thickness and must be positive, since x = 0 gives 0/0. For
// small x the result tends to Z0, for large x to Zinf. With Z0 = 10, Zp = 1.5, Zinf = 1.3 and x =
// 1 it is about 2.57.
double ZParameterization(double Z0, double Zp, double Zinf, double x) {
  const double r = Z0 / Zinf;
  return std::log(r - std::exp(-x * Zp * Zinf) * (r - 1.0)) / x / Zp + Zinf;
}

MessageList ZParameterizationModel(std::vector<double> parameters, std::vector<double> x,
                                   std::vector<double>& y, void* /*context*/) {
  if (parameters.size() != 3)
    return MessageListWithError("internal: Z parameterization takes three parameters, please report bug");
  y.resize(x.size());
  for (size_t i = 0; i < x.size(); ++i)
    y[i] = ZParameterization(parameters[0], parameters[1], parameters[2], x[i]);
  return MessageList();
}

MessageList ZClass::ReadSettings(ParameterClass& settings) {
  MessageList messages;
  // Cleared first, so a fit from an earlier read does not carry over to the new settings.
  UseParameterization = false;
  Type = settings.Lookup("Type")->GetStringValue();
  if (Type == "user") {
    std::vector<double> alpha, z;
    messages.Merge(settings.Lookup("User")->GetCurveData(alpha, z));
    if (messages.hasError) return messages;
    messages.Merge(ZCurve.Build(alpha, z));
    if (messages.hasError) return messages;
    // Knots between 1e-5 and 2e-4 look like wavelengths of 100 to 2000 nm given in cm.
    if (MinIgnoringNaN(alpha) > 1e-5 && MaxIgnoringNaN(alpha) < 2e-4)
      messages.AddError(
          "the pathlength enhancement factor Z must be given as a function of absorption "
          "coefficient, not of wavelength");
  } else if (Type == "parameterization") {
    Z0 = settings.Lookup("Z0")->doubleValue;
    Zinf = settings.Lookup("Zinf")->doubleValue;
    Zp = settings.Lookup("Zp")->doubleValue;
  } else if (Type == "2D-grating-limit") {
    hexagonalLattice = settings.Lookup("LatticeType")->GetStringValue() == "hexagonal";
    LatticeSpacing = settings.Lookup("LatticeSpacing")->doubleValue;
  }
  return messages;
}

// Brings unordered points into the strictly ascending form used for the curve: alpha {5, 0, 5, 2}
// with Z {3, 9, 4, 6} becomes (2, 6), (5, 3).
MessageList ZClass::SetZCurve(const std::vector<double>& alpha, const std::vector<double>& Z) {
  std::vector<std::pair<double, double>> points;
  points.reserve(alpha.size());
  for (size_t i = 0; i < alpha.size() && i < Z.size(); ++i)
    if (alpha[i] > 0.0) points.emplace_back(alpha[i], Z[i]);
  // The stable sort keeps equal alphas in input order, so the removal of duplicates below retains
  // the first one given.
  std::stable_sort(points.begin(), points.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  points.erase(std::unique(points.begin(), points.end(), [](const auto& a, const auto& b) { return a.first == b.first; }),
               points.end());
  // Without a positive alpha the previous curve stays in place and no error is reported.
  if (points.empty()) return {};
  std::vector<double> x, y;
  x.reserve(points.size());
  y.reserve(points.size());
  for (const auto& [a, z] : points) {
    x.push_back(a);
    y.push_back(z);
  }
  return ZCurve.Build(x, y);
}

MessageList ZClass::FitZParameters(double W, bool useFlag) {
  MessageList messages;
  const std::vector<double> alpha = ZCurve.GetX();
  const std::vector<double> z = ZCurve.GetY();
  // Too few points, here or after the filter below, is no error: the parameters and the flag keep
  // their previous values.
  if (alpha.size() < 2 || z.size() != alpha.size()) return messages;
  std::vector<double> x, y;
  for (size_t i = 0; i < alpha.size(); ++i) {
    const double xi = W * alpha[i];
    // For W = 0.018 cm this window keeps alpha between about 1.7 and 1667 1/cm.
    if (xi > 0.03 && xi < 30.0 && z[i] > 1.0) {
      x.push_back(xi);
      y.push_back(z[i]);
    }
  }
  if (x.size() < 3) return messages;

  NLSQClass fitter;
  messages.Merge(fitter.AddGoal(x, y, 1.0));
  if (messages.hasError) return messages;
  fitter.InitialStepFactor = 0.1;
  std::vector<double> parameters = {10.0, 1.5, 1.3};  // Z0, Zp, Zinf
  // The starting values lie inside the limits, and the positive lower limits keep the divisions by
  // Zp and Zinf in the model finite.
  messages.Merge(fitter.FitSingle(ZParameterizationModel, parameters, {1000.0, 20.0, 3.0},
                                  {1.0, 0.01, 1.0}, nullptr));
  if (messages.hasError) return messages;
  // Written as a negation so that a NaN fit value is rejected too. Clearing first leaves this
  // error as the only message.
  if (!(fitter.FitValue >= 0.9)) {
    messages.Clear();
    messages.AddError("fitting of Z-parameters failed, please check your Z inputs");
    return messages;
  }
  // Stored only after the quality check, so a failed fit leaves the old parameters intact.
  Z0 = parameters[0];
  Zp = parameters[1];
  Zinf = parameters[2];
  if (useFlag) UseParameterization = true;
  return messages;
}

// The side is put directly before 'Z: ' in the result names. All three values are written whatever
// the Type is.
void ZClass::WriteParameterResults(ResultSet& results, const std::string& side) const {
  const std::string prefix = side + "Z: ";
  SetScalarResult(results.Scalars.Scalar(prefix + "Z0"), Z0, " ", "Secondary",
                  "pathlength enhancement factor for weakly absorbing wavelengths");
  SetScalarResult(results.Scalars.Scalar(prefix + "Zinf"), Zinf, " ", "Secondary",
                  "pathlength enhancement factor for strongly absorbing wavelengths");
  SetScalarResult(results.Scalars.Scalar(prefix + "Zp"), Zp, " ", "Secondary",
                  "factor determining spectral dependence of pathlength enhancement factor "
                  "between strongly and weakly absorting wavelengths");
}

MessageList ZClass::SetFromSunSolve(const nlohmann::json& side, const SunSolveImportRecord& record) {
  MessageList messages;
  std::vector<double> alpha, z;
  if (!ReadSunSolveNumbers(side, "alpha", alpha) || !ReadSunSolveNumbers(side, "Zcell", z))
    return MessageListWithError(SunSolveImportProblem());
  Type = "user";
  messages.Merge(ZCurve.Build(alpha, z));
  if (messages.hasError) return messages;
  // Uses the absorber thickness from the document, not the device's. A successful fit switches to
  // the parameterization, while too few usable points leave the flag unchanged.
  messages.Merge(FitZParameters(record.absorberThickness, true));
  return messages;
}
