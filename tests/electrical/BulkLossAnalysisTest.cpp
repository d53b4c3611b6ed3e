/*
 * Checks how WriteBulkLossAnalysis turns a LossBreakdownRecord into the Scalars, PLA and CLA
 * tables of a ResultSet. The fixture reads a settings text to obtain a domain, whose device type
 * decides which entries are written, and most tests then pass in a hand-filled record. Losses and
 * currents enter per cm2 in W and A and leave in mW and mA, hence the factors of 1000. The last
 * test instead solves a lit cell and checks that the written entries balance its power and
 * current.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "QNSettingsCell.h"
#include "electrical/BulkFDClass.h"
#include "materials/SemiconductorStateClass.h"
#include "results/ResultSet.h"

namespace {

// Elementary charge in C. Jrec and tauBulk are compared to a relative 1e-12, so the digits must
// agree with those the solver uses.
constexpr double kQ = 1.602176e-19;

// A record whose every field has its own value, so that a swapped field shows.
LossBreakdownRecord DistinctRecord() {
  LossBreakdownRecord r;
  r.QFSplitAverage = 0.6;
  r.DeltaNAverage = 1e15;
  r.RecombinationRateAverage = 2e18;
  r.ExcessSheetConductance = 3e-3;
  r.GeneratedPower = 0.025;
  r.ResistiveElectronLoss = 1e-4;
  r.ResistiveHoleLoss = 2e-4;
  r.ElectronTransportLoss = 3e-4;
  r.HoleTransportLoss = 4e-4;
  r.AugerLoss = 5e-4;
  r.RadiativeLoss = 6e-4;
  r.SrhLoss = 7e-4;
  r.UserLifetimeLoss = 8e-4;
  // The four currents add up to 1e-2 A/cm2, the divisor in the expected tauBulk below.
  r.AugerCurrent = 1e-3;
  r.RadiativeCurrent = 2e-3;
  r.SrhCurrent = 3e-3;
  r.UserLifetimeCurrent = 4e-3;
  r.ProbeVoltages["Probe: p1"] = 0.61;
  return r;
}

class BulkLossAnalysis : public QNSettingsCell {
 protected:
  // A fatal failure inside Read would only leave Read itself; the wrapper makes it end the set-up
  // too.
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(Read(kConductiveRearSkin)); }
  // GoogleTest builds a new fixture for each test, so this starts empty every time.
  ResultSet results;
};

struct Expected {
  const char* name;
  double value;
  const char* unit;
};

// The quasi-neutral and the equivalent-circuit bulk write the same fixed tables.
TEST_F(
    BulkLossAnalysis,
    QuasiNeutralAndEquivalentCircuitBulksWriteEveryFixedEntryWithItsUnitAndGroup) {
  for (const int32_t type :
       {DeviceTypeCode::QuasiNeutral, DeviceTypeCode::EquivalentCircuit}) {
    SCOPED_TRACE(type);
    domain.deviceType = type;
    // Hides the fixture's member so that each device type writes into an empty set; otherwise
    // entries of the first pass could satisfy the checks of the second.
    ResultSet results;
    LossBreakdownRecord r = DistinctRecord();
    r.AugerLoss = 0.0; // written even when zero
    ASSERT_FALSE(
        BulkFDClass::WriteBulkLossAnalysis(r, results, domain, 1.0).hasError);
    const double W = domain.GetMainMeshZNodes()->InteriorLength;
    // taueff is density over rate: 1e15 / 2e18 = 5e-4 s, or 0.5 ms. tauBulk is the excess charge
    // per area, density times charge times thickness W, over the summed recombination currents.
    // Jrec turns the rate into a current over the same thickness.
    const Expected scalars[] = {
        {"QFsplitAvg", 0.6, "V"},
        {"deltanAvg", 1e15, "cm-3"},
        {"taueff", 1e15 / 2e18 * 1000, "ms"},
        {"tauBulk", 1e15 * kQ * W / 1e-2 * 1000, "ms"},
        {"deltaSsheet", 3e-3, "S"},
        {"Jrec", 2e18 * 1000 * kQ * W, "mA/cm2"},
        {"NA", domain.bulkState.NA, "cm-3"},
        {"ND", domain.bulkState.ND, "cm-3"},
        {"rhoBulk", domain.bulkState.Resistivity0, "Ohmcm"}};
    for (const Expected &e : scalars) {
      const ScalarResult *found = results.Scalars.Find(e.name);
      ASSERT_NE(found, nullptr) << e.name;
      // The tolerance is relative, so an expected value of zero, such as an absent dopant, must be
      // met exactly.
      EXPECT_NEAR(found->value, e.value, 1e-12 * std::abs(e.value)) << e.name;
      EXPECT_EQ(found->Unit, e.unit) << e.name;
      EXPECT_EQ(found->Group, "bulk") << e.name;
    }
    // These two depend on the material models, so only their presence is checked here.
    for (const char *name : {"nieffSteadyState", "EgSteadyState"})
      EXPECT_NE(results.Scalars.Find(name), nullptr);
    EXPECT_GT(results.Scalars.Find("nieffSteadyState")->value,
              domain.bulkState.niEffEq); // at 0.6 V of splitting
    // The state is left at zero splitting.
    EXPECT_EQ(domain.bulkState.Values.EFn, 0.0);
    EXPECT_EQ(domain.bulkState.Values.EFp, 0.0);
    const Expected powers[] = {
        {"generated power", 25, "mW/cm2"},
        {"bulk: resistive electron transport", 0.1, "mW/cm2"},
        {"bulk: resistive hole transport", 0.2, "mW/cm2"},
        {"bulk: diffusive electron transport", 0.3, "mW/cm2"},
        {"bulk: diffusive hole transport", 0.4, "mW/cm2"},
        {"bulk: Auger recombination", 0.0, "mW/cm2"},
        {"bulk: radiative recombination", 0.6, "mW/cm2"},
        {"bulk: SRH recombination", 0.7, "mW/cm2"},
        {"bulk: user-lifetime recombination", 0.8, "mW/cm2"}};
    // The record holds no named losses, so the count shows that nothing beyond the fixed entries
    // was written.
    EXPECT_EQ(results.PLA.size(), std::size(powers));
    for (const Expected &e : powers) {
      const ScalarResult *found = results.PLA.Find(e.name);
      ASSERT_NE(found, nullptr) << e.name;
      EXPECT_NEAR(found->value, e.value, 1e-12) << e.name;
      EXPECT_EQ(found->Unit, e.unit);
      EXPECT_EQ(found->Group, "bulk");
    }
    // Recombination entries carry the same names in both tables; only the table and the unit tell
    // power from current.
    const Expected currents[] = {
        {"bulk: Auger recombination", 1, "mA/cm2"},
        {"bulk: radiative recombination", 2, "mA/cm2"},
        {"bulk: SRH recombination", 3, "mA/cm2"},
        {"bulk: user-lifetime recombination", 4, "mA/cm2"}};
    EXPECT_EQ(results.CLA.size(), std::size(currents));
    for (const Expected &e : currents) {
      const ScalarResult *found = results.CLA.Find(e.name);
      ASSERT_NE(found, nullptr) << e.name;
      EXPECT_NEAR(found->value, e.value, 1e-12) << e.name;
      EXPECT_EQ(found->Unit, e.unit);
    }
    // Entries are created in the order of the tables, so their indices rise
    // along it.
    EXPECT_LT(results.Scalars.Find("QFsplitAvg")->Index,
              results.Scalars.Find("Jrec")->Index);
    const ScalarResult *probe = results.Scalars.Find("Probe: p1");
    ASSERT_NE(probe, nullptr);
    // The probe voltage is copied under its own key, unscaled and outside the "bulk" group.
    EXPECT_EQ(probe->value, 0.61);
    EXPECT_EQ(probe->Unit, "V");
    EXPECT_EQ(probe->Group, "Main");
    EXPECT_EQ(probe->Description, "probe voltage");
  }
}

TEST_F(BulkLossAnalysis, AreaFactorScalesLossesAndJrecButNotTheScalars) {
  const LossBreakdownRecord r = DistinctRecord();
  ASSERT_FALSE(BulkFDClass::WriteBulkLossAnalysis(r, results, domain, 0.5).hasError);
  // 0.025 W/cm2 * 1000 * 0.5 = 12.5 mW/cm2, and likewise 3e-3 A/cm2 becomes 1.5 mA/cm2.
  EXPECT_NEAR(results.PLA.Find("generated power")->value, 12.5, 1e-12);
  EXPECT_NEAR(results.CLA.Find("bulk: SRH recombination")->value, 1.5, 1e-12);
  EXPECT_NEAR(results.Scalars.Find("QFsplitAvg")->value, 0.6, 1e-15);
  const double W = domain.GetMainMeshZNodes()->InteriorLength;
  // Jrec is stored among the scalars but is a current density, so it takes the area factor, unlike
  // the voltage above.
  EXPECT_NEAR(results.Scalars.Find("Jrec")->value, 0.5 * 2e18 * 1000 * kQ * W, 1e-9);
}

TEST_F(BulkLossAnalysis, ZeroRatesGiveInfiniteLifetimesNeverNaN) {
  LossBreakdownRecord r;  // zero density over zero rate as well
  ASSERT_FALSE(BulkFDClass::WriteBulkLossAnalysis(r, results, domain, 1.0).hasError);
  for (const char* name : {"taueff", "tauBulk"}) {
    const double value = results.Scalars.Find(name)->value;
    // Plain division would give NaN for zero over zero. The sign is tested as well because isinf
    // also accepts negative infinity.
    EXPECT_TRUE(std::isinf(value) && value > 0) << name << " " << value;
  }
}

TEST_F(BulkLossAnalysis, NamedLossesFollowAndOverwriteAFixedEntry) {
  LossBreakdownRecord r = DistinctRecord();
  // Uses the name of a fixed entry. The named loss is written later and replaces value, group and
  // description together, so 2.0 appears instead of the fixed 0.5 mW/cm2.
  r.NamedPowerLosses["bulk: Auger recombination"] = NamedLossEntry{2e-3, "skins", "replaced"};
  r.NamedPowerLosses["front emitter: recombination"] = NamedLossEntry{3e-3, "front emitter", "text"};
  // Power and current losses are kept in separate maps, so one name can serve in both without
  // clashing.
  r.NamedCurrentLosses["front emitter: recombination"] = NamedLossEntry{4e-3, "front emitter", "text"};
  ASSERT_FALSE(BulkFDClass::WriteBulkLossAnalysis(r, results, domain, 1.0).hasError);
  const ScalarResult* auger = results.PLA.Find("bulk: Auger recombination");
  EXPECT_NEAR(auger->value, 2.0, 1e-12);
  EXPECT_EQ(auger->Group, "skins");
  EXPECT_EQ(auger->Description, "replaced");
  EXPECT_NEAR(results.PLA.Find("front emitter: recombination")->value, 3.0, 1e-12);
  EXPECT_EQ(results.PLA.Find("front emitter: recombination")->Unit, "mW/cm2");
  EXPECT_NEAR(results.CLA.Find("front emitter: recombination")->value, 4.0, 1e-12);
  EXPECT_EQ(results.CLA.Find("front emitter: recombination")->Unit, "mA/cm2");
}

TEST_F(BulkLossAnalysis, ResistiveDevicesWriteOnlyTheProbes) {
  for (const int32_t type : {DeviceTypeCode::Resistive, DeviceTypeCode::ResistiveWithoutBulk}) {
    // A new set for each type keeps the count of one scalar below meaningful.
    ResultSet out;
    domain.deviceType = type;
    ASSERT_FALSE(BulkFDClass::WriteBulkLossAnalysis(DistinctRecord(), out, domain, 1.0).hasError);
    EXPECT_TRUE(out.PLA.empty());
    EXPECT_TRUE(out.CLA.empty());
    ASSERT_EQ(out.Scalars.size(), 1u);
    EXPECT_NE(out.Scalars.Find("Probe: p1"), nullptr);
  }
}

// A single layer stack: an entry per strictly positive field of each layer, group the layer's
// name; the surface pair only with a positive surface current.
TEST_F(BulkLossAnalysis, LayerStacksWriteOnlyPositiveTermsPerLayer) {
  domain.deviceType = DeviceTypeCode::DetailedOneDimensional;
  LossBreakdownRecord r;
  // Each layer is filled in before the next emplace_back, which in a vector may move the elements
  // and invalidate earlier references.
  LossBreakdownRecord& emitter = r.Children.emplace_back();
  emitter.Name = "emitter";
  emitter.SrhLoss = 1e-4;
  emitter.SrhCurrent = 2e-4;
  emitter.AugerLoss = -1e-9;  // not positive: no entry
  emitter.SurfaceRecombinationCurrent = 3e-4;
  emitter.SurfaceRecombinationLoss = 1.5e-4;
  LossBreakdownRecord& base = r.Children.emplace_back();
  base.Name = "base";
  base.ElectronTransportLoss = 5e-4;
  base.SurfaceRecombinationLoss = 1e-4;  // without a positive current: no pair
  // A layer with no positive field must leave no trace in either table.
  LossBreakdownRecord& empty = r.Children.emplace_back();
  empty.Name = "cap";
  ASSERT_FALSE(BulkFDClass::WriteBulkLossAnalysis(r, results, domain, 1.0).hasError);
  std::vector<std::string> powers, currents;
  for (const auto& [name, entry] : results.PLA) powers.push_back(name);
  for (const auto& [name, entry] : results.CLA) currents.push_back(name);
  // The tables iterate by name and not by insertion, so "base" comes before "emitter" although the
  // emitter was added first.
  EXPECT_EQ(powers, (std::vector<std::string>{"base: electron transport", "emitter: SRH recombination",
                                              "emitter: surface recombination"}));
  EXPECT_EQ(currents, (std::vector<std::string>{"emitter: SRH recombination", "emitter: surface recombination"}));
  EXPECT_NEAR(results.PLA.Find("emitter: surface recombination")->value, 0.15, 1e-12);
  EXPECT_EQ(results.PLA.Find("emitter: SRH recombination")->Group, "emitter");
  // This device type writes no fixed scalars, and the record has no probes that could add any.
  EXPECT_TRUE(results.Scalars.empty());
}

// A lit contacted cell at 0.55 V: the generated power less every other power-loss entry is
// what the terminals deliver, and the current-loss entries add up to the generated current
// less the delivered one.
class LitContactedCell : public QNSettingsCell {};

TEST_F(LitContactedCell, LossesAddUpToTheDeliveredPower) {
  ASSERT_NO_FATAL_FAILURE(Read(kConductiveRearSkin + TwoDimensionalCell() +
                               Lines{"Bulk.Electrical.Recombination.Type = 'fixed-lifetime'",
                                     "Bulk.Electrical.Recombination.FixedLifetime = 1 ms",
                                     "MetalFeature(2).Geometry.Shape = 'full'"}));
  ASSERT_FALSE(Init().hasError);
  // The generation must be in the mesh before the solve, and the same node values are summed again
  // below for the current balance.
  FillGeneration(2.4e19);
  ASSERT_NO_FATAL_FAILURE(SolveSettled(0.55));
  ResultSet results;
  ASSERT_FALSE(BulkFDClass::WriteBulkLossAnalysis(solver.LossRecord, results, domain, 1.0).hasError);
  const double V = 0.55, J = solver.LossRecord.TerminalCurrent;
  // A negative terminal current means the cell delivers power, which the signs in both balances
  // rely on.
  ASSERT_LT(J, 0.0);
  const double generated = results.PLA.Find("generated power")->value;
  double others = 0.0;
  for (const auto& [name, entry] : results.PLA)
    if (name != "generated power") others += entry.value;
  // -1000 * J * V is the delivered power in mW/cm2: a J of -0.03 A/cm2 would give 16.5. A loss
  // that is left out or counted twice breaks this balance.
  EXPECT_NEAR(generated - others, -1000 * J * V, 1e-6 * generated);
  const BulkMeshClass& mesh = Mesh();
  // The node values are summed over the x-z mesh and divided by the lateral area, giving a current
  // density comparable with J.
  double Jgen = 0.0;
  for (int32_t x = 0; x < mesh.NodeCountX; ++x)
    for (int32_t z = 0; z < mesh.NodeCountZ; ++z) Jgen += mesh.GetNodeValue3D({z, x, 0});
  Jgen /= mesh.XAxis.Length * mesh.YAxis.Length;
  double currents = 0.0;
  for (const auto& [name, entry] : results.CLA) currents += entry.value;
  // J is negative, so adding it subtracts the delivered current: 0.038 generated and -0.035 at the
  // terminals would leave 3 mA/cm2 of losses. The tolerance scales with the generated current
  // because the difference may be small.
  EXPECT_NEAR(currents, 1000 * (Jgen + J), 1e-6 * 1000 * Jgen);
}

}  // namespace
