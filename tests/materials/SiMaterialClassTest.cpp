#include "materials/SiMaterialClass.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "MaterialTestHelpers.h"
#include "materials/DualNumber.h"

namespace {

// Equilibrium densities of silicon with the net doping at the intrinsic density ni.
struct Equilibrium {
  double n0, p0;
};
Equilibrium EquilibriumOf(double NA, double ND, double ni) {
  const double net = ND - NA;
  const double root = std::sqrt(net * net / 4.0 + ni * ni);
  if (net >= 0) return {root + net / 2.0, ni * ni / (root + net / 2.0)};
  return {ni * ni / (root - net / 2.0), root - net / 2.0};
}

TEST(SiMaterialClass, EmptyMapGivesTheDefaultModelsAndStoresThem) {
  SiMaterialClass si;
  MaterialSettingsMap settings;
  std::string error;
  std::vector<std::string> warnings;
  ASSERT_EQ(si.ReadSettings(settings, error, warnings), 0);
  const MaterialSettingsMap expected = {{"MobilityModel", "Si-Schindler2014"},
                                        {"AugerModel", "Si-Niewelt2021"},
                                        {"BGNModel", "Si-Schenk1998"},
                                        {"ni0Model", "DOS-bandgap"},
                                        {"DOSModel", "Si-Couderc2014"},
                                        {"IncompleteIonizationModel", "off"},
                                        {"FCAModel", "Si-BakerFinch2014"},
                                        {"CradModel", "Si-Nguyen2014"}};
  EXPECT_EQ(settings, expected);
  EXPECT_EQ(si.MobilityModel, SiModel::Schindler2014);
  EXPECT_EQ(si.AugerModel, SiModel::Niewelt2021);
  EXPECT_EQ(si.BGNModel, SiModel::Schenk1998);
  EXPECT_EQ(si.DOSModel, SiModel::Couderc2014);
  EXPECT_FALSE(si.IncompleteIonization);
  EXPECT_EQ(si.BandGapMultiplier, 1.0);
  EXPECT_EQ(si.PhosphorusLimit, 1e50);
  EXPECT_EQ(si.BoronLimit, 1e50);
  EXPECT_TRUE(warnings.empty());
  EXPECT_DOUBLE_EQ(si.ElectronAffinity, 4.05);
  EXPECT_DOUBLE_EQ(si.RelativePermittivity, 11.68);
  EXPECT_FALSE(si.HasMobileIons());
}

TEST(SiMaterialClass, PaesslerGapAtRoomTemperatureAndNearZero) {
  EXPECT_NEAR(PaesslerBandGap(300.0), 1.12418, 5e-6);
  EXPECT_NEAR(PaesslerBandGap(1.0), 1.1700, 5e-5);
  SiMaterialClass si = MakeSilicon({}, 0, 0, 300.0);
  double Eg = 0.0;
  si.GetBandGap(Eg);
  EXPECT_NEAR(Eg, 1.12418, 5e-6);
}

TEST(SiMaterialClass, CoudercDensityOfStatesAtRoomTemperature) {
  SiMaterialClass si = MakeSilicon();
  const BandData band = BandDataOf(si);
  EXPECT_NEAR(band.Nc, 2.857e19, 0.0005 * 2.857e19);
  EXPECT_NEAR(band.Nv, 2.514e19, 0.0005 * 2.514e19);
  EXPECT_NEAR(band.ni, 9.67e9, 0.001 * 9.67e9);
}

// Wasmer's valence band with its 10.1 meV offset taken in eV over the thermal voltage.
TEST(SiMaterialClass, WasmerValenceBandKeepsItsSecondBand) {
  SiMaterialClass si = MakeSilicon({{"DOSModel", "Si-Wasmer2019"}});
  const BandData band = BandDataOf(si);
  EXPECT_NEAR(band.Nv, 2.534e19, 0.001 * 2.534e19);
  EXPECT_NEAR(band.ni, 9.71e9, 0.001 * 9.71e9);
}

TEST(SiMaterialClass, GreenDensityOfStatesTakesTheMatchingMultiplier) {
  const struct {
    const char* multiplier;  // nullptr: key absent
    double expectedMultiplier;
    double expectedNi;
    bool warns;
  } cases[] = {{nullptr, 1.00494, 9.65e9, false}, {"1", 1.0, 1.074e10, false}, {"1.01", 1.01, 0.0, true}};
  for (const auto& c : cases) {
    MaterialSettingsMap settings = {{"DOSModel", "Si-Green1990"}};
    if (c.multiplier) settings["BandGapMultiplier"] = c.multiplier;
    SiMaterialClass si;
    std::string error;
    std::vector<std::string> warnings;
    ASSERT_EQ(si.ReadSettings(settings, error, warnings), 0);
    si.SetDopingAndTemperature(0, 0, 0, 0, 300.0);
    EXPECT_DOUBLE_EQ(si.BandGapMultiplier, c.expectedMultiplier);
    if (c.expectedNi > 0) {
      EXPECT_NEAR(BandDataOf(si).ni, c.expectedNi, 0.001 * c.expectedNi) << (c.multiplier ? c.multiplier : "absent");
    }
    const std::vector<std::string> expectedWarnings =
        c.warns ? std::vector<std::string>{"defining a bandgap multiplier does strongly influence intrinsic carrier "
                                           "density"}
                : std::vector<std::string>{};
    EXPECT_EQ(warnings, expectedWarnings);
  }
}

TEST(SiMaterialClass, OptionOutsideTheListNamesItsKey) {
  for (const char* key : {"MobilityModel", "AugerModel", "BGNModel", "ni0Model", "DOSModel",
                          "IncompleteIonizationModel", "FCAModel", "CradModel"}) {
    SiMaterialClass si;
    MaterialSettingsMap settings = {{key, "Si-Foo"}};
    std::string error;
    std::vector<std::string> warnings;
    EXPECT_EQ(si.ReadSettings(settings, error, warnings), -1) << key;
    EXPECT_EQ(error, "invalid setting 'Si-Foo' for '" + std::string(key) + "'");
  }
}

TEST(SiMaterialClass, UserConstantModelsRequireTheirValues) {
  const struct {
    MaterialSettingsMap settings;
    const char* error;
  } cases[] = {
      {{{"MobilityModel", "user-const"}}, "required input parameter 'ElectronMobility' not found"},
      {{{"MobilityModel", "user-const"}, {"ElectronMobility", "1000"}},
       "required input parameter 'HoleMobility' not found"},
      {{{"ni0Model", "user-const"}}, "setting for required parameter 'ni0' not found"},
      {{{"DOSModel", "user-const"}}, "setting for required parameter 'Nc' not found"},
      {{{"DOSModel", "user-const"}, {"Nc", "3e19"}}, "setting for required parameter 'Nv' not found"},
      {{{"CradModel", "user-const"}}, "required input parameter 'Crad' not found"},
  };
  for (const auto& c : cases) {
    SiMaterialClass si;
    MaterialSettingsMap settings = c.settings;
    std::string error;
    std::vector<std::string> warnings;
    EXPECT_EQ(si.ReadSettings(settings, error, warnings), -1) << c.error;
    EXPECT_EQ(error, c.error);
  }
  SiMaterialClass si = MakeSilicon(
      {{"MobilityModel", "user-const"}, {"ElectronMobility", "1000"}, {"HoleMobility", "400"}, {"ni0Model", "user-const"},
       {"ni0", "1e10"}, {"DOSModel", "user-const"}, {"Nc", "3e19"}, {"Nv", "2e19"}},
      1e16, 0);
  double muN = 0.0, muP = 0.0, Nc = 0.0, Nv = 0.0, ni = 0.0;
  si.GetMobilities(1e4, 1e16, 1e4, 1e16, muN, muP);
  si.GetDensityOfStates(Nc, Nv);
  si.GetIntrinsicDensity(Nc, Nv, 1.1, ni);
  EXPECT_EQ(muN, 1000.0);
  EXPECT_EQ(muP, 400.0);
  EXPECT_EQ(Nc, 3e19);
  EXPECT_EQ(Nv, 2e19);
  EXPECT_EQ(ni, 1e10);
}

// Mobilities that Klaassen's 1992 model gives at 300 K (majority and minority, with
// electron-hole scattering at high injection).
struct MobilityPoint {
  double NA, ND, deltaN;
  double muN, muP;  // 0: not compared
};

void ExpectMobilities(const char* model, const std::vector<MobilityPoint>& points) {
  for (const MobilityPoint& point : points) {
    SiMaterialClass si = MakeSilicon({{"MobilityModel", model}}, point.NA, point.ND);
    const Equilibrium eq = EquilibriumOf(point.NA, point.ND, 9.65e9);
    double muN = 0.0, muP = 0.0;
    si.GetMobilities(eq.n0 + point.deltaN, eq.p0 + point.deltaN, eq.n0, eq.p0, muN, muP);
    const std::string label = std::string(model) + " NA " + std::to_string(point.NA) + " ND " +
                              std::to_string(point.ND) + " dn " + std::to_string(point.deltaN);
    if (point.muN > 0) {
      EXPECT_NEAR(muN, point.muN, 0.003 * point.muN) << label;
    }
    if (point.muP > 0) {
      EXPECT_NEAR(muP, point.muP, 0.003 * point.muP) << label;
    }
  }
}

TEST(SiMaterialClass, KlaassenMobilitiesMatchThePublishedModel) {
  ExpectMobilities("Si-Klaassen1992", {{1e16, 0, 1e14, 1106, 429.0},
                                       {1.2e18, 0, 0, 312.7, 142.7},
                                       {1e20, 0, 0, 200.2, 49.30},
                                       {1e14, 0, 1e17, 797.8, 354.7},
                                       {0, 1e16, 0, 1184, 0},
                                       {0, 1e17, 0, 721, 0},
                                       {0, 1e18, 0, 277, 0},
                                       {1e17, 5e16, 0, 642.1, 299.0}});
}

// In nearly undoped material at low injection the mobility is the lattice mobility
// mumax (300/T)^theta at every temperature.
TEST(SiMaterialClass, KlaassenMobilityApproachesTheLatticeLimit) {
  for (double T : {250.0, 300.0, 350.0, 400.0}) {
    SiMaterialClass si = MakeSilicon({{"MobilityModel", "Si-Klaassen1992"}}, 1e9, 0, T);
    double muN = 0.0, muP = 0.0;
    si.GetMobilities(1e8, 1e9, 1e8, 1e9, muN, muP);
    EXPECT_NEAR(muN, 1414.0 * std::pow(300.0 / T, 2.285), 0.002 * muN) << T;
    EXPECT_NEAR(muP, 470.5 * std::pow(300.0 / T, 2.247), 0.002 * muP) << T;
  }
}

// Klaassen's model written out term by term with plain powers, as in the paper: t = T/300,
// masses me = 1, mh = 1.258, Z = 1 + 1/(c + (Nref/N)^2) of the dopants, P = 1/(2.459/PCW +
// 3.828/PBH), F and G of P, Neff and the screening term of each carrier.
struct KlaassenReference {
  double muN, muP;
};
KlaassenReference KlaassenByPowers(double NA, double ND, double T, double n, double p) {
  const double t = T / 300.0;
  const double ZD = ND > 0.0 ? 1.0 + 1.0 / (0.21 + std::pow(4e20 / ND, 2.0)) : 1.0;
  const double ZA = NA > 0.0 ? 1.0 + 1.0 / (0.5 + std::pow(7.2e20 / NA, 2.0)) : 1.0;
  const double NDs = ZD * ND, NAs = ZA * NA;
  struct Kind {
    double mumax, mumin, theta, alpha, Nref, mass, Z, partner, minority, majority;
  };
  const auto mobility = [&](const Kind& k) {
    const double muL = k.mumax * std::pow(1.0 / t, k.theta);
    const double muN = k.mumax * k.mumax / (k.mumax - k.mumin) * std::pow(t, 3.0 * k.alpha - 1.5);
    const double muC = k.mumin * k.mumax / (k.mumax - k.mumin) * std::pow(1.0 / t, 0.5);
    const double PCW = 3.97e13 * std::pow(t * t * t / (k.Z * k.Z * k.Z * (NA + ND + k.partner)), 2.0 / 3.0);
    const double PBH = 1.36e20 / (n + p) * k.mass * t * t;
    const double P = 1.0 / (2.459 / PCW + 3.828 / PBH);
    const double ratio = k.mass == 1.0 ? 1.0 / 1.258 : 1.258;  // m1/m2 of the carrier and its partner
    const double F = (0.7643 * std::pow(P, 0.6478) + 2.2999 + 6.5502 * ratio) /
                     (std::pow(P, 0.6478) + 2.367 - 0.8552 * ratio);
    const double x = t / k.mass;
    const double Pmin = 0.0922 + x * (0.3553 + x * (-0.1927 + x * (0.0847 - 0.0148 * x)));
    const double Gmin = -0.036 + x * (0.222 + x * (-0.1321 + x * (0.0533 - 0.0089 * x)));
    const double G = P < Pmin ? Gmin
                              : 1.0 - 0.89233 / std::pow(0.41372 + std::pow(x, 0.28227) * P, 0.19778) +
                                    0.005978 / std::pow(std::pow(1.0 / x, 0.72169) * P, 1.80618);
    const double Nsc = NAs + NDs + k.partner;
    const double Neff = k.majority + G * k.minority + k.partner / F;
    const double muI = muN * Nsc / Neff * std::pow(k.Nref / Nsc, k.alpha) + muC * (n + p) / Neff;
    return 1.0 / (1.0 / muL + 1.0 / muI);
  };
  return {mobility({1414.0, 68.5, 2.285, 0.711, 9.2e16, 1.0, ZD, p, NAs, NDs}),
          mobility({470.5, 44.9, 2.247, 0.719, 2.23e17, 1.258, ZA, n, NDs, NAs})};
}

// One material moved through temperatures and dopings (by SetDopingAndTemperature, as a layer
// of a device is set up) against the model written out: every term the material keeps per
// doping and temperature, for electrons and holes alike, belongs to the present point. The
// cases reach Klaassen's minimum G (1e21 cm-3), high injection and both doping types.
TEST(SiMaterialClass, KlaassenMobilitiesAtEveryTemperatureFollowTheWrittenModel) {
  struct Point {
    double NA, ND, T, n, p;
  } points[] = {{1.5e16, 0.0, 300.0, 1e12, 1.5e16},   {1.5e16, 0.0, 400.0, 1e16, 2.5e16},
                {0.0, 1e19, 250.0, 1e19, 1e3},        {1.5e16, 1e19, 350.0, 1e19, 1e3},
                {1e21, 0.0, 320.0, 1e2, 1e21},        {1e17, 5e16, 200.0, 1e15, 5e16},
                {1e15, 0.0, 450.0, 3e16, 3.1e16}};
  SiMaterialClass si = MakeSilicon({{"MobilityModel", "Si-Klaassen1992"}}, 1e16, 0.0, 300.0);
  for (const Point& c : points) {
    SCOPED_TRACE("NA " + std::to_string(c.NA) + " ND " + std::to_string(c.ND) + " T " + std::to_string(c.T));
    si.SetDopingAndTemperature(c.NA, c.ND, c.NA, c.ND, c.T);
    const KlaassenReference reference = KlaassenByPowers(c.NA, c.ND, c.T, c.n, c.p);
    double muN = 0.0, muP = 0.0, dmuN[4] = {}, dmuP[4] = {};
    si.GetMobilities(c.n, c.p, c.n, c.p, muN, muP);
    EXPECT_NEAR(muN, reference.muN, 1e-12 * reference.muN);
    EXPECT_NEAR(muP, reference.muP, 1e-12 * reference.muP);
    si.GetMobilitiesAndSlopes(c.n, c.p, c.n, c.p, muN, muP, dmuN, dmuP);
    EXPECT_NEAR(muN, reference.muN, 1e-12 * reference.muN);
    EXPECT_NEAR(muP, reference.muP, 1e-12 * reference.muP);
  }
}

// Schindler's lattice term raises the hole mobility; its compensation terms lower both
// mobilities of compensated material.
TEST(SiMaterialClass, SchindlerMobilitiesDifferByLatticeAndCompensation) {
  ExpectMobilities("Si-Schindler2014", {{1e16, 0, 1e14, 1106, 442.3}, {1e17, 5e16, 0, 621.9, 293.5}});
  SiMaterialClass si = MakeSilicon({}, 1e16, 0);
  double muN = 0.0, muP = 0.0;
  si.GetMobilities(1e4, 1e16, 1e4, 1e16, muN, muP);
  EXPECT_EQ(si.SchindlerX1, 0.0);
  EXPECT_EQ(si.SchindlerRc, 1.0);
}

// Impurity scattering follows the ionised dopants: with frozen-out donors the majority
// mobility is that of the ionised density.
TEST(SiMaterialClass, MobilityFollowsTheIonisedDoping) {
  SiMaterialClass frozen = MakeSilicon({{"IncompleteIonizationModel", "Si-Altermatt2006"}, {"MobilityModel",
                                                                                             "Si-Klaassen1992"}},
                                       0, 5e18);
  ASSERT_LT(frozen.ND, 0.9 * 5e18);
  SiMaterialClass complete = MakeSilicon({{"MobilityModel", "Si-Klaassen1992"}}, 0, frozen.ND);
  double muFrozen = 0.0, muComplete = 0.0, muP = 0.0;
  frozen.GetMobilities(frozen.ND, 1e2, frozen.ND, 1e2, muFrozen, muP);
  complete.GetMobilities(frozen.ND, 1e2, frozen.ND, 1e2, muComplete, muP);
  EXPECT_DOUBLE_EQ(muFrozen, muComplete);
}

TEST(SiMaterialClass, DopantLimitsCapTheActiveDoping) {
  for (const char* ionisation : {"off", "Si-Altermatt2006"}) {
    SiMaterialClass si = MakeSilicon({{"BoronLimit", "1e19"}, {"IncompleteIonizationModel", ionisation}}, 1e20, 0);
    EXPECT_EQ(si.NA, 1e19) << ionisation;
    EXPECT_EQ(si.NAtot, 1e20);
  }
}

TEST(SiMaterialClass, DopingOnlyNarrowingModels) {
  SiMaterialClass yan = MakeSilicon({{"BGNModel", "Si-Yan-Cuevas2014"}}, 1e20, 0);
  double dEc = 0.0, dEv = 0.0;
  yan.GetBandGapNarrowing(1e3, 1e20, dEc, dEv);
  EXPECT_NEAR(dEc + dEv, 0.1245, 5e-5);
  EXPECT_EQ(dEc, dEv);
  // Equal doping takes the donor branch.
  SiMaterialClass equal = MakeSilicon({{"BGNModel", "Si-Yan-Cuevas2014"}}, 1e18, 1e18);
  equal.GetBandGapNarrowing(1e10, 1e10, dEc, dEv);
  EXPECT_NEAR(dEc + dEv, 4.2e-5 * std::pow(std::log(1e4), 3), 1e-12);
  SiMaterialClass lowInjection = MakeSilicon({{"BGNModel", "Si-Schenk1998_LI"}}, 0, 1e18);
  lowInjection.GetBandGapNarrowing(1e18, 1e2, dEc, dEv);
  EXPECT_NEAR(dEc + dEv, 3.5e-5 * std::pow(std::log(1e4), 3) + 2 * 8.7e-4, 1e-12);
  // Below 1e14 cm-3 the fits go negative; they are not clamped.
  SiMaterialClass light = MakeSilicon({{"BGNModel", "Si-Yan-Cuevas2014"}}, 1e13, 0);
  light.GetBandGapNarrowing(1e7, 1e13, dEc, dEv);
  EXPECT_LT(dEc, 0.0);
  // Undoped material: no narrowing instead of the diverging logarithm.
  for (const char* model : {"Si-Yan-Cuevas2014", "Si-Schenk1998_LI"}) {
    SiMaterialClass undoped = MakeSilicon({{"BGNModel", model}});
    undoped.GetBandGapNarrowing(1e10, 1e10, dEc, dEv);
    EXPECT_EQ(dEc, 0.0) << model;
    EXPECT_EQ(dEv, 0.0) << model;
  }
}

// Schenk's ionic terms vanish with the ionised density instead of becoming 0/0.
TEST(SiMaterialClass, SchenkNarrowingOfUndopedMaterialIsFinite) {
  double dEc = 0.0, dEv = 0.0;
  SchenkBandGapNarrowing(9.65e9, 9.65e9, 0.0, 0.0, ThermalVoltage(300), dEc, dEv);
  EXPECT_TRUE(std::isfinite(dEc));
  EXPECT_TRUE(std::isfinite(dEv));
  EXPECT_GT(dEc + dEv, 0.0);
  EXPECT_LT(dEc + dEv, 1e-4);
  // High injection in undoped material: the carrier part alone, as large as its doped limit.
  SchenkBandGapNarrowing(1e18, 1e18, 0.0, 0.0, ThermalVoltage(300), dEc, dEv);
  EXPECT_GT(dEc + dEv, 0.01);
}

// The narrowing's cube root: within a unit of rounding of the library's over the whole range
// of normal numbers of either sign, so that its cube gives the argument back within the
// error of the root, a few units of rounding tripled, and the roundings of the two products; the
// library's own results at zero, subnormal, infinite and NaN arguments.
TEST(SiMaterialClass, NarrowingCubeRootIsTheLibrarysToAUnitOfRounding) {
  constexpr double eps = std::numeric_limits<double>::epsilon();
  int compared = 0;
  for (double exponent = -307.0; exponent <= 307.0; exponent += 0.0137) {
    for (double sign : {1.0, -1.0}) {
      const double x = sign * std::pow(10.0, exponent);
      const double root = CubeRoot(x), reference = std::cbrt(x);
      ASSERT_LE(std::abs(root - reference), eps * std::abs(reference)) << "x = " << x;
      ASSERT_NEAR(root * root * root, x, 10.0 * eps * std::abs(x)) << "x = " << x;
      ++compared;
    }
  }
  EXPECT_GT(compared, 80000);
  // Exact cubes, at both ends of the mantissa range and beyond it.
  for (const auto& [x, expected] : std::vector<std::pair<double, double>>{
           {1.0, 1.0}, {8.0, 2.0}, {-27.0, -3.0}, {0.125, 0.5}, {64.0, 4.0}, {1e-300, 1e-100}, {-1e300, -1e100}})
    EXPECT_NEAR(CubeRoot(x), expected, 2.0 * eps * std::abs(expected)) << "x = " << x;
  const double subnormal = std::numeric_limits<double>::denorm_min() * 1000.0;
  const double inf = std::numeric_limits<double>::infinity();
  for (const double x : {0.0, -0.0, subnormal, -subnormal, inf, -inf}) {
    EXPECT_EQ(CubeRoot(x), std::cbrt(x)) << "x = " << x;
    EXPECT_EQ(std::signbit(CubeRoot(x)), std::signbit(x)) << "x = " << x;
  }
  EXPECT_TRUE(std::isnan(CubeRoot(std::numeric_limits<double>::quiet_NaN())));
}

TEST(SiMaterialClass, IntrinsicRatesVanishAtEquilibrium) {
  const double ni = 1.0e10;
  const Equilibrium eq = EquilibriumOf(0, 1e16, ni);
  for (const char* model : {"Si-Richter2012", "Si-Sinton1987", "Si-Altermatt2011", "Si-Niewelt2021"}) {
    SiMaterialClass si = MakeSilicon({{"AugerModel", model}}, 0, 1e16);
    RecombinationTerms terms;
    si.GetAugerRecombination(eq.n0, eq.p0, 0.0, ni, eq.n0, eq.p0, terms);
    EXPECT_EQ(terms.U, 0.0) << model;
    si.GetRadiativeRecombination(eq.n0, eq.p0, 0.0, ni, eq.n0, eq.p0, terms);
    EXPECT_NEAR(terms.U, 0.0, 1e-9) << model;
  }
}

// Auger lifetimes dn/U of n-type silicon, n0 = 1e16 cm-3, dn = 1e15 cm-3, at 300 K.
TEST(SiMaterialClass, AugerLifetimesOfTheFourModels) {
  const double ni = 1.0e10, deltaN = 1e15;
  const Equilibrium eq = EquilibriumOf(0, 1e16, ni);
  const struct {
    const char* model;
    double deltaN;
    double lifetime;
  } cases[] = {{"Si-Richter2012", deltaN, 2.70e-3},
               {"Si-Niewelt2021", deltaN, 5.35e-3},
               {"Si-Altermatt2011", deltaN, 3.30e-3},
               {"Si-Sinton1987", 1e17, 60.2e-6}};
  for (const auto& c : cases) {
    SiMaterialClass si = MakeSilicon({{"AugerModel", c.model}}, 0, 1e16);
    RecombinationTerms terms;
    si.GetAugerRecombination(eq.n0 + c.deltaN, eq.p0 + c.deltaN, c.deltaN, ni, eq.n0, eq.p0, terms);
    EXPECT_NEAR(c.deltaN / terms.U, c.lifetime, 0.005 * c.lifetime) << c.model;
  }
}

TEST(SiMaterialClass, RichterRecombinesOnlyUnderInjection) {
  SiMaterialClass si = MakeSilicon({{"AugerModel", "Si-Richter2012"}}, 0, 1e16);
  for (double deltaN : {0.0, -1e12}) {
    RecombinationTerms terms;
    terms.dnp = 5.0;
    si.GetAugerRecombination(1e16 + deltaN, 1e4 + deltaN, deltaN, 1e10, 1e16, 1e4, terms);
    EXPECT_EQ(terms.U, 0.0);
    EXPECT_EQ(terms.dnp, 0.0);
  }
}

TEST(SiMaterialClass, NguyenRadiativeCoefficientAtRoomTemperature) {
  EXPECT_NEAR(NguyenRadiativeCoefficient(300.0), 4.85e5, 0.005 * 4.85e5);
  SiMaterialClass si = MakeSilicon();
  double crad = -1.0;
  si.GetRadiativeCoefficient(crad);
  EXPECT_DOUBLE_EQ(crad, NguyenRadiativeCoefficient(300.0));
  // "from nk" keeps the value the state computes from the absorption.
  SiMaterialClass nk = MakeSilicon({{"CradModel", "from nk"}});
  double given = 3.0e5;
  nk.GetRadiativeCoefficient(given);
  EXPECT_EQ(given, 3.0e5);
  EXPECT_EQ(nk.Crad, 3.0e5);
}

TEST(SiMaterialClass, FullyDifferentiatedPartialsMatchCentralDifferences) {
  SiMaterialClass sinton = MakeSilicon({{"AugerModel", "Si-Sinton1987"}}, 0, 1e16);
  SiMaterialClass radiative = MakeSilicon({}, 0, 1e16);
  const double ni = 1e10;
  ExpectChainedPartials(
      [&](double n, double p, double d, RecombinationTerms& out) {
        radiative.GetRadiativeRecombination(n, p, d, ni, 1e16, 1e4, out);
      },
      1.1e16, 1e15, 1e15, 1e-5);
  ExpectChainedPartials(
      [&](double n, double p, double d, RecombinationTerms& out) {
        sinton.GetAugerRecombination(n, p, d, ni, 1e16, 1e4, out);
      },
      1.1e16, 1e15, 1e15, 1e-5);
}

TEST(SiMaterialClass, FreeCarrierAbsorptionGrowsWithWavelengthAndDensity) {
  for (const char* model : {"Si-BakerFinch2014", "Si-Ruediger2013"}) {
    SiMaterialClass si = MakeSilicon({{"FCAModel", model}});
    double a1 = 0.0, a2 = 0.0, a3 = 0.0;
    si.GetFreeCarrierAbsorption(1e19, 1e4, 1000.0, a1);
    si.GetFreeCarrierAbsorption(1e19, 1e4, 1200.0, a2);
    si.GetFreeCarrierAbsorption(2e19, 1e4, 1000.0, a3);
    EXPECT_GT(a1, 1.0) << model;
    EXPECT_GT(a2, a1) << model;
    EXPECT_NEAR(a3, 2.0 * a1, 1e-9 * a1) << model;
  }
  SiMaterialClass off = MakeSilicon({{"FCAModel", "off"}});
  double alpha = 1.0;
  off.GetFreeCarrierAbsorption(1e19, 1e19, 1000.0, alpha);
  EXPECT_EQ(alpha, 0.0);
}

TEST(SiMaterialClass, EqualityComparesModelsAndCopiesAreEqual) {
  SiMaterialClass a = MakeSilicon({}, 1e16, 0);
  std::unique_ptr<MaterialClass> copy = a.Clone();
  EXPECT_TRUE(a.IsEqual(*copy));
  SiMaterialClass b = MakeSilicon({{"AugerModel", "Si-Richter2012"}}, 1e16, 0);
  EXPECT_FALSE(a.IsEqual(b));
  SiMaterialClass c = MakeSilicon({{"BoronLimit", "1e19"}}, 1e16, 0);
  EXPECT_FALSE(a.IsEqual(c));
}

}  // namespace

