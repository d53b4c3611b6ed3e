#include "materials/SemiconductorStateClass.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "MaterialTestHelpers.h"
#include "catalogue/GenericCatalogueFixture.h"
#include "foundation/NumericHelpers.h"
#include "materials/RecombinationModels.h"
#include "materials/SiMaterialClass.h"
#include "materials/UserMaterialClass.h"
#include "settings/FreshSettings.h"

namespace {

class SemiconductorState : public FreshSettings {
 protected:
  // A state of the registered material at 300 K with the doping, in equilibrium.
  std::unique_ptr<SemiconductorStateClass> Equilibrium(const std::string& name, double NA, double ND,
                                                       bool quasiNeutral = true) {
    auto state = std::make_unique<SemiconductorStateClass>();
    MessageList messages = state->CreateMaterial(name, 300.0, tree, quasiNeutral);
    EXPECT_FALSE(messages.hasError) << (messages.errors.empty() ? "" : messages.errors.front());
    state->SetDoping(NA, ND, NA, ND);
    messages = state->ComputeEquilibrium();
    EXPECT_FALSE(messages.hasError) << (messages.errors.empty() ? "" : messages.errors.front());
    return state;
  }

  ParameterClass tree;
};

TEST(SemiconductorStateDefaults, DefaultConstructedStateIsEmpty) {
  SemiconductorStateClass state;
  EXPECT_EQ(state.Material, nullptr);
  EXPECT_FALSE(state.OwnsMaterial);
  EXPECT_TRUE(state.MaterialName.empty());
  EXPECT_EQ(state.N0an, -1.0);
  EXPECT_EQ(state.N0cat, -1.0);
  EXPECT_TRUE(state.SplitIntrinsic);
  EXPECT_FALSE(state.IonsFixed);
  EXPECT_FALSE(state.HasIons);
  EXPECT_EQ(state.NA, 0.0);
  EXPECT_EQ(state.NDtot, 0.0);
  EXPECT_EQ(state.Values.Nan, 0.0);
  EXPECT_EQ(state.Values.Ncat, 0.0);
  for (const StateValues& d : state.Derivatives) {
    EXPECT_EQ(d.Nan, 0.0);
    EXPECT_EQ(d.Ncat, 0.0);
  }
  for (const RecombinationRecord& r : state.Recombination) {
    EXPECT_TRUE(r.DefectRates.empty());
    EXPECT_EQ(r.TrappedElectrons, 0.0);
  }
  EXPECT_FALSE(state.InjectionBGNTables);
  EXPECT_FALSE(state.InjectionMobilityTables);
  EXPECT_TRUE(state.RecombinationType.empty());
  EXPECT_EQ(state.FixedLifetime, 0.0);
  EXPECT_EQ(state.PhotonRecyclingFraction, 0.0);
  EXPECT_TRUE(state.Defects.empty());
  EXPECT_EQ(state.DefectCount, 0);
  EXPECT_FALSE(state.HasGeneralDefect);
  EXPECT_FALSE(state.MuNSpline.Built);
  EXPECT_TRUE(state.SplittingTable.empty());
  EXPECT_EQ(state.SurfaceRef, nullptr);
}

TEST(SemiconductorStateDefaults, ValuesAreAddressedByPosition) {
  StateValues values;
  for (size_t k = 0; k < StateValues::Count; ++k) values[k] = static_cast<double>(k);
  EXPECT_EQ(values.Ec, 0.0);
  EXPECT_EQ(values.n, 5.0);
  EXPECT_EQ(values.np, 8.0);
  EXPECT_EQ(values.SigmaN, 13.0);
  EXPECT_EQ(values.n0, 18.0);
  EXPECT_EQ(values.DeltaEv, 20.0);
  EXPECT_EQ(values.ni_eff, 23.0);
  EXPECT_EQ(values.Nan, 26.0);
  EXPECT_EQ(values.TrappedDensity, 29.0);
  static_assert(sizeof(StateValues) == StateValues::Count * sizeof(double));
}

TEST_F(SemiconductorState, MaterialWithoutSettingsGroupIsNamedInTheError) {
  SemiconductorStateClass state;
  const MessageList messages = state.CreateMaterial("mySi", 300.0, tree, true);
  ASSERT_TRUE(messages.hasError);
  EXPECT_EQ(messages.errors.front(),
            "settings for material 'mySi' missing, add it by Material.User(1).Name = 'mySi'; etc.");
  EXPECT_FALSE(state.OwnsMaterial);
  EXPECT_EQ(state.Material, nullptr);
}

TEST_F(SemiconductorState, RejectedMaterialSettingsAreAnInternalInconsistency) {
  RegisteredMaterialGroup group("Si", "Si", {{"AugerModel", "Si-Foo"}});
  SemiconductorStateClass state;
  const MessageList messages = state.CreateMaterial("Si", 300.0, tree, true);
  ASSERT_TRUE(messages.hasError);
  EXPECT_EQ(messages.errors, std::vector<std::string>{"internal material settings inconsistency, please report bug"});
  EXPECT_EQ(state.MaterialReadStatus, -1);
}

TEST_F(SemiconductorState, GroupNameDecidesTheKindOfMaterial) {
  RegisteredMaterialGroup silicon("Si", "Si");
  RegisteredMaterialGroup poly("poly", "User-Si");
  RegisteredMaterialGroup nitride("SiNx", "User",
                                  {{"MobilityModel", "user-const"}, {"AugerModel", "off"}, {"ni0Model", "DOS-bandgap"},
                                   {"DOSModel", "user-const"}, {"FCAModel", "off"}, {"CradModel", "off"}},
                                  {{"ElectronAffinity", 3.0}, {"RelativePermittivity", 7.0}, {"ElectronMobility", 1.0},
                                   {"HoleMobility", 1.0}, {"BandGap", 2.5}, {"Nc", 1e19}, {"Nv", 1e19}});
  for (const auto& [name, silicon] : {std::pair{"Si", true}, std::pair{"poly", true}, std::pair{"SiNx", false}}) {
    SemiconductorStateClass state;
    const MessageList messages = state.CreateMaterial(name, 300.0, tree, true);
    ASSERT_FALSE(messages.hasError) << name << ": " << (messages.errors.empty() ? "" : messages.errors.front());
    EXPECT_EQ(state.IsSilicon, silicon) << name;
    EXPECT_EQ(dynamic_cast<SiMaterialClass*>(state.Material.get()) != nullptr, silicon) << name;
    EXPECT_TRUE(state.OwnsMaterial);
    EXPECT_EQ(state.MaterialName, name);
  }
}

// Schenk 1998 narrowing of silicon in equilibrium at 300 K.
TEST_F(SemiconductorState, SchenkNarrowingInEquilibrium) {
  RegisteredMaterialGroup group("Si", "Si");
  const struct {
    double NA, ND, deltaEg;
  } cases[] = {{1e16, 0, 4.27e-3}, {1e18, 0, 31.5e-3}, {1e20, 0, 105.4e-3}, {0, 1e18, 28.75e-3}};
  for (const auto& c : cases) {
    auto state = Equilibrium("Si", c.NA, c.ND);
    EXPECT_NEAR(state->DeltaEcEq + state->DeltaEvEq, c.deltaEg, 0.01 * c.deltaEg) << c.NA << " " << c.ND;
    EXPECT_NEAR(state->Eg - state->EgEffEq, c.deltaEg, 0.01 * c.deltaEg);
  }
  auto state = Equilibrium("Si", 1e16, 0);
  EXPECT_NEAR(state->niEffEq, 1.050e10, 0.001 * 1.050e10);
  EXPECT_EQ(state->Values.ni_eff, state->niEffEq);
  EXPECT_EQ(state->Values.p0, state->p0Eq);
  EXPECT_NEAR(state->p0Eq, 1e16, 1e-9 * 1e16);
}

TEST_F(SemiconductorState, DopingOnlyNarrowingAndNoNarrowing) {
  RegisteredMaterialGroup yan("Yan", "Si", {{"BGNModel", "Si-Yan-Cuevas2014"}});
  EXPECT_NEAR(Equilibrium("Yan", 1e20, 0)->EgEffEq, PaesslerBandGap(300) - 0.1245, 5e-5);
  RegisteredMaterialGroup off("Off", "Si", {{"BGNModel", "off"}});
  auto state = Equilibrium("Off", 1e16, 0);
  EXPECT_EQ(state->EgEffEq, state->Eg);
  EXPECT_EQ(state->niEffEq, state->ni0);
}

// Counts the narrowing evaluations, or returns NaN, to show the passes of the equilibrium.
class ProbeSilicon : public SiMaterialClass {
 public:
  int calls = 0;
  bool broken = false;
  void GetBandGapNarrowing(double n, double p, double& dEc, double& dEv) override {
    ++calls;
    SiMaterialClass::GetBandGapNarrowing(n, p, dEc, dEv);
    if (broken) dEc = std::numeric_limits<double>::quiet_NaN();
  }
};

TEST_F(SemiconductorState, EquilibriumWithoutNarrowingStopsAfterTheSecondPass) {
  RegisteredMaterialGroup group("Off", "Si", {{"BGNModel", "off"}});
  SemiconductorStateClass state;
  ASSERT_FALSE(state.CreateMaterial("Off", 300.0, tree, true).hasError);
  auto probe = std::make_unique<ProbeSilicon>();
  probe->BGNModel = SiModel::BGNOff;
  ProbeSilicon* counter = probe.get();
  state.Material = std::move(probe);
  state.SetDoping(1e16, 0, 1e16, 0);
  ASSERT_FALSE(state.ComputeEquilibrium().hasError);
  EXPECT_EQ(counter->calls, 1);
}

TEST_F(SemiconductorState, NarrowingThatNeverSettlesIsReported) {
  RegisteredMaterialGroup group("Si", "Si");
  SemiconductorStateClass state;
  ASSERT_FALSE(state.CreateMaterial("Si", 300.0, tree, true).hasError);
  auto probe = std::make_unique<ProbeSilicon>();
  probe->broken = true;
  state.Material = std::move(probe);
  state.SetDoping(1e16, 0, 1e16, 0);
  const MessageList messages = state.ComputeEquilibrium();
  ASSERT_TRUE(messages.hasError);
  EXPECT_EQ(messages.errors.front(), "internal: band gap narrowing did not converge for material 'Si'");
}

TEST_F(SemiconductorState, NarrowingThatFailsUnderInjectionEndsTheEvaluation) {
  RegisteredMaterialGroup group("Si", "Si");
  SemiconductorStateClass state;
  ASSERT_FALSE(state.CreateMaterial("Si", 300.0, tree, true).hasError);
  auto probe = std::make_unique<ProbeSilicon>();
  ProbeSilicon* material = probe.get();
  state.Material = std::move(probe);
  state.SetDoping(1e16, 0, 1e16, 0);
  ASSERT_FALSE(state.ComputeEquilibrium().hasError);
  material->broken = true;
  state.Values.EFn = 0.5;
  const MessageList messages = state.SetQuasiFermiLevels();
  ASSERT_TRUE(messages.hasError);
  EXPECT_EQ(messages.errors.front(), "convergence problem");
  EXPECT_TRUE(std::isnan(state.Values.EgEff));
}

TEST_F(SemiconductorState, IntrinsicAndStronglyDopedEquilibrium) {
  RegisteredMaterialGroup group("Si", "Si");
  auto intrinsic = Equilibrium("Si", 0, 0);
  EXPECT_EQ(intrinsic->Values.n0, intrinsic->Values.ni_eff);
  EXPECT_EQ(intrinsic->Values.p0, intrinsic->Values.ni_eff);
  EXPECT_EQ(intrinsic->PsiEq, 0.0);
  // Schenk's carrier part alone narrows the undoped gap by a few microvolts.
  EXPECT_NEAR(intrinsic->niEffEq, intrinsic->ni0, 1e-3 * intrinsic->ni0);
  EXPECT_NEAR(intrinsic->EgEffEq, intrinsic->Eg, 1e-5);

  auto doped = Equilibrium("Si", 0, 1e20);
  const double ni = doped->Values.ni_eff;
  EXPECT_NEAR(doped->Values.p0, ni * ni / doped->Values.n0, 1e-12 * doped->Values.p0);
  EXPECT_GT(doped->Values.p0, 0.0);
  EXPECT_NEAR(doped->Values.n0, 1e20, 1e4);
}

TEST_F(SemiconductorState, GreenDensityOfStatesGivesTheTextbookIntrinsicDensity) {
  RegisteredMaterialGroup group("Si", "Si", {{"DOSModel", "Si-Green1990"}});
  auto intrinsic = Equilibrium("Si", 0, 0);
  EXPECT_NEAR(intrinsic->Values.ni_eff, 9.65e9, 0.001 * 9.65e9);
  // Schenk's carrier part narrows the undoped gap by about 4 ueV.
  EXPECT_NEAR(intrinsic->Values.ni_eff, 9.6507e9, 1e-4 * 9.6507e9);
  double ni = 0.0;
  intrinsic->Material->GetIntrinsicDensity(intrinsic->Nc, intrinsic->Nv, intrinsic->EgEffEq, ni);
  EXPECT_EQ(intrinsic->Values.ni_eff, ni);
  auto* si = dynamic_cast<SiMaterialClass*>(intrinsic->Material.get());
  ASSERT_NE(si, nullptr);
  EXPECT_EQ(si->BandGapMultiplier, 1.00494);
}

// Outside the quasi-neutral mode the equilibrium potential is solved with Fermi-Dirac
// statistics; the densities it gives are neutral.
TEST_F(SemiconductorState, EquilibriumPotentialIsChargeNeutral) {
  RegisteredMaterialGroup group("Si", "Si");
  for (const auto& [NA, ND] : {std::pair{0.0, 1e16}, std::pair{1e18, 0.0}, std::pair{0.0, 0.0}}) {
    auto state = Equilibrium("Si", NA, ND, false);
    const StateValues& v = state->Values;
    ASSERT_TRUE(std::isfinite(state->PsiEq));
    EXPECT_EQ(v.Psi, state->PsiEq);
    EXPECT_NEAR((v.p - v.n + ND - NA) / v.ni_eff, 0.0, 1e-4);
    EXPECT_NEAR(state->PsiEq, state->Vt * std::asinh((ND - NA) / (2 * v.ni_eff)), 0.01);
    EXPECT_GT(state->Resistivity0, 0.0);
  }
}

// Silicon whose narrowing the band-shift solve reaches only through the virtual call.
class SiliconWithoutInlineNarrowing : public SiMaterialClass {
 public:
  const SchenkDopingTerms* SchenkNarrowingTerms() override { return nullptr; }
};

// A silicon material of the kind with its default settings read.
template <typename Silicon>
std::unique_ptr<Silicon> ReadDefaultSilicon() {
  auto silicon = std::make_unique<Silicon>();
  MaterialSettingsMap settings;
  std::string error;
  std::vector<std::string> warnings;
  EXPECT_EQ(silicon->ReadSettings(settings, error, warnings), 0) << error;
  return silicon;
}

// Silicon that counts the narrowing evaluations of the band-shift solves, which reach it only
// through the virtual call.
class CountingSilicon : public SiMaterialClass {
 public:
  int evaluations = 0;
  const SchenkDopingTerms* SchenkNarrowingTerms() override { return nullptr; }
  void GetBandGapNarrowingAndSlopes(double n, double p, double& dEc, double& dEv, double& dEcdn, double& dEcdp,
                                    double& dEvdn, double& dEvdp) override {
    ++evaluations;
    SiMaterialClass::GetBandGapNarrowingAndSlopes(n, p, dEc, dEv, dEcdn, dEcdp, dEvdn, dEvdp);
  }
};

// Every trial of the equilibrium-potential search starts its band shifts from the equilibrium
// shifts, so its potential, its state and its work do not depend on what the state was evaluated
// at before: a state that was under injection (with its shifts and their kept slopes) finds the
// equilibrium of a fresh state bit for bit with as many narrowing evaluations.
TEST_F(SemiconductorState, EquilibriumPotentialDoesNotDependOnTheStateBefore) {
  RegisteredMaterialGroup group("Si", "Si");
  for (const auto& [NA, ND] : {std::pair{1.5e16, 0.0}, std::pair{1.5e16, 1e19}, std::pair{0.0, 1e20}}) {
    SCOPED_TRACE(std::to_string(NA) + " " + std::to_string(ND));
    SemiconductorStateClass fresh, used;
    CountingSilicon* counters[2] = {};
    for (SemiconductorStateClass* state : {&fresh, &used}) {
      ASSERT_FALSE(state->CreateMaterial("Si", 300.0, tree, false).hasError);
      auto material = ReadDefaultSilicon<CountingSilicon>();
      counters[state == &used] = material.get();
      state->Material = std::move(material);
      state->SetDoping(NA, ND, NA, ND);
      ASSERT_EQ(state->ND - state->NA, ND - NA);
      ASSERT_FALSE(state->ComputeEquilibrium().hasError);
    }
    StateValues& v = used.Values;
    used.WantDerivatives = true;
    v.EFn = 0.4;
    v.EFp = -0.4;
    v.Psi = used.PsiEq + 0.05;
    ASSERT_FALSE(used.SetQuasiFermiLevels().hasError);
    used.WantDerivatives = false;
    for (SemiconductorStateClass* state : {&fresh, &used}) {
      // The search's start, as ComputeEquilibrium takes it.
      state->Values.EFn = state->Values.EFp = 0.0;
      state->Values.Psi = state->Vt * std::asinh((ND - NA) / (2.0 * state->niEffEq));
      counters[state == &used]->evaluations = 0;
      ASSERT_TRUE(std::isfinite(state->SolveEquilibriumPotential()));
    }
    EXPECT_EQ(v.Psi, fresh.Values.Psi);
    for (size_t k : {5, 6, 20, 21, 22, 23}) EXPECT_EQ(v[k], fresh.Values[k]) << k;
    EXPECT_EQ(counters[1]->evaluations, counters[0]->evaluations);
    EXPECT_NEAR((v.p - v.n + ND - NA) / std::max(v.ni_eff, 4e-11 * (v.p + v.n + ND + NA)), 0.0, 1e-4);
  }
}

// Below about 250 K ni_eff is so small that neutrality to 1e-4 ni_eff is beyond the rounding of
// n, p and the doping in a heavily doped layer; the equilibrium is then neutral to rounding.
TEST_F(SemiconductorState, HeavilyDopedEquilibriumAtLowTemperatureIsNeutralToRounding) {
  RegisteredMaterialGroup group("Si", "Si");
  for (const double T : {200.0, 220.0, 250.0, 300.0}) {
    for (const auto& [NA, ND] : {std::pair{1.5e16, 1e19}, std::pair{0.0, 1e20}, std::pair{1e19, 0.0}}) {
      SCOPED_TRACE("T " + std::to_string(T) + " NA " + std::to_string(NA) + " ND " + std::to_string(ND));
      SemiconductorStateClass state;
      ASSERT_FALSE(state.CreateMaterial("Si", T, tree, false).hasError);
      state.SetDoping(NA, ND, NA, ND);
      const MessageList messages = state.ComputeEquilibrium();
      ASSERT_FALSE(messages.hasError) << messages.errors.front();
      const StateValues& v = state.Values;
      const double sum = v.p + v.n + state.ND + state.NA;
      EXPECT_LE(std::abs(v.p - v.n + state.ND - state.NA), std::max(1e-4 * v.ni_eff, 1e-13 * sum));
      // The majority density carries the net ionised doping.
      const double net = state.ND - state.NA;
      EXPECT_NEAR(net > 0 ? v.n : v.p, std::abs(net), 1e-9 * std::abs(net));
    }
  }
}

// A user material whose bands hold no carriers can never be neutral: the failed solve is an
// error, not a NaN handed to the solvers.
TEST_F(SemiconductorState, EquilibriumPotentialNotFoundIsAnError) {
  RegisteredMaterialGroup group("empty", "User",
                                {{"MobilityModel", "user-const"}, {"AugerModel", "off"}, {"ni0Model", "user-const"},
                                 {"DOSModel", "user-const"}, {"FCAModel", "off"}, {"CradModel", "off"}},
                                {{"ElectronAffinity", 4.0}, {"RelativePermittivity", 10.0}, {"ElectronMobility", 10.0},
                                 {"HoleMobility", 10.0}, {"BandGap", 1.5}, {"ni0", 1e10}, {"Nc", 0.0}, {"Nv", 0.0}});
  SemiconductorStateClass state;
  ASSERT_FALSE(state.CreateMaterial("empty", 300.0, tree, false).hasError);
  state.SetDoping(0, 1e16, 0, 1e16);
  const MessageList messages = state.ComputeEquilibrium();
  ASSERT_TRUE(messages.hasError);
  EXPECT_EQ(messages.errors.front(), "internal: equilibrium potential not found for material 'empty'");
  EXPECT_TRUE(std::isnan(state.PsiEq));
}

TEST_F(SemiconductorState, ZeroSplittingInQuasiNeutralModeIsEquilibrium) {
  RegisteredMaterialGroup group("Si", "Si");
  for (double ND : {0.0, 1e16, 1e19}) {
    auto state = Equilibrium("Si", 0, ND);
    StateValues& v = state->Values;
    v.EFn = v.EFp = 0.1;
    ASSERT_FALSE(state->SetQuasiFermiLevels().hasError);
    EXPECT_NEAR(v.DeltaN, 0.0, 1e-9 * v.p0) << ND;
    EXPECT_DOUBLE_EQ(v.n, v.n0);
    EXPECT_DOUBLE_EQ(v.p, v.p0);
    EXPECT_NEAR(v.EgEff, state->EgEffEq, 1e-5);
  }
}

// Under injection the self-consistent gap is that of the injected densities.
TEST_F(SemiconductorState, InjectionNarrowsTheGapSelfConsistently) {
  RegisteredMaterialGroup group("Si", "Si");
  auto state = Equilibrium("Si", 1e15, 0);
  StateValues& v = state->Values;
  v.EFp = 0.0;
  v.EFn = 0.75;
  ASSERT_FALSE(state->SetQuasiFermiLevels().hasError);
  double dEc = 0.0, dEv = 0.0;
  state->Material->GetBandGapNarrowing(v.n, v.p, dEc, dEv);
  EXPECT_NEAR(v.EgEff, state->Eg - dEc - dEv, 1e-6);
  EXPECT_GT(v.DeltaN, 1e16);
  EXPECT_NEAR(v.n * v.p, v.ni_eff * v.ni_eff * std::exp(0.75 / state->Vt), 1e-9 * v.n * v.p);
  EXPECT_NEAR(v.p - v.n, 1e15, 1e-6 * v.p);
}

TEST_F(SemiconductorState, TablesGrowOnlyWhenTheSplittingLeavesThem) {
  RegisteredMaterialGroup group("Si", "Si");
  auto state = Equilibrium("Si", 1e15, 0);
  state->InjectionBGNTables = state->InjectionMobilityTables = true;
  state->EquilibriumFresh = true;
  StateValues& v = state->Values;
  auto at = [&](double splitting) {
    v.EFp = -0.2;
    v.EFn = v.EFp + splitting;
    EXPECT_FALSE(state->SetQuasiFermiLevels().hasError);
    EXPECT_EQ(v.EFn, v.EFp + splitting);
    return state->SplittingTable;
  };
  auto expectTable = [](const std::vector<double>& table, const std::vector<double>& expected) {
    ASSERT_EQ(table.size(), expected.size());
    for (size_t i = 0; i < table.size(); ++i) EXPECT_NEAR(table[i], expected[i], 1e-12);
  };
  expectTable(at(0.034), {0.02, 0.03, 0.04});
  expectTable(at(0.061), {0.02, 0.03, 0.04, 0.07});
  expectTable(at(0.05), {0.02, 0.03, 0.04, 0.07});
  expectTable(at(0.005), {0.0, 0.02, 0.03, 0.04, 0.07});
  EXPECT_EQ(state->DeltaEcTable.size(), 5u);
  EXPECT_EQ(state->MuPTable.size(), 5u);
  // The interpolated state agrees with a direct self-consistent solution.
  at(0.05);
  const double tabulatedN = v.n, tabulatedGap = v.EgEff;
  state->ComputeMobilities();
  const double tabulatedMu = v.MuN;
  auto direct = Equilibrium("Si", 1e15, 0);
  direct->Values.EFp = -0.2;
  direct->Values.EFn = -0.15;
  ASSERT_FALSE(direct->SetQuasiFermiLevels().hasError);
  direct->ComputeMobilities();
  EXPECT_NEAR(tabulatedGap, direct->Values.EgEff, 1e-6);
  EXPECT_NEAR(tabulatedN, direct->Values.n, 1e-4 * direct->Values.n);
  EXPECT_NEAR(tabulatedMu, direct->Values.MuN, 1e-4 * direct->Values.MuN);
}

// Central differences of n, p, np and DeltaN at a fixed effective gap.
void ExpectDensityDerivatives(SemiconductorStateClass& state, bool quasiNeutral,
                              std::initializer_list<size_t> variables) {
  state.WantDerivatives = true;
  const StateValues start = state.Values;
  state.ComputeCarrierDensities(quasiNeutral);
  const StateValues at = state.Values;
  const StateValues derivatives[3] = {state.Derivatives[dEFn], state.Derivatives[dEFp], state.Derivatives[dPsi]};
  const size_t inputs[3] = {3, 4, 2};  // EFn, EFp, Psi
  const size_t outputs[4] = {5, 6, 7, 8};
  const char* names[4] = {"n", "p", "DeltaN", "np"};
  for (size_t d : variables) {
    const double h = 1e-5;
    state.Values = start;
    state.Values[inputs[d]] += h;
    state.ComputeCarrierDensities(quasiNeutral);
    const StateValues up = state.Values;
    state.Values = start;
    state.Values[inputs[d]] -= h;
    state.ComputeCarrierDensities(quasiNeutral);
    const StateValues down = state.Values;
    for (size_t k = 0; k < 4; ++k) {
      const double fd = (up[outputs[k]] - down[outputs[k]]) / (2 * h);
      const double scale = std::max(std::abs(fd), std::abs(at[outputs[k]]) / state.Vt);
      EXPECT_NEAR(derivatives[d][outputs[k]], fd, 1e-5 * scale) << names[k] << " variable " << d;
    }
  }
  state.Values = start;
}

TEST_F(SemiconductorState, DensityDerivativesMatchCentralDifferences) {
  RegisteredMaterialGroup group("Si", "Si");
  // Potential given: a lightly doped n-type node with the holes in excess of equilibrium,
  // the bands far from both quasi-Fermi levels (non-degenerate).
  auto given = Equilibrium("Si", 0, 1e12, false);
  given->Values.Psi = 0.05;
  given->Values.EFn = 0.0;
  given->Values.EFp = -0.12;
  ExpectDensityDerivatives(*given, false, {0, 1, 2});
  EXPECT_GT(given->Values.DeltaN, 0.0);
  // Quasi-neutral: the densities follow the splitting only.
  auto neutral = Equilibrium("Si", 1e16, 0);
  neutral->Values.EFn = 0.55;
  neutral->Values.EFp = 0.0;
  ExpectDensityDerivatives(*neutral, true, {0, 1});
}

// A node state as the detailed model evaluates it: the self-consistent narrowing at the levels
// (SetQuasiFermiLevels), then the mobilities. Every derivative record entry the solvers use
// matches central differences of the whole evaluation, across non-degenerate, degenerate and
// high-injection states of silicon with Schenk's narrowing and Schindler's mobility. The
// tolerance (1e-6 of the slope) fails Boltzmann slopes in the degenerate layers (30 % to 60 %
// off), shifts that do not follow the densities, and mobilities held fixed.
TEST_F(SemiconductorState, FullStateDerivativesMatchCentralDifferences) {
  RegisteredMaterialGroup group("Si", "Si");
  struct Case {
    const char* name;
    double NA, ND;
    double splitting;       // EFn - EFp, V
    double psiShift;        // Psi - PsiEq, V
    double boltzmannRatio;  // upper bound of Vt (dn/dEFn)/n (majority electrons) or -Vt (dp/dEFp)/p
  };
  const Case cases[] = {
      {"non-degenerate p 1e16", 1e16, 0.0, 0.40, 0.01, 1.0 + 1e-9},
      {"degenerate n+ 1e20", 0.0, 1e20, 0.30, 0.02, 0.7},
      {"p+ 1e19", 1e19, 0.0, 0.30, 0.0, 0.95},
      {"p+ 1e20", 1e20, 0.0, 0.20, -0.01, 0.7},
      {"high injection p 1e15", 1e15, 0.0, 0.75, 0.0, 1.0 + 1e-9},
  };
  const size_t outputs[] = {0, 1, 5, 6, 7, 8, 9, 10, 13, 14, 18, 19, 20, 21, 22, 23};
  const char* names[] = {"Ec", "Ev", "n", "p", "DeltaN", "np", "MuN", "MuP",
                         "SigmaN", "SigmaP", "n0", "p0", "DeltaEv", "DeltaEc", "EgEff", "ni_eff"};
  const size_t inputs[3] = {3, 4, 2};  // EFn, EFp, Psi
  const size_t records[3] = {dEFn, dEFp, dPsi};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto state = Equilibrium("Si", c.NA, c.ND, false);
    state->WantDerivatives = true;
    StateValues& v = state->Values;
    const double psi = state->PsiEq + c.psiShift, efn = c.splitting / 2.0, efp = -c.splitting / 2.0;
    auto evaluate = [&](size_t input, double shift) {
      v.Psi = psi;
      v.EFn = efn;
      v.EFp = efp;
      v[input] += shift;
      const MessageList messages = state->SetQuasiFermiLevels();
      EXPECT_FALSE(messages.hasError) << (messages.errors.empty() ? "" : messages.errors.front());
      state->ComputeMobilities();
      return state->Values;
    };
    const StateValues at = evaluate(2, 0.0);
    StateValues derivatives[3];
    for (size_t j = 0; j < 3; ++j) derivatives[j] = state->Derivatives[records[j]];
    const bool nType = c.ND > c.NA;
    const double majorityRatio =
        nType ? state->Vt * derivatives[0].n / at.n : -state->Vt * derivatives[1].p / at.p;
    EXPECT_LT(majorityRatio, c.boltzmannRatio);
    EXPECT_GT(at.DeltaN, 0.0);
    for (size_t j = 0; j < 3; ++j) {
      const double h = 1e-6;
      const StateValues up = evaluate(inputs[j], h);
      const StateValues down = evaluate(inputs[j], -h);
      for (size_t k = 0; k < std::size(outputs); ++k) {
        const double fd = (up[outputs[k]] - down[outputs[k]]) / (2.0 * h);
        const double floor = 1e-9 * std::abs(at[outputs[k]]) / state->Vt + 1e-12;
        EXPECT_NEAR(derivatives[j][outputs[k]], fd, 1e-6 * std::abs(fd) + floor)
            << names[k] << " by variable " << j;
      }
    }
  }
}

