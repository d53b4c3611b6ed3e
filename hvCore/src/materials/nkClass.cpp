/*
 * Gives the refractive index n, the extinction coefficient k and the absorption coefficient of a
 * material at wavelengths in nm. ReadSettings chooses between tabulated data, held by opticalData,
 * and the closed Tauc-Lorentz form. GetNK branches on that choice, and the absorption coefficient
 * at a single wavelength is derived from its k; the vector methods hand tabulated materials to
 * opticalData as a whole and loop over the single-wavelength methods otherwise. Failures travel in
 * the returned MessageList, so results may be used only when hasError is false.
 */
#include "materials/nkClass.h"

#include <cmath>
#include <complex>
#include <utility>

#include "foundation/LoggerClass.h"
#include "settings/ParameterClass.h"

namespace {

constexpr double pi = 3.14159265359;
constexpr double fourPi = 12.56637061436;

using Complex = std::complex<double>;

// A number setting below the group, in its internal unit.
MessageList DoubleSetting(ParameterClass& group, const std::string& key, double& value) {
  // When the node is missing, value stays untouched and the error carries the full path of the
  // setting.
  const ParameterClass* node = group.FindNode(key);
  if (node == nullptr)
    return MessageListWithError("missing setting for required parameter '" + group.fullName + "." +
                                key + "'");
  value = node->doubleValue;
  return MessageList();
}

MessageList CheckWavelength(double lambda) {
  // Zero would divide by zero in the photon energy, and infinity would give an energy of 0, by
  // which the dispersion formulas divide. NaN fails the test as well.
  if (std::isfinite(lambda) && lambda > 0.0) return MessageList();
  return MessageListWithError("wavelength '" + FormatNumber(lambda) +
                              "' nm for optical constants must be positive");
}

// n and k' of the principal square root of the dielectric function; k = |k'|.
void RefractiveIndex(Complex epsilon, double& n, double& k) {
  // The principal root has a real part of at least 0, so n is never negative. Taking |k'| gives
  // the same k for either sign of the imaginary part: 3 + 4i and 3 - 4i have the roots 2 + i and 2
  // - i, and both give n = 2, k = 1.
  const Complex root = std::sqrt(epsilon);
  n = root.real();
  k = std::abs(root.imag());
}

// T(w; u, v) of the coating oscillator.
Complex OscillatorTerm(Complex w, Complex u, Complex v, double Eg) {
  // The term is symmetric in u and v. It divides by zero when w is 0 or when w^2 equals u^2 or
  // v^2, so the three points must differ in their squares.
  const Complex plus = Eg + w, minus = Eg - w;
  return (plus * plus * std::log(plus) - minus * minus * std::log(minus)) /
         (w * (w * w - u * u) * (w * w - v * v));
}

}  // namespace

void TaucLorentzEpsilon(double A, double E0, double Eg, double C, double epsInf, double E,
                        double& eps1, double& eps2) {
  const double E2 = E * E, E02 = E0 * E0, Eg2 = Eg * Eg, C2 = C * C;
  // Needs C < 2*E0: at equality alpha is 0 and divides below, beyond it the root is NaN.
  // ReadSettings limits C for this reason.
  const double alpha = std::sqrt(4.0 * E02 - C2);
  const double gamma2 = E02 - C2 / 2.0;
  const double zeta4 = (E2 - gamma2) * (E2 - gamma2) + alpha * alpha * C2 / 4.0;
  const double aLn = (Eg2 - E02) * E2 + Eg2 * C2 - E02 * (E02 + 3.0 * Eg2);
  const double aAtan = (E2 - E02) * (E02 + Eg2) + Eg2 * C2;
  const double distance = std::abs(E - Eg);
  // The ln|E - Eg| parts of the last two terms, combined: -E0*C*(E - Eg)^2/E * ln|E - Eg|.
  const double nearGap = distance == 0.0 ? 0.0 : -E0 * C * distance * distance / E * std::log(distance);
  const double sum =
      aLn * C / (2.0 * alpha * E0) * std::log((E02 + Eg2 + alpha * Eg) / (E02 + Eg2 - alpha * Eg)) -
      aAtan / E0 * (pi - std::atan((2.0 * Eg + alpha) / C) + std::atan((alpha - 2.0 * Eg) / C)) +
      2.0 * E0 / alpha * Eg * (E2 - gamma2) * (pi + 2.0 * std::atan(2.0 * (gamma2 - Eg2) / (alpha * C))) +
      E0 * C * (E2 + Eg2) / E * std::log(E + Eg) +
      2.0 * E0 * C * Eg * std::log((E + Eg) / std::sqrt((E02 - Eg2) * (E02 - Eg2) + Eg2 * C2)) + nearGap;
  eps1 = epsInf + A / (pi * zeta4) * sum;
  // Absorption starts above the gap, with exactly 0 at E = Eg. For A = 100, E0 = 4, Eg = 2, C = 1
  // and E = 4 this is 100*4*1*4 / (16*4) = 25.
  eps2 = E > Eg ? A * E0 * C * (E - Eg) * (E - Eg) / (((E2 - E02) * (E2 - E02) + C2 * E2) * E) : 0.0;
}

