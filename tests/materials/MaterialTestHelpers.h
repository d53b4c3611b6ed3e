#pragma once
// Shared pieces of the material tests: a silicon material read from a settings map, a
// registered material group built the way the catalogue registers one, and a check of the
// chained partial derivatives of a recombination model against central differences.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <string>

#include "materials/MaterialClass.h"
#include "materials/SiMaterialClass.h"
#include "settings/ParameterClass.h"
#include "settings/SettingsRegistry.h"

// Silicon read from the map at the doping and temperature; fails the test on a read error.
inline SiMaterialClass MakeSilicon(MaterialSettingsMap settings = {}, double NA = 0.0, double ND = 0.0,
                                   double T = 300.0) {
  SiMaterialClass si;
  std::string error;
  std::vector<std::string> warnings;
  EXPECT_EQ(si.ReadSettings(settings, error, warnings), 0) << error;
  si.SetDopingAndTemperature(NA, ND, NA, ND, T);
  double Nc = 0.0, Nv = 0.0, a = 0.0, d = 0.0;
  si.GetDensityOfStates(Nc, Nv);
  si.ComputeIonisedDoping(Nc, Nv, a, d);
  return si;
}

// Densities of states, plain gap and the intrinsic density of that gap.
struct BandData {
  double Nc = 0.0, Nv = 0.0, Eg = 0.0, ni = 0.0;
};
inline BandData BandDataOf(MaterialClass& material) {
  BandData band;
  material.GetDensityOfStates(band.Nc, band.Nv);
  material.GetBandGap(band.Eg);
  material.GetIntrinsicDensity(band.Nc, band.Nv, band.Eg, band.ni);
  return band;
}

// A material group as applying settings lines leaves it: option children with their texts
// and double children with their values, registered under the material's name. The group's
// own name is that of its catalogue group ("Si", "User-Si" or "User").
class RegisteredMaterialGroup {
 public:
  RegisteredMaterialGroup(const std::string& materialName, const std::string& groupName,
                          const std::map<std::string, std::string>& options = {},
                          const std::map<std::string, double>& doubles = {}) {
    node.name = groupName;
    for (const auto& [key, text] : options) {
      ParameterClass& child = node.children[key];
      child.name = key;
      child.typeCode = ParameterTypeCode::Option;
      child.textValue = text;
      child.active = true;
    }
    for (const auto& [key, value] : doubles) {
      ParameterClass& child = node.children[key];
      child.name = key;
      child.typeCode = ParameterTypeCode::Double;
      child.doubleValue = value;
      child.active = true;
    }
    SettingsRegistry::registeredNodes[materialName] = &node;
  }
  RegisteredMaterialGroup(const RegisteredMaterialGroup&) = delete;
  RegisteredMaterialGroup& operator=(const RegisteredMaterialGroup&) = delete;

  ParameterClass node;
};

// The model's partials chained as a solver chains them, dU/dn|p = dn + p dnp and
// dU/dp|n = dp + n dnp, against central differences of U in n, p and the excess density.
inline void ExpectChainedPartials(
    const std::function<void(double n, double p, double dn, RecombinationTerms&)>& model, double n, double p,
    double deltaN, double tolerance) {
  RecombinationTerms at;
  model(n, p, deltaN, at);
  auto value = [&](double nn, double pp, double dd) {
    RecombinationTerms terms;
    model(nn, pp, dd, terms);
    return terms.U;
  };
  const double hn = 1e-5 * n, hp = 1e-5 * p, hd = 1e-5 * deltaN;
  const double fdN = (value(n + hn, p, deltaN) - value(n - hn, p, deltaN)) / (2.0 * hn);
  const double fdP = (value(n, p + hp, deltaN) - value(n, p - hp, deltaN)) / (2.0 * hp);
  const double fdD = (value(n, p, deltaN + hd) - value(n, p, deltaN - hd)) / (2.0 * hd);
  const double chainedN = at.dn + p * at.dnp;
  const double chainedP = at.dp + n * at.dnp;
  EXPECT_NEAR(chainedN, fdN, tolerance * std::abs(fdN) + 1e-300) << "d/dn";
  EXPECT_NEAR(chainedP, fdP, tolerance * std::abs(fdP) + 1e-300) << "d/dp";
  EXPECT_NEAR(at.dDeltaN, fdD, tolerance * std::abs(fdD) + 1e-300) << "d/dDeltaN";
}