// A node state that follows the levels of a solver (small moves, a large one, a return to an
// earlier point), each solve starting from the shifts of the last one moved along their slopes,
// gives the values and derivatives of a fresh state solved at the same levels from its
// equilibrium: the kept start changes the way to the solution, not the solution. The values
// agree to rounding; the derivatives come from the narrowing's slopes at the last iterate,
// less than 1e-10 eV from the solution, and agree to 1e-8.
TEST_F(SemiconductorState, StateThatFollowsTheLevelsMatchesAFreshState) {
  RegisteredMaterialGroup group("Si", "Si");
  struct Case {
    const char* name;
    double NA, ND;
  } cases[] = {{"p 1e16", 1e16, 0.0}, {"degenerate n+ 1e20", 0.0, 1e20}, {"compensated n+ 1e19", 1.5e16, 1e19}};
  // Splitting EFn - EFp and Psi - PsiEq, V.
  const std::pair<double, double> levels[] = {{0.40, 0.0},    {0.4001, 1e-4}, {0.4002, 2e-4}, {0.60, -0.01},
                                              {0.6001, -0.01}, {0.40, 0.0},    {0.40, 0.0}};
  const size_t outputs[] = {0, 1, 5, 6, 7, 8, 9, 10, 13, 14, 18, 19, 20, 21, 22, 23};
  const size_t records[3] = {dEFn, dEFp, dPsi};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto follower = Equilibrium("Si", c.NA, c.ND, false);
    follower->WantDerivatives = true;
    for (const auto& [splitting, psiShift] : levels) {
      SCOPED_TRACE(std::to_string(splitting) + " V " + std::to_string(psiShift) + " V");
      auto fresh = Equilibrium("Si", c.NA, c.ND, false);
      fresh->WantDerivatives = true;
      for (SemiconductorStateClass* state : {follower.get(), fresh.get()}) {
        state->Values.Psi = state->PsiEq + psiShift;
        state->Values.EFn = splitting / 2.0;
        state->Values.EFp = -splitting / 2.0;
        ASSERT_FALSE(state->SetQuasiFermiLevels().hasError);
        state->ComputeMobilities();
      }
      for (size_t k : outputs) {
        EXPECT_NEAR(follower->Values[k], fresh->Values[k], 1e-13 * std::abs(fresh->Values[k])) << k;
        for (size_t j : records) {
          const double expected = fresh->Derivatives[j][k];
          EXPECT_NEAR(follower->Derivatives[j][k], expected, 1e-8 * std::abs(expected)) << k << " by " << j;
        }
      }
    }
  }
}


