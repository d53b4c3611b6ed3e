#pragma once
// Crystalline silicon with a choice of published models per quantity: Paessler's gap, the
// Green, Couderc or Wasmer density of states, Schenk or doping-only band-gap narrowing,
// Klaassen or Schindler mobility, four Auger parameterisations, Nguyen's radiative
// coefficient, two free-carrier absorption fits and Altermatt's incomplete ionisation. The
// formulas and their sources are given with each operation in SiMaterialClass.cpp.
#include <cstdint>

#include "materials/MaterialClass.h"

// Model codes, as the option texts of the material settings select them.
namespace SiModel {
enum Mobility : int32_t { MobilityUserConst = 1, Klaassen1992 = 2, Schindler2014 = 3 };
enum Auger : int32_t { Richter2012 = 1, Sinton1987 = 2, Altermatt2011 = 3, Niewelt2021 = 4 };
enum BGN : int32_t { BGNOff = 0, Schenk1998 = 1, YanCuevas2014 = 2, Schenk1998LI = 3 };
enum Ni0 : int32_t { Ni0UserConst = 1, DOSBandgap = 2 };
enum DOS : int32_t { Green1990 = 1, Couderc2014 = 2, Wasmer2019 = 3, DOSUserConst = 4 };
enum FCA : int32_t { FCAOff = 0, BakerFinch2014 = 1, Ruediger2013 = 2 };
enum Crad : int32_t { CradFromNk = 1, Nguyen2014 = 2, CradUserConst = 3 };
}  // namespace SiModel

// Paessler 2002 gap of silicon in eV at T in K, without multiplier.
double PaesslerBandGap(double T);
// Schenk 1998 band-gap narrowing of silicon from the free-carrier densities n, p and the
// ionised dopant densities NA, ND at the thermal voltage Vt; dEc, dEv positive in eV.
void SchenkBandGapNarrowing(double n, double p, double NA, double ND, double Vt, double& dEc, double& dEv);
// The parts of Schenk's narrowing that depend on NA, ND and Vt only, so that a node's
// repeated evaluations at new densities skip them.
struct SchenkDopingTerms {
  double NA = -1.0, ND = -1.0, Vt = -1.0;  // the inputs they were made from
  double t = 0.0, t2 = 0.0, t3 = 0.0, tRoot = 0.0;
  double commonFactor = 0.0;  // sqrt(8 pi) t^2.5, with sqrt(ns) the shared exchange term
  double inverseT3 = 0.0;
  double Nr = 0.0, nd075 = 0.0, ionicE = 0.0, ionicH = 0.0, tailE = 0.0, tailH = 0.0;
};
SchenkDopingTerms SchenkTermsOf(double NA, double ND, double Vt);
void SchenkBandGapNarrowing(double n, double p, const SchenkDopingTerms& terms, double& dEc, double& dEv);
// The same narrowing with its exact slopes in n and p (eV cm3), by the chain rule on the parts of
// the same formula, so that the values equal SchenkBandGapNarrowing's.
void SchenkBandGapNarrowingSlopes(double n, double p, const SchenkDopingTerms& terms, double& dEc, double& dEv,
                                  double& dEcdn, double& dEcdp, double& dEvdn, double& dEvdp);
// Nguyen 2014 radiative coefficient Crad = B ni^2 of silicon, cm-3 s-1, at T in K.
double NguyenRadiativeCoefficient(double T);

// The doping and temperature parameters of Klaassen's and Schindler's mobility that tell the
// two kinds of carrier apart, the electrons' first and the holes' second, so that both kinds are
// evaluated in the two lanes of one register; with the sums NA* + ND* and NA + ND.
struct SiMobilityParameters {
  alignas(16) double ZSquaredPerT2[2], inversePBH[2], Fnumerator[2], Fdenominator[2], Pmin[2], Gmin[2];
  alignas(16) double gScale[2], logGPower[2], minorityImpurities[2], majorityImpurities[2];
  alignas(16) double screeningDensity[2], inverseScreeningDensity[2], screeningPower[2];
  alignas(16) double muN[2], muC[2], inverseMuL[2], xScale[2];  // muN, muc, 1/muL and t^beta of each kind
  double scatteringImpurities, dopants;
};

