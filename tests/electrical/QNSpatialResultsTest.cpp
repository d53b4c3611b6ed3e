#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "QNSettingsCell.h"
#include "SpatialSink.h"
#include "foundation/HDF5FileClass.h"
#include "results/ResultSet.h"
#include "support/TempFolder.h"

namespace {

// A lit cell with full-area contacts at 0.55 V, one- or two-dimensional: its current flows
// straight through the wafer.
class LitFullAreaCell : public QNSettingsCell {
 protected:
  void Solve(const Lines& extra) {
    ASSERT_NO_FATAL_FAILURE(Read(kConductiveRearSkin + extra +
                                 Lines{"Bulk.Electrical.Recombination.Type = 'fixed-lifetime'",
                                       "Bulk.Electrical.Recombination.FixedLifetime = 1 ms"}));
    ASSERT_FALSE(Init().hasError);
    FillGeneration(2.4e19);
    ASSERT_NO_FATAL_FAILURE(SolveSettled(0.55));
    ASSERT_FALSE(solver.PostProcess().hasError);
  }
};

TEST_F(LitFullAreaCell, OneDimensionalFieldsAreTheCurrentsAndNodeQuantities) {
  ASSERT_NO_FATAL_FAILURE(Solve({}));
  SpatialSink sink;
  const MessageList written = solver.WriteResults(sink.set);
  ASSERT_FALSE(written.hasError) << written.errors.front();
  EXPECT_EQ(sink.FieldsInOrder(), (std::vector<std::string>{"JelZ", "JholZ", "QFPel", "QFPhol", "QFPsplit",
                                                            "Generation", "Recombination", "deltan", "n", "p"}));
  EXPECT_TRUE(sink.set.Curves.empty());  // no maps in one dimension
  // Electrons and holes together carry the terminal current through every bulk node.
  const std::vector<double> el = sink.Values("/Spatial/JelZ"), hol = sink.Values("/Spatial/JholZ");
  ASSERT_EQ(el.size(), static_cast<size_t>(Mesh().ZAxis.InteriorNodeCount));
  const double J = 1000 * std::abs(solver.LossRecord.TerminalCurrent);
  ASSERT_GT(J, 10.0);
  for (size_t k = 0; k < el.size(); ++k) EXPECT_NEAR(std::abs(el[k] + hol[k]), J, 1e-6 * J) << k;
  // Generation is the filled rate.
  for (const double g : sink.Values("/Spatial/Generation")) EXPECT_NEAR(g, 2.4e19, 1e-9 * 2.4e19);
}

TEST_F(LitFullAreaCell, TwoDimensionalTerminalMapCarriesTheTerminalCurrent) {
  ASSERT_NO_FATAL_FAILURE(Solve(TwoDimensionalCell() + Lines{"MetalFeature(2).Geometry.Shape = 'full'"}));
  SpatialSink sink;
  const MessageList written = solver.WriteResults(sink.set);
  ASSERT_FALSE(written.hasError) << written.errors.front();
  EXPECT_EQ(sink.FieldsInOrder(),
            (std::vector<std::string>{"JelZ", "JholZ", "JelX", "JholX", "Jel", "Jhol", "QFPel", "QFPhol", "QFPsplit",
                                      "Generation", "Recombination", "deltan", "n", "p"}));
  // The skin and metal rows lie outside the fields' window: they enter no field, yet they are
  // evaluated, for the terminal map below comes from the front metal row.
  const size_t interior = static_cast<size_t>(Mesh().ZAxis.InteriorNodeCount) *
                          static_cast<size_t>(Mesh().XAxis.InteriorNodeCount);
  ASSERT_LT(static_cast<int32_t>(interior), Mesh().NodeCountZ * Mesh().NodeCountX);
  for (const std::string& field : sink.FieldsInOrder()) EXPECT_EQ(sink.Values("/Spatial/" + field).size(), interior) << field;
  const CurveResult* front = sink.set.Curves.Find("Jterm_front(X)");
  ASSERT_NE(front, nullptr);
  const MeshAxisRecord& x = Mesh().XAxis;
  double weighted = 0.0;
  for (size_t m = 0; m < front->values.size(); ++m)
    weighted += front->values[m] * x.Widths[m + static_cast<size_t>(x.LeadingNodeCount)];
  const double J = 1000 * std::abs(solver.LossRecord.TerminalCurrent);
  EXPECT_NEAR(std::abs(weighted) / x.Length, J, 1e-6 * J);
}

// With the metal solved by finite differences, pads lie in the metal rows, outside the
// fields' window. A pad that can no longer be evaluated (its contact resistivity set to zero
// after the solve) makes the results pass report it, so its nodes are evaluated, while every
// field keeps the interior's size and the values of a clean write: they enter no field.
TEST_F(LitFullAreaCell, ANodeOutsideTheWindowEntersNoFieldButIsEvaluated) {
  Lines pads = {"Solver.Electrical.MetalModelType = 'finite-differences'", "MetalFeature(2).Geometry.Shape = 'full'"};
  for (const auto& [k, plane, polarity] : {std::tuple{"1", "front", "n-type"}, std::tuple{"2", "rear", "p-type"}}) {
    const std::string pad = std::string("PadFeature(") + k + ").";
    pads = pads + Lines{std::string("MetalFeature(") + k + ").Electrical.Rsheet = 1e-3 Ohm",
                        pad + "Name = '" + plane + " pad'", pad + "Geometry.Shape = 'full'",
                        pad + "Geometry.Plane = '" + plane + "'",
                        pad + "Electrical.Polarity = '" + polarity + "'",
                        pad + "Electrical.ContactResistivity = 1 mOhmcm2"};
  }
  ASSERT_NO_FATAL_FAILURE(Solve(TwoDimensionalCell() + pads));
  ASSERT_FALSE(domain.padFeatures.empty());
  SpatialSink clean;
  const MessageList first = solver.WriteResults(clean.set);
  ASSERT_FALSE(first.hasError) << first.errors.front();
  const std::vector<std::string> fields = clean.FieldsInOrder();
  ASSERT_EQ(fields.size(), 14u);
  PadFeatureClass& pad = domain.padFeatures.front();
  const double resistivity = pad.ContactResistivity;
  pad.ContactResistivity = 0.0;
  SpatialSink broken;
  const MessageList written = solver.WriteResults(broken.set);
  pad.ContactResistivity = resistivity;
  ASSERT_TRUE(written.hasError);
  EXPECT_EQ(written.errors.front(), "pad '" + pad.Name + "' needs a positive contact resistivity");
  EXPECT_EQ(broken.FieldsInOrder(), fields);
  const size_t interior = static_cast<size_t>(Mesh().ZAxis.InteriorNodeCount) *
                          static_cast<size_t>(Mesh().XAxis.InteriorNodeCount);
  for (const std::string& field : fields) {
    const std::vector<double> values = broken.Values("/Spatial/" + field);
    EXPECT_EQ(values.size(), interior) << field;
    EXPECT_EQ(values, clean.Values("/Spatial/" + field)) << field;
  }
}

// Every total a reader of the solution sees, in a fixed order: the loss record's fields, named
// entries and probes, the output power and every feature's accumulated totals.
std::vector<double> SolvedTotals(QNESolverClass& solver, const DomainClass& domain) {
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

// Writing results twice leaves the solution's loss record, output power and feature totals
// exactly as solved, and writes the same fields both times.
TEST_F(LitFullAreaCell, WritingResultsLeavesTheSolvedTotalsUntouched) {
  ASSERT_NO_FATAL_FAILURE(Solve(TwoDimensionalCell() + Lines{"MetalFeature(2).Geometry.Shape = 'full'"}));
  ProbeRecord probe;
  probe.name = "centre";
  probe.side = 1;
  probe.positionX = domain.size[1] / 2;
  domain.probes = {probe};
  ASSERT_FALSE(solver.PostProcess().hasError);
  ASSERT_EQ(solver.LossRecord.ProbeVoltages.count("Probe: centre"), 1u);
  const LossBreakdownRecord before = solver.LossRecord;
  const std::vector<double> totals = SolvedTotals(solver, domain);
  ASSERT_GT(before.NamedPowerLosses.size(), 0u);
  std::vector<std::vector<double>> first;
  for (int pass = 0; pass < 2; ++pass) {
    SpatialSink sink;
    ASSERT_FALSE(solver.WriteResults(sink.set).hasError);
    const std::vector<std::string> fields = sink.FieldsInOrder();
    ASSERT_FALSE(fields.empty());
    for (size_t k = 0; k < fields.size(); ++k) {
      const std::vector<double> values = sink.Values("/Spatial/" + fields[k]);
      if (pass == 0) first.push_back(values);
      else EXPECT_EQ(values, first[k]) << fields[k];
    }
    EXPECT_EQ(SolvedTotals(solver, domain), totals) << "after write " << pass + 1;
  }
  const LossBreakdownRecord& after = solver.LossRecord;
  EXPECT_EQ(after.ProbeVoltages, before.ProbeVoltages);
  ASSERT_EQ(after.NamedPowerLosses.size(), before.NamedPowerLosses.size());
  ASSERT_EQ(after.NamedCurrentLosses.size(), before.NamedCurrentLosses.size());
  for (const auto& [name, entry] : before.NamedCurrentLosses) EXPECT_EQ(after.NamedCurrentLosses.count(name), 1u) << name;
}

}  // namespace
