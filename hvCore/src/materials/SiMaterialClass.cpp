#include "materials/SiMaterialClass.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <utility>

#include "foundation/LaneMath.h"
#include "foundation/NumericHelpers.h"
#include "materials/DualNumber.h"
#include "materials/SchenkNarrowing.h"

namespace {

constexpr double Pi = std::numbers::pi;

struct OptionCode {
  const char* text;
  int32_t code;
};

struct OptionKey {
  const char* key;
  const char* defaultText;
  std::vector<OptionCode> options;
};

// The option settings in the order they are read, with their defaults.
const std::vector<OptionKey>& SiliconOptionKeys() {
  static const std::vector<OptionKey> keys = {
      {"MobilityModel",
       "Si-Schindler2014",
       {{"user-const", SiModel::MobilityUserConst},
        {"Si-Klaassen1992", SiModel::Klaassen1992},
        {"Si-Schindler2014", SiModel::Schindler2014}}},
      {"AugerModel",
       "Si-Niewelt2021",
       {{"Si-Richter2012", SiModel::Richter2012},
        {"Si-Sinton1987", SiModel::Sinton1987},
        {"Si-Altermatt2011", SiModel::Altermatt2011},
        {"Si-Niewelt2021", SiModel::Niewelt2021}}},
      {"BGNModel",
       "Si-Schenk1998",
       {{"off", SiModel::BGNOff},
        {"Si-Schenk1998", SiModel::Schenk1998},
        {"Si-Yan-Cuevas2014", SiModel::YanCuevas2014},
        {"Si-Schenk1998_LI", SiModel::Schenk1998LI}}},
      {"ni0Model", "DOS-bandgap", {{"user-const", SiModel::Ni0UserConst}, {"DOS-bandgap", SiModel::DOSBandgap}}},
      {"DOSModel",
       "Si-Couderc2014",
       {{"Si-Green1990", SiModel::Green1990},
        {"Si-Couderc2014", SiModel::Couderc2014},
        {"Si-Wasmer2019", SiModel::Wasmer2019},
        {"user-const", SiModel::DOSUserConst}}},
      {"IncompleteIonizationModel", "off", {{"off", 0}, {"Si-Altermatt2006", 1}}},
      {"FCAModel",
       "Si-BakerFinch2014",
       {{"Si-BakerFinch2014", SiModel::BakerFinch2014},
        {"Si-Ruediger2013", SiModel::Ruediger2013},
        {"off", SiModel::FCAOff},
        {"user", SiModel::FCAOff}}},
      {"CradModel",
       "Si-Nguyen2014",
       {{"from nk", SiModel::CradFromNk},
        {"Si-Nguyen2014", SiModel::Nguyen2014},
        {"user-const", SiModel::CradUserConst}}},
  };
  return keys;
}

// A required number: false with the error text when the key is missing; a text that is no
// number is an invalid setting.
bool ReadRequired(const MaterialSettingsMap& settings, const std::string& key, const std::string& missingText,
                  double& value, std::string& error) {
  const auto found = settings.find(key);
  if (found == settings.end()) {
    error = missingText;
    return false;
  }
  if (!MaterialText::ParseNumber(found->second, value)) {
    error = MaterialText::InvalidSetting(found->second, key);
    return false;
  }
  return true;
}

// The optional limit, 1e50 (none) when absent.
bool ReadLimit(const MaterialSettingsMap& settings, const std::string& key, double& value, std::string& error) {
  value = 1e50;
  const auto found = settings.find(key);
  if (found == settings.end()) return true;
  if (MaterialText::ParseNumber(found->second, value)) return true;
  error = MaterialText::InvalidSetting(found->second, key);
  return false;
}

// Klaassen's limits of the minority-impurity function G, at x = T/300 (electrons) or
// T/(300 * 1.258) (holes).
double KlaassenPmin(double x) { return 0.0922 + x * (0.3553 + x * (-0.1927 + x * (0.0847 - 0.0148 * x))); }
double KlaassenGmin(double x) { return -0.036 + x * (0.222 + x * (-0.1321 + x * (0.0533 - 0.0089 * x))); }

}  // namespace

// Paessler 2002 gap of silicon, Eg(0) = 1.17 eV, alpha Theta = 0.144 eV, Theta = 446 K:
// Eg = 1.17 - 0.144 [0.39015 (g - 1) + 0.2197/(exp(Theta/T) - 1)] with x = 2T/Theta and
// g = (1 + 2.6108 x^2 - 0.054925 x^3 + (8/3) x^4 + x^6)^(1/6).
double PaesslerBandGap(double T) {
  const double x = 2.0 * T / 446.0;
  const double x2 = x * x;
  const double g = std::pow(1.0 + 2.610799249025384 * x2 - 0.054925 * x2 * x + 2.6666666666666665 * x2 * x2 +
                                x2 * x2 * x2,
                            1.0 / 6.0);
  return 1.17 - 0.144 * (0.39015 * (g - 1.0) + 0.2197 / (std::exp(446.0 / T) - 1.0));
}

// Schenk 1998 (J. Appl. Phys. 84, 3684), silicon parameters. Densities in units of the
// exciton volume a^3 = 5.1437343959e-20 cm3, energies in the exciton Rydberg 16.55 meV:
// t = Vt/0.01655, n' = n a^3, ns = n' + p', U = ns^2/t^3. Exchange-correlation parts
// dXe, dXh from the carriers, ionic parts dIe, dIh from N' = (NA + ND) a^3; an ionic part
// of undoped material is 0 (its formula is 0/0 there).
void SchenkBandGapNarrowing(double n, double p, double NA, double ND, double Vt, double& dEc, double& dEv) {
  SchenkBandGapNarrowing(n, p, SchenkTermsOf(NA, ND, Vt), dEc, dEv);
}