// One material that moves through dopings, temperatures, models and densities, asked twice at
// each point, gives the mobilities and slopes of a fresh material made for that point alone:
// none of the doping and temperature terms it keeps survives from an earlier point.
TEST(SiMaterialClass, ReusedMaterialGivesTheMobilitiesOfAFreshOne) {
  struct Point {
    const char* mobility;
    double NA, ND, T, n, p, n0, p0;
  } points[] = {{"Si-Schindler2014", 1e16, 0, 300, 3e14, 1.03e16, 2e4, 1.02e16},
                {"Si-Schindler2014", 1e16, 0, 300, 3e15, 1.3e16, 2e4, 1.02e16},
                {"Si-Schindler2014", 1.5e16, 1e19, 300, 1.2e19, 1e5, 9.9e18, 2e1},
                {"Si-Schindler2014", 1.5e16, 1e19, 350, 1.2e19, 1e5, 9.9e18, 2e1},
                // Schindler's compensation depends on the temperature below about 250 K.
                {"Si-Schindler2014", 1.5e16, 1e19, 150, 1.2e19, 1e5, 9.9e18, 2e1},
                {"Si-Schindler2014", 1.5e16, 1e19, 200, 1.2e19, 1e5, 9.9e18, 2e1},
                {"Si-Schindler2014", 3e17, 1e17, 250, 2e15, 2.02e17, 5e2, 2e17},
                // The same equilibrium densities at another doping, then another temperature:
                // the compensation terms kept for n0 + p0 belong to the doping and temperature.
                {"Si-Schindler2014", 3e17, 2e17, 250, 2e15, 2.02e17, 5e2, 2e17},
                {"Si-Schindler2014", 3e17, 2e17, 320, 2e15, 2.02e17, 5e2, 2e17},
                // A degenerate n+ emitter, a p+ rear layer and a base in high injection.
                {"Si-Schindler2014", 1e16, 1e20, 300, 1.2e20, 3e2, 9.99e19, 1e0},
                {"Si-Schindler2014", 1e19, 0, 300, 4e6, 1e19, 1e1, 1e19},
                {"Si-Schindler2014", 1e16, 0, 300, 1e17, 1.1e17, 2e4, 1e16},
                {"Si-Klaassen1992", 0, 1e20, 300, 1.1e20, 3e6, 1e20, 2e0},
                {"Si-Klaassen1992", 1e15, 0, 300, 1e15, 2e15, 1e5, 1e15}};
  const auto close = [](double a, double b) { return std::abs(a - b) <= 1e-13 * std::abs(b); };
  SiMaterialClass reused = MakeSilicon({{"MobilityModel", "Si-Schindler2014"}});
  for (const Point& c : points) {
    SCOPED_TRACE(std::string(c.mobility) + " NA " + std::to_string(c.NA) + " ND " + std::to_string(c.ND) + " T " +
                 std::to_string(c.T) + " n " + std::to_string(c.n));
    SiMaterialClass fresh = MakeSilicon({{"MobilityModel", c.mobility}}, c.NA, c.ND, c.T);
    reused.MobilityModel = fresh.MobilityModel;
    reused.SetDopingAndTemperature(c.NA, c.ND, c.NA, c.ND, c.T);
    double Nc = 0.0, Nv = 0.0, a = 0.0, d = 0.0;
    reused.GetDensityOfStates(Nc, Nv);
    reused.ComputeIonisedDoping(Nc, Nv, a, d);
    double muN = 0.0, muP = 0.0, dmuN[4] = {}, dmuP[4] = {};
    fresh.GetMobilitiesAndSlopes(c.n, c.p, c.n0, c.p0, muN, muP, dmuN, dmuP);
    for (int pass = 0; pass < 2; ++pass) {
      double muNr = 0.0, muPr = 0.0, dmuNr[4] = {}, dmuPr[4] = {};
      reused.GetMobilitiesAndSlopes(c.n, c.p, c.n0, c.p0, muNr, muPr, dmuNr, dmuPr);
      EXPECT_TRUE(close(muNr, muN)) << muNr << " " << muN << " pass " << pass;
      EXPECT_TRUE(close(muPr, muP)) << muPr << " " << muP << " pass " << pass;
      for (size_t k = 0; k < 4; ++k) {
        EXPECT_TRUE(close(dmuNr[k], dmuN[k])) << k << ": " << dmuNr[k] << " " << dmuN[k];
        EXPECT_TRUE(close(dmuPr[k], dmuP[k])) << k << ": " << dmuPr[k] << " " << dmuP[k];
      }
      double plainN = 0.0, plainP = 0.0;
      reused.GetMobilities(c.n, c.p, c.n0, c.p0, plainN, plainP);
      EXPECT_EQ(plainN, muNr);
      EXPECT_EQ(plainP, muPr);
    }
  }
}