// Solves that start near their solution, from the last one's shifts moved along their slopes,
// end at the solution to rounding: the shifts are the narrowing at the densities (to a few units
// of rounding of the shifts), and the densities the Fermi integrals at the band edges the shifts
// give (to the rounding of the band edges over Vt). The level moves of 1e-6 to 3e-3 V leave first
// steps below and above the tolerance, in a p base, a compensated emitter and a degenerate n+
// layer, with and without derivatives.
TEST_F(SemiconductorState, SolvesFromNearStartsEndAtTheSolutionToRounding) {
  RegisteredMaterialGroup group("Si", "Si");
  const std::pair<double, double> dopings[] = {{1e16, 0.0}, {1.5e16, 1e19}, {0.0, 1e20}};
  const double moves[] = {1e-6, 3e-6, 1e-5, 3e-5, 1e-4, 3e-4, 1e-3, 3e-3};
  for (const auto& [NA, ND] : dopings) {
    SCOPED_TRACE(std::to_string(NA) + " " + std::to_string(ND));
    for (const bool derivatives : {true, false}) {
      auto state = Equilibrium("Si", NA, ND, false);
      state->WantDerivatives = derivatives;
      const StateValues& v = state->Values;
      double splitting = 0.5;
      for (int round = 0; round < 4; ++round)
        for (const double move : moves) {
          splitting += move;
          SCOPED_TRACE(std::to_string(splitting) + " V");
          state->Values.Psi = state->PsiEq + 0.1 * move;
          state->Values.EFn = splitting / 2.0;
          state->Values.EFp = -splitting / 2.0;
          ASSERT_FALSE(state->SetQuasiFermiLevels().hasError);
          double dEc = 0.0, dEv = 0.0;
          state->Material->GetBandGapNarrowing(v.n, v.p, dEc, dEv);
          EXPECT_NEAR(v.DeltaEc, dEc, 1e-16);
          EXPECT_NEAR(v.DeltaEv, dEv, 1e-16);
          const double n = state->Nc * FermiIntegral((v.EFn - v.Ec) / state->Vt);
          const double p = state->Nv * FermiIntegral((v.Ev - v.EFp) / state->Vt);
          EXPECT_NEAR(v.n, n, 2e-14 * n);
          EXPECT_NEAR(v.p, p, 2e-14 * p);
        }
    }
  }
}

