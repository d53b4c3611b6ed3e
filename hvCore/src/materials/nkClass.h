#pragma once
// Complex refractive index n + ik and absorption coefficient of one material at any
// wavelength, from user curves or the optical-data file (tabulated), the Tauc-Lorentz model
// or the coating oscillator of the reflection fit. Owned by the optical solver, the
// total-reflection model and every skin layer; read wavelength by wavelength by the
// thin-film and texture optics. Wavelengths in nm, photon energies in eV, alpha in 1/cm.
//
// Tauc-Lorentz model (Jellison and Modine 1996, with the erratum of 1996): the imaginary part
//   eps2(E) = A*E0*C*(E - Eg)^2 / (((E^2 - E0^2)^2 + C^2*E^2) * E)  for E > Eg, else 0,
// and its closed-form Kramers-Kronig real part eps1(E) with the offset eps_inf; A, E0, Eg, C
// in eV. n + ik is the principal square root of eps1 + i*eps2.
//
// Coating oscillator (kind 1): the same Tauc-Lorentz oscillator with eps_inf = 1, written as
// the analytic function of complex energy z = E + i*a whose values on the real axis the
// reflection fit uses:
//   eps(z) = 1 + A*E0*C/pi * [T(zeta2; z, zeta1) + T(zeta1; zeta2, z) + T(z; zeta1, zeta2)],
//   T(w; u, v) = [(Eg + w)^2 ln(Eg + w) - (Eg - w)^2 ln(Eg - w)] / [w (w^2 - u^2)(w^2 - v^2)],
// with E1 = sqrt(E0^2 - C^2/4) and zeta1,2 = Re(E1) +- i*(Im(E1) - C/2) the poles of the
// Lorentz factor; principal logarithms and square roots, a (eV) a small broadening.
#include <string>
#include <vector>

#include "foundation/MessageList.h"
#include "foundation/SplineClass.h"
#include "materials/OpticalDataClass.h"
#include "settings/hvObject.h"

class nkClass : public hvObject {
 public:
  // Values of modelKind.
  static constexpr int TaucLorentz = 0;
  static constexpr int CoatingOscillator = 1;
  static constexpr int Tabulated = 2;

  double A = 0.0, E0 = 0.0, Eg = 0.0, C = 0.0;  // eV
  double epsInf = 1.0;
  double a = 0.0;  // eV, broadening of the coating oscillator
  std::string materialName;
  int modelKind = Tabulated;
  // Extra extinction curve over wavelength, handed in by the optics; the thin-film optics
  // adds it to k.
  SplineClass absorptionCurve;
  bool absorptionCurveSet = false;
  // h*c/q in eV cm: E = hcq / (lambda_nm * 1e-7).
  double hcq = 1.2398424543694065e-4;
  OpticalDataClass opticalData;
  double temperature = -1.0;  // K, -1 until set

  nkClass() = default;

  // Reads nkModel, Name, the data source (through the optical data) and, for the
  // Tauc-Lorentz model, Tauc-Lorentz.A, .E0, .Eg, .C and .eps_inf of a material group.
  MessageList ReadSettings(ParameterClass& material) override;

  // Stores T here and in the optical data; true when it differs from the previous value
  // (a NaN on either side counts as different).
  bool SetTemperature(double T);

  // n and k at one wavelength. A database table is loaded when none is yet, but not
  // refreshed for a new selection or temperature (the vector operations do that).
  MessageList GetNK(double lambda, double& n, double& k);
  // n and k at every wavelength; tabulated data are refreshed first. An empty vector gives
  // n and k at the points of the n curve.
  MessageList GetNKVectors(std::vector<double> wavelengths, std::vector<double>& n,
                           std::vector<double>& k);
  // alpha = 4*pi*k / (lambda * 1e-7) with k from GetNK.
  MessageList GetAbsorptionCoefficient(double lambda, double& alpha);
  // Models: 4*pi*k/lambda point by point. Tabulated data: the interpolated alpha curve of
  // the optical data (which can differ slightly from 4*pi*k/lambda of the interpolated k).
  MessageList GetAbsorptionCoefficients(const std::vector<double>& wavelengths,
                                        std::vector<double>& alpha);
  // The material's free-carrier absorption curve (1/cm) for FCAModel 'off' (zero) or 'user';
  // an empty wavelength vector is filled with the curve's points. Untouched output when the
  // material uses its own free-carrier model.
  MessageList GetFreeCarrierAbsorptionCurve(std::vector<double>& wavelengths,
                                            std::vector<double>& values);
  // True when FCAModel names a built-in model of the material (neither 'off' nor 'user').
  bool UsesMaterialFcaModel() const {
    return opticalData.fcaMode == OpticalDataClass::FcaMaterialModel;
  }

  // An empty wavelength vector changes nothing; otherwise the extra extinction curve is
  // built from the pair and switched on (it stays off when the build fails).
  MessageList SetAbsorptionCurve(std::vector<double> wavelengths, std::vector<double> values);
  bool HasAbsorptionCurve() const { return absorptionCurveSet; }
  const SplineClass& GetAbsorptionCurve() const { return absorptionCurve; }

  // The models at photon energy E (eV).
  MessageList EvaluateTaucLorentz(double E, double& n, double& k) const;
  MessageList EvaluateCoatingOscillator(double E, double& n, double& k) const;
};

// Real and imaginary part of the Tauc-Lorentz dielectric function at E (eV); see nkClass.
// At E = Eg the two logarithms of |E - Eg| are taken together as
// -E0*C*(E - Eg)^2/E * ln|E - Eg|, which is exact and tends to 0 there.
void TaucLorentzEpsilon(double A, double E0, double Eg, double C, double epsInf, double E,
                        double& eps1, double& eps2);