namespace {

// SetDopingAndTemperature alone (without the ionisation step after it) leaves every doping and
// temperature term of the mobility made for the new point: a material moved from 300 K through
// other temperatures and dopings gives, at each point, the mobilities and slopes of a material
// made there by the whole path.
TEST(SiMaterialClass, MobilityTermsFollowSetDopingAndTemperatureAlone) {
  struct Point {
    double NA, ND, T;
  } points[] = {{1.5e16, 1e19, 350.0}, {1.5e16, 1e19, 250.0}, {1e19, 1e15, 250.0}, {1e15, 0.0, 400.0}};
  for (const char* model : {"Si-Schindler2014", "Si-Klaassen1992"}) {
    SiMaterialClass moved = MakeSilicon({{"MobilityModel", model}}, 1e16, 0.0, 300.0);
    for (const Point& c : points) {
      SCOPED_TRACE(std::string(model) + " NA " + std::to_string(c.NA) + " T " + std::to_string(c.T));
      moved.SetDopingAndTemperature(c.NA, c.ND, c.NA, c.ND, c.T);
      SiMaterialClass made = MakeSilicon({{"MobilityModel", model}}, c.NA, c.ND, c.T);
      const double n = 0.8 * (c.ND + 1e15), p = c.NA + 1e15, n0 = 1e5, p0 = 1e15;
      double muN = 0.0, muP = 0.0, dmuN[4] = {}, dmuP[4] = {};
      double muNm = 0.0, muPm = 0.0, dmuNm[4] = {}, dmuPm[4] = {};
      made.GetMobilitiesAndSlopes(n, p, n0, p0, muN, muP, dmuN, dmuP);
      moved.GetMobilitiesAndSlopes(n, p, n0, p0, muNm, muPm, dmuNm, dmuPm);
      EXPECT_NEAR(muNm, muN, 1e-13 * muN);
      EXPECT_NEAR(muPm, muP, 1e-13 * muP);
      for (size_t k = 0; k < 2; ++k) {
        EXPECT_NEAR(dmuNm[k], dmuN[k], 1e-12 * std::abs(dmuN[k])) << k;
        EXPECT_NEAR(dmuPm[k], dmuP[k], 1e-12 * std::abs(dmuP[k])) << k;
      }
    }
  }
}

// The exact slopes of the narrowing and the mobilities (forward differentiation) against
// central differences of the values, on an n+ emitter, a p base under injection and a
// compensated layer: a slope term left out or mistyped is off by far more than the 1e-6 that
// the differences allow, beside their rounding (1e-15 of the value over the step, which
// dominates for a density that hardly matters, such as the minority holes of the emitter).
// The uncompensated base lies clear of the kink of Schindler's terms at Nion = n0 + p0. The
// values that come with the slopes are those of the plain call.
TEST(SiMaterialClass, ExactNarrowingAndMobilitySlopesMatchCentralDifferences) {
  struct Case {
    const char* mobility;
    double NA, ND, n, p, n0, p0;
  } cases[] = {{"Si-Klaassen1992", 0, 1e20, 1.1e20, 3e6, 1e20, 2e0},
               {"Si-Schindler2014", 1e16, 0, 3e14, 1.03e16, 2e4, 1.02e16},
               {"Si-Schindler2014", 3e17, 1e17, 2e15, 2.02e17, 5e2, 2e17}};
  const auto central = [](double x, auto&& f) {
    const double h = 1e-4 * x;
    return (f(x + h) - f(x - h)) / (2.0 * h);
  };
  // The allowed difference of an exact slope from a central difference of a value.
  const auto tolerance = [](double slope, double value, double x) {
    return 1e-6 * std::abs(slope) + 1e-15 * std::abs(value) / (1e-4 * x);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mobility) + " NA " + std::to_string(c.NA) + " ND " + std::to_string(c.ND));
    SiMaterialClass si = MakeSilicon({{"MobilityModel", c.mobility}, {"BGNModel", "Si-Schenk1998"}}, c.NA, c.ND);
    double cn = 0.0, cp = 0.0, vn = 0.0, vp = 0.0;
    si.GetBandGapNarrowingSlopes(c.n, c.p, cn, cp, vn, vp);
    const auto narrowing = [&](double n, double p, bool conduction) {
      double dEc = 0.0, dEv = 0.0;
      si.GetBandGapNarrowing(n, p, dEc, dEv);
      return conduction ? dEc : dEv;
    };
    double dEc = 0.0, dEv = 0.0;
    si.GetBandGapNarrowing(c.n, c.p, dEc, dEv);
    EXPECT_NEAR(cn, central(c.n, [&](double x) { return narrowing(x, c.p, true); }), tolerance(cn, dEc, c.n));
    EXPECT_NEAR(cp, central(c.p, [&](double x) { return narrowing(c.n, x, true); }), tolerance(cp, dEc, c.p));
    EXPECT_NEAR(vn, central(c.n, [&](double x) { return narrowing(x, c.p, false); }), tolerance(vn, dEv, c.n));
    EXPECT_NEAR(vp, central(c.p, [&](double x) { return narrowing(c.n, x, false); }), tolerance(vp, dEv, c.p));