// The band-shift solve evaluates Schenk's narrowing inline; through the material's virtual call
// it gives the same states bit for bit, values and derivatives, along a sequence of levels whose
// solves each start from the last (with and without derivatives), in a p base, a compensated n+
// emitter and a degenerate n+ layer. The shifts are the narrowing at the densities they give.
TEST_F(SemiconductorState, InlineNarrowingGivesTheStatesOfTheMaterialsOwn) {
  RegisteredMaterialGroup group("Si", "Si");
  const std::pair<double, double> dopings[] = {{1.5e16, 0.0}, {1.5e16, 1e19}, {0.0, 1e20}};
  // Splitting EFn - EFp, Psi - PsiEq (V) and whether the derivatives are asked for.
  const std::tuple<double, double, bool> levels[] = {{0.0, 0.0, true},    {0.3, 1e-3, true}, {0.3001, 1e-3, false},
                                                     {0.6, -0.01, true},  {0.62, -0.02, true}, {0.7, 0.0, false},
                                                     {0.7001, 1e-4, true}};
  for (const auto& [NA, ND] : dopings) {
    SCOPED_TRACE(std::to_string(NA) + " " + std::to_string(ND));
    SemiconductorStateClass inlined, virtualOnly;
    for (SemiconductorStateClass* state : {&inlined, &virtualOnly}) {
      ASSERT_FALSE(state->CreateMaterial("Si", 300.0, tree, false).hasError);
      if (state == &inlined)
        state->Material = ReadDefaultSilicon<SiMaterialClass>();
      else
        state->Material = ReadDefaultSilicon<SiliconWithoutInlineNarrowing>();
      state->SetDoping(NA, ND, NA, ND);
      ASSERT_EQ(state->ND - state->NA, ND - NA);
      ASSERT_FALSE(state->ComputeEquilibrium().hasError);
    }
    ASSERT_NE(inlined.Material->SchenkNarrowingTerms(), nullptr);
    for (const auto& [splitting, psiShift, derivatives] : levels) {
      SCOPED_TRACE(std::to_string(splitting) + " V " + std::to_string(psiShift) + " V");
      for (SemiconductorStateClass* state : {&inlined, &virtualOnly}) {
        state->WantDerivatives = derivatives;
        state->Values.Psi = state->PsiEq + psiShift;
        state->Values.EFn = splitting / 2.0;
        state->Values.EFp = -splitting / 2.0;
        ASSERT_FALSE(state->SetQuasiFermiLevels().hasError);
      }
      for (size_t k = 0; k < StateValues::Count; ++k) {
        EXPECT_EQ(inlined.Values[k], virtualOnly.Values[k]) << k;
        if (derivatives)
          for (size_t j : {dEFn, dEFp, dPsi}) EXPECT_EQ(inlined.Derivatives[j][k], virtualOnly.Derivatives[j][k]) << k;
      }
      const StateValues& v = inlined.Values;
      double dEc = 0.0, dEv = 0.0;
      inlined.Material->GetBandGapNarrowing(v.n, v.p, dEc, dEv);
      EXPECT_NEAR(v.DeltaEc, dEc, 1e-14);
      EXPECT_NEAR(v.DeltaEv, dEv, 1e-14);
      EXPECT_GT(dEc + dEv, 0.0);
    }
  }
}