namespace {
using SchenkKernel::kSchenkACube;
using SchenkKernel::kSchenkRydberg;
}  // namespace

SchenkDopingTerms SchenkTermsOf(double NA, double ND, double Vt) {
  SchenkDopingTerms terms;
  terms.NA = NA;
  terms.ND = ND;
  terms.Vt = Vt;
  const double t = Vt / kSchenkRydberg;
  terms.t = t;
  terms.t2 = t * t;
  terms.t3 = terms.t2 * t;
  terms.tRoot = std::sqrt(t);
  terms.commonFactor = std::sqrt(8.0 * Pi) * terms.t2 * terms.tRoot;
  terms.inverseT3 = 1.0 / terms.t3;
  terms.Nr = (NA + ND) * kSchenkACube;
  if (terms.Nr > 0.0) {
    const double Nr = terms.Nr;
    const double nd = 0.5187 * ND * kSchenkACube + 0.4813 * NA * kSchenkACube;
    terms.nd075 = FastPow(nd, 0.75);
    const double screening = std::sqrt(t * Nr / (2.0 * Pi));
    const double logArgument = std::sqrt(Nr) / t;
    terms.ionicE = screening * (1.0 + 3.91 * std::log(1.0 + logArgument));
    terms.ionicH = screening * (1.0 + 4.2 * std::log(1.0 + logArgument));
    terms.tailE = 1.0 + 0.012 * terms.nd075;
    terms.tailH = 1.0 + 0.19 * FastPow(nd, 0.25);
  }
  return terms;
}

namespace {
using SchenkKernel::Lanes;
using SchenkKernel::LaneMask;
using SchenkKernel::Select;
using SchenkKernel::SchenkNarrowingOf;
}  // namespace

void SchenkBandGapNarrowing(double n, double p, const SchenkDopingTerms& terms, double& dEc, double& dEv) {
  double unused = 0.0;
  SchenkNarrowingOf<false>(n, p, terms, dEc, dEv, unused, unused, unused, unused);
}

void SchenkBandGapNarrowingSlopes(double n, double p, const SchenkDopingTerms& terms, double& dEc, double& dEv,
                                  double& dEcdn, double& dEcdp, double& dEvdn, double& dEvdp) {
  SchenkNarrowingOf<true>(n, p, terms, dEc, dEv, dEcdn, dEcdp, dEvdn, dEvdp);
}

// Nguyen 2014: log10 Crad as a fifth-order polynomial of T.
double NguyenRadiativeCoefficient(double T) {
  const double exponent =
      -176.98 + T * (2.68812 + T * (-0.018137 + T * (6.56769e-5 + T * (-1.21382e-7 + T * 8.99086e-11))));
  return std::pow(10.0, exponent);
}

SiMaterialClass::SiMaterialClass() {
  ElectronAffinity = 4.05;
  RelativePermittivity = 11.68;
}

bool SiMaterialClass::IsEqual(const MaterialClass& other) const {
  const auto* si = dynamic_cast<const SiMaterialClass*>(&other);
  if (!si) return false;
  using MaterialText::SameValue;
  return MobilityModel == si->MobilityModel && SameValue(ElectronMobilityConst, si->ElectronMobilityConst) &&
         SameValue(HoleMobilityConst, si->HoleMobilityConst) && AugerModel == si->AugerModel &&
         BGNModel == si->BGNModel && Ni0Model == si->Ni0Model && DOSModel == si->DOSModel &&
         IncompleteIonization == si->IncompleteIonization && SameValue(ni0, si->ni0) &&
         SameValue(BandGapMultiplier, si->BandGapMultiplier) && SameValue(PhosphorusLimit, si->PhosphorusLimit) &&
         SameValue(BoronLimit, si->BoronLimit) && CradModel == si->CradModel && FCAModel == si->FCAModel;
}

