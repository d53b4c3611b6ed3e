#pragma once
// What a reader of a solved bulk model sees, for the checks that writing results leaves the
// solution as solved: every total of the loss record, the output power and the features'
// accumulated totals.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "SpatialSink.h"
#include "device/DomainClass.h"
#include "electrical/ESolverClass.h"

// The loss record's fields, named entries and probes, the output power and every feature's
// totals, in a fixed order.
inline std::vector<double> SolvedTotals(ESolverClass& solver, const DomainClass& domain) {
  const LossBreakdownRecord& r = solver.LossRecord;
  std::vector<double> v = {r.TerminalCurrent, r.DeltaNAverage, r.QFSplitAverage, r.PowerBalanceError,
                           r.RecombinationRateAverage, r.ExcessSheetConductance, r.TotalResistiveLoss,
                           r.GeneratedPower, r.ElectronTransportLoss, r.HoleTransportLoss, r.ResistiveElectronLoss,
                           r.ResistiveHoleLoss, r.AugerLoss, r.RadiativeLoss, r.SrhLoss, r.UserLifetimeLoss,
                           r.AugerCurrent, r.RadiativeCurrent, r.SrhCurrent, r.UserLifetimeCurrent, r.OtherLoss,
                           r.InterfaceElectronLoss, r.InterfaceHoleLoss, r.SurfaceRecombinationLoss,
                           r.SurfaceRecombinationCurrent, solver.GetOutputPower()};
  for (const auto* named : {&r.NamedCurrentLosses, &r.NamedPowerLosses})
    for (const auto& entry : *named) v.push_back(entry.second.Value);
  for (const auto& probe : r.ProbeVoltages) v.push_back(probe.second);
  for (const SkinFeatureClass& s : domain.skinFeatures)
    v.insert(v.end(), {s.GetCurrent(), s.VerticalResistanceLoss, s.ContactRecombinationCurrent,
                       s.ContactRecombinationPower, s.NonContactRecombinationCurrent, s.NonContactRecombinationPower,
                       s.J02EdgeCurrent, s.J02EdgePower, s.OppositePolarityLoss, s.SubcellPowerLoss,
                       s.SubcellCurrentLoss, s.SubcellGeneratedPower, s.SubcellGeneratedCurrent,
                       s.SubcellJunctionLoss});
  for (const ContactFeatureClass& f : domain.contactFeatures) v.push_back(f.GetCurrent());
  for (const MetalFeatureClass& f : domain.metalFeatures) v.push_back(f.GetCurrent());
  for (const PadFeatureClass& f : domain.padFeatures) v.push_back(f.GetCurrent());
  return v;
}

// A probe "centre" at the middle of the front side, its voltage booked by PostProcess.
inline void ProbeFrontCentre(ESolverClass& solver, DomainClass& domain) {
  ProbeRecord probe;
  probe.name = "centre";
  probe.side = 1;
  probe.positionX = domain.size[1] / 2;
  domain.probes = {probe};
  const MessageList processed = solver.PostProcess();
  ASSERT_FALSE(processed.hasError) << processed.errors.front();
  ASSERT_EQ(solver.LossRecord.ProbeVoltages.count("Probe: centre"), 1u);
}

// The datasets of one write, by name.
using WrittenDatasets = std::vector<std::pair<std::string, std::vector<double>>>;

// Writes the solver's results twice, each time into a fresh results file: after each write
// every solved total is bit for bit as before the first, and the second write gives the
// datasets of the first. The datasets of a write are read by `read`; none is a failure.
inline void ExpectRepeatedWritesLeaveTheSolution(ESolverClass& solver, const DomainClass& domain,
                                                 const std::function<WrittenDatasets(SpatialSink&)>& read) {
  const LossBreakdownRecord before = solver.LossRecord;
  const std::vector<double> totals = SolvedTotals(solver, domain);
  WrittenDatasets first;
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE("write " + std::to_string(pass + 1));
    SpatialSink sink;
    const MessageList written = solver.WriteResults(sink.set);
    ASSERT_FALSE(written.hasError) << written.errors.front();
    const WrittenDatasets datasets = read(sink);
    ASSERT_FALSE(datasets.empty());
    if (pass == 0) first = datasets;
    else EXPECT_EQ(datasets, first);
    EXPECT_EQ(SolvedTotals(solver, domain), totals);
  }
  const LossBreakdownRecord& after = solver.LossRecord;
  EXPECT_EQ(after.ProbeVoltages, before.ProbeVoltages);
  ASSERT_EQ(after.NamedPowerLosses.size(), before.NamedPowerLosses.size());
  ASSERT_EQ(after.NamedCurrentLosses.size(), before.NamedCurrentLosses.size());
  for (const auto& [name, entry] : before.NamedCurrentLosses) EXPECT_EQ(after.NamedCurrentLosses.count(name), 1u) << name;
  for (const auto& [name, entry] : before.NamedPowerLosses) EXPECT_EQ(after.NamedPowerLosses.count(name), 1u) << name;
}
