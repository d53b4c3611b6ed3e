#pragma once
// The material model behind every semiconductor region: band structure, density of states,
// intrinsic density, band-gap narrowing, dopant ionisation, mobilities, Auger and radiative
// recombination, free-carrier absorption and mobile ions, each evaluated for the doping and
// temperature set last. The region's semiconductor state creates, feeds and queries it.
//
// Units: densities cm-3, energies eV, potentials V, T in K, mobilities cm2/(V s), Auger
// coefficients cm6/s, Crad (B ni^2) cm-3 s-1, absorption 1/cm, wavelength nm.
#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "materials/PhysicalConstants.h"

struct SchenkDopingTerms;

// Material settings as key to value text; a reader inserts the keys it defaults.
using MaterialSettingsMap = std::map<std::string, std::string>;

// Outputs of a recombination model: U and its partials with respect to n, p, the product np,
// the excess density, the effective intrinsic density and the equilibrium densities, all
// taken as independent variables; the caller chains them.
struct RecombinationTerms {
  double U = 0.0;
  double dn = 0.0;
  double dp = 0.0;
  double dnp = 0.0;
  double dDeltaN = 0.0;
  double dniEff = 0.0;
  double dn0 = 0.0;
  double dp0 = 0.0;
};

// Radiative recombination U = (np/ni_eff^2 - 1) Crad, Crad = B ni^2 the equilibrium rate.
// Inline, as the two rates are formed for every node of every evaluation.
inline RecombinationTerms RadiativeTerms(double n, double p, double niEff, double crad) {
  RecombinationTerms terms;
  const double ni2 = niEff * niEff;
  terms.U = (n * p / ni2 - 1.0) * crad;
  terms.dnp = crad / ni2;
  terms.dniEff = -2.0 * n * p * crad / (ni2 * niEff);
  return terms;
}
// Auger recombination with constant coefficients, U = (Cn n + Cp p)(np - ni_eff^2).
inline RecombinationTerms CoefficientAugerTerms(double Cn, double Cp, double n, double p, double niEff) {
  RecombinationTerms terms;
  const double excess = n * p - niEff * niEff;
  terms.U = (Cn * n + Cp * p) * excess;
  terms.dn = Cn * excess;
  terms.dp = Cp * excess;
  terms.dnp = Cn * n + Cp * p;
  terms.dniEff = -2.0 * niEff * (Cn * n + Cp * p);
  return terms;
}

// Step of the numerical slopes in x: 1e-5 relative (at least 1e-5 absolute), where truncation
// and rounding errors are both near 1e-10.
inline double NumericalSlopeStep(double x) { return 1e-5 * std::max(std::abs(x), 1.0); }

// Central differences of a narrowing dEc, dEv = narrowing(n, p) in n and in p.
template <typename Narrowing>
void CentralNarrowingSlopes(double n, double p, Narrowing&& narrowing, double& dEcdn, double& dEcdp, double& dEvdn,
                            double& dEvdp) {
  double ecPlus = 0.0, ecMinus = 0.0, evPlus = 0.0, evMinus = 0.0;
  const double hn = NumericalSlopeStep(n), hp = NumericalSlopeStep(p);
  narrowing(n + hn, p, ecPlus, evPlus);
  narrowing(n - hn, p, ecMinus, evMinus);
  dEcdn = (ecPlus - ecMinus) / (2.0 * hn);
  dEvdn = (evPlus - evMinus) / (2.0 * hn);
  narrowing(n, p + hp, ecPlus, evPlus);
  narrowing(n, p - hp, ecMinus, evMinus);
  dEcdp = (ecPlus - ecMinus) / (2.0 * hp);
  dEvdp = (evPlus - evMinus) / (2.0 * hp);
}

class MaterialClass {
 public:
  double ElectronAffinity = 0.0;      // eV
  double RelativePermittivity = 0.0;  //
  bool IonsEnabled = false;           // mobile ions (never for silicon)
  double N0an = 0.0, N0cat = 0.0;     // average anion and cation density
  double NA = 0.0, ND = 0.0;          // ionised acceptor and donor density
  double NAtot = 0.0, NDtot = 0.0;    // total (chemical) densities
  double T = 300.0;                   // K
  double Vt = ThermalVoltage(300.0);  // V

  virtual ~MaterialClass() = default;

