/*
 * Checks how a loss record adds, scales, merges, clears and books its losses. A table of member
 * pointers lets one loop fill or compare the numeric fields, so a field missing from that table
 * goes untested by those loops. The builders produce records with known distinct values, and the
 * recursive comparison walks a record with its children. The tests then apply a record operation
 * and compare the outcome with a copy or with hand-computed numbers.
 */
#include "electrical/LossBreakdownRecord.h"

#include <gtest/gtest.h>

#include <array>

namespace {

using R = LossBreakdownRecord;
// Every numeric field, in field order.
const std::array<double R::*, 25> kFields = {
    &R::TerminalCurrent,       &R::DeltaNAverage,         &R::QFSplitAverage,         &R::PowerBalanceError,
    &R::RecombinationRateAverage, &R::ExcessSheetConductance, &R::TotalResistiveLoss, &R::GeneratedPower,
    &R::ElectronTransportLoss, &R::HoleTransportLoss,     &R::ResistiveElectronLoss,  &R::ResistiveHoleLoss,
    &R::AugerLoss,             &R::RadiativeLoss,         &R::SrhLoss,                &R::UserLifetimeLoss,
    &R::AugerCurrent,          &R::RadiativeCurrent,      &R::SrhCurrent,             &R::UserLifetimeCurrent,
    &R::OtherLoss,             &R::InterfaceElectronLoss, &R::InterfaceHoleLoss,      &R::SurfaceRecombinationLoss,
    &R::SurfaceRecombinationCurrent};

// A record with every numeric field distinct and non-zero, offset by base.
R Filled(double base) {
  R record;
  double value = base;
  // The step of 0.125 is exact in binary, so Filled(1.0) runs from 1.125 to 4.125 without
  // rounding. A swapped or skipped field therefore shows up as a wrong value.
  for (auto field : kFields) record.*field = (value += 0.125);
  record.ProbeVoltages["Probe: p1"] = 0.61;
  record.NamedCurrentLosses["emitter: contact recombination"] = {1e-4, "front", "recombination in contacted part"};
  record.NamedPowerLosses["grid: current transport"] = {2e-3, "front", "lateral current transport in metal"};
  return record;
}

R WithChildren() {
  R record = Filled(1.0);
  R emitter = Filled(10.0);
  emitter.Name = "emitter";
  R bulk = Filled(20.0);
  bulk.Name = "bulk";
  record.Children = {emitter, bulk};
  return record;
}

// Compares contents but not the top-level Name, which appears only in the failure text. A failing
// ASSERT leaves just the current call, so after a mismatch in one child the parent's loop still
// goes on to the next.
void ExpectSameRecord(const R& actual, const R& expected) {
  for (size_t k = 0; k < kFields.size(); ++k)
    EXPECT_DOUBLE_EQ(actual.*kFields[k], expected.*kFields[k]) << "field " << k << " of '" << expected.Name << "'";
  EXPECT_EQ(actual.ProbeVoltages, expected.ProbeVoltages);
  // Equal sizes are needed because the loop walks only the expected names; together they prove
  // that no extra entry exists. The count check in the loop keeps at() from throwing on a missing
  // name.
  ASSERT_EQ(actual.NamedCurrentLosses.size(), expected.NamedCurrentLosses.size());
  for (const auto& [name, entry] : expected.NamedCurrentLosses) {
    ASSERT_TRUE(actual.NamedCurrentLosses.count(name)) << name;
    EXPECT_DOUBLE_EQ(actual.NamedCurrentLosses.at(name).Value, entry.Value);
    EXPECT_EQ(actual.NamedCurrentLosses.at(name).Group, entry.Group);
    EXPECT_EQ(actual.NamedCurrentLosses.at(name).Description, entry.Description);
  }
  ASSERT_EQ(actual.NamedPowerLosses.size(), expected.NamedPowerLosses.size());
  for (const auto& [name, entry] : expected.NamedPowerLosses) {
    ASSERT_TRUE(actual.NamedPowerLosses.count(name)) << name;
    EXPECT_DOUBLE_EQ(actual.NamedPowerLosses.at(name).Value, entry.Value);
    EXPECT_EQ(actual.NamedPowerLosses.at(name).Group, entry.Group);
  }
  ASSERT_EQ(actual.Children.size(), expected.Children.size());
  for (const auto& child : expected.Children) {
    // Children are matched by name, so their order in the two records may differ.
    const R* match = nullptr;
    for (const auto& own : actual.Children)
      if (own.Name == child.Name) match = &own;
    ASSERT_NE(match, nullptr) << child.Name;
    ExpectSameRecord(*match, child);
  }
}

TEST(LossBreakdownRecord, AddScaledWithZeroKeepsTotalsButCreatesEntriesAndCopiesProbes) {
  R record = Filled(5.0);
  record.NamedPowerLosses.clear();
  record.ProbeVoltages.clear();
  // Taken after both maps are cleared, so it holds the numeric fields that a zero factor must
  // leave unchanged.
  const R before = record;
  R other = Filled(100.0);
  other.ProbeVoltages["Probe: p1"] = 0.7;
  ASSERT_FALSE(record.AddScaled(other, 0.0).hasError);
  for (auto field : kFields) EXPECT_DOUBLE_EQ(record.*field, before.*field);
  ASSERT_TRUE(record.NamedPowerLosses.count("grid: current transport"));
  const NamedLossEntry& created = record.NamedPowerLosses.at("grid: current transport");
  EXPECT_EQ(created.Value, 0.0);
  EXPECT_EQ(created.Group, "front");
  EXPECT_EQ(created.Description, "lateral current transport in metal");
  EXPECT_DOUBLE_EQ(record.ProbeVoltages.at("Probe: p1"), 0.7);  // assigned, not scaled
}

// The values add up, 1.5 + 2.0 = 3.5, while group and description stay those of the addition that
// created the entry.
TEST(LossBreakdownRecord, NamedEntryAddedTwiceSumsValuesAndKeepsFirstTexts) {
  R record;
  R first;
  first.NamedCurrentLosses["x"] = {1.5, "rear", "first text"};
  R second;
  second.NamedCurrentLosses["x"] = {2.0, "front", "second text"};
  record.AddScaled(first, 1.0);
  record.AddScaled(second, 1.0);
  EXPECT_DOUBLE_EQ(record.NamedCurrentLosses.at("x").Value, 3.5);
  EXPECT_EQ(record.NamedCurrentLosses.at("x").Group, "rear");
  EXPECT_EQ(record.NamedCurrentLosses.at("x").Description, "first text");
}

// The detailed solver's per-layer children survive the driver's sum, so the per-layer
// losses of the results are not lost.
TEST(LossBreakdownRecord, AddScaledReproducesEveryFieldAndMergesChildrenByName) {
  const R source = WithChildren();
  R once;
  once.AddScaled(source, 1.0);
  R expected = source;
  expected.Name.clear();
  ExpectSameRecord(once, expected);

  // Two halves must give the whole: 0.5 x + 0.5 x = x for fields and named losses. The probe
  // voltage stays 0.61 because it is assigned; scaling it would leave 0.305. The second addition
  // must find the children made by the first, giving two and not four.
  R twice;
  twice.AddScaled(source, 0.5);
  twice.AddScaled(source, 0.5);
  ExpectSameRecord(twice, expected);
  EXPECT_EQ(twice.Children.size(), 2u);
}

TEST(LossBreakdownRecord, AddScaledKeepsTheTopName) {
  R record;
  record.Name = "top";
  R other = WithChildren();
  other.Name = "other";
  record.AddScaled(other, 1.0);
  EXPECT_EQ(record.Name, "top");
  // Unlike the top name, a child's name is taken over, since later additions need it for matching.
  EXPECT_EQ(record.Children[0].Name, "emitter");
}

TEST(LossBreakdownRecord, ClearZeroesChildrenButKeepsThemAndClearChildrenRemovesThem) {
  R record = WithChildren();
  record.Name = "top";
  record.Clear();
  for (auto field : kFields) EXPECT_EQ(record.*field, 0.0);
  EXPECT_TRUE(record.ProbeVoltages.empty());
  EXPECT_TRUE(record.NamedCurrentLosses.empty());
  EXPECT_TRUE(record.NamedPowerLosses.empty());
  EXPECT_EQ(record.Name, "top");
  // Must be fatal, as the checks below index Children[1].
  ASSERT_EQ(record.Children.size(), 2u);
  EXPECT_EQ(record.Children[1].Name, "bulk");
  for (auto field : kFields) EXPECT_EQ(record.Children[1].*field, 0.0);
  EXPECT_TRUE(record.Children[1].NamedPowerLosses.empty());
  record.ClearChildren();
  EXPECT_TRUE(record.Children.empty());
}

// Each call books current times voltage into its own field and into OtherLoss, and returns the
// running OtherLoss: 1e-3 + 2e-3 * 0.1 = 1.2e-3, then + 1e-3 * 0.2 = 1.4e-3, then + 3e-3 * 0.5 =
// 2.9e-3. The calls build on each other, so their order fixes the expected numbers.
TEST(LossBreakdownRecord, InterfaceAndSurfaceTermsBookIntoOtherLoss) {
  R record;
  record.OtherLoss = 1e-3;
  EXPECT_DOUBLE_EQ(record.AddInterfaceElectronLoss(2e-3, 0.1), 1.2e-3);
  EXPECT_DOUBLE_EQ(record.InterfaceElectronLoss, 2e-4);
  EXPECT_DOUBLE_EQ(record.AddInterfaceHoleLoss(1e-3, 0.2), 1.4e-3);
  EXPECT_DOUBLE_EQ(record.InterfaceHoleLoss, 2e-4);
  EXPECT_DOUBLE_EQ(record.AddSurfaceRecombination(3e-3, 0.5), 2.9e-3);
  EXPECT_DOUBLE_EQ(record.SurfaceRecombinationCurrent, 3e-3);
  EXPECT_DOUBLE_EQ(record.SurfaceRecombinationLoss, 1.5e-3);
}

}  // namespace