int SiMaterialClass::ReadSettings(MaterialSettingsMap& settings, std::string& error,
                                  std::vector<std::string>& warnings) {
  ElectronAffinity = 4.05;
  RelativePermittivity = 11.68;
  int32_t codes[8] = {};
  const std::vector<OptionKey>& keys = SiliconOptionKeys();
  for (size_t k = 0; k < keys.size(); ++k) {
    const std::string& value = settings.try_emplace(keys[k].key, keys[k].defaultText).first->second;
    const auto match = std::find_if(keys[k].options.begin(), keys[k].options.end(),
                                    [&](const OptionCode& option) { return value == option.text; });
    if (match == keys[k].options.end()) {
      error = MaterialText::InvalidSetting(value, keys[k].key);
      return -1;
    }
    codes[k] = match->code;
  }
  MobilityModel = codes[0];
  AugerModel = codes[1];
  BGNModel = codes[2];
  Ni0Model = codes[3];
  DOSModel = codes[4];
  IncompleteIonization = codes[5] != 0;
  FCAModel = codes[6];
  CradModel = codes[7];

  if (MobilityModel == SiModel::MobilityUserConst &&
      !(ReadRequired(settings, "ElectronMobility", "required input parameter 'ElectronMobility' not found",
                     ElectronMobilityConst, error) &&
        ReadRequired(settings, "HoleMobility", "required input parameter 'HoleMobility' not found",
                     HoleMobilityConst, error)))
    return -1;
  if (Ni0Model == SiModel::Ni0UserConst &&
      !ReadRequired(settings, "ni0", "setting for required parameter 'ni0' not found", ni0, error))
    return -1;
  if (DOSModel == SiModel::DOSUserConst &&
      !(ReadRequired(settings, "Nc", "setting for required parameter 'Nc' not found", NcConst, error) &&
        ReadRequired(settings, "Nv", "setting for required parameter 'Nv' not found", NvConst, error)))
    return -1;
  if (CradModel == SiModel::CradUserConst &&
      !ReadRequired(settings, "Crad", "required input parameter 'Crad' not found", Crad, error))
    return -1;
  if (!ReadLimit(settings, "PhosphorusLimit", PhosphorusLimit, error)) return -1;
  if (!ReadLimit(settings, "BoronLimit", BoronLimit, error)) return -1;

  BandGapMultiplier = 1.0;
  if (Ni0Model == SiModel::DOSBandgap) {
    const auto found = settings.find("BandGapMultiplier");
    if (found != settings.end()) {
      if (!MaterialText::ParseNumber(found->second, BandGapMultiplier)) {
        error = MaterialText::InvalidSetting(found->second, "BandGapMultiplier");
        return -1;
      }
      if (BandGapMultiplier != 1.0)
        warnings.emplace_back("defining a bandgap multiplier does strongly influence intrinsic carrier density");
    } else if (DOSModel == SiModel::Green1990) {
      // Matches ni0(300 K) = 9.65e9 cm-3 with Green's DOS and Paessler's gap.
      BandGapMultiplier = 1.00494;
    }
  }
  if (CradModel == SiModel::CradFromNk) Crad = -1.0;
  return 0;
}

// Green 1990: Nc = 2.86e19 (T/300)^1.58, Nv = 3.1e19 (T/300)^1.85.
// Couderc 2014: effective-mass polynomials mc(T), mv(T); N = 4.83e15 m T^1.5.
// Wasmer 2019 valence band: Nv = 4.83e15 T^1.5 (0.59^1.5 + exp(-0.0101 eV/Vt)^1.5), Nc as Green.
void SiMaterialClass::GetDensityOfStates(double& Nc, double& Nv) {
  const double t = T / 300.0;
  const double T15 = FastPow(T, 1.5);
  switch (DOSModel) {
    case SiModel::Green1990:
      Nc = 2.86e19 * std::pow(t, 1.58);
      Nv = 3.1e19 * std::pow(t, 1.85);
      return;
    case SiModel::Couderc2014:
      mcCouderc = 1.094 + T * (-1.312e-5 + T * (6.753e-7 - 4.609e-10 * T));
      mvCouderc = 0.3426 + T * (3.376e-3 + T * (-4.689e-6 + 2.525e-9 * T));
      Nc = 4.83e15 * mcCouderc * T15;
      Nv = 4.83e15 * mvCouderc * T15;
      return;
    case SiModel::Wasmer2019:
      Nc = 2.86e19 * std::pow(t, 1.58);
      Nv = 4.83e15 * T15 * (FastPow(0.59, 1.5) + FastPow(std::exp(-0.0101 / Vt), 1.5));
      return;
    default:
      Nc = NcConst;
      Nv = NvConst;
      return;
  }
}

void SiMaterialClass::GetBandGap(double& Eg) { Eg = PaesslerBandGap(T) * BandGapMultiplier; }

// Altermatt 2006 incomplete ionisation of boron and phosphorus: ionisation energies dEA,
// dED falling with the total density, the fractions bA, bD of dopants that can freeze out.
void SiMaterialClass::ComputeIonisedDoping(double Nc, double Nv, double& NAout, double& NDout) {
  double acceptors = NAtot, donors = NDtot;
  if (IncompleteIonization) {
    const double dEA = 0.04439 / (1.0 + std::pow(NAtot / 1.3e18, 1.4));
    const double bA = 1.0 / (1.0 + std::pow(NAtot / 4.5e18, 2.4));
    if (NAtot > 0.0) acceptors = NAtot * (1.0 - bA * NAtot / (NAtot + 0.25 * Nv * std::exp(-dEA / Vt)));
    const double dED = 0.0455 / (1.0 + FastPow(NDtot / 2.2e18, 2.0));
    const double bD = 1.0 / (1.0 + std::pow(NDtot / 6e18, 2.3));
    if (NDtot > 0.0) donors = NDtot * (1.0 - bD * NDtot / (NDtot + 0.5 * Nc * std::exp(-dED / Vt)));
  }
  NA = std::min(acceptors, BoronLimit);
  ND = std::min(donors, PhosphorusLimit);
  // Impurity scattering is by the ionised dopants.
  UpdateDopingParameters();
  NAout = NA;
  NDout = ND;
}

void SiMaterialClass::GetIntrinsicDensity(double Nc, double Nv, double gap, double& ni) {
  ni = Ni0Model == SiModel::Ni0UserConst ? ni0 : BoltzmannIntrinsicDensity(Nc, Nv, gap);
}