  // True when other is of the same kind and its compared model codes and constants are equal;
  // decides whether a computed state can be reused.
  virtual bool IsEqual(const MaterialClass& other) const = 0;
  // Fills the model from the map; 0, or -1 with the one error text. Keys missing from the map
  // are added with their defaults where the model has one.
  virtual int ReadSettings(MaterialSettingsMap& settings, std::string& error,
                           std::vector<std::string>& warnings) = 0;
  virtual void GetDensityOfStates(double& Nc, double& Nv) = 0;
  virtual void GetBandGap(double& Eg) = 0;
  // Ionised densities from NAtot and NDtot, also kept as the material's NA and ND.
  virtual void ComputeIonisedDoping(double Nc, double Nv, double& NAout, double& NDout) = 0;
  virtual void GetIntrinsicDensity(double Nc, double Nv, double gap, double& ni) = 0;
  // Whether GetIntrinsicDensity is BoltzmannIntrinsicDensity (below), not a constant, so that a
  // caller may take its exponential in a pair with another one.
  virtual bool IntrinsicDensityIsBoltzmann() const { return false; }
  // Conduction- and valence-band shift, both positive for a narrowing, eV.
  virtual void GetBandGapNarrowing(double n, double p, double& dEc, double& dEv) = 0;
  virtual void GetMobilities(double n, double p, double n0, double p0, double& muN, double& muP) = 0;
  // Slopes of GetBandGapNarrowing with respect to n and p, eV cm3. The default takes central
  // differences of the model in its own inputs (relative step 1e-5, about 1e-10 relative
  // accuracy for these smooth models) and evaluates it once more at (n, p) last, so that work
  // values the model keeps belong to the state itself.
  virtual void GetBandGapNarrowingSlopes(double n, double p, double& dEcdn, double& dEcdp, double& dEvdn,
                                         double& dEvdp);
  // Slopes of GetMobilities with respect to n, p, n0 and p0 in that order, cm5/(V s); the
  // default as for the narrowing.
  virtual void GetMobilitySlopes(double n, double p, double n0, double p0, double dmuN[4], double dmuP[4]);
  // The narrowing and its slopes at one point; a model that has both from one evaluation
  // overrides it.
  virtual void GetBandGapNarrowingAndSlopes(double n, double p, double& dEc, double& dEv, double& dEcdn,
                                            double& dEcdp, double& dEvdn, double& dEvdp) {
    GetBandGapNarrowingSlopes(n, p, dEcdn, dEcdp, dEvdn, dEvdp);
    GetBandGapNarrowing(n, p, dEc, dEv);
  }
  // d ni/d gap at the gap for which GetIntrinsicDensity gave ni, cm-3/eV. The default takes
  // central differences with a step of 1 ueV; a model with a closed form overrides it.
  virtual double IntrinsicDensitySlope(double Nc, double Nv, double gap, double ni);
  // Both at once; a model that evaluates its slopes together with its values overrides it.
  virtual void GetMobilitiesAndSlopes(double n, double p, double n0, double p0, double& muN, double& muP,
                                      double dmuN[4], double dmuP[4]) {
    GetMobilities(n, p, n0, p0, muN, muP);
    GetMobilitySlopes(n, p, n0, p0, dmuN, dmuP);
  }
  virtual void GetAugerRecombination(double n, double p, double deltaN, double niEff, double n0, double p0,
                                     RecombinationTerms& out) = 0;
  virtual void GetRadiativeRecombination(double n, double p, double deltaN, double niEff, double n0,
                                         double p0, RecombinationTerms& out) = 0;
  // A model that computes Crad writes it to crad; "from nk" keeps the caller's value.
  virtual void GetRadiativeCoefficient(double& crad) = 0;
  virtual void GetFreeCarrierAbsorption(double n, double p, double wavelength, double& alpha) = 0;
  virtual void GetIonMobilities(double Nan, double Ncat, double& muAn, double& muCat) = 0;
  virtual void SetDopingAndTemperature(double NAin, double NDin, double NAtotIn, double NDtotIn, double Tin) = 0;
  virtual bool HasMobileIons() const { return IonsEnabled; }
  // True for a model whose band-gap narrowing is zero at every density, so that the band
  // shifts of a state need no solve.
  virtual bool NarrowingVanishes() const { return false; }
  // The doping terms of Schenk's narrowing at the present doping and temperature when that is
  // the material's narrowing, for a caller that evaluates it inline (SchenkNarrowing.h) with the
  // same numbers as GetBandGapNarrowingAndSlopes; null for any other narrowing.
  virtual const SchenkDopingTerms* SchenkNarrowingTerms() { return nullptr; }
  // Whether the mobilities are constants, with zero slopes at every density.
  virtual bool MobilitiesConstant() const { return false; }
  virtual void GetIonDensities(double& N0anOut, double& N0catOut) const {
    N0anOut = N0an;
    N0catOut = N0cat;
  }
  // ni = sqrt(Nc Nv) exp(-gap/(2 Vt)), the exponential as the lane of a two-lane call
  // (foundation/LaneMath.h).
  double BoltzmannIntrinsicDensity(double Nc, double Nv, double gap) const;
  // A field-by-field copy of the same kind, work values included.
  virtual std::unique_ptr<MaterialClass> Clone() const = 0;

 protected:
  // Central-difference slopes of GetMobilities in the inputs whose flag is set (n, p, n0,
  // p0); the others are 0. Ends with an evaluation at the given point.
  void NumericalMobilitySlopes(const double inputs[4], const bool vary[4], double dmuN[4], double dmuP[4]);
  // The five values of SetDopingAndTemperature and the thermal voltage.
  void StoreDopingAndTemperature(double NAin, double NDin, double NAtotIn, double NDtotIn, double Tin) {
    NA = NAin;
    ND = NDin;
    NAtot = NAtotIn;
    NDtot = NDtotIn;
    T = Tin;
    Vt = ThermalVoltage(T);
  }
};

// Helpers shared by the material readers.
namespace MaterialText {
// "invalid setting '<value>' for '<key>'".
std::string InvalidSetting(const std::string& value, const std::string& key);
// The decimal number of the text, locale independent; false when it is no number.
bool ParseNumber(const std::string& text, double& value);
// Doubles equal only when neither is NaN.
inline bool SameValue(double a, double b) { return a == b; }
}  // namespace MaterialText
