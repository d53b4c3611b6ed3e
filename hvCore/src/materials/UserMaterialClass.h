#pragma once
// A material described by the user's constants: a transport layer, a perovskite or any
// semiconductor other than silicon. Only the intrinsic density follows the temperature
// (through Nc, Nv and the gap); it is the only material with mobile anions and cations,
// which the detailed one-dimensional model solves for.
#include <cstdint>

#include "materials/MaterialClass.h"

namespace UserModel {
enum Ni0 : int32_t { Ni0UserConst = 1, DOSBandgap = 2 };
// 'off' switches radiative recombination off (Crad = 0).
enum Crad : int32_t { CradOff = 0, CradFromNk = 1, CradUserConst = 2 };
enum FCA : int32_t { FCAOff = 0, FCAUser = 2 };
}  // namespace UserModel

class UserMaterialClass : public MaterialClass {
 public:
  double ElectronMobility = 0.0;  // cm2/(V s)
  double HoleMobility = 0.0;
  double AugerCn = 0.0;  // cm6/s
  double AugerCp = 0.0;
  double ni0 = 0.0;  // cm-3
  double Nc = 0.0;
  double Nv = 0.0;
  double Crad = 0.0;     // cm-3 s-1
  double BandGap = 0.0;  // eV
  double CationMobility = 0.0;
  double AnionMobility = 0.0;
  int32_t Ni0Model = 0;
  int32_t CradModel = 0;
  int32_t FCAModel = 0;

  bool IsEqual(const MaterialClass& other) const override;
  int ReadSettings(MaterialSettingsMap& settings, std::string& error, std::vector<std::string>& warnings) override;
  void GetDensityOfStates(double& NcOut, double& NvOut) override;
  void GetBandGap(double& Eg) override;
  void ComputeIonisedDoping(double NcIn, double NvIn, double& NAout, double& NDout) override;
  void GetIntrinsicDensity(double NcIn, double NvIn, double gap, double& ni) override;
  bool IntrinsicDensityIsBoltzmann() const override { return Ni0Model != UserModel::Ni0UserConst; }
  void GetBandGapNarrowing(double n, double p, double& dEc, double& dEv) override;
  void GetMobilities(double n, double p, double n0, double p0, double& muN, double& muP) override;
  // Neither depends on the densities: all slopes are 0.
  void GetBandGapNarrowingSlopes(double n, double p, double& dEcdn, double& dEcdp, double& dEvdn,
                                 double& dEvdp) override;
  void GetMobilitySlopes(double n, double p, double n0, double p0, double dmuN[4], double dmuP[4]) override;
  // The user material has no band-gap narrowing.
  bool NarrowingVanishes() const override { return true; }
  bool MobilitiesConstant() const override { return true; }
  void GetAugerRecombination(double n, double p, double deltaN, double niEff, double n0, double p0,
                             RecombinationTerms& out) override;
  void GetRadiativeRecombination(double n, double p, double deltaN, double niEff, double n0, double p0,
                                 RecombinationTerms& out) override;
  void GetRadiativeCoefficient(double& crad) override;
  void GetFreeCarrierAbsorption(double n, double p, double wavelength, double& alpha) override;
  void GetIonMobilities(double Nan, double Ncat, double& muAn, double& muCat) override;
  void SetDopingAndTemperature(double NAin, double NDin, double NAtotIn, double NDtotIn, double Tin) override;
  std::unique_ptr<MaterialClass> Clone() const override { return std::make_unique<UserMaterialClass>(*this); }
};