MessageList nkClass::ReadSettings(ParameterClass& material) {
  MessageList messages;
  const ParameterClass* modelNode = material.FindNode("nkModel");
  const std::string model = modelNode ? modelNode->GetStringValue() : std::string();
  // Set before anything can fail, so a second read does not keep the former model. A missing
  // nkModel or a text other than "Tauc-Lorentz" stays tabulated.
  modelKind = Tabulated;
  // Runs for Tauc-Lorentz materials too, so an error in the dataset selection ends the read for
  // them as well.
  messages.Merge(opticalData.SelectNkDataset(material));
  if (messages.hasError) return messages;
  if (model == "Tauc-Lorentz") modelKind = TaucLorentz;
  const ParameterClass* nameNode = material.FindNode("Name");
  materialName = nameNode ? nameNode->GetStringValue() : std::string();
  if (modelKind != TaucLorentz) return messages;

  // Collected locally first, so that a missing key does not leave A, E0, Eg and C as a mixture of
  // old and new values.
  double parameters[4] = {0.0, 0.0, 0.0, 0.0};
  const char* keys[4] = {"Tauc-Lorentz.A", "Tauc-Lorentz.E0", "Tauc-Lorentz.Eg", "Tauc-Lorentz.C"};
  for (int i = 0; i < 4; ++i) {
    messages.Merge(DoubleSetting(material, keys[i], parameters[i]));
    if (messages.hasError) return messages;
  }
  A = parameters[0];
  E0 = parameters[1];
  Eg = parameters[2];
  C = parameters[3];
  // C = 2*E0 makes the closed form's alpha = sqrt(4*E0^2 - C^2) zero and eps1 NaN.
  if (C >= 2.0 * E0) {
    // For example, E0 = 3.5 and C = 8 give C = 6.993, which leaves alpha at about 0.31 instead of
    // the root of a negative number.
    C = 2.0 * E0 * 0.999;
    messages.AddWarning("Tauc-Lorentz parameter C was limited to C < 2*E0");
  }
  messages.Merge(DoubleSetting(material, "Tauc-Lorentz.eps_inf", epsInf));
  return messages;
}

bool nkClass::SetTemperature(double T) {
  // Written as a negated equality so that NaN on either side counts as a change. Nothing is
  // evaluated again here; the result tells the caller that the temperature differs from the last
  // one.
  const bool differs = !(T == temperature);
  temperature = T;
  opticalData.temperature = T;
  return differs;
}

MessageList nkClass::EvaluateTaucLorentz(double E, double& n, double& k) const {
  double eps1 = 0.0, eps2 = 0.0;
  TaucLorentzEpsilon(A, E0, Eg, C, epsInf, E, eps1, eps2);
  RefractiveIndex(Complex(eps1, eps2), n, k);
  return MessageList();
}

MessageList nkClass::EvaluateCoatingOscillator(double E, double& n, double& k) const {
  // The photon energy is moved off the real axis by a, which enters as the imaginary part.
  const Complex z(E, a);
  const Complex E1 = std::sqrt(Complex(E0 * E0 - C * C / 4.0, 0.0));
  // For C < 2*E0 the root E1 is real, and zeta1 and zeta2 are complex conjugates, the zeros of the
  // Lorentz denominator (w^2 - E0^2)^2 + C^2 w^2. E0 = 5 and C = 6 give E1 = 4 and the pair 4 -
  // 3i, 4 + 3i.
  const Complex zeta1(E1.real(), E1.imag() - C / 2.0);
  const Complex zeta2(E1.real(), -(E1.imag() - C / 2.0));
  // Each of the three points takes the role of w once, with the other two as u and v. The constant
  // part is 1 here; epsInf does not enter.
  const Complex epsilon =
      1.0 + A * E0 * C / pi *
                (OscillatorTerm(zeta2, z, zeta1, Eg) + OscillatorTerm(zeta1, zeta2, z, Eg) +
                 OscillatorTerm(z, zeta1, zeta2, Eg));
  RefractiveIndex(epsilon, n, k);
  return MessageList();
}