// Yan and Cuevas 2014: dEg = A (ln(N/1e14))^3 with A = 4.72e-5 eV (p-type) or 4.2e-5 eV.
// The low-injection fit of Schenk's model: 4.2e-5 (p-type), 3.5e-5 plus 8.7e-4 eV (n-type).
// Both are split equally between the bands and are negative below 1e14 cm-3; undoped
// material (where the logarithm diverges) has no doping-induced narrowing.
void SiMaterialClass::GetBandGapNarrowing(double n, double p, double& dEc, double& dEv) {
  if ((BGNModel == SiModel::YanCuevas2014 || BGNModel == SiModel::Schenk1998LI) && std::max(NA, ND) <= 0.0) {
    dEc = dEv = 0.0;
    return;
  }
  switch (BGNModel) {
    case SiModel::Schenk1998:
      SchenkBandGapNarrowing(n, p, CurrentSchenkTerms(), dEc, dEv);
      return;
    case SiModel::YanCuevas2014: {
      const bool pType = NA > ND;
      const double L = FastPow(std::log((pType ? NA : ND) / 1e14), 3.0);
      dEc = dEv = 0.5 * (pType ? 4.72e-5 : 4.2e-5) * L;
      return;
    }
    case SiModel::Schenk1998LI:
      if (NA > ND) {
        dEc = dEv = 0.5 * 4.2e-5 * FastPow(std::log(NA / 1e14), 3.0);
      } else {
        dEc = dEv = 0.5 * 3.5e-5 * FastPow(std::log(ND / 1e14), 3.0) + 8.7e-4;
      }
      return;
    default:
      dEc = dEv = 0.0;
      return;
  }
}

