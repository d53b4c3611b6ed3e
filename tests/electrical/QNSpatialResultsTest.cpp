#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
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
  const CurveResult* front = sink.set.Curves.Find("Jterm_front(X)");
  ASSERT_NE(front, nullptr);
  const MeshAxisRecord& x = Mesh().XAxis;
  double weighted = 0.0;
  for (size_t m = 0; m < front->values.size(); ++m)
    weighted += front->values[m] * x.Widths[m + static_cast<size_t>(x.LeadingNodeCount)];
  const double J = 1000 * std::abs(solver.LossRecord.TerminalCurrent);
  EXPECT_NEAR(std::abs(weighted) / x.Length, J, 1e-6 * J);
}

// Writing results twice leaves the solution's loss record, output power and feature totals
// exactly as solved, and writes the same fields both times.
TEST_F(LitFullAreaCell, WritingResultsLeavesTheSolvedTotalsUntouched) {
  ASSERT_NO_FATAL_FAILURE(Solve(TwoDimensionalCell() + Lines{"MetalFeature(2).Geometry.Shape = 'full'"}));
  const LossBreakdownRecord before = solver.LossRecord;
  const double power = solver.GetOutputPower();
  std::vector<double> skinTotals;
  for (const SkinFeatureClass& s : domain.skinFeatures)
    for (const double v : {s.GetCurrent(), s.ContactRecombinationCurrent, s.NonContactRecombinationPower})
      skinTotals.push_back(v);
  std::vector<double> first;
  for (int pass = 0; pass < 2; ++pass) {
    SpatialSink sink;
    ASSERT_FALSE(solver.WriteResults(sink.set).hasError);
    const std::vector<double> el = sink.Values("/Spatial/JelZ");
    if (pass == 0) first = el;
    else EXPECT_EQ(el, first);
  }
  const LossBreakdownRecord& after = solver.LossRecord;
  EXPECT_EQ(after.TerminalCurrent, before.TerminalCurrent);
  EXPECT_EQ(after.GeneratedPower, before.GeneratedPower);
  EXPECT_EQ(after.AugerLoss, before.AugerLoss);
  EXPECT_EQ(after.UserLifetimeCurrent, before.UserLifetimeCurrent);
  EXPECT_EQ(after.ResistiveElectronLoss, before.ResistiveElectronLoss);
  EXPECT_EQ(after.QFSplitAverage, before.QFSplitAverage);
  EXPECT_EQ(after.ProbeVoltages, before.ProbeVoltages);
  ASSERT_EQ(after.NamedPowerLosses.size(), before.NamedPowerLosses.size());
  for (const auto& [name, entry] : before.NamedPowerLosses) EXPECT_EQ(after.NamedPowerLosses.at(name).Value, entry.Value);
  EXPECT_EQ(solver.GetOutputPower(), power);
  std::vector<double> skinAfter;
  for (const SkinFeatureClass& s : domain.skinFeatures)
    for (const double v : {s.GetCurrent(), s.ContactRecombinationCurrent, s.NonContactRecombinationPower})
      skinAfter.push_back(v);
  EXPECT_EQ(skinAfter, skinTotals);
}

}  // namespace