// One node state taken through new dopings and temperatures, as a solver that reuses its node
// states does, gives at each the values and derivatives of a fresh state made there: nothing it
// keeps from an earlier doping or temperature (the band-shift start, the material's narrowing
// and compensation terms) survives. The rows run through a p base, a degenerate n+ emitter, a
// compensated emitter, a p+ rear layer, a base in high injection and a strongly compensated
// layer, with temperature changes at the same doping.
TEST_F(SemiconductorState, ReusedStateAtANewDopingOrTemperatureMatchesAFreshState) {
  RegisteredMaterialGroup group("Si", "Si");
  struct Row {
    double NA, ND, T;
    double splitting, psiShift;  // EFn - EFp and Psi - PsiEq, V
  } rows[] = {{1.5e16, 0.0, 300.0, 0.60, 0.0},  {0.0, 1e20, 300.0, 0.55, 0.01},  {1.5e16, 1e19, 300.0, 0.55, 0.0},
              {1.5e16, 1e19, 340.0, 0.50, 0.0}, {1e19, 0.0, 340.0, 0.55, -0.01}, {1e19, 0.0, 300.0, 0.55, 0.0},
              {1e15, 0.0, 300.0, 0.75, 0.0},    {1.5e16, 1e19, 300.0, 0.55, 0.0},
              {9e18, 1e19, 300.0, 0.50, 0.0},   {9e18, 1e19, 340.0, 0.45, 0.0}};
  const auto make = [&](SemiconductorStateClass& state, const Row& row, bool create) {
    if (create) ASSERT_FALSE(state.CreateMaterial("Si", row.T, tree, false).hasError);
    state.T = row.T;
    state.Vt = ThermalVoltage(row.T);
    state.SetDoping(row.NA, row.ND, row.NA, row.ND);
    ASSERT_FALSE(state.ComputeEquilibrium().hasError);
    state.WantDerivatives = true;
    state.Values.Psi = state.PsiEq + row.psiShift;
    state.Values.EFn = row.splitting / 2.0;
    state.Values.EFp = -row.splitting / 2.0;
    ASSERT_FALSE(state.SetQuasiFermiLevels().hasError);
    state.ComputeMobilities();
  };
  const size_t outputs[] = {0, 1, 5, 6, 7, 8, 9, 10, 13, 14, 18, 19, 20, 21, 22, 23};
  SemiconductorStateClass reused;
  bool first = true;
  for (const Row& row : rows) {
    SCOPED_TRACE("NA " + std::to_string(row.NA) + " ND " + std::to_string(row.ND) + " T " + std::to_string(row.T));
    make(reused, row, first);
    first = false;
    SemiconductorStateClass fresh;
    make(fresh, row, true);
    for (size_t k : outputs) {
      EXPECT_NEAR(reused.Values[k], fresh.Values[k], 1e-12 * std::abs(fresh.Values[k])) << k;
      for (size_t j : {dEFn, dEFp, dPsi}) {
        const double expected = fresh.Derivatives[j][k];
        EXPECT_NEAR(reused.Derivatives[j][k], expected, 1e-12 * std::abs(expected)) << k << " by " << j;
      }
    }
  }
}