namespace {

// Klaassen's terms of the free-carrier densities n, p (screening and carrier-carrier
// scattering), the electrons' in lane 0 and the holes' in lane 1, with the slopes of Neff and of
// the screening term when asked for. The electrons' terms depend on the holes p as their partner
// density x and on n + p; the holes' on n and n + p.
// One kind of carrier, at its partner density x (p for the electrons, n for the holes) and the
// carrier density C = n + p:
// P = 1/(2.459/PCW + 3.828/PBH) with 1/PCWe = ZD^2 t^-2 (NA + ND + p)^(2/3) / 3.97e13 (the power
// 2/3 the square of a cube root) and 3.828/PBHe = 3.828 (n + p)/(1.36e20 t^2), PBHh 1.258 times
// that; F(P) = (0.7643 P^0.6478 + 2.2999 + 6.5502 m1/m2)/(P^0.6478 + 2.367 - 0.8552 m1/m2),
// the mass ratios in the constants; G(P) = 1 - 0.89233 (0.41372 + P gScale)^-0.19778 + 0.005978
// (P gPower)^-1.80618 above Pmin and Gmin below; Neff = N*minority G + N*majority + x/F, and the
// screening term (Nsc/Nref)^power (Schindler) or (Nref/Nsc)^power (Klaassen), Nsc = NA* + ND* + x.
// ln P serves P^0.6478 and (P gPower)^-1.80618. F and G depend on x and C through P alone, so
// their slopes are one slope in P, chained with those of P.
struct CarrierTerms {
  double carriers = 0.0;
  Lanes Nsc, Neff, screening;
  Lanes NeffPerPartner, NeffPerCarriers, screeningPerPartner;  // d/dx, d/d(n + p)
};

inline Lanes LanesOf(const double (&pair)[2]) {
  Lanes v;
  std::memcpy(&v, pair, sizeof v);
  return v;
}

// Both kinds' logarithms and exponentials are taken together, one lane each: the screening
// term s^power as exp(power ln s), ln P serving P^0.6478 and (P gPower)^-1.80618, and
// (0.41372 + P gScale)^-0.19778. A kind below Pmin ignores its G lanes.
template <bool withSlopes>
[[gnu::always_inline]] inline CarrierTerms CarrierTermsOf(double n, double p, const SiMobilityParameters& k,
                                                          bool schindler) {
  CarrierTerms c;
  c.carriers = n + p;
  const Lanes x = {p, n};
  c.Nsc = k.scatteringImpurities + x;
  const Lanes screeningArgument =
      schindler ? c.Nsc * LanesOf(k.inverseScreeningDensity) : LanesOf(k.screeningDensity) / c.Nsc;
  const Lanes rootArgument = k.dopants + x;
  const Lanes root = {CubeRoot(rootArgument[0]), CubeRoot(rootArgument[1])};
  const Lanes ZSquaredPerT2 = LanesOf(k.ZSquaredPerT2), inversePBH = LanesOf(k.inversePBH);
  const Lanes inversePCW = ZSquaredPerT2 * (root * root);
  const Lanes P = 1.0 / ((2.459 / 3.97e13) * inversePCW + inversePBH * c.carriers);
  // The logarithms of the screening arguments and of P in one call of four lanes, those of A
  // in a pair; the eight powers in two calls of four lanes.
  const LaneVectors logs = LogOfVectors({screeningArgument, P});
  const Lanes logScreening = logs.low, logP = logs.high;
  const Lanes gScale = LanesOf(k.gScale), screeningPower = LanesOf(k.screeningPower);
  const Lanes A = 0.41372 + P * gScale;
  const Lanes logA = LogOfVector(A);
  const LaneVectors first = ExpOfVectors({screeningPower * logScreening, 0.6478 * logP});
  const LaneVectors second = ExpOfVectors({-0.19778 * logA, -1.80618 * (logP + LanesOf(k.logGPower))});
  c.screening = first.low;
  const Lanes PS = first.high;
  const Lanes impurityPower = second.low, carrierPower = second.high;
  const Lanes Fdenominator = PS + 2.367 - LanesOf(k.Fdenominator);
  const Lanes F = (0.7643 * PS + 2.2999 + LanesOf(k.Fnumerator)) / Fdenominator;
  const Lanes Pmin = LanesOf(k.Pmin);
  const LaneMask belowPmin = P < Pmin;
  const Lanes G = Select(belowPmin, LanesOf(k.Gmin), 1.0 - 0.89233 * impurityPower + 0.005978 * carrierPower);
  const Lanes xPerF = x / F;
  const Lanes minorityImpurities = LanesOf(k.minorityImpurities);
  c.Neff = minorityImpurities * G + LanesOf(k.majorityImpurities) + xPerF;
  if constexpr (withSlopes) {
    const Lanes GperP =
        Select(belowPmin, Lanes{0.0, 0.0},
               (0.89233 * 0.19778) * impurityPower * gScale / A - (0.005978 * 1.80618) * carrierPower / P);
    const Lanes FperP = (0.7643 - F) / Fdenominator * (0.6478 * PS / P);
    const Lanes NeffPerP = minorityImpurities * GperP - xPerF / F * FperP;
    // dP/dD = -P^2 of the denominator D, which has the slope 3.828/PBH per C and, through the
    // cube root (slope root/(3 arg), 0 at 0), 2 (2.459/3.97e13) Z^2 t^-2 root root' per x.
    const Lanes rootSlope = Select(rootArgument != 0.0, root / (3.0 * rootArgument), Lanes{0.0, 0.0});
    const Lanes PperDenominator = -P * P;
    const Lanes PperX = PperDenominator * ((2.459 / 3.97e13) * ZSquaredPerT2 * (2.0 * root * rootSlope));
    c.NeffPerCarriers = NeffPerP * (PperDenominator * inversePBH);
    c.NeffPerPartner = NeffPerP * PperX + 1.0 / F;
    const Lanes screeningSlope = Select(c.Nsc != 0.0, screeningPower * c.screening / c.Nsc, Lanes{0.0, 0.0});
    c.screeningPerPartner = schindler ? screeningSlope : -screeningSlope;
  }
  return c;
}

// Each kind of carrier's mobility mu = 1/(1/muL + 1/muI) of its impurity and carrier term
// muI = muN (Nsc/Neff) S + muC (n + p)/Neff, where S is the screening term (Klaassen) or
// 1/(screening + xScale X) (Schindler), X the kind's compensation term (the majority carriers'
// X1, the minority carriers' X2). With slopes: those of mu in n, p, n0 and p0, from its slopes in
// the partner density x, in n + p and in n0 + p0 (through X alone); n0 and p0 enter through
// their sum.
template <bool withSlopes>
[[gnu::always_inline]] inline void CombineMobilities(const CarrierTerms& c, Lanes X, Lanes XperEquilibrium,
                                                     const SiMobilityParameters& k, bool schindler, double& muN,
                                                     double& muP, double dmuN[4], double dmuP[4]) {
  const Lanes muNref = LanesOf(k.muN), muCref = LanesOf(k.muC), xScale = LanesOf(k.xScale);
  const Lanes ratio = c.Nsc / c.Neff;
  const Lanes scaled = muNref * ratio;
  Lanes impurity, denominator = {1.0, 1.0};
  if (schindler) {
    denominator = c.screening + xScale * X;
    impurity = scaled / denominator;
  } else {
    impurity = scaled * c.screening;
  }
  const Lanes carrierTerm = muCref * c.carriers / c.Neff;
  const Lanes muI = impurity + carrierTerm;
  const Lanes inverse = 1.0 / muI;
  const Lanes sum = LanesOf(k.inverseMuL) + inverse;
  const Lanes mu = 1.0 / sum;
  muN = mu[0];
  muP = mu[1];
  if constexpr (withSlopes) {
    // d mu/d muI = mu^2/muI^2; Nsc has the slope 1 in x and none in n + p.
    const Lanes chain = mu / sum * (inverse / muI);
    const Lanes ratioPerPartner = (1.0 - ratio * c.NeffPerPartner) / c.Neff;
    const Lanes ratioPerCarriers = -ratio * c.NeffPerCarriers / c.Neff;
    Lanes impurityPerPartner, impurityPerCarriers, perEquilibrium = {0.0, 0.0};
    if (schindler) {
      impurityPerPartner = (muNref * ratioPerPartner - impurity * c.screeningPerPartner) / denominator;
      impurityPerCarriers = muNref * ratioPerCarriers / denominator;
      perEquilibrium = chain * (-impurity * xScale * XperEquilibrium / denominator);
    } else {
      impurityPerPartner = muNref * (ratioPerPartner * c.screening + ratio * c.screeningPerPartner);
      impurityPerCarriers = muNref * ratioPerCarriers * c.screening;
    }
    const Lanes perPartner = chain * (impurityPerPartner - carrierTerm * c.NeffPerPartner / c.Neff);
    const Lanes perCarriers = chain * (impurityPerCarriers + (muCref - carrierTerm * c.NeffPerCarriers) / c.Neff);
    // The electrons' partner is p, the holes' n.
    dmuN[0] = perCarriers[0];
    dmuN[1] = perCarriers[0] + perPartner[0];
    dmuN[2] = dmuN[3] = perEquilibrium[0];
    dmuP[0] = perCarriers[1] + perPartner[1];
    dmuP[1] = perCarriers[1];
    dmuP[2] = dmuP[3] = perEquilibrium[1];
  }
}

}  // namespace

