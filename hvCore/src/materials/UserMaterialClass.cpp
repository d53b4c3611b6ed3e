/*
 * Serves a material whose properties are mainly constants taken from text settings. ReadSettings
 * checks the model texts and fills the members; the getters then hand these out, and only the
 * recombination terms are formed from the densities n and p. The intrinsic density is either the
 * constant ni0 or comes from the Nc, Nv and gap passed in. When the radiative coefficient comes
 * from nk, GetRadiativeCoefficient has to run before GetRadiativeRecombination, because it is what
 * puts the caller's value into Crad.
 */
#include "materials/UserMaterialClass.h"

#include <cmath>

namespace {

// The number at the key; -1 when the key is missing or its text is no number.
double NumberOr(const MaterialSettingsMap& settings, const std::string& key) {
  double value = -1.0;
  const auto found = settings.find(key);
  // The literal -1 is returned rather than value, so the result does not depend on what a failed
  // parse leaves in it.
  if (found == settings.end() || !MaterialText::ParseNumber(found->second, value)) return -1.0;
  return value;
}

// A required key: false with "required material setting '<key>' not found" when absent.
bool Require(const MaterialSettingsMap& settings, const std::string& key, double& value, std::string& error) {
  // Presence alone decides between true and false; the number itself follows NumberOr's rule. On
  // false, value keeps what it held.
  if (!settings.count(key)) {
    error = "required material setting '" + key + "' not found";
    return false;
  }
  value = NumberOr(settings, key);
  return true;
}

// A missing key gives an empty text, which matches none of the model names in ReadSettings and so
// ends in the same error as an unknown name.
std::string TextOf(const MaterialSettingsMap& settings, const std::string& key) {
  const auto found = settings.find(key);
  return found == settings.end() ? std::string() : found->second;
}

}  // namespace

bool UserMaterialClass::IsEqual(const MaterialClass& other) const {
  // The cast gives null for another kind of material, which therefore compares unequal before any
  // value is looked at.
  const auto* user = dynamic_cast<const UserMaterialClass*>(&other);
  if (!user) return false;
  using MaterialText::SameValue;
  return SameValue(ElectronMobility, user->ElectronMobility) && SameValue(HoleMobility, user->HoleMobility) &&
         SameValue(AugerCn, user->AugerCn) && SameValue(AugerCp, user->AugerCp) && SameValue(ni0, user->ni0) &&
         SameValue(Nc, user->Nc) && SameValue(Nv, user->Nv) && SameValue(Crad, user->Crad) &&
         SameValue(BandGap, user->BandGap) && SameValue(CationMobility, user->CationMobility) &&
         SameValue(AnionMobility, user->AnionMobility) && SameValue(ElectronAffinity, user->ElectronAffinity) &&
         SameValue(RelativePermittivity, user->RelativePermittivity);
}

// Returns 0 on success and -1 with error set at the first setting that fails. Members are written
// as the settings are read, so after a failure those read earlier already hold their new values.
int UserMaterialClass::ReadSettings(MaterialSettingsMap& settings, std::string& error, std::vector<std::string>&) {
  if (!Require(settings, "ElectronAffinity", ElectronAffinity, error)) return -1;
  if (!Require(settings, "RelativePermittivity", RelativePermittivity, error)) return -1;
  const std::string mobilityModel = TextOf(settings, "MobilityModel");
  if (mobilityModel != "user-const") {
    error = MaterialText::InvalidSetting(mobilityModel, "MobilityModel");
    return -1;
  }
  if (!Require(settings, "ElectronMobility", ElectronMobility, error)) return -1;
  if (!Require(settings, "HoleMobility", HoleMobility, error)) return -1;
  if (!Require(settings, "BandGap", BandGap, error)) return -1;

  const std::string auger = TextOf(settings, "AugerModel");
  if (auger == "off") {
    // Zero coefficients make the factor Cn n + Cp p vanish, so GetAugerRecombination needs no
    // branch for the off case.
    AugerCn = AugerCp = 0.0;
  } else if (auger == "Cn-Cp") {
    AugerCn = NumberOr(settings, "AugerCn");
    AugerCp = NumberOr(settings, "AugerCp");
  } else {
    error = MaterialText::InvalidSetting(auger, "AugerModel");
    return -1;
  }

  const std::string ni0Text = TextOf(settings, "ni0Model");
  if (ni0Text == "user-const") {
    Ni0Model = UserModel::Ni0UserConst;
    if (!Require(settings, "ni0", ni0, error)) return -1;
  } else if (ni0Text == "DOS-bandgap") {
    // ni0 is not read here and keeps its former value; GetIntrinsicDensity does not use it under
    // this model.
    Ni0Model = UserModel::DOSBandgap;
  } else {
    error = MaterialText::InvalidSetting(ni0Text, "ni0Model");
    return -1;
  }

  const std::string dos = TextOf(settings, "DOSModel");
  if (dos != "user-const") {
    error = MaterialText::InvalidSetting(dos, "DOSModel");
    return -1;
  }
  Nc = NumberOr(settings, "Nc");
  Nv = NumberOr(settings, "Nv");

  const std::string fca = TextOf(settings, "FCAModel");
  if (fca == "user") {
    FCAModel = UserModel::FCAUser;
  } else if (fca == "off") {
    FCAModel = UserModel::FCAOff;
  } else {
    error = MaterialText::InvalidSetting(fca, "FCAModel");
    return -1;
  }

  const std::string crad = TextOf(settings, "CradModel");
  if (crad == "from nk") {
    CradModel = UserModel::CradFromNk;
    // The -1 only holds the place until GetRadiativeCoefficient stores the caller's coefficient.
    Crad = -1.0;
  } else if (crad == "user-const") {
    CradModel = UserModel::CradUserConst;
    Crad = NumberOr(settings, "Crad");
  } else if (crad == "off") {
    CradModel = UserModel::CradOff;
    Crad = 0.0;
  } else {
    error = MaterialText::InvalidSetting(crad, "CradModel");
    return -1;
  }

  // Only the exact text "1" enables ions; a missing key or another text disables them.
  IonsEnabled = TextOf(settings, "IonsEnable") == "1";
  if (IonsEnabled) {
    CationMobility = NumberOr(settings, "CationMobility");
    AnionMobility = NumberOr(settings, "AnionMobility");
    N0an = NumberOr(settings, "N0an");
    N0cat = NumberOr(settings, "N0cat");
  } else {
    // Zero mobilities are what GetIonMobilities then reports. N0an and N0cat are left as they
    // were.
    CationMobility = AnionMobility = 0.0;
  }
  return 0;
}