// A material without band-gap narrowing keeps both shifts at zero: a node state of it, reused
// through temperatures, dopings and levels from non-degenerate to degenerate electrons, has the
// densities Nc F((EFn - Ec)/Vt) and Nv F((Ev - EFp)/Vt), their slopes Nc F'/Vt and Nv F'/Vt,
// ni_eff = sqrt(Nc Nv) exp(-Eg/(2 Vt)) of the present temperature, and the equilibrium
// reference n0, p0 of the present doping and ni_eff (fixed in the levels) at every point.
TEST_F(SemiconductorState, StateWithoutNarrowingFollowsTheClosedFormsThroughTemperatures) {
  RegisteredMaterialGroup group("cSi", "User",
                                {{"MobilityModel", "user-const"}, {"AugerModel", "off"}, {"ni0Model", "DOS-bandgap"},
                                 {"DOSModel", "user-const"}, {"FCAModel", "off"}, {"CradModel", "off"}},
                                {{"ElectronAffinity", 4.05}, {"RelativePermittivity", 11.7}, {"ElectronMobility", 1100.0},
                                 {"HoleMobility", 400.0}, {"BandGap", 1.12}, {"Nc", 2.86e19}, {"Nv", 3.1e19}});
  SemiconductorStateClass state;
  ASSERT_FALSE(state.CreateMaterial("cSi", 300.0, tree, false).hasError);
  struct Row {
    double T, NA, ND, splitting, psiShift;  // K, cm-3, cm-3, V, V
  } rows[] = {{300.0, 1.5e16, 0.0, 0.60, 0.0}, {340.0, 1.5e16, 0.0, 0.55, 0.01}, {340.0, 0.0, 1e19, 0.50, 0.0},
              {300.0, 0.0, 1e19, 0.70, -0.2},  {300.0, 1.5e16, 0.0, 0.0, 0.0},   {250.0, 1e19, 0.0, 0.65, 0.0}};
  for (const Row& row : rows) {
    SCOPED_TRACE("T " + std::to_string(row.T) + " NA " + std::to_string(row.NA) + " ND " + std::to_string(row.ND) +
                 " splitting " + std::to_string(row.splitting));
    state.T = row.T;
    state.Vt = ThermalVoltage(row.T);
    state.SetDoping(row.NA, row.ND, row.NA, row.ND);
    ASSERT_FALSE(state.ComputeEquilibrium().hasError);
    state.WantDerivatives = true;
    StateValues& v = state.Values;
    v.Psi = state.PsiEq + row.psiShift;
    v.EFn = row.splitting / 2.0;
    v.EFp = -row.splitting / 2.0;
    ASSERT_FALSE(state.SetQuasiFermiLevels().hasError);
    const double Vt = state.Vt, Eg = 1.12, Nc = 2.86e19, Nv = 3.1e19;
    EXPECT_EQ(v.DeltaEc, 0.0);
    EXPECT_EQ(v.DeltaEv, 0.0);
    EXPECT_EQ(v.EgEff, Eg);
    EXPECT_NEAR(v.ni_eff, std::sqrt(Nc * Nv) * std::exp(-Eg / (2.0 * Vt)), 1e-13 * v.ni_eff);
    const double etaN = (v.EFn - (Eg / 2.0 - v.Psi)) / Vt, etaP = (-v.Psi - Eg / 2.0 - v.EFp) / Vt;
    double fn = 0.0, dfn = 0.0, fp = 0.0, dfp = 0.0;
    FermiIntegralAndDerivative(etaN, fn, dfn);
    FermiIntegralAndDerivative(etaP, fp, dfp);
    EXPECT_NEAR(v.n, Nc * fn, 1e-12 * v.n);
    EXPECT_NEAR(v.p, Nv * fp, 1e-12 * v.p);
    EXPECT_NEAR(state.Derivatives[dEFn].n, Nc * dfn / Vt, 1e-12 * Nc * dfn / Vt);
    EXPECT_NEAR(state.Derivatives[dEFp].p, -Nv * dfp / Vt, 1e-12 * Nv * dfp / Vt);
    EXPECT_NEAR(state.Derivatives[dPsi].n, Nc * dfn / Vt, 1e-12 * Nc * dfn / Vt);
    EXPECT_NEAR(state.Derivatives[dPsi].p, -Nv * dfp / Vt, 1e-12 * Nv * dfp / Vt);
    EXPECT_EQ(state.Derivatives[dEFn].EgEff, 0.0);
    const double net = row.ND - row.NA, ni = v.ni_eff;
    const double majority = std::sqrt(net * net / 4.0 + ni * ni) + std::abs(net) / 2.0;
    EXPECT_NEAR(net >= 0.0 ? v.n0 : v.p0, majority, 1e-13 * majority);
    EXPECT_NEAR(net >= 0.0 ? v.p0 : v.n0, ni * ni / majority, 1e-13 * ni * ni / majority);
    const double excess = v.n >= v.p ? v.p - v.p0 : v.n - v.n0;
    EXPECT_NEAR(v.DeltaN, std::max(excess, 0.0), 1e-13 * std::abs(excess) + 1e-300);
    for (size_t j : {dEFn, dEFp, dPsi}) {
      EXPECT_EQ(state.Derivatives[j].n0, 0.0) << j;
      EXPECT_EQ(state.Derivatives[j].p0, 0.0) << j;
    }
    // The recombination's intrinsic density, whose square is n p exp(-(EFn - EFp)/Vt), is of
    // the present levels also where ni_eff stays from the row before (the same gap, Nc, Nv and
    // Vt at the third and fifth rows), so that its factor is not the one kept with it.
    const double reference = std::sqrt(v.np) * std::exp(-(v.EFn - v.EFp) / (2.0 * Vt));
    EXPECT_NEAR(RecombinationIntrinsicDensity(state).ni, reference, 1e-14 * reference);
  }
}