// The compensation terms of the two kinds: X1 for the majority carriers, X2 for the minority
// carriers, with their slopes in n0 + p0; none for Klaassen's mobility.
template <bool withSlopes>
inline void SiMaterialClass::MobilitiesOf(double n, double p, double n0, double p0, double& muN, double& muP,
                                          double dmuN[4], double dmuP[4]) {
  // The compensation terms first, while no carrier terms are alive across the call.
  const bool schindler = MobilityModel == SiModel::Schindler2014;
  Lanes X = {0.0, 0.0}, XperEquilibrium = {0.0, 0.0};
  if (schindler) {
    const CompensationRecord& x = CompensationAt(n0 + p0);
    const bool pType = NA > ND;
    X = pType ? Lanes{x.X1, x.X2} : Lanes{x.X2, x.X1};
    XperEquilibrium = pType ? Lanes{x.dX1, x.dX2} : Lanes{x.dX2, x.dX1};
  }
  const CarrierTerms carrierTerms = CarrierTermsOf<withSlopes>(n, p, MobilityLanes, schindler);
  CombineMobilities<withSlopes>(carrierTerms, X, XperEquilibrium, MobilityLanes, schindler, muN, muP, dmuN, dmuP);
}

// Klaassen 1992 unified mobility (Solid-State Electron. 35, 953 and 961): lattice scattering
// muL = mumax (300/T)^theta and majority, minority and carrier-carrier scattering muDAeh,
// combined by Matthiessen's rule. Schindler 2014 (J. Appl. Phys. 116, 043701) divides the
// majority and minority impurity terms by an extra compensation term t^beta X and raises
// the hole lattice mobility at low temperature.
void SiMaterialClass::GetMobilities(double n, double p, double n0, double p0, double& muN, double& muP) {
  if (MobilityModel == SiModel::MobilityUserConst) {
    muN = ElectronMobilityConst;
    muP = HoleMobilityConst;
    return;
  }
  MobilitiesOf<false>(n, p, n0, p0, muN, muP, nullptr, nullptr);
}

template <typename S>
SiMaterialClass::CompensationTerms<S> SiMaterialClass::CompensationTermsOf(const S& equilibriumSum) const {
  using std::exp, std::log, std::sqrt;
  CompensationTerms<S> x;
  const double Nion = NA + ND;
  const S ratio = Nion / equilibriumSum;
  x.Rc = ratio > 1.0 ? ratio : S(1.0);
  if (x.Rc > 1.0) {
    const S Rc = x.Rc;
    x.X1 = PowerByLog((Rc - 1.0) / 23.2 * Nion / 1.2e17, 1.01);
    const S T0 = 37.9 * log(Rc * Rc * Nion / 1e19 + 3.6);
    const S shape = T / T0 + 1.18;
    x.X2 = PowerByLog((PowerByLog(Rc, 1.0 + 60.0 / sqrt(Rc) * exp(-shape * shape)) - 1.0) / 23.2, 1.01);
  }
  return x;
}

void SiMaterialClass::GetBandGapNarrowingSlopes(double n, double p, double& dEcdn, double& dEcdp, double& dEvdn,
                                                double& dEvdp) {
  if (BGNModel == SiModel::Schenk1998) {
    // Exact slopes in one evaluation; the narrowing keeps no work values of the densities.
    double dEc = 0.0, dEv = 0.0;
    SchenkNarrowingOf<true>(n, p, CurrentSchenkTerms(), dEc, dEv, dEcdn, dEcdp, dEvdn, dEvdp);
    return;
  }
  dEcdn = dEcdp = dEvdn = dEvdp = 0.0;
}

void SiMaterialClass::GetBandGapNarrowingAndSlopes(double n, double p, double& dEc, double& dEv, double& dEcdn,
                                                   double& dEcdp, double& dEvdn, double& dEvdp) {
  if (BGNModel == SiModel::Schenk1998) {
    SchenkNarrowingOf<true>(n, p, CurrentSchenkTerms(), dEc, dEv, dEcdn, dEcdp, dEvdn, dEvdp);
    return;
  }
  GetBandGapNarrowing(n, p, dEc, dEv);
  dEcdn = dEcdp = dEvdn = dEvdp = 0.0;
}

double SiMaterialClass::IntrinsicDensitySlope(double, double, double, double ni) {
  return Ni0Model == SiModel::Ni0UserConst ? 0.0 : -ni / (2.0 * Vt);
}

// Exact slopes in one evaluation, by the chain rule on the parts of the values of GetMobilities:
// the carrier terms in n and p, the compensation terms in n0 + p0 (kept with their slope in
// the sum), which is the slope in n0 and in p0 alike.
void SiMaterialClass::GetMobilitiesAndSlopes(double n, double p, double n0, double p0, double& muN, double& muP,
                                             double dmuN[4], double dmuP[4]) {
  if (MobilityModel == SiModel::MobilityUserConst) {
    for (size_t k = 0; k < 4; ++k) dmuN[k] = dmuP[k] = 0.0;
    muN = ElectronMobilityConst;
    muP = HoleMobilityConst;
    return;
  }
  MobilitiesOf<true>(n, p, n0, p0, muN, muP, dmuN, dmuP);
}

const SiMaterialClass::CompensationRecord& SiMaterialClass::CompensationAt(double s) {
  CompensationRecord& kept = LastCompensation;
  if (!kept.MadeFrom(s, NA, ND, T)) {
    using D1 = Dual<1>;
    const CompensationTerms<D1> x = CompensationTermsOf(D1::Variable(s, 0));
    kept = {s, NA, ND, T, x.Rc.v, x.X1.v, x.X2.v, x.Rc.d[0], x.X1.d[0], x.X2.d[0]};
  }
  SchindlerRc = kept.Rc;
  SchindlerX1 = kept.X1;
  SchindlerX2 = kept.X2;
  return kept;
}

