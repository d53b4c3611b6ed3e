#pragma once
// Concentration of one dopant over the depth below a skin layer's outer interface: box,
// gauss, erfc or a user curve. Near-surface layers hold a total and an active profile, a
// transport layer an active one; they ask it for values, interval means, junction depths, the
// sheet resistance and the free-carrier absorptance of the doped region.
//
// Units: depths cm, concentrations cm-3, wavelengths nm, absorption 1/cm, conductivity S/cm,
// sheet resistance Ohm per square.
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/MessageList.h"
#include "foundation/SplineClass.h"
#include "settings/hvObject.h"

class MaterialClass;

class DopingProfileClass : public hvObject {
 public:
  SplineClass curve;  // user profile of the curve types; 0 above its last point
  double Npeak = -1.0;
  double Depth = -1.0;  // box width, gauss / erfc depth factor; largest depth of a curve
  double Offset = -1.0;
  int32_t nType = -1;  // 1 donor, 0 acceptor
  std::string type;    // "off", "box", "gauss", "erfc", "const", "XY", "file", "incomplete-ionization"
  std::vector<double> donors;     // slice densities of the last absorptance computation
  std::vector<double> acceptors;

  MessageList ReadSettings(ParameterClass& settings) override;

  double GetDoping(double z) const;
  // Mean over [a, b]; box exact, gauss and erfc the midpoint value, curves the integral.
  double GetAverageDoping(double a, double b) const;
  // Depth where the profile falls to the level; may be zero, negative, infinite or NaN.
  double GetJunctionDepth(double level) const;
  // 1 / integral of q*mu_maj(N)*N over [0, thickness]; out unchanged on an error.
  MessageList ComputeSheetResistance(MaterialClass& material, double thickness, double& out) const;
  // Absorptance per wavelength of 100 slices of the profile on the background densities,
  // with the extra absorption added in every slice.
  std::vector<double> ComputeFreeCarrierAbsorptance(MaterialClass& material, double NAbackground,
                                                    double NDbackground, const std::vector<double>& wavelengths,
                                                    const std::vector<double>& alphaExtra, double thickness);
  std::string GetType() const { return type; }

  // The curve types hold their profile in the curve.
  bool IsCurveType() const { return type == "XY" || type == "file" || type == "const"; }
  // "off" and "incomplete-ionization" hold no concentration of their own.
  bool IsOff() const { return type == "off" || type == "incomplete-ionization"; }
};

// Conductivity q*mu_maj*N (S/cm) of a majority density N with the minority density 1e20/N
// standing for ni^2/N; 0 for N <= 0 and for N so small that 1e20/N would overflow.
double MajorityConductivity(MaterialClass& material, double N, bool nType);