// Mobile ions follow their quasi-Fermi potentials with Boltzmann statistics, never below
// 1 cm-3; held ions keep their densities. The general defect's trapped density follows its
// occupation variable.
TEST_F(SemiconductorState, IonAndTrapDensitiesWithTheirDerivatives) {
  RegisteredMaterialGroup group("Si", "Si");
  auto state = Equilibrium("Si", 0, 1e16, false);
  StateValues& v = state->Values;
  state->HasIons = state->AnionsMobile = state->CationsMobile = true;
  state->N0an = 1e17;
  state->N0cat = 2e17;
  state->WantDerivatives = true;
  v.Psi = 0.02;
  v.PhiAn = 0.01;
  v.PhiCat = -0.05;
  state->ComputeCarrierDensities(false);
  const double Vt = state->Vt;
  EXPECT_NEAR(v.Nan, 1e17 * std::exp(0.03 / Vt), 1e-12 * v.Nan);
  EXPECT_NEAR(v.Ncat, 2e17 * std::exp(0.03 / Vt), 1e-12 * v.Ncat);
  EXPECT_DOUBLE_EQ(state->Derivatives[dPsi].Nan, v.Nan / Vt);
  EXPECT_DOUBLE_EQ(state->Derivatives[dPhiAn].Nan, v.Nan / Vt);
  EXPECT_DOUBLE_EQ(state->Derivatives[dPsi].Ncat, -v.Ncat / Vt);
  EXPECT_DOUBLE_EQ(state->Derivatives[dPhiCat].Ncat, -v.Ncat / Vt);
  // The equilibrium reference counts the ions' net charge.
  EXPECT_NEAR(v.n0, 1e16 + v.Ncat - v.Nan, 1e-9 * v.n0);

  v.PhiAn = -3.0;
  state->ComputeCarrierDensities(false);
  EXPECT_EQ(v.Nan, 1.0);
  EXPECT_EQ(state->Derivatives[dPhiAn].Nan, 0.0);

  state->IonsFixed = true;
  const double held = v.Ncat;
  v.PhiCat = 0.3;
  state->ComputeCarrierDensities(false);
  EXPECT_EQ(v.Ncat, held);
  EXPECT_EQ(state->Derivatives[dPsi].Ncat, 0.0);

  state->HasGeneralDefect = true;
  state->GeneralDefectIndex = 0;
  state->Recombination[0].DefectDensities = {1e13};
  v.TrapVariable = 0.01;
  state->ComputeCarrierDensities(false);
  EXPECT_NEAR(v.TrappedDensity, 1e13 * (std::exp(0.01 / Vt) - 1.0), 1e-3);
  EXPECT_NEAR(state->Derivatives[dTrapVariable].TrappedDensity, 1e13 * std::exp(0.01 / Vt) / Vt, 1e-3);
}

TEST_F(SemiconductorState, ConductivitiesAndTheirDerivatives) {
  RegisteredMaterialGroup group("Si", "Si");
  auto state = Equilibrium("Si", 1e16, 0);
  const double q = PhysicalConstants::ElementaryCharge;
  EXPECT_NEAR(state->Resistivity0, 1.0 / (q * 1e16 * state->Values.MuP), 1e-3 * state->Resistivity0);
  state->WantDerivatives = true;
  state->Values.EFn = 0.6;
  state->Values.EFp = 0.0;
  ASSERT_FALSE(state->SetQuasiFermiLevels().hasError);
  state->ComputeMobilities();
  const StateValues& v = state->Values;
  EXPECT_DOUBLE_EQ(v.SigmaN, q * v.MuN * v.n);
  EXPECT_DOUBLE_EQ(v.ExcessConductivity, v.SigmaN + v.SigmaP - state->SigmaN0 - state->SigmaP0);
  EXPECT_GT(v.ExcessConductivity, 0.0);
  EXPECT_DOUBLE_EQ(state->Derivatives[dEFn].SigmaN, q * v.MuN * state->Derivatives[dEFn].n);
  EXPECT_EQ(state->Derivatives[dEFn].MuN, 0.0);
  // A lumped resistor keeps its equilibrium conductance.
  state->LumpedDiodeMode = true;
  state->ComputeMobilities();
  EXPECT_DOUBLE_EQ(state->Values.SigmaN, 1.0 / state->Resistivity0);
  EXPECT_EQ(state->Values.SigmaP, 1e-30);
}