class SiMaterialClass : public MaterialClass {
 public:
  int32_t MobilityModel = SiModel::Schindler2014;
  int32_t AugerModel = SiModel::Niewelt2021;
  int32_t BGNModel = SiModel::Schenk1998;
  int32_t Ni0Model = SiModel::DOSBandgap;
  int32_t DOSModel = SiModel::Couderc2014;
  bool IncompleteIonization = false;
  double BandGapMultiplier = 1.0;
  double ElectronMobilityConst = 1.0;
  double HoleMobilityConst = 1.0;
  double ni0 = 1.0;
  double PhosphorusLimit = 1.0;
  double BoronLimit = 1.0;
  int32_t CradModel = SiModel::Nguyen2014;
  int32_t FCAModel = SiModel::BakerFinch2014;
  double NcConst = 0.0;
  double NvConst = 0.0;

  // Work values of the last call: Klaassen parameters (temperature and doping parts),
  // Richter enhancement factors, Altermatt Auger coefficients, Crad, Schenk's doping terms,
  // Couderc effective masses and Schindler compensation terms.
  double muNe = 0.0, muNh = 0.0, muCe = 0.0, muCh = 0.0, muLe = 0.0, muLh = 0.0;
  double inverseMuLe = 0.0, inverseMuLh = 0.0;  // 1/muL of Matthiessen's rule
  double ZD = 1.0, ZA = 1.0, NDstar = 0.0, NAstar = 0.0;
  double ZDSquaredPerT2 = 1.0, ZASquaredPerT2 = 1.0;  // ZD^2 t^-2, ZA^2 t^-2
  double PminE = 0.0, GminE = 0.0, PminH = 0.0, GminH = 0.0;
  // Temperature powers of the Klaassen and Schindler terms, t = T/300.
  double tSquared = 1.0;
  double inverseTSquared = 1.0;          // t^-2
  double inversePBHe = 3.828 / 1.36e20;  // 3.828/(1.36e20 t^2), the electrons' 3.828/PBH per n + p
  double inversePBHh = 3.828 / 1.36e20 / 1.258;  // the holes' 3.828/PBH per n + p
  double gScaleE = 1.0, gScaleH = 1.0;    // t^0.28227, (t/1.258)^0.28227
  double gPowerE = 1.0, gPowerH = 1.0;    // (300/T)^0.72169, (377.4/T)^0.72169
  double logGPowerE = 0.0, logGPowerH = 0.0;  // their logarithms
  double xScaleE = 1.0, xScaleH = 1.0;    // t^0.633, t^0.657
  double geeh = 0.0, gehh = 0.0;
  double AugerCn = 0.0, AugerCp = 0.0;
  double Crad = 0.0;
  SchenkDopingTerms SchenkTerms;
  double mcCouderc = 0.0, mvCouderc = 0.0;
  double SchindlerRc = 1.0, SchindlerX1 = 0.0, SchindlerX2 = 0.0;
  // Schindler's compensation terms depend on the equilibrium densities through their sum
  // s = n0 + p0 alone, which stays the same to the last bit through most evaluations of a
  // doped node: the last terms with their slopes in s, and the inputs they were made from.
  struct CompensationRecord {
    double s = -1.0, NA = -1.0, ND = -1.0, T = -1.0;
    double Rc = 1.0, X1 = 0.0, X2 = 0.0;
    double dRc = 0.0, dX1 = 0.0, dX2 = 0.0;  // d/ds
    bool MadeFrom(double sIn, double NAin, double NDin, double Tin) const {
      return s == sIn && NA == NAin && ND == NDin && T == Tin;
    }
  };
  CompensationRecord LastCompensation;

  SiMaterialClass();