    double muN = 0.0, muP = 0.0, dmuN[4] = {}, dmuP[4] = {};
    si.GetMobilitiesAndSlopes(c.n, c.p, c.n0, c.p0, muN, muP, dmuN, dmuP);
    double plainN = 0.0, plainP = 0.0;
    si.GetMobilities(c.n, c.p, c.n0, c.p0, plainN, plainP);
    EXPECT_EQ(muN, plainN);
    EXPECT_EQ(muP, plainP);
    const double inputs[4] = {c.n, c.p, c.n0, c.p0};
    for (size_t k = 0; k < 4; ++k) {
      const auto mobility = [&](double x, bool electrons) {
        double shifted[4] = {inputs[0], inputs[1], inputs[2], inputs[3]};
        shifted[k] = x;
        double a = 0.0, b = 0.0;
        si.GetMobilities(shifted[0], shifted[1], shifted[2], shifted[3], a, b);
        return electrons ? a : b;
      };
      const double slopeN = central(inputs[k], [&](double x) { return mobility(x, true); });
      const double slopeP = central(inputs[k], [&](double x) { return mobility(x, false); });
      EXPECT_NEAR(dmuN[k], slopeN, tolerance(dmuN[k], muN, inputs[k])) << k;
      EXPECT_NEAR(dmuP[k], slopeP, tolerance(dmuP[k], muP, inputs[k])) << k;
    }
  }
}

}  // namespace