void UserMaterialClass::GetDensityOfStates(double& NcOut, double& NvOut) {
  NcOut = Nc;
  NvOut = Nv;
}

void UserMaterialClass::GetBandGap(double& Eg) { Eg = BandGap; }

void UserMaterialClass::ComputeIonisedDoping(double, double, double& NAout, double& NDout) {
  // Dopants count as fully ionised: the totals become the ionised densities whatever Nc and Nv
  // are. The members NA and ND are set along with the outputs so that both agree.
  NA = NAtot;
  ND = NDtot;
  NAout = NA;
  NDout = ND;
}

void UserMaterialClass::GetIntrinsicDensity(double NcIn, double NvIn, double gap, double& ni) {
  // The constant ignores the gap and the densities of states, in keeping with
  // IntrinsicDensityIsBoltzmann, which is false for the same model code.
  ni = Ni0Model == UserModel::Ni0UserConst ? ni0 : BoltzmannIntrinsicDensity(NcIn, NvIn, gap);
}

// Has to stay zero as long as NarrowingVanishes returns true.
void UserMaterialClass::GetBandGapNarrowing(double, double, double& dEc, double& dEv) { dEc = dEv = 0.0; }

void UserMaterialClass::GetMobilities(double, double, double, double, double& muN, double& muP) {
  muN = ElectronMobility;
  muP = HoleMobility;
}

void UserMaterialClass::GetBandGapNarrowingSlopes(double, double, double& dEcdn, double& dEcdp, double& dEvdn,
                                                  double& dEvdp) {
  dEcdn = dEcdp = dEvdn = dEvdp = 0.0;
}

void UserMaterialClass::GetMobilitySlopes(double, double, double, double, double dmuN[4], double dmuP[4]) {
  // The four entries are the slopes in n, p, n0 and p0. They are zero because GetMobilities
  // returns constants; a mobility that varies would need changes here and in MobilitiesConstant
  // too.
  for (size_t k = 0; k < 4; ++k) dmuN[k] = dmuP[k] = 0.0;
}

// U = (Cn n + Cp p)(np - ni_eff^2).
void UserMaterialClass::GetAugerRecombination(double n, double p, double, double niEff, double, double,
                                              RecombinationTerms& out) {
  // With Cn = Cp = 1e-30, n = p = 1e16 and negligible niEff, the formula gives 2e-14 * 1e32 = 2e18
  // cm-3 s-1.
  out = CoefficientAugerTerms(AugerCn, AugerCp, n, p, niEff);
}

void UserMaterialClass::GetRadiativeRecombination(double n, double p, double, double niEff, double, double,
                                                  RecombinationTerms& out) {
  out = RadiativeTerms(n, p, niEff, Crad);
}

void UserMaterialClass::GetRadiativeCoefficient(double& crad) {
  // The argument runs in either direction: under CradFromNk it is an input that is kept in Crad,
  // otherwise it is overwritten with the user's constant, or with 0 when radiative recombination
  // is off.
  if (CradModel == UserModel::CradFromNk)
    Crad = crad;
  else
    crad = Crad;
}

void UserMaterialClass::GetFreeCarrierAbsorption(double, double, double, double& alpha) {
  // Nothing is computed from the densities or the wavelength. FCAUser yields -1, which cannot be a
  // real absorption coefficient and must not be summed as one; off yields a true 0.
  alpha = FCAModel == UserModel::FCAUser ? -1.0 : 0.0;
}

void UserMaterialClass::GetIonMobilities(double, double, double& muAn, double& muCat) {
  muAn = AnionMobility;
  muCat = CationMobility;
}

void UserMaterialClass::SetDopingAndTemperature(double NAin, double NDin, double NAtotIn, double NDtotIn,
                                                double Tin) {
  // The base class's store is enough, since no member here is derived from doping or temperature;
  // the silicon class, by contrast, must renew its mobility parameters at this point.
  StoreDopingAndTemperature(NAin, NDin, NAtotIn, NDtotIn, Tin);
}