void SiMaterialClass::GetMobilitySlopes(double n, double p, double n0, double p0, double dmuN[4], double dmuP[4]) {
  double muN = 0.0, muP = 0.0;
  GetMobilitiesAndSlopes(n, p, n0, p0, muN, muP, dmuN, dmuP);
}

// Richter 2012: U = K (np - ni_eff^2), K = 2.5e-31 geeh n0 + 8.5e-32 gehh p0 + 3e-29 dn^0.92
// with the Coulomb enhancements geeh(n0), gehh(p0); only under injection.
// Sinton 1987 (high injection): U = 1.66e-30 dn^3.
// Altermatt 2011: U = (Cn n + Cp p)(np - ni_eff^2) with Cn(n), Cp(p, T).
// Niewelt 2021: U = (Cn n + Cp p)(np - ni_eff^2), Cn, Cp falling with x = (n + p)/4e17; the
// excess product makes the rate vanish at equilibrium.
// The partials include the coefficients' dependence on the densities.
void SiMaterialClass::GetAugerRecombination(double n, double p, double deltaN, double niEff, double n0, double p0,
                                            RecombinationTerms& out) {
  out = RecombinationTerms();
  const double excess = n * p - niEff * niEff;
  switch (AugerModel) {
    case SiModel::Richter2012: {
      if (!(deltaN > 0.0)) return;
      geeh = 1.0 + 13.0 * (1.0 - std::tanh(std::pow(n0 / 3.3e17, 0.66)));
      gehh = 1.0 + 7.5 * (1.0 - std::tanh(std::pow(p0 / 7e17, 0.63)));
      const double K = 2.5e-31 * geeh * n0 + 8.5e-32 * gehh * p0 + 3e-29 * std::pow(deltaN, 0.92);
      out.U = K * excess;
      out.dnp = K;
      out.dniEff = -2.0 * niEff * K;
      out.dDeltaN = 3e-29 * 0.92 * std::pow(deltaN, -0.08) * excess;
      // d/dx of 1 + c (1 - tanh((x/x0)^a)) is -c sech^2((x/x0)^a) a (x/x0)^a / x.
      const auto enhancementSlope = [](double x, double x0, double a, double c) {
        if (!(x > 0.0)) return 0.0;
        const double power = std::pow(x / x0, a);
        const double sech = 1.0 / std::cosh(power);
        return -c * sech * sech * a * power / x;
      };
      out.dn0 = 2.5e-31 * (geeh + n0 * enhancementSlope(n0, 3.3e17, 0.66, 13.0)) * excess;
      out.dp0 = 8.5e-32 * (gehh + p0 * enhancementSlope(p0, 7e17, 0.63, 7.5)) * excess;
      return;
    }
    case SiModel::Sinton1987:
      out.U = 1.66e-30 * deltaN * deltaN * deltaN;
      out.dDeltaN = 3.0 * 1.66e-30 * deltaN * deltaN;
      return;
    case SiModel::Altermatt2011: {
      const double t = T / 300.0;
      AugerCn = 2.8e-31 * (1.0 + 8.0 * std::exp(-n / 2.5e17));
      AugerCp = (7.91e-32 - 1.239e-32 * t + 3.231e-32 * t * t) * (1.0 + 8.0 * std::exp(-p / 2.5e17));
      out = CoefficientAugerTerms(AugerCn, AugerCp, n, p, niEff);
      out.dn += 2.8e-31 * 8.0 * -std::exp(-n / 2.5e17) / 2.5e17 * n * excess;
      out.dp += (7.91e-32 - 1.239e-32 * t + 3.231e-32 * t * t) * 8.0 * -std::exp(-p / 2.5e17) / 2.5e17 * p * excess;
      return;
    }
    default: {
      const double x = (n + p) / 4e17;
      const double shape = 1.0 / (1.0 + x * x);
      AugerCn = 3.41e-31 * (1.0 + 3.38 * shape);
      AugerCp = 1.17e-31 * (1.0 + 3.88 * shape);
      out = CoefficientAugerTerms(AugerCn, AugerCp, n, p, niEff);
      // d shape/dn = d shape/dp = -2x shape^2/4e17.
      const double dShape = -2.0 * x * shape * shape / 4e17;
      const double coefficients = (3.41e-31 * 3.38 * n + 1.17e-31 * 3.88 * p) * dShape * excess;
      out.dn += coefficients;
      out.dp += coefficients;
      return;
    }
  }
}

void SiMaterialClass::GetRadiativeRecombination(double n, double p, double, double niEff, double, double,
                                                RecombinationTerms& out) {
  out = RadiativeTerms(n, p, niEff, Crad);
}

void SiMaterialClass::GetRadiativeCoefficient(double& crad) {
  switch (CradModel) {
    case SiModel::CradFromNk:
      Crad = crad;
      return;
    case SiModel::Nguyen2014:
      Crad = NguyenRadiativeCoefficient(T);
      crad = Crad;
      return;
    default:
      crad = Crad;
      return;
  }
}

