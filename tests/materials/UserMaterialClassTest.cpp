/*
 * Checks a material whose properties come from text settings: which errors a bad map gives, and
 * what the getters return after a good one. Each test starts from the same valid map, removes or
 * changes entries where needed, and reads the result into a fresh UserMaterialClass. The order
 * matters: the settings are read first, then doping and temperature are set, and only then are
 * properties queried. Getters write through reference arguments, so some tests preset these to
 * values other than the expected ones to show that they were written.
 */
#include "materials/UserMaterialClass.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "MaterialTestHelpers.h"

namespace {

// A complete map of a user material, as the settings state builds it from the group.
MaterialSettingsMap CompleteMap() {
  // Several paired constants differ, such as 20 and 5 for the mobilities or 1e16 and 2e16 for the
  // ion densities, so that mixing up the two shows in a result. ni0 is present although
  // 'DOS-bandgap' computes the density, so a test can switch ni0Model to 'user-const' without
  // adding a key.
  return {{"ElectronAffinity", "3.9"}, {"RelativePermittivity", "7.5"}, {"MobilityModel", "user-const"},
          {"ElectronMobility", "20"},  {"HoleMobility", "5"},           {"BandGap", "1.5"},
          {"AugerModel", "Cn-Cp"},     {"AugerCn", "1e-30"},            {"AugerCp", "2e-30"},
          {"ni0Model", "DOS-bandgap"}, {"ni0", "1e5"},                  {"DOSModel", "user-const"},
          {"Nc", "1e19"},              {"Nv", "1e19"},                  {"FCAModel", "off"},
          {"CradModel", "user-const"}, {"Crad", "100"},                 {"IonsEnable", "0"},
          {"CationMobility", "1e-8"},  {"AnionMobility", "2e-8"},       {"N0an", "1e16"},
          {"N0cat", "2e16"}};
}

UserMaterialClass Read(const MaterialSettingsMap& map, double T = 300.0) {
  UserMaterialClass user;
  MaterialSettingsMap settings = map;
  std::string error;
  std::vector<std::string> warnings;
  // Only EXPECT works here, because the ASSERT macros need a function that returns void. After a
  // failed read the test therefore goes on, and later checks may fail as well.
  EXPECT_EQ(user.ReadSettings(settings, error, warnings), 0) << error;
  EXPECT_TRUE(warnings.empty());
  user.SetDopingAndTemperature(0, 0, 0, 0, T);
  return user;
}

TEST(UserMaterialClass, MissingOrInvalidSettingsFailInReadingOrder) {
  // Each row gives the keys to remove, the entries to replace and the error expected. The second
  // row removes two keys and expects ElectronAffinity to be named, which shows that it is read
  // before RelativePermittivity.
  const struct {
    std::vector<std::string> removed;
    std::vector<std::pair<std::string, std::string>> changed;
    const char* error;
  } cases[] = {
      {{"RelativePermittivity"}, {}, "required material setting 'RelativePermittivity' not found"},
      {{"RelativePermittivity", "ElectronAffinity"}, {}, "required material setting 'ElectronAffinity' not found"},
      {{}, {{"MobilityModel", "Si-Klaassen1992"}}, "invalid setting 'Si-Klaassen1992' for 'MobilityModel'"},
      {{"HoleMobility"}, {}, "required material setting 'HoleMobility' not found"},
      {{"BandGap"}, {}, "required material setting 'BandGap' not found"},
      {{}, {{"AugerModel", "Si-Richter2012"}}, "invalid setting 'Si-Richter2012' for 'AugerModel'"},
      {{"ni0"}, {{"ni0Model", "user-const"}}, "required material setting 'ni0' not found"},
      {{}, {{"DOSModel", "Si-Green1990"}}, "invalid setting 'Si-Green1990' for 'DOSModel'"},
      {{}, {{"FCAModel", "Si-BakerFinch2014"}}, "invalid setting 'Si-BakerFinch2014' for 'FCAModel'"},
      {{}, {{"CradModel", "Si-Nguyen2014"}}, "invalid setting 'Si-Nguyen2014' for 'CradModel'"},
  };
  for (const auto& c : cases) {
    MaterialSettingsMap settings = CompleteMap();
    for (const std::string& key : c.removed) settings.erase(key);
    for (const auto& [key, value] : c.changed) settings[key] = value;
    UserMaterialClass user;
    std::string error;
    std::vector<std::string> warnings;
    EXPECT_EQ(user.ReadSettings(settings, error, warnings), -1) << c.error;
    EXPECT_EQ(error, c.error);
  }
}

TEST(UserMaterialClass, IntrinsicDensityFromDensityOfStatesAndGap) {
  UserMaterialClass user = Read(CompleteMap());
  double Nc = 0.0, Nv = 0.0, Eg = 0.0, ni = 0.0;
  user.GetDensityOfStates(Nc, Nv);
  user.GetBandGap(Eg);
  user.GetIntrinsicDensity(Nc, Nv, Eg, ni);
  EXPECT_NEAR(user.Vt, 0.02585203, 5e-9);
  // The expected value is sqrt(Nc*Nv)*exp(-Eg/(2*Vt)): both densities are 1e19 and
  // 1.5/(2*0.02585203) is about 29.01, which gives 2.515e6.
  EXPECT_NEAR(ni, 2.51518e6, 1e-6 * 2.51518e6);
  EXPECT_NEAR(ni, 1e19 * std::exp(-1.5 / (2 * ThermalVoltage(300.0))), 1e-12 * ni);
  // Only the intrinsic density follows the temperature.
  UserMaterialClass hot = Read(CompleteMap(), 350.0);
  double hotGap = 0.0, hotNi = 0.0;
  hot.GetBandGap(hotGap);
  hot.GetIntrinsicDensity(Nc, Nv, hotGap, hotNi);
  EXPECT_EQ(hotGap, 1.5);
  // With the gap still 1.5, going from 300 to 350 lowers the exponent from about 29.01 to 24.87,
  // so the density grows roughly 63 times, well over the limit of 10.
  EXPECT_GT(hotNi, 10 * ni);
  MaterialSettingsMap constant = CompleteMap();
  constant["ni0Model"] = "user-const";
  UserMaterialClass fixed = Read(constant);
  fixed.GetIntrinsicDensity(Nc, Nv, Eg, ni);
  EXPECT_EQ(ni, 1e5);
}

TEST(UserMaterialClass, AugerOffGivesNoRateAndCnCpIsFullyDifferentiated) {
  MaterialSettingsMap settings = CompleteMap();
  settings["AugerModel"] = "off";
  UserMaterialClass off = Read(settings);
  RecombinationTerms terms;
  off.GetAugerRecombination(1e17, 1e16, 1e16, 1e6, 1e16, 1e-4, terms);
  EXPECT_EQ(terms.U, 0.0);
  EXPECT_EQ(terms.dn, 0.0);
  EXPECT_EQ(terms.dp, 0.0);
  EXPECT_EQ(terms.dnp, 0.0);

  UserMaterialClass user = Read(CompleteMap());
  user.GetAugerRecombination(1e17, 1e16, 1e16, 1e6, 1e16, 1e-4, terms);
  // This is (Cn*n + Cp*p)*(n*p - ni^2) with n = 1e17, p = 1e16 and ni = 1e6: 1.2e-13 times 1e33,
  // about 1.2e20.
  EXPECT_NEAR(terms.U, (1e-30 * 1e17 + 2e-30 * 1e16) * (1e33 - 1e12), 1e-9 * terms.U);
  ExpectChainedPartials(
      [&](double n, double p, double d, RecombinationTerms& out) {
        user.GetAugerRecombination(n, p, d, 1e6, 1e16, 1e-4, out);
      },
      1e17, 1e16, 1e16, 1e-5);
}

TEST(UserMaterialClass, RadiativeModels) {
  UserMaterialClass user = Read(CompleteMap());
  RecombinationTerms terms;
  user.GetRadiativeRecombination(2e6, 2e6, 0.0, 1e6, 1e6, 1e6, terms);
  // n*p - ni^2 is 4e12 - 1e12 = 3e12, so a rate of 300 means a coefficient of 1e-10: the setting
  // 100 counts in units of 1e-12.
  EXPECT_DOUBLE_EQ(terms.U, 300.0);
  EXPECT_DOUBLE_EQ(terms.dnp, 1e-10);

  MaterialSettingsMap settings = CompleteMap();
  settings["CradModel"] = "off";
  UserMaterialClass off = Read(settings);
  off.GetRadiativeRecombination(1e16, 1e16, 1e16, 1e6, 1e6, 1e6, terms);
  EXPECT_EQ(terms.U, 0.0);
  EXPECT_EQ(terms.dnp, 0.0);

  settings["CradModel"] = "from nk";
  UserMaterialClass nk = Read(settings);
  double crad = -1.0;
  nk.GetRadiativeCoefficient(crad);
  // With 'from nk' the argument works both ways: -1 comes back unchanged, while 250 is stored as
  // the material's own coefficient.
  EXPECT_EQ(crad, -1.0);
  crad = 250.0;
  nk.GetRadiativeCoefficient(crad);
  EXPECT_EQ(nk.Crad, 250.0);
}

TEST(UserMaterialClass, MobileIonsOnlyWhenEnabled) {
  UserMaterialClass without = Read(CompleteMap());
  double muAn = 1.0, muCat = 1.0;
  without.GetIonMobilities(0, 0, muAn, muCat);
  EXPECT_FALSE(without.HasMobileIons());
  // The ion mobilities are in the map, yet IonsEnable = 0 makes both come back as zero.
  EXPECT_EQ(muAn, 0.0);
  EXPECT_EQ(muCat, 0.0);

  MaterialSettingsMap settings = CompleteMap();
  settings["IonsEnable"] = "1";
  UserMaterialClass with = Read(settings);
  with.GetIonMobilities(0, 0, muAn, muCat);
  double N0an = 0.0, N0cat = 0.0;
  with.GetIonDensities(N0an, N0cat);
  EXPECT_TRUE(with.HasMobileIons());
  EXPECT_EQ(muAn, 2e-8);
  EXPECT_EQ(muCat, 1e-8);
  EXPECT_EQ(N0an, 1e16);
  EXPECT_EQ(N0cat, 2e16);
}

TEST(UserMaterialClass, ConstantPropertiesAndCompleteIonisation) {
  MaterialSettingsMap settings = CompleteMap();
  settings["FCAModel"] = "user";
  UserMaterialClass user = Read(settings);
  double alpha = 0.0, muN = 0.0, muP = 0.0, dEc = 1.0, dEv = 1.0, NA = 0.0, ND = 0.0;
  user.GetFreeCarrierAbsorption(1e19, 1e19, 1000, alpha);
  EXPECT_EQ(alpha, -1.0);
  user.GetMobilities(1e18, 1e18, 1e10, 1e10, muN, muP);
  EXPECT_EQ(muN, 20.0);
  EXPECT_EQ(muP, 5.0);
  user.GetBandGapNarrowing(1e20, 1e20, dEc, dEv);
  EXPECT_EQ(dEc, 0.0);
  EXPECT_EQ(dEv, 0.0);
  // Replaces the zero doping set by Read. Ionisation is complete, so the carrier densities of 1e19
  // passed next must not change the doping returned.
  user.SetDopingAndTemperature(0, 0, 3e18, 2e17, 300);
  user.ComputeIonisedDoping(1e19, 1e19, NA, ND);
  EXPECT_EQ(NA, 3e18);
  EXPECT_EQ(ND, 2e17);
  EXPECT_DOUBLE_EQ(user.ElectronAffinity, 3.9);
  EXPECT_DOUBLE_EQ(user.RelativePermittivity, 7.5);
}

TEST(UserMaterialClass, EqualityComparesTheConstants) {
  UserMaterialClass a = Read(CompleteMap());
  EXPECT_TRUE(a.IsEqual(*a.Clone()));
  MaterialSettingsMap settings = CompleteMap();
  settings["HoleMobility"] = "6";
  EXPECT_FALSE(a.IsEqual(Read(settings)));
  EXPECT_FALSE(a.IsEqual(MakeSilicon()));
}

}  // namespace
