/*
 * Checks the recombination current, continuation ramps, coupled-variable decisions and contact
 * conductances of a skin record against closed formulas and central differences. A test first
 * fills in a LumpedSkin, then calls Init on a SkinModelRecord with it, then queries the record.
 * Init ties the record to the skin rather than to a snapshot, so some later edits of the skin show
 * up without another Init. Velocity-model tests also register a silicon group and build a bulk
 * state, which the current calculation updates in place.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "LumpedSkinFixture.h"
#include "electrical/SkinModelRecord.h"
#include "settings/ParameterClass.h"
#include "settings/SettingsRegistry.h"

namespace {

constexpr double kNi = 9.65e9;
constexpr double kQ = 1.602176e-19;

// A silicon group registered the way applying settings lines leaves it.
class RegisteredSilicon {
 public:
  // The registry key is the given name, while the node itself stays named Si. With an empty
  // bgnModel no BGNModel child is added.
  explicit RegisteredSilicon(const std::string& name, const std::string& bgnModel = "") : name_(name) {
    node.name = "Si";
    if (!bgnModel.empty()) {
      ParameterClass& child = node.children["BGNModel"];
      child.name = "BGNModel";
      child.typeCode = ParameterTypeCode::Option;
      child.textValue = bgnModel;
      child.active = true;
    }
    // The registry holds a pointer into this object, which is why copying is deleted and the
    // destructor erases the entry. The tests declare this object before the state built from it,
    // so it is destroyed after that state.
    SettingsRegistry::registeredNodes[name] = &node;
  }
  ~RegisteredSilicon() { SettingsRegistry::registeredNodes.erase(name_); }
  RegisteredSilicon(const RegisteredSilicon&) = delete;
  RegisteredSilicon& operator=(const RegisteredSilicon&) = delete;
  ParameterClass node;

 private:
  std::string name_;
};

// A p-type 1e16 quasi-neutral silicon state in equilibrium: the bulk node under a skin.
std::unique_ptr<SemiconductorStateClass> BulkNode(const std::string& material) {
  // Doping is set before the equilibrium is computed from it. The checks are EXPECT, because
  // ASSERT needs a function returning void.
  auto state = std::make_unique<SemiconductorStateClass>();
  ParameterClass tree;
  EXPECT_FALSE(state->CreateMaterial(material, 300.0, tree, true).hasError);
  state->SetDoping(1e16, 0.0, 1e16, 0.0);
  EXPECT_FALSE(state->ComputeEquilibrium().hasError);
  return state;
}

// Both the contacted and the non-contacted model get the same values, so the expected current does
// not depend on how much of the skin is contacted.
void UseJ0(LumpedSkin& s, double J0, double J02 = 0.0) {
  for (LumpedSkinRecClass* model :
       {&s.skin.lumpedElectrics.contactedRecombination, &s.skin.lumpedElectrics.nonContactedRecombination}) {
    model->modelType = LumpedSkinRecClass::J0Model;
    model->J0 = J0;
    model->J02 = J02;
  }
}

void UseSeff(LumpedSkin& s, double S) {
  for (LumpedSkinRecClass* model :
       {&s.skin.lumpedElectrics.contactedRecombination, &s.skin.lumpedElectrics.nonContactedRecombination}) {
    model->modelType = LumpedSkinRecClass::SeffModel;
    model->Seff = S;
  }
}

struct Recombination {
  double J = 0.0, dJdV = 0.0;
};
// Evaluates the record at V and returns current and slope by value, so a later call with the same
// record or state cannot change an earlier result. The tests pass a null state for the J0 model,
// whereas the velocity model takes its excess density from the state. The first error is read just
// when the check fails, so an empty error list is no problem.
Recombination At(SkinModelRecord& record, double V, SemiconductorStateClass* state, double continuation,
                 double Jgen = 0.0) {
  Recombination r;
  const MessageList messages = record.RecombinationCurrent(V, 0.0, state, Jgen, r.J, r.dJdV, continuation, true);
  EXPECT_FALSE(messages.hasError) << messages.errors.front();
  return r;
}

}  // namespace

TEST(SkinRecombination, J0ModelWithContinuationBulkScalingAndUncollectedGeneration) {
  struct Case {
    const char* what;
    double J0, J02, continuation, bulkNi, V, Jgen, expected;
  };
  // About 0.025852 V. The current is compared to a relative 1e-12 and the exponent 0.6 / Vt is
  // about 23, so a small difference in these constants would be magnified and fail the test.
  const double Vt = 300.0 * 1.38065e-23 / 1.602176e-19;
  const double E1 = std::expm1(0.6 / Vt), E2 = std::expm1(0.6 / (2.0 * Vt));
  // The ramp runs from a floor of 5e-13 to J0: at 0.5 it gives 5e-13 + 0.5 * (1e-12 - 5e-13) =
  // 7.5e-13. A J0 below the floor is used as it is. Doubling the bulk ni scales J0 by 4 and J02 by
  // 2. At zero volts both exponentials vanish, and a collection of 0.8 leaves 0.2 * 0.03 = 0.006.
  const Case cases[] = {
      {"a large J0 starts at the floor", 1e-12, 0.0, 0.0, kNi, 0.6, 0.0, 5e-13 * E1},
      {"and ramps linearly", 1e-12, 0.0, 0.5, kNi, 0.6, 0.0, 7.5e-13 * E1},
      {"a small J0 is never ramped", 1e-14, 0.0, 0.0, kNi, 0.6, 0.0, 1e-14 * E1},
      {"at any continuation", 1e-14, 0.0, 0.7, kNi, 0.6, 0.0, 1e-14 * E1},
      {"at zero volts only the uncollected part", 1e-14, 1e-9, 1.0, kNi, 0.0, 0.03, 0.2 * 0.03},
      {"a bulk ni twice the reference", 1e-14, 1e-9, 1.0, 2.0 * kNi, 0.6, 0.0, 4e-14 * E1 + 2e-9 * E2},
      {"a resistive-only bulk keeps the reference", 1e-14, 0.0, 1.0, 1.0, 0.6, 0.0, 1e-14 * E1},
  };
  for (const Case& c : cases) {
    LumpedSkin s;
    UseJ0(s, c.J0, c.J02);
    s.skin.lumpedElectrics.EtaColl = 0.8;
    SkinModelRecord record;
    ASSERT_FALSE(record.Init(s.skin, kNi, 300.0, false).hasError);
    // The return value is ignored; the call is needed because it gives the record the bulk ni that
    // scales the currents. It must come after Init and before the first evaluation. The
    // resistive-only case passes 1.0 for both arguments.
    record.NeedsContinuation(c.bulkNi == 1.0 ? 1.0 : 1e16, c.bulkNi);
    const Recombination r = At(record, c.V, nullptr, c.continuation, c.Jgen);
    EXPECT_NEAR(r.J, c.expected, 1e-12 * std::abs(c.expected)) << c.what;
    // Checked before the slope evaluations below, which overwrite the stored voltage.
    EXPECT_EQ(record.voltage, c.V);
    // The slope of the same expression; the constant generation term only adds rounding.
    const double h = 1e-6;
    const double up = At(record, c.V + h, nullptr, c.continuation).J;
    const double down = At(record, c.V - h, nullptr, c.continuation).J;
    EXPECT_NEAR(r.dJdV, (up - down) / (2.0 * h), 1e-6 * std::abs(r.dJdV)) << c.what;
  }
}

TEST(SkinRecombination, EffectiveVelocityIsRampedAboveFiveHundred) {
  RegisteredSilicon silicon("Si");
  auto node = BulkNode("Si");
  struct Case {
    double S, continuation, acting;
  };
  // Unlike J0, the velocity does not ramp linearly: at 0.5 a quarter of the way is covered, 500 +
  // 0.25 * (10000 - 500) = 2875, where a linear ramp would give 5250. The 300 case lies below the
  // floor and stays unramped.
  for (const Case c : {Case{1e4, 0.0, 500.0}, Case{1e4, 0.5, 2875.0}, Case{1e4, 1.0, 1e4}, Case{300.0, 0.0, 300.0}}) {
    LumpedSkin s;
    UseSeff(s, c.S);
    SkinModelRecord record;
    ASSERT_FALSE(record.Init(s.skin, kNi, 300.0, false).hasError);
    const Recombination r = At(record, 0.55, node.get(), c.continuation);
    // The state now holds the density at 0.55 V, left there by the call above. This lower bound
    // keeps the next check from passing with zero on both sides.
    EXPECT_GT(node->Values.DeltaN, 1e12);
    EXPECT_NEAR(r.J, kQ * c.acting * node->Values.DeltaN, 1e-12 * r.J) << c.S << " " << c.continuation;
    EXPECT_TRUE(record.useSeff);
  }
}

TEST(SkinRecombination, SlopeOfTheVelocityModelMatchesCentralDifferences) {
  // Without narrowing the state's derivative of dn is exact; with self-consistent narrowing
  // it leaves out about 1e-5 of the slope.
  RegisteredSilicon silicon("SiNoBGN", "off");
  auto node = BulkNode("SiNoBGN");
  LumpedSkin s;
  UseSeff(s, 2000.0);
  SkinModelRecord record;
  ASSERT_FALSE(record.Init(s.skin, kNi, 300.0, false).hasError);
  for (double V : {0.45, 0.6, 0.7}) {
    const Recombination r = At(record, V, node.get(), 1.0);
    // The relative truncation error of the central difference is about (h / Vt)^2 / 6, or 2.5e-8,
    // well inside the tolerance.
    const double h = 1e-5;
    const double up = At(record, V + h, node.get(), 1.0).J;
    const double down = At(record, V - h, node.get(), 1.0).J;
    EXPECT_NEAR(r.dJdV, (up - down) / (2.0 * h), 1e-6 * r.dJdV) << V;
  }
}

TEST(SkinRecombination, AResistiveOnlyStateHasNoExcessDensity) {
  RegisteredSilicon silicon("Si");
  auto node = BulkNode("Si");
  // Set after the equilibrium was computed; the current and its slope must then be exactly zero
  // despite the high velocity.
  node->LumpedDiodeMode = true;
  LumpedSkin s;
  UseSeff(s, 1e4);
  SkinModelRecord record;
  ASSERT_FALSE(record.Init(s.skin, kNi, 300.0, false).hasError);
  const Recombination r = At(record, 0.6, node.get(), 1.0);
  EXPECT_EQ(r.J, 0.0);
  EXPECT_EQ(r.dJdV, 0.0);
}

TEST(SkinRecombination, ContinuationIsAskedForFastSurfacesAndDetailedSkins) {
  struct Case {
    double S;
    bool expected;
  };
  // The two velocities lie on either side of the 500 floor of the ramp.
  for (const Case c : {Case{400.0, false}, Case{600.0, true}}) {
    LumpedSkin s;
    UseSeff(s, c.S);
    SkinModelRecord record;
    ASSERT_FALSE(record.Init(s.skin, kNi, 300.0, false).hasError);
    EXPECT_EQ(record.NeedsContinuation(1e16, kNi), c.expected) << c.S;
  }
  LumpedSkin detailed;
  detailed.skin.ElectricalModelType = "detailed";
  detailed.AddLayer("near-surface", 1);
  SkinModelRecord record;
  ASSERT_FALSE(record.Init(detailed.skin, kNi, 300.0, false).hasError);
  EXPECT_TRUE(record.NeedsContinuation(1e16, kNi));
}

TEST(SkinBoundary, CoupledVariableForVerticalContactsUnresolvedSubcellsAndFullCoupling) {
  LumpedSkin plain;
  SkinModelRecord record;
  ASSERT_FALSE(record.Init(plain.skin, kNi, 300.0, false).hasError);
  EXPECT_FALSE(record.NeedsCoupledVariable());
  // Changed after Init and still seen by the next query, so the skin must outlive its use by the
  // record.
  plain.skin.lumpedElectrics.verticalResistivityEnabled = true;
  EXPECT_TRUE(record.NeedsCoupledVariable());

  LumpedSkin tandem;
  tandem.AddTwoDiodeSubcell(1e-13, 0.0, 0.0, 1e11, 0.67);
  ASSERT_FALSE(record.Init(tandem.skin, kNi, 300.0, false).hasError);
  EXPECT_TRUE(record.NeedsCoupledVariable());
  // The same tandem needs no coupled variable once the last Init argument is true.
  ASSERT_FALSE(record.Init(tandem.skin, kNi, 300.0, true).hasError);
  EXPECT_FALSE(record.NeedsCoupledVariable());

  LumpedSkin detailed;
  detailed.skin.ElectricalModelType = "detailed";
  detailed.AddLayer("near-surface", 1);
  detailed.skin.multiscaleModelType = "full";
  ASSERT_FALSE(record.Init(detailed.skin, kNi, 300.0, false).hasError);
  EXPECT_TRUE(record.NeedsCoupledVariable());
  // Starts nonzero so that the zero below proves the call wrote it.
  double d = 1.0;
  ASSERT_FALSE(record.DetailedCouplingTerm(0.61, d).hasError);
  EXPECT_EQ(record.voltage, 0.61);
  EXPECT_EQ(d, 0.0);
}

TEST(ContactConductance, ChordLimitsAndSlopeAgainstCentralDifferences) {
  const double Vt = 0.025852;
  double G = 0.0, dG = 0.0;
  ContactChordConductance(0.0, 0.05, 1e-4, Vt, G, dG);
  // The MIS part tends to J0 / Vt at zero volts, where dividing current by voltage would give 0 /
  // 0. Here G is 20 + 0.00387 and the slope about -0.0748.
  EXPECT_NEAR(G, 1.0 / 0.05 + 1e-4 / Vt, 1e-14 * G);
  EXPECT_NEAR(dG, -1e-4 / (2.0 * Vt * Vt), 1e-14 * std::abs(dG));
  // The ohmic part has no slope; without it the MIS part's slope is not lost in rounding.
  for (double V : {-0.3, -1e-4, 0.0, 1e-4, 0.3}) {
    ContactChordConductance(V, 0.0, 1e-4, Vt, G, dG);
    // The step scales with the voltage but not below 1e-8, since a smaller one would drown the
    // difference in rounding. At zero it straddles the limit, comparing it with values on both
    // sides.
    const double h = V == 0.0 ? 1e-6 : 1e-6 * std::max(std::abs(V), 0.01);
    double up = 0.0, down = 0.0, ignored = 0.0;
    ContactChordConductance(V + h, 0.0, 1e-4, Vt, up, ignored);
    ContactChordConductance(V - h, 0.0, 1e-4, Vt, down, ignored);
    EXPECT_NEAR(dG, (up - down) / (2.0 * h), 1e-6 * std::abs(dG) + 1e-9) << V;
  }
}

TEST(ContactConductance, SubcellJunctionFromTheSkinsContactModel) {
  LumpedSkin s;
  s.AddTwoDiodeSubcell(1e-13, 0.0, 0.0, 1e11, 0.67);
  s.skin.ownContactResistance.ohmicResistivity = 0.02;
  s.skin.ownContactResistance.MISJ0 = 3e-4;
  SkinModelRecord record;
  ASSERT_FALSE(record.Init(s.skin, kNi, 300.0, false).hasError);
  double G = 0.0, dG = 1.0;
  ASSERT_FALSE(record.GetSubcellJunctionConductance(0.0, G, dG).hasError);
  EXPECT_NEAR(G, 1.0 / 0.02 + 3e-4 / record.Vt, 1e-13 * G);
  // With zero ohmic resistivity the junction gets a fixed 1e6 without slope, although MISJ0 is
  // still set.
  s.skin.ownContactResistance.ohmicResistivity = 0.0;
  ASSERT_FALSE(record.GetSubcellJunctionConductance(0.2, G, dG).hasError);
  EXPECT_EQ(G, 1e6);
  EXPECT_EQ(dG, 0.0);

  // A skin without a subcell has no such junction; both outputs are overwritten with zero, G
  // having held 1e6.
  LumpedSkin single;
  ASSERT_FALSE(record.Init(single.skin, kNi, 300.0, false).hasError);
  ASSERT_FALSE(record.GetSubcellJunctionConductance(0.2, G, dG).hasError);
  EXPECT_EQ(G, 0.0);
  EXPECT_EQ(dG, 0.0);
}

TEST(ContactConductance, MetalContactErrors) {
  LumpedSkin s;
  SkinModelRecord record;
  ASSERT_FALSE(record.Init(s.skin, kNi, 300.0, false).hasError);
  // A metal contact with zero resistivity is an error, unlike the subcell junction, which falls
  // back to a fixed value.
  LumpedContactResistClass contact;
  double G = 0.0, dG = 0.0;
  MessageList messages = record.GetMetalContactConductance(0.1, G, dG, contact);
  ASSERT_TRUE(messages.hasError);
  EXPECT_EQ(messages.errors.front(), "internal: zero contact resistivity detected, please report bug");

  contact.ohmicResistivity = 1e-3;
  ASSERT_FALSE(record.GetMetalContactConductance(0.1, G, dG, contact).hasError);
  EXPECT_DOUBLE_EQ(G, 1000.0);
  EXPECT_EQ(dG, 0.0);

  contact.MISJ0 = 1.0;
  // At -100 V the exponent is near 3900, far beyond the roughly 709 a double can take, so the
  // conductance overflows and must be reported.
  messages = record.GetMetalContactConductance(-100.0, G, dG, contact);
  ASSERT_TRUE(messages.hasError);
  EXPECT_EQ(messages.errors.front(), "internal: nan or inf contact conductivity");
}
