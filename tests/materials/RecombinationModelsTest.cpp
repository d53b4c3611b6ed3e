/*
 * Checks the recombination rates of a semiconductor state against closed forms, limiting cases and
 * central differences. Settings lines are applied to the generic catalogue, a
 * SemiconductorStateClass reads the resulting group, and its equilibrium is computed before a test
 * moves the quasi-Fermi levels. Densities have to be computed before the rates, because the rates
 * are formed from the densities the state holds. Record 0 of the state's Recombination holds the
 * rates, and records 1 to 4 hold their derivatives with respect to EFn, EFp, Psi and the trap
 * variable. The fixture shares one catalogue and one user material between the states of a test,
 * so each new set of lines replaces the last.
 */
#include "materials/RecombinationModels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "MaterialTestHelpers.h"
#include "catalogue/GenericCatalogueFixture.h"
#include "materials/SemiconductorStateClass.h"
#include "materials/SiMaterialClass.h"
#include "materials/UserMaterialClass.h"

namespace {

using Lines = std::vector<std::string>;
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
// Turns a diode current density into a recombination rate per area in the lumped-diode test.
constexpr double q = PhysicalConstants::ElementaryCharge;

// A semiconductor skin at one operating point: the bulk is a silicon semiconductor region
// whose recombination group the lines below fill.
Lines SkinDevice(const Lines& recombination) {
  // The doping and the splitting given here only complete the device. The tests hand their own
  // doping to the reader and set their own levels on the state.
  Lines lines = {
      "Domain.DeviceType = 'semiconductor skin'",
      "Solver.SolutionType = 'skin single-point'",
      "Solver.Illumination.Enable = 0",
      "Solver.Skin.Name = 'front'",
      "Solver.Skin.QFPsplit = 0.6 V",
      "Bulk.BackgroundDoping.NA = 1e16 cm-3",
      "Bulk.BackgroundDoping.ND = 0 cm-3",
  };
  lines.insert(lines.end(), recombination.begin(), recombination.end());
  return lines;
}

// Path prefix of the settings lines; the reader's error messages name the group by the same path.
const std::string R = "Bulk.Electrical.Recombination.";

// One 'tau-Et' defect at the intrinsic level with taun = 100 us and taup = 1000 us.
const Lines& TauEtDefect() {
  // Built at the first call, when R is already initialised, and then shared. One test compares its
  // number of lines to recognise this case.
  static const Lines lines = {R + "Type = 'intrinsic plus SRH'", R + "SRH(1).Type = 'tau-Et'",
                              R + "SRH(1).Et_Ei = 0 eV", R + "SRH(1).taun = 100 us", R + "SRH(1).taup = 1000 us"};
  return lines;
}

// A defect given by cross sections at Et - Ei = 0.2 eV: taun = 1/(1e-14 * 1e7 * 1e12) = 10 us,
// taup = 100 us.
Lines SigmaDefect(int index, const std::string& type) {
  // The settings count defects from 1, the state's Defects from 0, so SRH(1) becomes Defects[0].
  const std::string s = R + "SRH(" + std::to_string(index) + ").";
  return {s + "Type = '" + type + "'", s + "Et_Ei = 0.2 eV", s + "sigman = 1e-14 cm2", s + "sigmap = 1e-15 cm2",
          s + "vth = 1e7 cms-1", s + "Nt = 1e12 cm-3"};
}

// Keeps the order of the parts, so the line with the recombination type can stand ahead of the
// lines of its defects.
Lines Concat(std::initializer_list<Lines> parts) {
  Lines all;
  for (const Lines& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// User material constants: constant Auger coefficients and a radiative coefficient, so every
// intrinsic rate is differentiated completely.
// Texts given in `options` replace the defaults.
void RegisterUserMaterial(std::unique_ptr<RegisteredMaterialGroup>& group,
                          const std::map<std::string, std::string>& options = {}) {
  std::map<std::string, std::string> texts = {{"MobilityModel", "user-const"}, {"AugerModel", "Cn-Cp"},
                                              {"ni0Model", "DOS-bandgap"},     {"DOSModel", "user-const"},
                                              {"FCAModel", "off"},             {"CradModel", "user-const"}};
  // An option may replace a default or add a key that has none, such as "Name" or "nkModel".
  for (const auto& [key, text] : options) texts[key] = text;
  // The new group is constructed before the assignment destroys the old one, so on a second call
  // two groups named "pero" exist for a moment.
  group = std::make_unique<RegisteredMaterialGroup>(
      "pero", "User", texts,
      std::map<std::string, double>{{"ElectronAffinity", 3.9},
                                    {"RelativePermittivity", 11.7},
                                    {"ElectronMobility", 1000},
                                    {"HoleMobility", 400},
                                    {"BandGap", 1.12},
                                    {"AugerCn", 2.8e-31},
                                    {"AugerCp", 9.9e-32},
                                    {"Nc", 2.8e19},
                                    {"Nv", 2.6e19},
                                    {"Crad", 4.7e5}});
}

// Turns settings lines into a recombination group and that into a state in equilibrium, ready for
// a test to set an operating point. Failures in the helpers are reported without ending the test.
class Recombination : public GenericCatalogueTest {
 public:
  // Applies the skin device with the recombination lines; the bulk's recombination group.
  ParameterClass& Group(const Lines& recombination) {
    // Without the reset, settings of an earlier call in the same test would stay in the catalogue
    // and mix with the new lines.
    generic.ResetToDefault();
    const MessageList applied = ParseAndApply(generic, SkinDevice(recombination), lines);
    EXPECT_FALSE(applied.hasError) << (applied.errors.empty() ? "" : applied.errors.front());
    // Every call refills the same catalogue, so a reference kept from an earlier call should not
    // be used after the next one.
    return At("Bulk.Electrical.Recombination");
  }

  // A state of the material at 300 K read from the group with total = active doping, in
  // equilibrium; any material other than "Si" is the user material "pero".
  std::unique_ptr<SemiconductorStateClass> State(const Lines& recombination, double NA, double ND,
                                                 bool quasiNeutral = true, const std::string& material = "Si") {
    auto state = std::make_unique<SemiconductorStateClass>();
    ParameterClass& group = Group(recombination);
    if (material != "Si") RegisterUserMaterial(user);
    // Passing the same doping as total and as active leaves an ionisation model, if one is set,
    // free to lower the active part.
    MessageList messages = state->ReadRecombinationSettings(material, 300.0, group, quasiNeutral, NA, ND, NA, ND);
    EXPECT_FALSE(messages.hasError) << (messages.errors.empty() ? "" : messages.errors.front());
    // Supplies n0, p0 and PsiEq, from which the operating points of the tests are built.
    messages = state->ComputeEquilibrium();
    EXPECT_FALSE(messages.hasError) << (messages.errors.empty() ? "" : messages.errors.front());
    // Asked for on each state made here, because several tests read the derivative records 1 to 4.
    state->WantDerivatives = true;
    return state;
  }

  // Reads with separate total and active acceptor densities and no donors, and returns the
  // messages unchecked. Nothing is registered here, so a user material has to be registered by the
  // caller.
  MessageList ReadError(const Lines& recombination, double NAtot, double NA, const std::string& material = "Si") {
    SemiconductorStateClass state;
    return state.ReadRecombinationSettings(material, 300.0, Group(recombination), true, NAtot, 0.0, NA, 0.0);
  }

  SettingsLineList lines;
  // Null until a test registers a user material; a new registration replaces the old one.
  std::unique_ptr<RegisteredMaterialGroup> user;
};

// Quasi-neutral densities at the excess density at the state's present gap, then the rates.
void AtExcess(SemiconductorStateClass& state, double deltaN, double x = 0.0) {
  StateValues& v = state.Values;
  // Uses the ni_eff the state holds on entry. It is not iterated with the new densities, so the
  // excess is exact only at that gap.
  const double ni2 = v.ni_eff * v.ni_eff;
  v.EFp = 0.0;
  // Solves n p = ni_eff^2 exp((EFn - EFp)/Vt) for EFn with EFp at 0. For p0 = 1e16, an excess of
  // 1e14 and ni_eff near 1e10, n p is about 1.01e30, the logarithm 23.04 and EFn about 0.596 V. An
  // excess of 0 gives EFn = 0 up to rounding.
  v.EFn = state.Vt * std::log((v.n0 + deltaN) * (v.p0 + deltaN) / ni2);
  // Quasi-neutral densities are asked for whatever mode the state was read with, and they must be
  // in place before the rates.
  state.ComputeCarrierDensities(true);
  const MessageList messages = state.ComputeRecombination(0, 0, x);
  EXPECT_FALSE(messages.hasError) << (messages.errors.empty() ? "" : messages.errors.front());
}

// Steady-state occupation of a defect level (electrons per defect).
double SrhOccupation(double n, double p, double n1, double p1, double taun, double taup) {
  // Divided by taun taup, this is the filling rate n/taun + p1/taup over the sum of filling and
  // emptying rates, so it lies between 0 and 1.
  return (n * taup + p1 * taun) / (taun * (p + p1) + taup * (n + n1));
}

// Compares the rate with the closed form at two injection levels, and the resulting lifetime with
// its two limits.
TEST_F(Recombination, TauEtDefectFollowsTheSrhClosedFormAndItsLimits) {
  auto state = State(TauEtDefect(), 1e16, 0.0);
  ASSERT_EQ(state->Defects.size(), 1u);
  EXPECT_DOUBLE_EQ(state->Defects[0].taun, 1e-4) << "the setting is given in us";
  struct Case {
    double deltaN, lifetime, tolerance;
  };
  // Low injection: taun; high injection: taun + taup scaled by Dn/(p0 + Dn).
  for (const Case& c : {Case{1e10, 1.000e-4, 5e-8}, Case{1e18, 1.090e-3, 5e-7}}) {
    AtExcess(*state, c.deltaN);
    const StateValues& v = state->Values;
    const RecombinationRecord& r = state->Recombination[0];
    const double ni = v.ni_eff;
    // The level lies at Ei, so n1 and p1 both equal ni_eff. The electron lifetime goes with the
    // holes and the hole lifetime with the electrons.
    const double closed = (v.np - ni * ni) / (1e-4 * (v.p + ni) + 1e-3 * (v.n + ni));
    ASSERT_EQ(r.DefectRates.size(), 1u);
    EXPECT_NEAR(r.DefectRates[0], closed, 1e-12 * closed) << c.deltaN;
    // At an excess of 1e18 over p0 = 1e16 the lifetime is (1e-4 * 1.01e18 + 1e-3 * 1e18)/1.01e18 =
    // 1.0901e-3 s. At 1e10 the taup term adds only some 1e-9 s to taun.
    EXPECT_NEAR(v.DeltaN / r.DefectRates[0], c.lifetime, c.tolerance) << c.deltaN;
    EXPECT_DOUBLE_EQ(r.Total, r.Auger + r.Radiative + r.DefectRates[0]);
    EXPECT_GT(r.Auger, 0.0);
    EXPECT_GT(r.Radiative, 0.0);
    EXPECT_EQ(r.TrappedElectrons, 0.0) << "a tau-Et defect has no density";
  }
}

// A single defect with a density also reports the electrons it holds, which must be the density
// times the steady-state occupation.
TEST_F(Recombination, OneCrossSectionDefectHoldsItsSrhOccupation) {
  auto state = State(Concat({{R + "Type = 'intrinsic plus SRH'"}, SigmaDefect(1, "sigma-Et-Nt")}), 1e16, 0.0);
  AtExcess(*state, 1e14);
  const StateValues& v = state->Values;
  const RecombinationRecord& r = state->Recombination[0];
  // At 300 K exp(0.2/Vt) is about 2290, so with ni_eff near 1e10 n1 is about 2.3e13 and p1 about
  // 4.4e6.
  const double n1 = v.ni_eff * std::exp(0.2 / state->Vt), p1 = v.ni_eff * std::exp(-0.2 / state->Vt);
  const double taun = 1e-5, taup = 1e-4;
  const double U = (v.np - v.ni_eff * v.ni_eff) / (taun * (v.p + p1) + taup * (v.n + n1));
  EXPECT_NEAR(r.DefectRates[0], U, 1e-9 * U);
  EXPECT_DOUBLE_EQ(r.DefectDensities[0], 1e12);
  // With n = 1e14 and p = 1.01e16 the occupation is about 1e10/(1.01e11 + 1.23e10) = 0.088, so
  // roughly 8.8e10 of the 1e12 defects hold an electron.
  const double f = SrhOccupation(v.n, v.p, n1, p1, taun, taup);
  EXPECT_NEAR(r.TrappedElectrons, 1e12 * f, 1e-9 * 1e12 * f);
  EXPECT_GT(f, 0.0);
}

// Covers no defect and two defects; in both cases the trapped density has to be exactly 0 while
// the total still adds up.
TEST_F(Recombination, TrappedElectronsOnlyWithExactlyOneStandardDefect) {
  struct Case {
    const char* what;
    Lines lines;
  };
  // The first case begins with a tau-Et defect that is removed from the state below. The loop
  // tells the cases apart by their number of lines, 5 against 13.
  const Case cases[] = {
      {"no SRH element", TauEtDefect()},
      {"two cross-section defects",
       Concat({{R + "Type = 'intrinsic plus SRH'"}, SigmaDefect(1, "sigma-Et-Nt"), SigmaDefect(2, "sigma-Et-Nt")})},
  };
  for (const Case& c : cases) {
    auto state = State(c.lines, 1e16, 0.0);
    // The settings ask for at least one element; an owner may still hand over none.
    if (c.lines.size() == TauEtDefect().size()) state->Defects.clear();
    AtExcess(*state, 1e14);
    const RecombinationRecord& r = state->Recombination[0];
    EXPECT_EQ(r.TrappedElectrons, 0.0) << c.what;
    double defects = 0.0;
    for (double rate : r.DefectRates) defects += rate;
    EXPECT_DOUBLE_EQ(r.Total, r.Auger + r.Radiative + defects) << c.what;
    // Both defects have the same settings and so must recombine at the same rate. Without defects
    // the sum above stays 0 and this block is passed over.
    if (r.DefectRates.size() == 2) {
      EXPECT_GT(r.DefectRates[0], 0.0);
      EXPECT_DOUBLE_EQ(r.DefectRates[0], r.DefectRates[1]);
    }
  }
}

// A general defect carries its occupation as a variable of its own. Set to the steady-state value,
// electron and hole capture must both equal the ordinary SRH rate.
TEST_F(Recombination, GeneralDefectAtSteadyOccupationCapturesAtTheSrhRate) {
  auto state = State(Concat({{R + "Type = 'intrinsic plus SRH'"}, SigmaDefect(1, "sigma-Et-Nt-general")}), 1e16, 0.0);
  ASSERT_TRUE(state->HasGeneralDefect);
  ASSERT_EQ(state->GeneralDefectIndex, 0);
  // This first evaluation only supplies n and p, from which the steady-state occupation is worked
  // out.
  AtExcess(*state, 1e14);
  StateValues& v = state->Values;
  const double n1 = v.ni_eff * std::exp(0.2 / state->Vt), p1 = v.ni_eff * std::exp(-0.2 / state->Vt);
  const double taun = 1e-5, taup = 1e-4;
  const double f = SrhOccupation(v.n, v.p, n1, p1, taun, taup);
  const double U = (v.np - v.ni_eff * v.ni_eff) / (taun * (v.p + p1) + taup * (v.n + n1));
  // The occupation variable whose trapped density is Nt f.
  v.TrapVariable = state->Vt * std::log1p(f);
  // The trapped density is Nt (exp(TrapVariable/Vt) - 1), which log1p inverts. The densities are
  // computed again because the previous ones belong to the earlier variable.
  state->ComputeCarrierDensities(true);
  ASSERT_FALSE(state->ComputeRecombination(0, 0, 0.0).hasError);
  // A reference, so the checks after the next evaluation read the new rates through the same name.
  const RecombinationRecord& r = state->Recombination[0];
  EXPECT_NEAR(v.TrappedDensity, 1e12 * f, 1e-9 * 1e12 * f);
  EXPECT_NEAR(r.CaptureN, U, 1e-9 * U);
  EXPECT_NEAR(r.CaptureP, U, 1e-9 * U);
  EXPECT_DOUBLE_EQ(r.Total, r.Auger + r.Radiative) << "the general defect is balanced by its own equation";
  EXPECT_DOUBLE_EQ(r.GeneralTaun, taun);
  EXPECT_DOUBLE_EQ(r.GeneralTaup, taup);
  EXPECT_DOUBLE_EQ(r.GeneralNt, 1e12);
  // The larger of the two lifetimes, 1e-4 s against 1e-5 s.
  EXPECT_DOUBLE_EQ(state->MaxDefectLifetime, taup);
  EXPECT_EQ(r.TrappedElectrons, 0.0);

  // Out of balance: an empty defect captures electrons and emits no holes.
  v.TrapVariable = 0.0;
  state->ComputeCarrierDensities(true);
  ASSERT_FALSE(state->ComputeRecombination(0, 0, 0.0).hasError);
  // At occupation 0 the terms proportional to f drop out, leaving n/taun for the electrons and the
  // negative p1/taup for the holes.
  EXPECT_NEAR(r.CaptureN, v.n / taun, 1e-9 * v.n / taun);
  EXPECT_NEAR(r.CaptureP, -p1 / taup, 1e-9 * p1 / taup);
  EXPECT_DOUBLE_EQ(r.DefectRates[0], r.CaptureP) << "the smaller of the two capture rates";
}

// Goes through combinations the reader has to refuse, each beside a close variant it has to
// accept.
TEST_F(Recombination, ReadingRefusesInconsistentDefectsAndDoping) {
  const Lines twoGeneral =
      Concat({{R + "Type = 'intrinsic plus SRH'"}, SigmaDefect(1, "sigma-Et-Nt-general"),
              SigmaDefect(2, "sigma-Et-Nt-general")});
  MessageList messages = ReadError(twoGeneral, 1e16, 1e16);
  ASSERT_TRUE(messages.hasError);
  EXPECT_EQ(messages.errors.front(), "currently, only a single SRH defect can have the 'sigma-Et-Nt-general' type");

  const Lines ionisation = {"Material.Si.IncompleteIonizationModel = 'Si-Altermatt2006'", R + "Type = 'intrinsic'"};
  // The active doping is an input here and a result of the ionisation model, so the two cannot
  // both decide it.
  messages = ReadError(ionisation, 1e16, 0.9e16);
  ASSERT_TRUE(messages.hasError);
  EXPECT_EQ(messages.errors.front(),
            "setting an incomplete ionization model can not be combined with setting both total and active doping "
            "concentrations");
  EXPECT_FALSE(ReadError(ionisation, 1e18, 1e18).hasError) << "total doping alone is ionised by the model";
  EXPECT_FALSE(ReadError({R + "Type = 'intrinsic'"}, 1e16, 0.9e16).hasError) << "model off";

  SemiconductorStateClass typed;
  ParameterClass& recombination = Group({R + "Type = 'intrinsic'"});
  // The text is put straight into the group, past the parsing of settings lines, so that the
  // reader itself meets the unknown type.
  recombination.Lookup("Type")->textValue = "intrinsic plus Foo";
  messages = typed.ReadRecombinationSettings("Si", 300.0, recombination, true, 1e16, 0.0, 1e16, 0.0);
  ASSERT_TRUE(messages.hasError);
  EXPECT_EQ(messages.errors.front(),
            "unknown recombination type 'intrinsic plus Foo' in 'Bulk.Electrical.Recombination.Type'");
  recombination.active = false;
  // The unknown type is still in the group, but an inactive group is read as "off" before its type
  // matters.
  EXPECT_FALSE(typed.ReadRecombinationSettings("Si", 300.0, recombination, true, 1e16, 0.0, 1e16, 0.0).hasError);
  EXPECT_EQ(typed.RecombinationType, "off") << "an inactive group";

  ParameterClass& group = Group({R + "Type = 'intrinsic'"});
  RegisterUserMaterial(user);
  SemiconductorStateClass state;
  // The same unequal doping that was refused for silicon with an ionisation model.
  messages = state.ReadRecombinationSettings("pero", 300.0, group, true, 1e16, 0.0, 0.9e16, 0.0);
  EXPECT_FALSE(messages.hasError) << "a user material has no ionisation model";
  EXPECT_EQ(state.NA, 0.9e16);

  // 'from nk' needs tabulated n and k; the material keeps no radiative coefficient.
  RegisterUserMaterial(user, {{"Name", "pero"}, {"CradModel", "from nk"}, {"nkModel", "Tauc-Lorentz"}});
  messages = state.ReadRecombinationSettings("pero", 300.0, group, true, 1e16, 0.0, 1e16, 0.0);
  ASSERT_TRUE(messages.hasError);
  EXPECT_EQ(messages.errors.front(),
            "radiative coefficient 'from nk' needs tabulated n and k; material 'pero' uses the Tauc-Lorentz model");
  const auto* material = dynamic_cast<const UserMaterialClass*>(state.Material.get());
  ASSERT_NE(material, nullptr);
  // The material lists a coefficient of 4.7e5. After the failed read it must not stand in for the
  // missing one, so -1 is expected.
  EXPECT_EQ(material->Crad, -1.0);
}

// With the ionisation model the reader lowers NA below NAtot, and the difference serves as the
// density of the 'inactive-doping' defect.
TEST_F(Recombination, IncompleteIonisationSetsTheActiveDopingAndInactiveDopantsRecombine) {
  const Lines lines = Concat({{"Material.Si.IncompleteIonizationModel = 'Si-Altermatt2006'",
                               R + "Type = 'intrinsic plus SRH'", R + "SRH(1).Type = 'inactive-doping'",
                               R + "SRH(1).Et_Ei = 0 eV", R + "SRH(1).sigman = 1e-15 cm2",
                               R + "SRH(1).sigmap = 1e-15 cm2", R + "SRH(1).vth = 1e7 cms-1"}});
  auto state = State(lines, 1e18, 0.0);
  // Guards the next steps: with no inactive dopants the expected lifetime would be a division by
  // zero.
  ASSERT_LT(state->NA, state->NAtot);
  AtExcess(*state, 1e14);
  const StateValues& v = state->Values;
  // The lifetime is 1/(sigma vth N) with N the inactive part; 1e17 inactive acceptors, for
  // example, would give 1e-9 s. Equal cross sections make it the same for electrons and holes.
  const double tau = 1.0 / (1e-15 * 1e7 * (state->NAtot - state->NA));
  const double U = (v.np - v.ni_eff * v.ni_eff) / (tau * (v.p + v.ni_eff) + tau * (v.n + v.ni_eff));
  EXPECT_NEAR(state->Recombination[0].DefectRates[0], U, 1e-9 * U);

  // Complete ionisation leaves no inactive dopants.
  auto complete = State(Concat({{R + "Type = 'intrinsic plus SRH'", R + "SRH(1).Type = 'inactive-doping'",
                                 R + "SRH(1).Et_Ei = 0 eV", R + "SRH(1).sigman = 1e-15 cm2", R + "SRH(1).sigmap = 1e-15 cm2"}}),
                        1e18, 0.0);
  AtExcess(*complete, 1e14);
  // Active and total doping are equal, so the defect density is 0 and the rate has to be exactly 0
  // although the lifetime is unbounded.
  EXPECT_EQ(complete->Recombination[0].DefectRates[0], 0.0);
}

// Checks the lifetime function by itself, then the rate a state derives from it, and last the two
// situations in which the defect is absent.
TEST_F(Recombination, BoronOxygenDefectNeedsActiveBoron) {
  auto bo = [](double fraction) {
    // std::to_string writes six decimals, which is enough for the fractions 0 and 1 used here.
    return Lines{R + "Type = 'intrinsic plus SRH'", R + "SRH(1).Type = 'BO-Altermatt2011'",
                 R + "SRH(1).BO_Oi = 1e18 cm-3", R + "SRH(1).BO_m = 1",
                 R + "SRH(1).BO_DeactivationFraction = " + std::to_string(fraction)};
  };
  // Degraded 1e16 boron with 1e18 oxygen: at low injection the defect's level lies far from
  // the hole quasi-Fermi level, so the lifetime is taun.
  auto degraded = State(bo(0.0), 1e16, 0.0);
  AtExcess(*degraded, 1e10);
  double taun = 0.0, taup = 0.0;
  BoronOxygenLifetimes(1e18, 1.0, 0.0, 1e16, taun, taup);
  // In powers of ten this is 39.604 - 31.464 - 13.184 = -5.044, or about 9.0e-6 s, which the next
  // check repeats as a plain number.
  EXPECT_NEAR(taun, 4.02024e39 * std::pow(1e18, -1.748) * std::pow(1e16, -0.824), 1e-9 * taun);
  EXPECT_NEAR(taun, 9.1e-6, 0.1e-6);
  EXPECT_DOUBLE_EQ(taup, 10.0 * taun);
  // The level 0.41 eV below midgap gives n1 = ni exp((EgEff/2 - 0.41)/Vt): the low-injection
  // lifetime is taun (1 + 10 n1/p0).
  const StateValues& v = degraded->Values;
  // With EgEff near 1.12 eV and ni_eff near 1e10 the exponent is about 0.15/0.02585 = 5.8 and n1
  // about 3.3e12.
  const double n1 = v.ni_eff * std::exp((v.EgEff / 2.0 - 0.41) / degraded->Vt);
  const double tau = v.DeltaN / degraded->Recombination[0].DefectRates[0];
  // The correction 10 n1/p0 is about 3e-3, so a rate that left n1 out would fail here.
  EXPECT_GT(tau, 1.001 * taun);
  EXPECT_NEAR(tau, taun * (1.0 + 10.0 * n1 / v.p0), 1e-5 * taun);
  // Half the defects deactivated doubles the lifetime.
  double halfn = 0.0, halfp = 0.0;
  BoronOxygenLifetimes(1e18, 1.0, 0.5, 1e16, halfn, halfp);
  EXPECT_NEAR(halfn, 2.0 * taun, 1e-12 * taun);

  struct Case {
    const char* what;
    double fraction, NA, ND;
  };
  for (const Case& c : {Case{"fully deactivated", 1.0, 1e16, 0.0}, Case{"no boron", 0.0, 0.0, 1e16}}) {
    // Full deactivation and missing boron both leave the lifetime formula without a finite value.
    // The rate must then be exactly 0, not an infinity or NaN.
    auto state = State(bo(c.fraction), c.NA, c.ND);
    AtExcess(*state, 1e14);
    const RecombinationRecord& r = state->Recombination[0];
    EXPECT_EQ(r.DefectRates[0], 0.0) << c.what;
    EXPECT_EQ(r.TrappedElectrons, 0.0) << c.what;
    EXPECT_DOUBLE_EQ(r.Total, r.Auger + r.Radiative) << c.what;
  }
}

// At zero excess n p equals ni_eff^2, so the net rate must vanish for light and for heavy doping.
TEST_F(Recombination, IntrinsicVanishesAtZeroSplitting) {
  for (double NA : {1e16, 1e19}) {
    auto state = State({R + "Type = 'intrinsic'"}, NA, 0.0);
    AtExcess(*state, 0.0);
    const RecombinationRecord& r = state->Recombination[0];
    // An absolute bound, because the expected value is 0 and rounding in the logarithm for EFn
    // leaves a small remainder.
    EXPECT_LT(std::abs(r.Total), 1e-6) << NA;
    EXPECT_EQ(r.RadiativeRecycled, 0.0);
  }
}

// Silicon as the detailed model evaluates it (Fermi-Dirac densities, Schenk's narrowing
// following them): at zero splitting n p falls below ni_eff^2 where a carrier is degenerate,
// yet Auger, radiative and SRH rates must all vanish, at any potential. Judged against the
// rate a 1 mV splitting gives, about 4 % of n p over the SRH denominator.
TEST_F(Recombination, RatesVanishAtZeroSplittingInDegenerateSilicon) {
  const struct {
    double NA, ND, psiStep;  // cm-3, V from equilibrium
    bool degenerate;         // n p below 0.9 ni_eff^2
  } cases[] = {
      {0.0, 1e20, 0.0, true}, {0.0, 1e20, 0.02, true}, {0.0, 3e19, 0.0, true},
      {1e20, 0.0, 0.0, true}, {1e19, 0.0, -0.01, true}, {1e16, 0.0, 0.0, false},
  };
  for (const auto& c : cases) {
    // Read outside the quasi-neutral mode, so that the potential set below decides the densities.
    auto state = Recombination::State(TauEtDefect(), c.NA, c.ND, false);
    // Returns a copy of record 0, which lets the result at 1 mV outlive the evaluation at 0.
    const auto at = [&](double splitting) {
      StateValues& v = state->Values;
      v.EFn = splitting / 2.0;
      v.EFp = -splitting / 2.0;
      v.Psi = state->PsiEq + c.psiStep;
      // Computes the densities together with the gap narrowing that depends on them, and so has to
      // come before the rates.
      EXPECT_FALSE(state->SetQuasiFermiLevels().hasError);
      EXPECT_FALSE(state->ComputeRecombination(0, 0, 0.0).hasError);
      return state->Recombination[0];
    };
    const RecombinationRecord split = at(1e-3);
    // Evaluated last on purpose: the state's values, which the next check reads, then belong to
    // zero splitting.
    const RecombinationRecord zero = at(0.0);
    const StateValues& v = state->Values;
    // Confirms that each row really is degenerate, or not, as the table says; otherwise the row
    // would not test what it is there for.
    EXPECT_EQ(v.np < 0.9 * v.ni_eff * v.ni_eff, c.degenerate) << c.NA << " " << c.ND;
    ASSERT_GT(split.Total, 0.0);
    for (double rate : {zero.Total, zero.Auger, zero.Radiative, zero.DefectRates[0]})
      EXPECT_LT(std::abs(rate), 1e-9 * split.Total) << c.NA << " " << c.ND << " " << c.psiStep;
  }
}

// A defect with its own occupation in the degenerate emitter, at zero splitting and the
// occupation n/(n + n1) that balances electron capture: hole capture must balance too.
TEST_F(Recombination, GeneralDefectInDegenerateSiliconIsBalancedAtEquilibrium) {
  auto state = State(Concat({{R + "Type = 'intrinsic plus SRH'"}, SigmaDefect(1, "sigma-Et-Nt-general")}), 0.0,
                     1e20, false);
  StateValues& v = state->Values;
  v.EFn = v.EFp = 0.0;
  v.Psi = state->PsiEq;
  ASSERT_FALSE(state->SetQuasiFermiLevels().hasError);
  // A first pass, needed only because GeneralN1 is known after the rates have been computed.
  ASSERT_FALSE(state->ComputeRecombination(0, 0, 0.0).hasError);
  const RecombinationRecord& r = state->Recombination[0];
  // Follows from n (1 - f) = n1 f, the balance of electron capture and emission.
  const double f = v.n / (v.n + r.GeneralN1);
  v.TrapVariable = state->Vt * std::log1p(f);
  // The trap variable has changed, so densities and rates are both computed again.
  ASSERT_FALSE(state->SetQuasiFermiLevels().hasError);
  ASSERT_FALSE(state->ComputeRecombination(0, 0, 0.0).hasError);
  // Makes sure the emitter is strongly degenerate, since the balance of hole capture is the harder
  // one where n p is far from ni_eff^2.
  ASSERT_LT(v.np, 0.5 * v.ni_eff * v.ni_eff);
  // Against the one-way fluxes n (1 - f)/tau_n and p f/tau_p.
  EXPECT_LT(std::abs(r.CaptureN), 1e-9 * v.n * (1.0 - f) / r.GeneralTaun);
  EXPECT_LT(std::abs(r.CaptureP), 1e-9 * v.p * f / r.GeneralTaup);
}

TEST_F(Recombination, PhotonRecyclingMovesItsFractionOfTheRadiativeRate) {
  // Held by pointer, so the records referred to below stay in place while the vector grows.
  std::vector<std::unique_ptr<SemiconductorStateClass>> states;
  for (double fraction : {0.0, 0.3, 1.0}) {
    states.push_back(State({R + "Type = 'intrinsic'"}, 1e16, 0.0));
    // Set after the group has been read and before the rates, which divide the radiative part by
    // this fraction.
    states.back()->PhotonRecyclingFraction = fraction;
    AtExcess(*states.back(), 1e15);
  }
  const RecombinationRecord& none = states[0]->Recombination[0];
  const RecombinationRecord& part = states[1]->Recombination[0];
  EXPECT_EQ(none.RadiativeRecycled, 0.0);
  EXPECT_NEAR(part.Radiative, 0.7 * none.Radiative, 1e-12 * none.Radiative);
  EXPECT_NEAR(part.RadiativeRecycled, 0.3 * none.Radiative, 1e-12 * none.Radiative);
  EXPECT_DOUBLE_EQ(part.Auger, none.Auger);
  EXPECT_DOUBLE_EQ(part.Total, part.Auger + part.Radiative) << "the reabsorbed part is not lost";
  // The derivative of the radiative part is that of fraction 0 minus that of fraction 1.
  for (size_t k = 1; k <= 2; ++k) {
    // With the fraction at 1 no radiative loss remains, so the difference of the totals is the
    // derivative of the full radiative rate.
    const double dRadiative = states[0]->Recombination[k].Total - states[2]->Recombination[k].Total;
    EXPECT_NE(dRadiative, 0.0);
    EXPECT_NEAR(states[0]->Recombination[k].Total - states[1]->Recombination[k].Total, 0.3 * dRadiative,
                1e-9 * std::abs(dRadiative));
  }
}

// The evaluations that add to the caller's list report their own outcome, quasi-neutral or
// not: a list that already holds an error (an earlier node's) neither fails a good evaluation
// nor loses its message, the states are those of the forms that return a list of their own,
// and an evaluation's own error is added and reported.
TEST_F(Recombination, EvaluationsIntoACallersListReportTheirOwnOutcome) {
  for (const bool quasiNeutral : {true, false}) {
    SCOPED_TRACE(quasiNeutral ? "quasi-neutral" : "full");
    auto state = State({R + "Type = 'intrinsic'"}, 1e16, 0.0, quasiNeutral);
    auto twin = State({R + "Type = 'intrinsic'"}, 1e16, 0.0, quasiNeutral);
    // Begins with an error in the list, so an evaluation that judged itself by the list as a whole
    // would wrongly report a failure.
    MessageList list = MessageListWithError("an earlier node's error");
    // Both states get the same levels. One then uses the forms that add to a list and the other
    // those that return one, so any difference comes from the form called.
    for (SemiconductorStateClass* s : {state.get(), twin.get()}) {
      s->Values.Psi = s->PsiEq;
      s->Values.EFn = 0.3;
      s->Values.EFp = -0.3;
    }
    ASSERT_TRUE(state->SetQuasiFermiLevels(list));
    ASSERT_TRUE(state->ComputeRecombination(0, 0, 0.0, list));
    ASSERT_FALSE(twin->SetQuasiFermiLevels().hasError);
    ASSERT_FALSE(twin->ComputeRecombination(0, 0, 0.0).hasError);
    EXPECT_EQ(list.errors, std::vector<std::string>{"an earlier node's error"});
    EXPECT_EQ(state->Values.n, twin->Values.n);
    EXPECT_EQ(state->Values.p, twin->Values.p);
    EXPECT_GT(state->Recombination[0].Total, 0.0);
    EXPECT_EQ(state->Recombination[0].Total, twin->Recombination[0].Total);
    EXPECT_EQ(state->Recombination[1].Total, twin->Recombination[1].Total);

    // Setting the type by hand, with no curve, provokes an error inside the evaluation itself.
    state->RecombinationType = "lifetime-curve";  // without a curve
    EXPECT_FALSE(state->ComputeRecombination(0, 0, 0.0, list));
    ASSERT_EQ(list.errors.size(), 2u);
    // The earlier error stays first and the new one is added behind it.
    EXPECT_EQ(list.errors[1], "internal: no lifetime curve for the recombination of material 'Si'");
  }
  // A state that has read no settings must fail and must say so in the list.
  SemiconductorStateClass empty;
  MessageList list;
  EXPECT_FALSE(empty.SetQuasiFermiLevels(list));
  EXPECT_TRUE(list.hasError);
}

// Lifetimes given as curves over the excess density, first one for the whole material and then one
// for each pixel of an image.
TEST_F(Recombination, LifetimeCurveAndImagePixels) {
  auto state = State({R + "Type = 'intrinsic'"}, 1e16, 0.0);
  SplineClass curve;
  curve.FlatEnds = true;
  ASSERT_FALSE(curve.Build({1e12, 1e16}, {2e-3, 1e-3}).hasError);
  // One row of two columns, indexed by row and then column, whereas ComputeRecombination takes the
  // column first.
  std::vector<std::vector<SplineClass>> images(1, std::vector<SplineClass>(2));
  ASSERT_FALSE(images[0][0].Build({1e12, 1e16}, {5e-4, 5e-4}).hasError);
  // The second pixel repeats the curve used above, so its rate can be compared with the same
  // lifetime.
  images[0][1] = curve;

  state->RecombinationType = "lifetime-curve";
  state->SplitIntrinsic = false;
  EXPECT_TRUE(state->ComputeRecombination(0, 0, 0.0).hasError) << "no curve set";
  // The state keeps only a pointer, so the curve has to live as long as the state evaluates with
  // it.
  state->LifetimeCurve = &curve;
  AtExcess(*state, 1e14);
  const RecombinationRecord& r = state->Recombination[0];
  const double tau = curve.Evaluate(state->Values.DeltaN);
  EXPECT_DOUBLE_EQ(r.Total, state->Values.DeltaN / tau);
  EXPECT_EQ(r.Auger, 0.0);
  EXPECT_EQ(r.Radiative, 0.0);
  // With the split switched on, Auger and radiative rates are added to the curve's rate; without
  // it the curve stands for all recombination.
  state->SplitIntrinsic = true;
  AtExcess(*state, 1e14);
  EXPECT_GT(r.Auger, 0.0);
  EXPECT_NEAR(r.Total, state->Values.DeltaN / tau + r.Auger + r.Radiative, 1e-12 * r.Total);

  state->RecombinationType = "lifetime-images";
  state->SplitIntrinsic = false;
  state->LifetimeImages = &images;
  AtExcess(*state, 1e14);
  // AtExcess evaluates pixel (0, 0). This call moves to column 1 and keeps the densities.
  ASSERT_FALSE(state->ComputeRecombination(1, 0, 0.0).hasError);
  EXPECT_NEAR(r.LifetimeTerm, state->Values.DeltaN / tau, 1e-12 * r.LifetimeTerm) << "column 1 of row 0";
  ASSERT_FALSE(state->ComputeRecombination(0, 0, 0.0).hasError);
  EXPECT_DOUBLE_EQ(r.LifetimeTerm, state->Values.DeltaN / 5e-4);
  // The valid columns are 0 and 1 and the only row is 0, so these two calls step just past each
  // limit.
  EXPECT_TRUE(state->ComputeRecombination(2, 0, 0.0).hasError) << "outside the image";
  EXPECT_TRUE(state->ComputeRecombination(0, 1, 0.0).hasError) << "outside the image";

  // An undefined excess density gives a very long lifetime in place of a NaN.
  EXPECT_EQ(ImageLifetime(curve, NaN), 1e20);
  // Written straight into the state without computing the densities again, which would replace it.
  state->Values.DeltaN = NaN;
  ASSERT_FALSE(state->ComputeRecombination(1, 0, 0.0).hasError);
  EXPECT_EQ(r.LifetimeTerm, 0.0);
  EXPECT_EQ(r.Total, 0.0);
  // A NaN in a derivative record would spread as well, so the records for EFn, EFp and Psi are
  // checked too.
  for (size_t k = 1; k <= 3; ++k) EXPECT_FALSE(std::isnan(state->Recombination[k].Total));
}

// Follows the defect density through three depths: inside the profile, at the same depth again,
// and beyond its end.
TEST_F(Recombination, DefectProfileIsReadAtTheDepthAndHeldBeyondIt) {
  const std::string s = R + "SRH(1).";
  auto state = State({R + "Type = 'intrinsic plus SRH'", s + "Type = 'sigma-Et-Nt'", s + "Et_Ei = 0 eV",
                      s + "sigman = 1e-14 cm2", s + "sigmap = 1e-14 cm2", s + "vth = 1e7 cms-1",
                      s + "NtType = 'profile'", s + "NtProfile.Type = 'XY'", s + "NtProfile.X = [0 10] um", s + "NtProfile.Y = [1e12 1e13] cm-3"},
                     1e16, 0.0);
  ASSERT_EQ(state->Defects.size(), 1u);
  SrhDefectRecord& defect = state->Defects[0];
  ASSERT_TRUE(defect.HasProfile);
  // A negative position marks that no depth has been read yet.
  EXPECT_EQ(defect.ProfilePosition, -1.0);
  // Depths are in cm, so 5e-4 is 5 um, halfway along the 10 um profile: 1e12 + 0.5 * 9e12 =
  // 5.5e12.
  AtExcess(*state, 1e14, 5e-4);
  EXPECT_NEAR(state->Recombination[0].DefectDensities[0], 5.5e12, 1e-6 * 5.5e12) << "5 um, half way";
  EXPECT_EQ(defect.ProfilePosition, 5e-4);
  const double rate = state->Recombination[0].DefectRates[0];
  // At the same depth the cached density is used, even if the curve were different now.
  defect.NtProfile.Reset();
  AtExcess(*state, 1e14, 5e-4);
  EXPECT_NEAR(state->Recombination[0].DefectRates[0], rate, 1e-9 * rate);
  // Built directly, so X is given in cm: 1e-3 is the 10 um of the settings.
  ASSERT_FALSE(defect.NtProfile.Build({0.0, 1e-3}, {1e12, 1e13}).hasError);
  AtExcess(*state, 1e14, 0.018);
  EXPECT_DOUBLE_EQ(state->Recombination[0].DefectDensities[0], 1e13) << "beyond the profile its end value";
  // The rate is proportional to the defect density, so it grows by 1e13/5.5e12, about 1.82.
  EXPECT_NEAR(state->Recombination[0].DefectRates[0], 1e13 / 5.5e12 * rate, 1e-3 * rate);
}

TEST_F(Recombination, GeneralDefectWithAProfileHoldsTheDensityOfTheDepth) {
  const std::string s = R + "SRH(1).";
  auto state = State({R + "Type = 'intrinsic plus SRH'", s + "Type = 'sigma-Et-Nt-general'", s + "Et_Ei = 0 eV",
                      s + "sigman = 1e-14 cm2", s + "sigmap = 1e-14 cm2", s + "vth = 1e7 cms-1",
                      s + "NtType = 'profile'", s + "NtProfile.Type = 'XY'", s + "NtProfile.X = [0 10] um",
                      s + "NtProfile.Y = [1e12 1e13] cm-3"},
                     1e16, 0.0);
  StateValues& v = state->Values;
  // Gives an occupation of 0.25, and is set first because AtExcess computes the trapped density
  // from it.
  v.TrapVariable = state->Vt * std::log1p(0.25);
  AtExcess(*state, 1e14, 0.0);
  EXPECT_NEAR(v.TrappedDensity, 0.25e12, 1e-9 * 0.25e12);
  // The densities were last computed with the density at depth 0; the rates at 10 um use
  // the occupation 0.25 of the density there.
  ASSERT_FALSE(state->ComputeRecombination(0, 0, 1e-3).hasError);
  EXPECT_NEAR(v.TrappedDensity, 0.25e13, 1e-9 * 0.25e13);
  const RecombinationRecord& r = state->Recombination[0];
  const double tau = 1.0 / (1e-14 * 1e7 * 1e13);
  // The level lies at Ei, so ni_eff is passed for both n1 and p1, and equal cross sections give
  // the single lifetime of 1e-6 s.
  const CaptureRates rates = GeneralDefectCapture(v.n, v.p, v.n0, v.p0, v.ni_eff, v.ni_eff, 0.25, tau, tau);
  EXPECT_NEAR(r.CaptureN, rates.Un, 1e-9 * std::abs(rates.Un));
  EXPECT_NEAR(r.CaptureP, rates.Up, 1e-9 * std::abs(rates.Up));
  // CaptureN contains -f (n + n1)/tau, and f = exp(TrapVariable/Vt) - 1 has the slope (1 + f)/Vt,
  // here 1.25/Vt.
  EXPECT_NEAR(state->Recombination[4].CaptureN, -1.25 / state->Vt * (v.n + v.ni_eff) / tau,
              1e-9 * (v.n + v.ni_eff) / tau / state->Vt);
}

TEST_F(Recombination, MobileIonsStartAtTheirAverageDensities) {
  ParameterClass& group = Group({R + "Type = 'intrinsic'"});
  RegisterUserMaterial(user, {{"IonsEnable", "1"}});
  // The ion numbers are written into the registered node before the read, since the helper lets a
  // caller replace only texts.
  for (const auto& [key, value] : std::map<std::string, double>{
           {"N0an", 1e17}, {"N0cat", 2e17}, {"AnionMobility", 1e-8}, {"CationMobility", 0.0}}) {
    ParameterClass& child = user->node.children[key];
    child.typeCode = ParameterTypeCode::Double;
    child.doubleValue = value;
  }
  SemiconductorStateClass state;
  ASSERT_FALSE(state.ReadRecombinationSettings("pero", 300.0, group, true, 1e16, 0.0, 1e16, 0.0).hasError);
  EXPECT_TRUE(state.HasIons);
  // The local ion densities start at the averages given by the material, before any distribution
  // has been computed.
  EXPECT_EQ(state.Values.Nan, 1e17);
  EXPECT_EQ(state.Values.Ncat, 2e17);
  EXPECT_TRUE(state.AnionsMobile);
  EXPECT_FALSE(state.CationsMobile) << "cation mobility 0";

  // A second read of a material without ions leaves no mobile ions behind.
  RegisterUserMaterial(user);
  ASSERT_FALSE(state.ReadRecombinationSettings("pero", 300.0, group, true, 1e16, 0.0, 1e16, 0.0).hasError);
  EXPECT_FALSE(state.HasIons);
  EXPECT_FALSE(state.AnionsMobile);
}

TEST_F(Recombination, RadiativeCoefficientFromNk) {
  auto state = State({"Material.Si.CradModel = 'from nk'", R + "Type = 'intrinsic'"}, 1e16, 0.0);
  // The coefficient belongs to the silicon class, so the state's material has to be cast to reach
  // it.
  const auto* si = dynamic_cast<const SiMaterialClass*>(state->Material.get());
  ASSERT_NE(si, nullptr);
  // Green 2008 absorption at 300 K: B = Crad/(9.65e9)^2 = 4.77e-15 cm3/s.
  EXPECT_NEAR(si->Crad, 4.44e5, 0.01 * 4.44e5);
  AtExcess(*state, 1e15);
  EXPECT_GT(state->Recombination[0].Radiative, 0.0);
}

// In this mode the rate is J0/q (exp(V/(m Vt)) - 1), with V the splitting, and the settings of the
// group play no part.
TEST_F(Recombination, LumpedDiodeRateAndSlope) {
  auto state = State({R + "Type = 'intrinsic'"}, 1e16, 0.0);
  state->LumpedDiodeMode = true;
  state->DiodeJ0 = 1e-12;
  state->DiodeIdeality = 1.5;
  state->Values.EFn = state->Values.EFp = 0.25;
  ASSERT_FALSE(state->UpdateRecombination().hasError);
  // The slope of the diode law at zero splitting, about 1e-12/(1.5 * 0.02585 * 1.602e-19) = 1.6e8
  // per cm2, s and V. It is the same for EFn and, with the sign reversed, for EFp.
  const double slope = 1e-12 / (1.5 * state->Vt * q);
  EXPECT_EQ(state->Recombination[0].Total, 0.0);
  EXPECT_DOUBLE_EQ(state->Recombination[1].Total, slope);
  EXPECT_DOUBLE_EQ(state->Recombination[2].Total, -slope);
  state->Values.EFn = 0.85;
  ASSERT_FALSE(state->UpdateRecombination().hasError);
  // A splitting of 0.6 V gives about 6.24e6 * 5.2e6 = 3.3e13 per cm2 and s. expm1 keeps the law
  // accurate near zero splitting too.
  EXPECT_NEAR(state->Recombination[0].LifetimeTerm, 1e-12 / q * std::expm1(0.6 / (1.5 * state->Vt)),
              1e-12 * state->Recombination[0].LifetimeTerm);
  EXPECT_EQ(state->Recombination[0].Auger, 0.0) << "a lumped diode has no intrinsic part";
}

// Derivatives of the recombination records against central differences of the rates, at
// the state's present gap.
struct DerivativeCase {
  const char* what;
  // Builds the state and leaves it at the operating point around which the differences are taken.
  std::function<void(Recombination&, std::unique_ptr<SemiconductorStateClass>&)> make;
  std::vector<size_t> variables;  // StateValues positions, in the order of the records 1 to 4
  // Pointers to the record members to compare, which lets one routine check the total as well as
  // the capture rates.
  std::vector<double RecombinationRecord::*> fields;
  double tolerance;
  // Densities through SetQuasiFermiLevels (the self-consistent narrowing) instead of at the
  // fixed gap.
  bool selfConsistent = false;
};

// Positions used with the index operator of StateValues. They must follow its layout, or the
// differences would move another variable.
constexpr size_t EFnAt = 3, EFpAt = 4, PsiAt = 2, TrapAt = 28;

// Compares derivative records with differences of record 0 for each listed variable and field,
// then puts the state's values back.
void ExpectDerivativesMatch(SemiconductorStateClass& state, const DerivativeCase& c) {
  const StateValues base = state.Values;
  // The densities have to be recomputed in the mode the state was read with, or the differences
  // would follow another model.
  const bool quasiNeutral = state.QuasiNeutralMode != 0;
  auto evaluate = [&](size_t variable, double value) {
    // Each evaluation starts from the saved values, so just one variable is displaced and no error
    // builds up.
    state.Values = base;
    state.Values[variable] = value;
    if (c.selfConsistent)
      EXPECT_FALSE(state.SetQuasiFermiLevels().hasError);
    else
      state.ComputeCarrierDensities(quasiNeutral);
    EXPECT_FALSE(state.ComputeRecombination(0, 0, 0.0).hasError);
  };
  // Copied before the differences are taken, because every further evaluation overwrites the
  // records in the state.
  std::vector<RecombinationRecord> analytic;
  evaluate(EFnAt, base[EFnAt]);
  for (const RecombinationRecord& record : state.Recombination) analytic.push_back(record);
  const size_t record[] = {1, 2, 3, 4};
  const size_t order[] = {EFnAt, EFpAt, PsiAt, TrapAt};
  // In volts. For a rate that grows as exp(V/Vt) the relative error of the difference is about
  // (h/Vt)^2/6 = 2.5e-10, well below the tolerances.
  constexpr double h = 1e-6;
  for (size_t k = 0; k < 4; ++k) {
    // Variables the case does not list are passed over, such as the potential in the quasi-neutral
    // cases.
    if (std::find(c.variables.begin(), c.variables.end(), order[k]) == c.variables.end()) continue;
    for (double RecombinationRecord::*field : c.fields) {
      evaluate(order[k], base[order[k]] + h);
      const double up = state.Recombination[0].*field;
      evaluate(order[k], base[order[k]] - h);
      const double down = state.Recombination[0].*field;
      const double fd = (up - down) / (2.0 * h);
      const double exact = analytic[record[k]].*field;
      // Judged on the rate's own scale U/Vt as well, so that a slope that vanishes (a hole
      // rate against EFn) and the Boltzmann form of the potential slopes (the Fermi-Dirac
      // densities differ from it by about exp(eta)) are held to the same relative accuracy.
      const double scale = std::abs(analytic[0].*field) / state.Vt;
      EXPECT_NEAR(exact, fd, c.tolerance * (std::abs(fd) + scale)) << c.what << ", variable " << order[k];
    }
  }
  // Without this check a field whose derivatives were left at 0 could pass wherever the
  // differences vanish as well.
  for (double RecombinationRecord::*field : c.fields) {
    double sum = 0.0;
    for (size_t k = 1; k <= 4; ++k) sum += std::abs(analytic[k].*field);
    EXPECT_GT(sum, 0.0) << c.what << ": no derivative at all";
  }
  // Restores the values only; the records still belong to the last displaced point.
  state.Values = base;
}

// Runs one comparison over rate models with very different dependences, at points where the
// derivatives are far from 0.
TEST_F(Recombination, DerivativesMatchCentralDifferences) {
  const auto quasiNeutralAt = [](SemiconductorStateClass& state, double deltaN) { AtExcess(state, deltaN); };
  // Outside the quasi-neutral mode: a p-type region under a forward splitting, densities
  // non-degenerate so the analytic Boltzmann slopes hold.
  const auto potentialAt = [](SemiconductorStateClass& state) {
    StateValues& v = state.Values;
    v.EFp = 0.0;
    v.EFn = 0.45;
    // Moves the state off equilibrium, since 10 mV changes the densities by a factor of about
    // exp(0.01/0.02585) = 1.47.
    v.Psi = state.PsiEq + 0.01;
    // Corresponds to an occupation of exp(0.3) - 1 = 0.35, so capture and emission both contribute
    // to the slopes.
    v.TrapVariable = 0.3 * state.Vt;
    state.ComputeCarrierDensities(false);
  };
  // The splitting shared symmetrically around the equilibrium level, the potential 10 mV
  // from equilibrium.
  const auto levelsAt = [](SemiconductorStateClass& state, double splitting) {
    StateValues& v = state.Values;
    v.EFn = splitting / 2.0;
    v.EFp = -splitting / 2.0;
    v.Psi = state.PsiEq + 0.01;
    // The densities follow from the levels here, unlike the fixed-gap helper above, so the later
    // differences must go through the same call.
    EXPECT_FALSE(state.SetQuasiFermiLevels().hasError);
  };
  std::vector<DerivativeCase> cases = {
      {"fixed lifetime",
       [&](Recombination& t, auto& state) {
         state = t.State({R + "Type = 'fixed-lifetime'", R + "FixedLifetime = 300 us"}, 1e16, 0.0);
         quasiNeutralAt(*state, 3e15);
       },
       {EFnAt, EFpAt},
       {&RecombinationRecord::Total},
       1e-6},
      {"radiative and constant-coefficient Auger, quasi-neutral",
       [&](Recombination& t, auto& state) {
         state = t.State({R + "Type = 'intrinsic'"}, 1e16, 0.0, true, "pero");
         // The reabsorbed 30 % must be missing from the derivatives just as it is from the total.
         state->PhotonRecyclingFraction = 0.3;
         quasiNeutralAt(*state, 1e16);
       },
       {EFnAt, EFpAt},
       {&RecombinationRecord::Total},
       1e-6},
      {"radiative and constant-coefficient Auger, potential given",
       [&](Recombination& t, auto& state) {
         state = t.State({R + "Type = 'intrinsic'"}, 1e15, 0.0, false, "pero");
         potentialAt(*state);
       },
       {EFnAt, EFpAt, PsiAt},
       {&RecombinationRecord::Total},
       1e-4},
      {"lumped diode",
       [&](Recombination& t, auto& state) {
         state = t.State({R + "Type = 'intrinsic'"}, 1e16, 0.0);
         // The comparison calls ComputeRecombination, so the diode law has to be reached through
         // that call and not only through UpdateRecombination.
         state->LumpedDiodeMode = true;
         state->DiodeJ0 = 5e-12;
         state->DiodeIdeality = 1.2;
         state->Values.EFn = 0.6;
         state->Values.EFp = 0.0;
       },
       {EFnAt, EFpAt},
       {&RecombinationRecord::Total},
       1e-6},
      {"general defect capture rates",
       [&](Recombination& t, auto& state) {
         state = t.State(Concat({{R + "Type = 'intrinsic plus SRH'"}, SigmaDefect(1, "sigma-Et-Nt-general")}), 1e15,
                         0.0, false);
         potentialAt(*state);
       },
       {EFnAt, EFpAt, PsiAt, TrapAt},
       {&RecombinationRecord::CaptureN, &RecombinationRecord::CaptureP},
       1e-4},
  };
  // Silicon nodes as the detailed model evaluates them (Fermi-Dirac densities, Schenk's
  // narrowing following the densities, Richter's Auger with its injection term, SRH with its
  // denominator): a degenerate emitter, a p+ layer and a base in high injection.
  const auto silicon = [&](const char* what, double NA, double ND, double splitting) {
    // The inner function runs after this one has returned, so it captures the doping and the
    // splitting by value.
    return DerivativeCase{what,
                          [=](Recombination& t, auto& state) {
                            state = t.State(TauEtDefect(), NA, ND, false);
                            levelsAt(*state, splitting);
                          },
                          {EFnAt, EFpAt, PsiAt},
                          {&RecombinationRecord::Total},
                          1e-6,
                          true};
  };
  cases.push_back(silicon("silicon intrinsic plus SRH, n+ 1e20", 0.0, 1e20, 0.3));
  cases.push_back(silicon("silicon intrinsic plus SRH, p+ 1e19", 1e19, 0.0, 0.3));
  cases.push_back(silicon("silicon intrinsic plus SRH, high injection in p 1e15", 1e15, 0.0, 0.75));
  for (const DerivativeCase& c : cases) {
    std::unique_ptr<SemiconductorStateClass> state;
    // Reads the case's own lines into the shared catalogue, which is why a state is built just
    // before it is compared.
    c.make(*this, state);
    ASSERT_NE(state, nullptr) << c.what;
    ExpectDerivativesMatch(*state, c);
  }
}

}  // namespace