// Baker-Finch 2014: alpha = 1.68e-6 n lambda^2.88 + 1.82e-9 p lambda^2.18, lambda in cm.
// Ruediger 2013: alpha = 1.8e-18 n lambda^2.6 + 2.6e-18 p lambda^2.4, lambda in um.
void SiMaterialClass::GetFreeCarrierAbsorption(double n, double p, double wavelength, double& alpha) {
  switch (FCAModel) {
    case SiModel::BakerFinch2014: {
      const double lambda = wavelength * 1e-7;
      alpha = 1.68e-6 * n * std::pow(lambda, 2.88) + 1.82e-9 * p * std::pow(lambda, 2.18);
      return;
    }
    case SiModel::Ruediger2013: {
      const double lambda = wavelength * 0.001;
      alpha = 1.8e-18 * n * std::pow(lambda, 2.6) + 2.6e-18 * p * std::pow(lambda, 2.4);
      return;
    }
    default:
      alpha = 0.0;
      return;
  }
}

void SiMaterialClass::GetIonMobilities(double, double, double& muAn, double& muCat) {
  muAn = 0.0;
  muCat = 0.0;
}

// Klaassen's temperature parameters (t = T/300): muN = mumax^2/(mumax - mumin) t^theta,
// muc = mumin mumax/(mumax - mumin) (1/t)^0.5, muL = mumax (1/t)^theta with the set
// mumax 1414 and 470.5, mumin 68.5 and 44.9, theta 2.285 and 2.247 cm2/(V s); Schindler adds
// 4800 exp(-(T/120)^1.9) to the hole lattice mobility.
void SiMaterialClass::SetDopingAndTemperature(double NAin, double NDin, double NAtotIn, double NDtotIn, double Tin) {
  StoreDopingAndTemperature(NAin, NDin, NAtotIn, NDtotIn, Tin);
  GetRadiativeCoefficient(Crad);
  if (MobilityModel == SiModel::MobilityUserConst) return;
  const double t = T / 300.0;
  // t^0.633 and t^0.657 serve muN and Schindler's compensation scale alike.
  xScaleE = std::pow(t, 0.633);
  xScaleH = std::pow(t, 0.657);
  const double rootInverseT = std::sqrt(1.0 / t);
  muNe = 1485.987365291713 * xScaleE;
  muNh = 520.1368656015037 * xScaleH;
  muCe = 71.98736529171312 * rootInverseT;
  muCh = 49.63686560150376 * rootInverseT;
  muLe = 1414.0 * std::pow(1.0 / t, 2.285);
  muLh = 470.5 * std::pow(1.0 / t, 2.247);
  if (MobilityModel == SiModel::Schindler2014) muLh += 4800.0 * std::exp(-std::pow(T / 120.0, 1.9));
  inverseMuLe = 1.0 / muLe;
  inverseMuLh = 1.0 / muLh;
  tSquared = t * t;
  inverseTSquared = 1.0 / tSquared;
  inversePBHe = 3.828 / (1.36e20 * tSquared);
  inversePBHh = inversePBHe / 1.258;
  gScaleE = std::pow(t, 0.28227);
  gScaleH = std::pow(t / 1.258, 0.28227);
  gPowerE = std::pow(300.0 / T, 0.72169);
  gPowerH = std::pow(377.4 / T, 0.72169);
  logGPowerE = std::log(gPowerE);
  logGPowerH = std::log(gPowerH);
  PminE = KlaassenPmin(t);
  GminE = KlaassenGmin(t);
  PminH = KlaassenPmin(t / 1.258);
  GminH = KlaassenGmin(t / 1.258);
  UpdateDopingParameters();
}


// Klaassen's clustering of dopants at high density: ND* = ZD ND, NA* = ZA NA.
void SiMaterialClass::UpdateDopingParameters() {
  ZD = 1.0 + 1.0 / (0.21 + FastPow(4e20 / ND, 2.0));
  ZA = 1.0 + 1.0 / (0.5 + FastPow(7.2e20 / NA, 2.0));
  NDstar = ZD * ND;
  NAstar = ZA * NA;
  ZDSquaredPerT2 = ZD * ZD * inverseTSquared;
  ZASquaredPerT2 = ZA * ZA * inverseTSquared;
  // F's constants hold the mass ratios me/mh = 1/1.258 (electrons) and 1.258 (holes).
  SiMobilityParameters& k = MobilityLanes;
  const auto put = [](double (&pair)[2], double electrons, double holes) {
    pair[0] = electrons;
    pair[1] = holes;
  };
  put(k.ZSquaredPerT2, ZDSquaredPerT2, ZASquaredPerT2);
  put(k.inversePBH, inversePBHe, inversePBHh);
  put(k.Fnumerator, 5.206836248012719, 8.2401516);
  put(k.Fdenominator, 0.6798092209856915, 1.0758416);
  put(k.Pmin, PminE, PminH);
  put(k.Gmin, GminE, GminH);
  put(k.gScale, gScaleE, gScaleH);
  put(k.logGPower, logGPowerE, logGPowerH);
  put(k.minorityImpurities, NAstar, NDstar);
  put(k.majorityImpurities, NDstar, NAstar);
  put(k.screeningDensity, 9.2e16, 2.23e17);
  put(k.inverseScreeningDensity, 1.0 / 9.2e16, 1.0 / 2.23e17);
  put(k.screeningPower, 0.711, 0.719);
  put(k.muN, muNe, muNh);
  put(k.muC, muCe, muCh);
  put(k.inverseMuL, inverseMuLe, inverseMuLh);
  put(k.xScale, xScaleE, xScaleH);
  k.scatteringImpurities = NAstar + NDstar;
  k.dopants = NA + ND;
}