TEST_F(SemiconductorState, SetDopingKeepsAGivenActiveDoping) {
  RegisteredMaterialGroup group("Si", "Si", {{"IncompleteIonizationModel", "Si-Altermatt2006"}});
  SemiconductorStateClass state;
  ASSERT_FALSE(state.CreateMaterial("Si", 300.0, tree, true).hasError);
  state.SetDoping(0, 3e18, 0, 5e18);
  EXPECT_EQ(state.ND, 3e18);
  state.SetDoping(0, 5e18, 0, 5e18);
  EXPECT_LT(state.ND, 0.9 * 5e18);
  EXPECT_TRUE(state.IsNType);
}

TEST_F(SemiconductorState, CopyIsIndependentOfItsSource) {
  RegisteredMaterialGroup group("Si", "Si");
  SemiconductorStateClass copy;
  {
    auto source = Equilibrium("Si", 1e16, 0);
    source->RecombinationType = "intrinsic";
    source->Defects.resize(2);
    source->Defects[1].Nt = 1e12;
    copy.CopyFrom(*source);
    EXPECT_TRUE(copy.HasSameParameters(*source));
    EXPECT_NE(copy.Material.get(), source->Material.get());
    auto other = Equilibrium("Si", 2e16, 0);
    EXPECT_FALSE(copy.HasSameParameters(*other));
  }
  EXPECT_TRUE(copy.OwnsMaterial);
  EXPECT_EQ(copy.MaterialName, "Si");
  EXPECT_EQ(copy.RecombinationType, "intrinsic");
  ASSERT_EQ(copy.Recombination[0].DefectDensities.size(), 2u);
  EXPECT_EQ(copy.Recombination[0].DefectDensities[1], 1e12);
  copy.Values.EgEff = copy.EgEffEq;
  copy.Values.EFn = 0.5;
  copy.Values.EFp = 0.0;
  copy.Values.n0 = copy.n0Eq;
  copy.Values.p0 = copy.p0Eq;
  ASSERT_FALSE(copy.SetQuasiFermiLevels().hasError);
  copy.ComputeMobilities();
  EXPECT_GT(copy.Values.n, 1e12);
  EXPECT_GT(copy.Values.MuN, 100.0);
}

TEST_F(SemiconductorState, MovedStatesKeepTheirMaterial) {
  RegisteredMaterialGroup group("Si", "Si");
  std::vector<SemiconductorStateClass> nodes;
  for (int i = 0; i < 5; ++i) {
    nodes.emplace_back();
    nodes.back().CopyFrom(*Equilibrium("Si", 1e16 * (i + 1), 0));
  }
  for (size_t i = 0; i < nodes.size(); ++i) {
    ASSERT_NE(nodes[i].Material, nullptr);
    EXPECT_EQ(nodes[i].Material->NA, 1e16 * static_cast<double>(i + 1));
  }
}

TEST_F(SemiconductorState, CopyOfAStateWithMobileIonsStartsAtTheAverageDensities) {
  RegisteredMaterialGroup group("ions", "User",
                                {{"MobilityModel", "user-const"}, {"AugerModel", "off"}, {"ni0Model", "DOS-bandgap"},
                                 {"DOSModel", "user-const"}, {"FCAModel", "off"}, {"CradModel", "off"}},
                                {{"ElectronAffinity", 3.9}, {"RelativePermittivity", 30.0}, {"ElectronMobility", 1.0},
                                 {"HoleMobility", 1.0}, {"BandGap", 1.6}, {"Nc", 1e19}, {"Nv", 1e19},
                                 {"CationMobility", 1e-9}, {"AnionMobility", 0.0}, {"N0an", 1e17}, {"N0cat", 1e17}});
  ParameterClass& ions = group.node.children["IonsEnable"];
  ions.typeCode = ParameterTypeCode::Bool;
  ions.boolValue = true;
  SemiconductorStateClass source;
  ASSERT_FALSE(source.CreateMaterial("ions", 300.0, tree, false).hasError);
  source.N0an = source.N0cat = 1e17;
  SemiconductorStateClass copy;
  copy.CopyFrom(source);
  EXPECT_TRUE(copy.HasIons);
  EXPECT_EQ(copy.Values.Nan, 1e17);
  EXPECT_EQ(copy.Values.Ncat, 1e17);
  EXPECT_EQ(copy.Values.MuCat, 1e-9);
  EXPECT_TRUE(copy.CationsMobile);
  EXPECT_FALSE(copy.AnionsMobile);
}

// The generic catalogue applied to settings lines registers the material groups that the
// state reads.
class MaterialsFromSettingsFile : public GenericCatalogueTest {};

TEST_F(MaterialsFromSettingsFile, RegisteredGroupsGiveSiliconAndUserMaterials) {
  SettingsLineList lines;
  const MessageList applied = ParseAndApply(
      generic,
      {"Domain.DeviceType = 'semiconductor device'", "Domain.Dimensions = 1", "Domain.Wz = 180 um",
       "Solver.SolutionType = 'light JV-curve'", "Solver.Electrical.MetalModelType = 'finite-differences'",
       "Bulk.Electrical.Recombination.Type = 'intrinsic'", "Bulk.BackgroundDoping.NA = 1e15 cm-3",
       "Bulk.BackgroundDoping.ND = 0 cm-3", "Optical.GenerationModelType = 'defined-generation'",
       "Optical.DefinedGeneration.Type = 'uniform-Jgen'", "Optical.DefinedGeneration.UniformJgen = 40 mA/cm2",
       "PadFeature(1).Name = 'terminal'", "PadFeature(1).Geometry.Shape = 'full'",
       "PadFeature(1).Geometry.Plane = 'front'", "PadFeature(1).Electrical.Polarity = 'n-type'",
       "PadFeature(1).Electrical.ContactResistivity = 1e-3 Ohmcm2", "Material.User-Si(1).Name = 'poly'",
       "Material.User(1).Name = 'SiNx'", "Material.Si.DOSModel = 'Si-Green1990'"},
      lines);
  ASSERT_FALSE(applied.hasError) << (applied.errors.empty() ? "" : applied.errors.front());

  SemiconductorStateClass poly;
  ASSERT_FALSE(poly.CreateMaterial("poly", 300.0, generic, true).hasError);
  auto* polySilicon = dynamic_cast<SiMaterialClass*>(poly.Material.get());
  ASSERT_NE(polySilicon, nullptr);
  EXPECT_EQ(polySilicon->MobilityModel, SiModel::Schindler2014);

  SemiconductorStateClass nitride;
  const MessageList created = nitride.CreateMaterial("SiNx", 300.0, generic, true);
  ASSERT_FALSE(created.hasError) << (created.errors.empty() ? "" : created.errors.front());
  EXPECT_NE(dynamic_cast<UserMaterialClass*>(nitride.Material.get()), nullptr);
  EXPECT_FALSE(nitride.IsSilicon);

  SemiconductorStateClass silicon;
  ASSERT_FALSE(silicon.CreateMaterial("Si", 300.0, generic, true).hasError);
  auto* si = dynamic_cast<SiMaterialClass*>(silicon.Material.get());
  ASSERT_NE(si, nullptr);
  EXPECT_EQ(si->DOSModel, SiModel::Green1990);
  EXPECT_EQ(si->BandGapMultiplier, 1.00494);
  silicon.SetDoping(0, 0, 0, 0);
  ASSERT_FALSE(silicon.ComputeEquilibrium().hasError);
  EXPECT_NEAR(silicon.Values.ni_eff, 9.65e9, 0.001 * 9.65e9);
}

}  // namespace
