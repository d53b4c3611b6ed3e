#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "QNSettingsCell.h"
#include "SolvedTotals.h"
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

// Writing results twice leaves the solution's loss record, output power and feature totals
// exactly as solved, and writes the same fields both times.
TEST_F(LitFullAreaCell, WritingResultsLeavesTheSolvedTotalsUntouched) {
  ASSERT_NO_FATAL_FAILURE(Solve(TwoDimensionalCell() + Lines{"MetalFeature(2).Geometry.Shape = 'full'"}));
  ASSERT_NO_FATAL_FAILURE(ProbeFrontCentre(solver, domain));
  ASSERT_GT(solver.LossRecord.NamedPowerLosses.size(), 0u);
  ExpectRepeatedWritesLeaveTheSolution(solver, domain, [](SpatialSink& sink) {
    WrittenDatasets datasets;
    for (const std::string& field : sink.FieldsInOrder()) datasets.emplace_back(field, sink.Values("/Spatial/" + field));
    return datasets;
  });
}

}  // namespace
