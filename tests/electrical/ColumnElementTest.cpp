#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "FrontSubcellLines.h"
#include "ResSettingsCell.h"
#include "SolvedTotals.h"
#include "SpatialSink.h"
#include "electrical/BulkFDClass.h"
#include "results/ResultSet.h"
#include "foundation/NumericHelpers.h"
#include "foundation/TwoDiodeModel.h"

namespace {

// A 1-D equivalent-circuit cell with a J0 bulk (ideality 1), J0 skins on both sides with full
// collection and an ohmic vertical resistivity under the front emitter.
Lines J0Column(double J0bulk, double J0front, double J0rear) {
  Lines lines = kConductiveRearSkin +
                Lines{"Solver.Electrical.BulkModelType = 'equivalent-circuit'", "Bulk.Electrical.EQCInputType = 'J0'",
                      "Bulk.Electrical.J0 = " + std::to_string(J0bulk * 1e15) + " fA/cm2",
                      "Bulk.BackgroundDoping.SettingType = 'dopingtype-resistivity'",
                      "Bulk.BackgroundDoping.DopingType = 'p-type'", "Bulk.BackgroundDoping.Resistivity = 1",
                      "SkinFeature(1).Lumped.Electrical.VerticalResistivityEnable = 1",
                      "SkinFeature(1).Lumped.Electrical.VerticalResistivity.OhmicResistivity = 2 mOhmcm2"};
  for (auto [skin, J0] : {std::pair{"SkinFeature(1)", J0front}, std::pair{"SkinFeature(2)", J0rear}})
    for (const char* model : {"ContactedRecombination", "NonContactedRecombination"}) {
      const std::string group = std::string(skin) + ".Lumped.Electrical." + model;
      lines = lines + Lines{group + ".ModelType = 'J0'", group + ".J0 = " + std::to_string(J0 * 1e15) + " fA/cm2"};
    }
  return lines;
}

class EquivalentCircuitColumn : public ResSettingsCell {
 protected:
  // Generation current density Jgen (A/cm2) spread over the column's nodes; returns the
  // column's generation as the mesh sums it (rear end, front end and bulk values).
  double FillColumn(double Jgen) {
    BulkMeshClass& mesh = Mesh();
    mesh.ResetNodeValues();
    double* column = mesh.GetNodeValueColumn(0, 0);
    for (int32_t z = 0; z < mesh.NodeCountZ; ++z) column[z] = Jgen / mesh.NodeCountZ;
    double r = 0.0, f = 0.0, b = 0.0;
    mesh.GetColumnValues(0, 0, r, f, b);
    return r + f + b;
  }
  // Writes the solved results with maps into the sink; names gets the line profiles of the
  // bulk maps in the order they were written.
  void WriteBulkMaps(SpatialSink& sink, std::vector<std::string>& names) {
    const MessageList written = solver.WriteResults(sink.set);
    ASSERT_FALSE(written.hasError) << written.errors.front();
    std::vector<std::pair<int32_t, std::string>> bulk;
    for (const auto& [name, curve] : sink.set.Curves)
      if (curve.Group == "line profiles of Maps" && name.find("P") != 0) bulk.emplace_back(curve.Index, name);
    std::sort(bulk.begin(), bulk.end());
    names.clear();
    for (const auto& entry : bulk) names.push_back(entry.second);
  }
};

// The column's element against the two-diode closed form with J01 the sum of the bulk and
// skin J0 values, J02 the sum of the skins' J02 values (contacted and non-contacted parts
// alike, both with full collection), Jgen the column's generation and Rs the front vertical
// resistivity.
struct SkinJ02 {
  const char* name;
  double J02front, J02rear;  // A/cm2
};

class EquivalentCircuitElement : public EquivalentCircuitColumn, public ::testing::WithParamInterface<SkinJ02> {};

TEST_P(EquivalentCircuitElement, ElementCurrentIsTheTwoDiodeClosedForm) {
  const double J0bulk = 10e-15, J0front = 30e-15, J0rear = 20e-15, Jgen = 0.04, Rs = 2e-3;
  const SkinJ02& c = GetParam();
  Lines lines = J0Column(J0bulk, J0front, J0rear);
  for (auto [skin, J02] : {std::pair{"SkinFeature(1)", c.J02front}, std::pair{"SkinFeature(2)", c.J02rear}})
    for (const char* model : {"ContactedRecombination", "NonContactedRecombination"})
      lines = lines + Lines{std::string(skin) + ".Lumped.Electrical." + model + ".J02 = " + std::to_string(J02 * 1e9) +
                            " nA/cm2"};
  ASSERT_NO_FATAL_FAILURE(Read(lines, nullptr));
  ASSERT_EQ(domain.deviceType, DeviceTypeCode::EquivalentCircuit);
  const MessageList built = Init();
  ASSERT_FALSE(built.hasError) << built.errors.front();
  const double m = FillColumn(Jgen);
  ASSERT_GT(m, 0.5 * Jgen);
  const MessageList guess = solver.SetInitialGuess(0.6);
  ASSERT_FALSE(guess.hasError) << guess.errors.front();
  ASSERT_EQ(solver.ResModel.ColumnElements.size(), 1u);
  const ColumnElement& E = solver.ResModel.ColumnElements[0][0];
  EXPECT_NEAR(E.NetGeneration, m, 1e-12);
  TwoDiodeModel model;
  model.Jgen = m;
  model.J01 = J0bulk + J0front + J0rear;
  model.J02 = c.J02front + c.J02rear;
  model.Rseries = Rs;
  model.Rshunt = 1e30;
  model.Vthermal = records[0].Vt;
  for (double V = 0.0; V <= 0.75; V += 0.05) {
    double expected = 0.0, J = 0.0, dJ = 0.0;
    ASSERT_FALSE(model.CurrentAtVoltage(V, expected).hasError);
    std::vector<double> members;
    ASSERT_FALSE(E.Curve.Evaluate(V, J, dJ, members).hasError);
    EXPECT_NEAR(J, expected, std::max(2e-3 * std::abs(expected), 1e-5)) << V;
  }
  double Voc = 0.0;
  ASSERT_FALSE(model.TerminalVoltageAtCurrent(0.0, Voc).hasError);
  EXPECT_NEAR(E.OpenCircuitVoltage, Voc, 1e-4);
}

INSTANTIATE_TEST_SUITE_P(Skins, EquivalentCircuitElement,
                         ::testing::Values(SkinJ02{"J0Only", 0.0, 0.0}, SkinJ02{"J02Skins", 4e-9, 2e-9}),
                         [](const ::testing::TestParamInfo<SkinJ02>& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// The 1-D equivalent-circuit cell solved: its terminal current is the two-diode closed form
// with the contact resistivities added to the series resistance.
TEST_F(EquivalentCircuitColumn, OneDimensionalCellFollowsTheTwoDiodeModel) {
  const double J0bulk = 10e-15, J0front = 30e-15, J0rear = 20e-15, Jgen = 0.04;
  ASSERT_NO_FATAL_FAILURE(Read(J0Column(J0bulk, J0front, J0rear), nullptr));
  ASSERT_FALSE(Init().hasError);
  const double m = FillColumn(Jgen);
  TwoDiodeModel model;
  model.Jgen = m;
  model.J01 = J0bulk + J0front + J0rear;
  model.Rseries = 2e-3 + 1e-3 + 1e-3;  // vertical, front and rear contacts
  model.Vthermal = records[0].Vt;
  for (const double V : {0.3, 0.6, 0.68}) {
    SCOPED_TRACE(V);
    const MessageList solved = solver.Solve(V, 0);
    ASSERT_FALSE(solved.hasError) << solved.errors.front();
    double expected = 0.0;
    ASSERT_FALSE(model.CurrentAtVoltage(V, expected).hasError);
    EXPECT_NEAR(solver.LossRecord.TerminalCurrent, expected, std::max(2e-3 * std::abs(expected), 1e-5));
  }
}

}  // namespace

namespace {

// A 2-D equivalent-circuit unit cell with semiconductor bulk properties (fixed lifetime),
// lit, at 0.55 V.
class EquivalentCircuitUnitCell : public EquivalentCircuitColumn {
 protected:
  void SolveAt(double V, const Lines& bulk) {
    ASSERT_NO_FATAL_FAILURE(Read(kConductiveRearSkin + TwoDimensionalCell() + bulk +
                                     Lines{"Solver.Electrical.BulkModelType = 'equivalent-circuit'",
                                           "MetalFeature(2).Geometry.Shape = 'full'"},
                                 nullptr));
    ASSERT_EQ(domain.deviceType, DeviceTypeCode::EquivalentCircuit);
    ASSERT_FALSE(Init().hasError);
    BulkMeshClass& mesh = Mesh();
    mesh.ResetNodeValues();
    for (int32_t x = 0; x < mesh.NodeCountX; ++x) {
      double* column = mesh.GetNodeValueColumn(x, 0);
      for (int32_t z = 0; z < mesh.NodeCountZ; ++z) column[z] = 0.04 * mesh.XAxis.Widths[static_cast<size_t>(x)] / mesh.NodeCountZ;
    }
    const MessageList solved = solver.Solve(V, 0);
    ASSERT_FALSE(solved.hasError) << solved.errors.front();
  }
};

const Lines kFixedLifetime = {"Bulk.Electrical.Recombination.Type = 'fixed-lifetime'",
                              "Bulk.Electrical.Recombination.FixedLifetime = 1 ms"};

TEST_F(EquivalentCircuitUnitCell, LossesAddUpToTheDeliveredPower) {
  ASSERT_NO_FATAL_FAILURE(SolveAt(0.55, kFixedLifetime));
  ResultSet results;
  ASSERT_FALSE(BulkFDClass::WriteBulkLossAnalysis(solver.LossRecord, results, domain, 1.0).hasError);
  const double V = 0.55, J = solver.LossRecord.TerminalCurrent;
  ASSERT_LT(J, 0.0);
  const double generated = results.PLA.Find("generated power")->value;
  double others = 0.0;
  for (const auto& [name, entry] : results.PLA)
    if (name != "generated power") others += entry.value;
  EXPECT_NEAR(generated - others, -1000 * J * V, 1e-4 * generated);
}

// Writing results twice leaves the solved equivalent-circuit cell exactly as solved (loss
// record, probe, output power and feature totals) and writes the same maps both times.
TEST_F(EquivalentCircuitUnitCell, WritingResultsLeavesTheSolvedTotalsUntouched) {
  ASSERT_NO_FATAL_FAILURE(SolveAt(0.55, kFixedLifetime));
  ASSERT_NO_FATAL_FAILURE(ProbeFrontCentre(solver, domain));
  ASSERT_GT(solver.LossRecord.NamedPowerLosses.size(), 0u);
  ExpectRepeatedWritesLeaveTheSolution(solver, domain, [](SpatialSink& sink) {
    WrittenDatasets datasets;
    for (const auto& [name, curve] : sink.set.Curves) datasets.emplace_back(name, curve.values);
    return datasets;
  });
}

TEST_F(EquivalentCircuitUnitCell, BulkMapsAreWrittenWithTheirUnits) {
  ASSERT_NO_FATAL_FAILURE(SolveAt(0.55, kFixedLifetime));
  SpatialSink sink;
  std::vector<std::string> names;
  ASSERT_NO_FATAL_FAILURE(WriteBulkMaps(sink, names));
  const ResultSet& results = sink.set;
  EXPECT_EQ(names, (std::vector<std::string>{"QFPsplit(X)", "Jgen(X)", "Recombination(X)", "deltan(X)", "n(X)",
                                             "p(X)"}));
  const CurveResult& split = *results.Curves.Find("QFPsplit(X)");
  EXPECT_EQ(split.Unit, "V");
  // The junction voltage lies above the terminal voltage of a cell that delivers current.
  for (const double S : split.values) EXPECT_GT(S, 0.55);
  for (const double g : results.Curves.Find("Jgen(X)")->values) EXPECT_NEAR(g, 40.0, 1e-9);
}

}  // namespace

namespace {

// Without generation the current grid starts just below zero (1e-8 shifted by -2e-8): rows
// far below the 1e-8 of an unshifted grid are kept. The diodes carry no reverse current
// beyond their J0, so the rows below zero are dropped; the element's zero-current point is
// still at zero voltage.
TEST_F(EquivalentCircuitColumn, ADarkColumnUsesTheShiftedZeroGenerationGrid) {
  ASSERT_NO_FATAL_FAILURE(Read(J0Column(10e-15, 30e-15, 20e-15), nullptr));
  ASSERT_FALSE(Init().hasError);
  FillColumn(0.0);
  const MessageList guess = solver.SetInitialGuess(0.6);
  ASSERT_FALSE(guess.hasError) << guess.errors.front();
  const ColumnElement& E = solver.ResModel.ColumnElements[0][0];
  EXPECT_EQ(E.NetGeneration, 0.0);
  const std::vector<double>& J = E.Curve.mainCurve.Y;
  ASSERT_FALSE(J.empty());
  const double smallest = *std::min_element(J.begin(), J.end());
  EXPECT_LT(smallest, 1e-9);
  EXPECT_GE(smallest, -1e-8 - 1e-15);
  EXPECT_EQ(E.OpenCircuitVoltage, 0.0);
}

// A column under a lumped subcell that the side does not resolve as nodes carries at most
// the subcell's photocurrent: its net generation is capped at the subcell curve's most
// negative current (the largest current would be a forward one far above the generation and
// turn the element's grid into NaN). The domain resolves subcells as nodes, so the side's flag
// is cleared by hand.
TEST_F(EquivalentCircuitColumn, AnUnresolvedSubcellCapsTheColumnAtItsPhotocurrent) {
  ASSERT_NO_FATAL_FAILURE(Read(J0Column(10e-15, 30e-15, 20e-15) + kFrontSubcell, nullptr));
  ASSERT_TRUE(domain.sides[1].HasSubcell);
  domain.sides[1].HasSubcell = false;
  const MessageList built = Init();
  ASSERT_FALSE(built.hasError) << built.errors.front();
  const double columnGeneration = FillColumn(0.04);
  const double topCell = 0.02;  // A/cm2, below the column's own generation
  Mesh().sides[1].NodeTable[0][0].SubcellGeneration = topCell;
  const MessageList guess = solver.SetInitialGuess(0.6);
  ASSERT_FALSE(guess.hasError) << guess.errors.front();
  const ColumnElement& E = solver.ResModel.ColumnElements[0][0];
  ASSERT_GT(E.FrontMember, 0);
  const std::vector<double>& subcell = E.FrontSubcellCurve.Y;
  ASSERT_FALSE(subcell.empty());
  const double photocurrent = -*std::min_element(subcell.begin(), subcell.end());
  EXPECT_NEAR(photocurrent, topCell, 1e-3 * topCell);  // a large shunt: the photocurrent itself
  EXPECT_EQ(E.NetGeneration, photocurrent);
  EXPECT_LT(E.NetGeneration, columnGeneration);
  for (const double J : E.Curve.mainCurve.Y) ASSERT_TRUE(std::isfinite(J));
  EXPECT_TRUE(std::isfinite(E.OpenCircuitVoltage));
  EXPECT_GT(E.OpenCircuitVoltage, 0.0);
}

// A column whose generation is not a number cannot be tabulated: the solve ends with an error.
TEST_F(EquivalentCircuitColumn, ANaNGenerationEndsTheSolveWithAnError) {
  ASSERT_NO_FATAL_FAILURE(Read(J0Column(10e-15, 30e-15, 20e-15), nullptr));
  ASSERT_FALSE(Init().hasError);
  FillColumn(std::nan(""));
  EXPECT_TRUE(solver.Solve(0.5, 0).hasError);
}

}  // namespace

namespace {

// A 2-D equivalent-circuit cell of identical columns in parallel: full-area contacts, metal at
// constant potential on both sides and uniform generation, so that no current flows
// laterally and every column carries the terminal current density. Its JV curve is the
// one-diode closed form with J01 the bulk and skin J0 values, Rs the vertical and the two
// contact resistivities.
class ParallelColumns : public EquivalentCircuitColumn {
 protected:
  static constexpr double kJ0bulk = 10e-15, kJ0front = 30e-15, kJ0rear = 20e-15;  // A/cm2
  static constexpr double kRs = 2e-3 + 1e-3 + 1e-3;                               // Ohm cm2

  void Build(double Jgen) {
    ASSERT_NO_FATAL_FAILURE(Read(J0Column(kJ0bulk, kJ0front, kJ0rear) + TwoDimensionalCell() +
                                     Lines{"MetalFeature(2).Geometry.Shape = 'full'"},
                                 nullptr));
    ASSERT_EQ(domain.deviceType, DeviceTypeCode::EquivalentCircuit);
    const MessageList built = Init();
    ASSERT_FALSE(built.hasError) << built.errors.front();
    BulkMeshClass& mesh = Mesh();
    ASSERT_GT(mesh.NodeCountX, 3);
    mesh.ResetNodeValues();
    for (int32_t x = 0; x < mesh.NodeCountX; ++x)
      mesh.GetNodeValueColumn(x, 0)[mesh.ZAxis.LeadingNodeCount] = Jgen * mesh.XAxis.Widths[static_cast<size_t>(x)];
    model.Jgen = Jgen;
    model.J01 = kJ0bulk + kJ0front + kJ0rear;
    model.Rseries = kRs;
    model.Vthermal = records[0].Vt;
  }

  // The columns' element currents averaged over the cell (A/cm2).
  double ColumnCurrent() const {
    const ResFDClass& res = solver.ResModel;
    double columns = 0.0;
    for (int32_t x = 0; x < res.ColumnCount[1]; ++x)
      columns += res.ColumnElements[0][static_cast<size_t>(x)].Current * res.Width(1, res.ColumnStart[1] + x);
    return columns / res.DomainArea;
  }

  // Solves V from the previous point and checks convergence, current conservation between
  // the columns and the terminals, and the closed form.
  void SolveAndCompare(double V) {
    SCOPED_TRACE(V);
    const MessageList solved = solver.Solve(V, 0);
    ASSERT_FALSE(solved.hasError) << solved.errors.front();
    EXPECT_FALSE(solved.hasWarning) << solved.warnings.front();
    EXPECT_LE(solver.LastIterations, 4);
    const double columns = ColumnCurrent();
    const double J = solver.LossRecord.TerminalCurrent;
    EXPECT_NEAR(J, columns, 1e-9 * std::abs(columns) + 1e-15);
    double expected = 0.0;
    ASSERT_FALSE(model.CurrentAtVoltage(V, expected).hasError);
    EXPECT_NEAR(J, expected, std::max(2e-3 * std::abs(expected), 1e-5 * model.Jgen));
  }

  TwoDiodeModel model;
};

// A light JV sweep from short circuit to past the open-circuit voltage: every point converges
// in a few Newton steps from the one before, and the curve is the closed form through Voc.
TEST_F(ParallelColumns, LightSweepConvergesAtEveryPointAndFollowsTheClosedForm) {
  ASSERT_NO_FATAL_FAILURE(Build(0.04));
  double Voc = 0.0;
  ASSERT_FALSE(model.TerminalVoltageAtCurrent(0.0, Voc).hasError);
  ASSERT_GT(Voc, 0.65);
  for (double V = 0.0; V <= Voc + 0.03; V += 0.03) ASSERT_NO_FATAL_FAILURE(SolveAndCompare(V));
  EXPECT_GT(solver.LossRecord.TerminalCurrent, 0.0);
}

// The dark sweep: a passive element carries no current at zero voltage, and every forward
// point converges in a few Newton steps from the one before, without a retry or a warning.
// The elements follow the dark diode from the smallest currents on (a coarse curve below
// 0.3 V would book losses at the junction voltage that disagree with the current it
// carries); the terminal current equals their sum to within its round-off.
TEST_F(ParallelColumns, DarkSweepStartsAtZeroCurrentAndFollowsTheDiode) {
  ASSERT_NO_FATAL_FAILURE(Build(0.0));
  const MessageList solved = solver.Solve(0.0, 0);
  ASSERT_FALSE(solved.hasError) << solved.errors.front();
  EXPECT_EQ(solver.ResModel.ColumnElements[0][0].OpenCircuitVoltage, 0.0);
  EXPECT_LE(std::abs(solver.LossRecord.TerminalCurrent), 1e-15);
  for (double V = 0.05; V <= 0.7; V += 0.05) {
    SCOPED_TRACE(V);
    const int64_t solves = solver.NewtonSolves;
    const MessageList point = solver.Solve(V, 0);
    ASSERT_FALSE(point.hasError) << point.errors.front();
    EXPECT_FALSE(point.hasWarning) << point.warnings.front();
    EXPECT_EQ(solver.NewtonSolves, solves + 1);
    EXPECT_LE(solver.LastIterations, 4);
    EXPECT_LT(solver.LossRecord.PowerBalanceError, 1e-3);
    double expected = 0.0;
    ASSERT_FALSE(model.CurrentAtVoltage(V, expected).hasError);
    const double columns = ColumnCurrent();
    EXPECT_NEAR(columns, expected, 2e-3 * expected);
    EXPECT_NEAR(solver.LossRecord.TerminalCurrent, columns, 2e-3 * columns + 1e-12);
  }
}

// The power balance still judges a lit point whose element currents disagree with the losses
// booked at their junction voltages: with every element's current curve raised by 5 %, the
// converged point is poor, unless it is a waypoint of a ramp.
TEST_F(ParallelColumns, ALitPointWhoseCurrentDisagreesWithItsLossesIsPoor) {
  ASSERT_NO_FATAL_FAILURE(Build(0.04));
  const MessageList clean = solver.Solve(0.5, 0);
  ASSERT_FALSE(clean.hasError) << clean.errors.front();
  ASSERT_FALSE(clean.hasWarning) << clean.warnings.front();
  for (ColumnElement& E : solver.ResModel.ColumnElements[0]) {
    SplineClass& main = E.Curve.mainCurve;
    ASSERT_FALSE(main.Build(std::vector<double>(main.X), ScaleVector(main.Y, 1.05)).hasError);
  }
  const MessageList poor = solver.NewtonSolve(0.55, 0);
  ASSERT_FALSE(poor.hasError) << poor.errors.front();
  ASSERT_TRUE(poor.hasWarning);
  EXPECT_EQ(poor.warnings.front().rfind(ElectricalTexts::kPoorConvergence, 0), 0u);
  EXPECT_GT(solver.LossRecord.PowerBalanceError, 0.01);
  // A point that is only the start of the next solve is not judged by its balance.
  solver.Waypoint = true;
  const MessageList passing = solver.NewtonSolve(0.55, 0);
  solver.Waypoint = false;
  ASSERT_FALSE(passing.hasError) << passing.errors.front();
  EXPECT_FALSE(passing.hasWarning);
  EXPECT_GT(solver.LossRecord.PowerBalanceError, 0.01);
}

// A column whose generation is not a number cannot be tabulated: the solve ends with an
// error, and the results of the cell written afterwards hold no map, neither of the
// potentials nor of the columns.
TEST_F(ParallelColumns, ANaNGenerationEndsTheSolveAndWritesNoMap) {
  ASSERT_NO_FATAL_FAILURE(Build(std::nan("")));
  EXPECT_TRUE(solver.Solve(0.5, 0).hasError);
  SpatialSink sink;
  EXPECT_TRUE(solver.WriteResults(sink.set).hasError);
  EXPECT_FALSE(sink.set.hasMaps);
  EXPECT_FALSE(sink.set.hasLineProfiles);
  EXPECT_EQ(sink.set.Curves.size(), 0u);
  EXPECT_EQ(sink.set.Scalars.size(), 0u);
  ASSERT_FALSE(sink.file.OpenReadOnly(sink.path).hasError);
  EXPECT_FALSE(sink.file.PathExists("/Maps"));
  sink.file.Close();
}

}  // namespace

namespace {

// With "J0" input the bulk has no carrier densities: its maps are the junction voltage, the
// generation and the recombination only. The junction voltage of every column is the
// closed form's internal voltage V - J Rs, the generation the one given.
TEST_F(ParallelColumns, J0BulkMapsAreTheJunctionVoltageGenerationAndRecombination) {
  ASSERT_NO_FATAL_FAILURE(Build(0.04));
  const double V = 0.6;
  const MessageList solved = solver.Solve(V, 0);
  ASSERT_FALSE(solved.hasError) << solved.errors.front();
  SpatialSink sink;
  std::vector<std::string> bulk;
  ASSERT_NO_FATAL_FAILURE(WriteBulkMaps(sink, bulk));
  const ResultSet& results = sink.set;
  EXPECT_EQ(bulk, (std::vector<std::string>{"QFPsplit(X)", "Jgen(X)", "Recombination(X)"}));
  double expected = 0.0;
  ASSERT_FALSE(model.CurrentAtVoltage(V, expected).hasError);
  const double Vj = V - expected * kRs;
  for (const double S : results.Curves.Find("QFPsplit(X)")->values) EXPECT_NEAR(S, Vj, 1e-6);
  for (const double g : results.Curves.Find("Jgen(X)")->values) EXPECT_NEAR(g, 40.0, 1e-9);
}

}  // namespace