  bool IsEqual(const MaterialClass& other) const override;
  int ReadSettings(MaterialSettingsMap& settings, std::string& error, std::vector<std::string>& warnings) override;
  void GetDensityOfStates(double& Nc, double& Nv) override;
  void GetBandGap(double& Eg) override;
  void ComputeIonisedDoping(double Nc, double Nv, double& NAout, double& NDout) override;
  void GetIntrinsicDensity(double Nc, double Nv, double gap, double& ni) override;
  bool IntrinsicDensityIsBoltzmann() const override { return Ni0Model != SiModel::Ni0UserConst; }
  void GetBandGapNarrowing(double n, double p, double& dEc, double& dEv) override;
  void GetMobilities(double n, double p, double n0, double p0, double& muN, double& muP) override;
  // Only Schenk's narrowing depends on the densities, only Schindler's mobility on n0 and p0
  // and the constant mobilities on nothing: the slopes of the others are 0 without evaluation.
  void GetBandGapNarrowingSlopes(double n, double p, double& dEcdn, double& dEcdp, double& dEvdn,
                                 double& dEvdp) override;
  void GetBandGapNarrowingAndSlopes(double n, double p, double& dEc, double& dEv, double& dEcdn, double& dEcdp,
                                    double& dEvdn, double& dEvdp) override;
  // ni = sqrt(Nc Nv) exp(-gap/(2 Vt)) gives d ni/d gap = -ni/(2 Vt); a constant ni0 gives 0.
  double IntrinsicDensitySlope(double Nc, double Nv, double gap, double ni) override;
  void GetMobilitySlopes(double n, double p, double n0, double p0, double dmuN[4], double dmuP[4]) override;
  void GetMobilitiesAndSlopes(double n, double p, double n0, double p0, double& muN, double& muP, double dmuN[4],
                              double dmuP[4]) override;
  void GetAugerRecombination(double n, double p, double deltaN, double niEff, double n0, double p0,
                             RecombinationTerms& out) override;
  void GetRadiativeRecombination(double n, double p, double deltaN, double niEff, double n0, double p0,
                                 RecombinationTerms& out) override;
  void GetRadiativeCoefficient(double& crad) override;
  void GetFreeCarrierAbsorption(double n, double p, double wavelength, double& alpha) override;
  void GetIonMobilities(double Nan, double Ncat, double& muAn, double& muCat) override;
  void SetDopingAndTemperature(double NAin, double NDin, double NAtotIn, double NDtotIn, double Tin) override;
  std::unique_ptr<MaterialClass> Clone() const override { return std::make_unique<SiMaterialClass>(*this); }
  const SchenkDopingTerms* SchenkNarrowingTerms() override {
    return BGNModel == SiModel::Schenk1998 ? &CurrentSchenkTerms() : nullptr;
  }

 private:
  // Both kinds' doping and temperature parameters of the mobility, electrons first; kept by
  // UpdateDopingParameters, which every change of doping or temperature ends with.
  SiMobilityParameters MobilityLanes{};
  // The mobilities (and with slopes those in n, p, n0 and p0) of Klaassen's or Schindler's model.
  template <bool withSlopes>
  void MobilitiesOf(double n, double p, double n0, double p0, double& muN, double& muP, double dmuN[4],
                    double dmuP[4]);
  // Schindler's compensation terms, a template of the number type (Dual<1> gives their slope
  // in the sum n0 + p0 of the equilibrium densities, the only way they enter).
  template <typename S>
  struct CompensationTerms {
    S Rc = 1.0, X1 = 0.0, X2 = 0.0;
  };
  template <typename S>
  CompensationTerms<S> CompensationTermsOf(const S& equilibriumSum) const;
  // The compensation terms at s = n0 + p0 with their slopes in s, from LastCompensation
  // when it was made from the same s, doping and temperature; also kept as SchindlerRc, X1
  // and X2.
  const CompensationRecord& CompensationAt(double s);
  // The doping-dependent Klaassen parameters (clustering) from the present NA, ND, and both
  // kinds' mobility parameters side by side.
  void UpdateDopingParameters();
  // Schenk's doping terms for the present NA, ND and Vt, made again when one of them changed.
  const SchenkDopingTerms& CurrentSchenkTerms() {
    if (SchenkTerms.NA != NA || SchenkTerms.ND != ND || SchenkTerms.Vt != Vt) SchenkTerms = SchenkTermsOf(NA, ND, Vt);
    return SchenkTerms;
  }
};