MessageList nkClass::GetNK(double lambda, double& n, double& k) {
  MessageList messages;
  if (modelKind == TaucLorentz || modelKind == CoatingOscillator) {
    messages.Merge(CheckWavelength(lambda));
    if (messages.hasError) return messages;
    // The factor 1e-7 turns nm into cm. The energy is compared with E0 and Eg, so it has to be in
    // their unit; 500 nm is 5e-5 cm, or about 2.48 eV.
    const double E = hcq / (lambda * 1e-7);
    return modelKind == TaucLorentz ? EvaluateTaucLorentz(E, n, k)
                                    : EvaluateCoatingOscillator(E, n, k);
  }
  // A database table is read only when a value is first needed, so this call can fail on reading
  // even though ReadSettings succeeded.
  if (opticalData.nkSource == OpticalDataClass::SourceDatabase && !opticalData.nkTableLoaded) {
    messages.Merge(opticalData.ReadNkTable());
    if (messages.hasError) return messages;
  }
  // Guards the two Evaluate calls below, which need finished curves whatever the source of the
  // data.
  if (!opticalData.nCurve.Built || !opticalData.kCurve.Built) {
    messages.AddError("internal: no n,k values read for material '" + materialName + "'");
    return messages;
  }
  n = opticalData.nCurve.Evaluate(lambda);
  k = opticalData.kCurve.Evaluate(lambda);
  return messages;
}

MessageList nkClass::GetNKVectors(std::vector<double> wavelengths, std::vector<double>& n,
                                  std::vector<double>& k) {
  MessageList messages;
  if (modelKind == Tabulated) {
    messages.Merge(opticalData.GetN(wavelengths, n));
    if (messages.hasError) return messages;
    messages.Merge(opticalData.GetK(wavelengths, k));
    return messages;
  }
  // Sized before the loop because GetNK writes straight into the elements. After an error the
  // entries before the failing wavelength are already filled, so the vectors must not be used.
  n.resize(wavelengths.size());
  k.resize(wavelengths.size());
  for (size_t i = 0; i < wavelengths.size(); ++i) {
    messages.Merge(GetNK(wavelengths[i], n[i], k[i]));
    if (messages.hasError) return messages;
  }
  return messages;
}

MessageList nkClass::GetAbsorptionCoefficient(double lambda, double& alpha) {
  double n = 0.0, k = 0.0;
  MessageList messages = GetNK(lambda, n, k);
  // alpha = 4 pi k / lambda with lambda in cm, hence in cm-1: k = 0.01 at 500 nm gives 0.1257 /
  // 5e-5, about 2513 cm-1. On an error alpha keeps its former value.
  if (!messages.hasError) alpha = k * fourPi / (lambda * 1e-7);
  return messages;
}

MessageList nkClass::GetAbsorptionCoefficients(const std::vector<double>& wavelengths,
                                               std::vector<double>& alpha) {
  MessageList messages;
  if (modelKind == Tabulated) {
    // GetAlpha works on a copy, so the caller's wavelengths stay as they are whatever it does with
    // its grid.
    std::vector<double> grid = wavelengths;
    messages.Merge(opticalData.GetAlpha(grid, alpha));
    return messages;
  }
  alpha.resize(wavelengths.size());
  for (size_t i = 0; i < wavelengths.size(); ++i) {
    messages.Merge(GetAbsorptionCoefficient(wavelengths[i], alpha[i]));
    if (messages.hasError) return messages;
  }
  return messages;
}

MessageList nkClass::GetFreeCarrierAbsorptionCurve(std::vector<double>& wavelengths,
                                                   std::vector<double>& values) {
  // The model kind plays no part: the curve comes from opticalData for closed-form materials as
  // well.
  return opticalData.GetFCA(wavelengths, values);
}

MessageList nkClass::SetAbsorptionCurve(std::vector<double> wavelengths, std::vector<double> values) {
  MessageList messages;
  // Empty input is no error and does not clear anything; a curve set earlier stays in force.
  if (wavelengths.empty()) return messages;
  // Built in a local object and moved only on success, so a failed build leaves the former curve
  // and its flag unchanged.
  SplineClass curve;
  messages.Merge(curve.Build(wavelengths, values));
  if (messages.hasError) return messages;
  absorptionCurve = std::move(curve);
  absorptionCurveSet = true;
  return messages;
}
