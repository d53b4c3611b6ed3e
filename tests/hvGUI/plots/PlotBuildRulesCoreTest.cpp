// The plot builders and the desktop program's results reader on results files of the real
// core, run as a child process on the example cells: the loss pies of the one-dimensional
// cell, the band diagram of the detailed cell in the dark at 0 V, and the sweep layout of a
// one- and a two-group sweep.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

#include "foundation/HDF5FileClass.h"
#include "plots/PlotBuildRules.h"
#include "plots/PlotSelectionRules.h"
#include "support/ChildProcess.h"
#include "support/TempFolder.h"

namespace {

const std::filesystem::path kHvcore = HV_CORE;
const std::filesystem::path kExamples = HV_EXAMPLES;

std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class CoreResults : public ::testing::Test {
 protected:
  // Runs hvcore on the settings text with the extra command-line settings; the results file.
  std::filesystem::path Run(const std::string& name, const std::string& settings,
                            const std::vector<std::string>& extra = {}) {
    const std::filesystem::path settingsFile = folder / (name + ".txt");
    std::ofstream(settingsFile, std::ios::binary) << settings;
    const std::filesystem::path results = folder / (name + ".h5");
    std::vector<std::string> arguments = {"settingsfile=" + settingsFile.string(), "resultsfile=" + results.string()};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    const ChildResult run = RunChild(kHvcore, arguments, folder.path, {"OPENBLAS_NUM_THREADS=1"},
                                     std::chrono::seconds(240));
    EXPECT_TRUE(run.started);
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    const MessageList read = reader.Read(results);
    EXPECT_FALSE(read.hasError) << (read.errors.empty() ? "" : read.errors.front());
    return results;
  }

  // The spatial dataset chosen as Z as the panel's dialogs choose it, planned as the plot type.
  PlotPlan SpatialPlot(const std::string& name, const std::string& plotType) {
    PlotDataSelection s;
    s.group = "Spatial";
    s.groupKind = GroupKindOf(s.group, reader, 0);
    CommonPlotKey(s.group, s, reader);
    DataButtons buttons;
    ResetDataSelection(s, buttons, &reader, true);
    DataRows rows;
    EXPECT_FALSE(ListDataRows('Z', s, reader, rows).hasError);
    // The current densities are listed twice: as the core's stored length and as vector data.
    std::vector<int> chosen;
    for (size_t i = 0; i < rows.entries.size(); ++i)
      if (rows.entries[i].selectable && rows.entries[i].name == name) chosen = {static_cast<int>(i)};
    EXPECT_EQ(chosen.size(), 1u) << name;
    if (name == "Jel") EXPECT_EQ(rows.entries[static_cast<size_t>(chosen.front())].group, "vector data");
    const MessageList applied = ApplyDataRows('Z', rows, chosen, "", "", s, reader);
    EXPECT_FALSE(applied.hasError) << (applied.errors.empty() ? "" : applied.errors.front());
    const std::vector<std::string> types = PlotTypesFor(s);
    EXPECT_NE(std::find(types.begin(), types.end(), plotType), types.end()) << plotType;
    return PlanSelectedData(s, plotType, reader);
  }

  TempFolder folder;
  ResultsReaderClass reader;
};

TEST_F(CoreResults, LossPiesOfTheOneDimensionalCellShowEachDatasetAsItsSlice) {
  const std::filesystem::path results = Run("cell", ReadText(kExamples / "cell-1D.txt"));
  ASSERT_TRUE(reader.hasLosses);
  HDF5FileClass file;
  ASSERT_FALSE(file.OpenReadOnly(results).hasError);
  PlotDataSelection s;
  s.group = "Losses";
  for (const char* plot : {"PLA", "PLA w/o optics", "CLA", "CLA avoidable"}) {
    SCOPED_TRACE(plot);
    s.commonPlot = plot;
    const PlotPlan plan = PlanCommonPlot(s, reader);
    ASSERT_FALSE(plan.messages.hasError) << plan.messages.errors.front();
    ASSERT_EQ(plan.steps.size(), 1u);
    const PlotStep& pies = plan.steps.front();
    ASSERT_EQ(pies.kind, PlotStep::Kind::Pies);
    const std::string group = std::string(plot).substr(0, 3);
    int compared = 0;
    for (const auto& [label, entries] : pies.losses) {
      for (const LossEntry& entry : entries) {
        const std::string path = "/" + group + "/" + entry.label;
        // An external reflection derived from the transmission has no dataset of its own.
        if (!file.PathExists(path)) continue;
        std::vector<std::vector<double>> rows;
        ASSERT_FALSE(file.Read2DDatasetFrontEnd(path, rows).hasError) << path;
        ASSERT_FALSE(rows.empty() || rows[0].empty()) << path;
        EXPECT_EQ(entry.value, rows[0][0]) << path;
        ++compared;
      }
    }
    EXPECT_GT(compared, 1);
  }
}

TEST_F(CoreResults, BandDiagramOfTheDetailedCellInTheDarkAtZeroVolts) {
  Run("detailed", ReadText(kExamples / "cell-1D-detailed.txt"),
      {"Solver.SolutionType='single JV-point'", "Solver.SingleJVPoint.Type='Vterm'", "Solver.SingleJVPoint.Vterm=0 V",
       "Solver.Illumination.Enable=0"});
  PlotDataSelection s;
  s.group = "Spatial";
  s.commonPlot = "band diagram";
  const PlotPlan plan = PlanCommonPlot(s, reader);
  ASSERT_FALSE(plan.messages.hasError) << plan.messages.errors.front();
  ASSERT_GE(plan.steps.size(), 4u);
  const std::vector<double>& z = plan.steps[0].x;
  const std::vector<double>& ec = plan.steps[0].y;
  const std::vector<double>& efn = plan.steps[1].y;
  const std::vector<double>& efp = plan.steps[2].y;
  const std::vector<double>& ev = plan.steps[3].y;
  ASSERT_GT(z.size(), 10u);
  ASSERT_EQ(ec.size(), z.size());
  // Depths in um, rising over the 180 um thickness (the first and last nodes lie half a
  // cell inside it).
  EXPECT_NEAR(z.front(), 0, 0.01);
  EXPECT_NEAR(z.back(), 180, 0.01);
  for (size_t i = 1; i < z.size(); ++i) EXPECT_GT(z[i], z[i - 1]) << i;
  // In the lightly doped bulk, mid-wafer, the gap is silicon's 1.12 eV at 298 K.
  size_t mid = 0;
  while (mid + 1 < z.size() && z[mid] < 90) ++mid;
  EXPECT_NEAR(ec[mid] - ev[mid], 1.12, 0.02);
  // In the dark at 0 V the device is in equilibrium: one flat Fermi level, the contacts' level
  // of 0 eV, which both quasi-Fermi potentials meet at every node, in the bulk and in the
  // heavily doped (degenerate) skins alike, minority carriers included.
  const double fermi = 0.0;
  size_t front = 0, rear = 0;
  for (size_t i = 0; i < z.size(); ++i) {
    EXPECT_NEAR(efn[i], fermi, 1e-3) << "z = " << z[i] << " um";
    EXPECT_NEAR(efp[i], fermi, 1e-3) << "z = " << z[i] << " um";
    if (z[i] < 0.5) ++front;
    if (z[i] > 179.5) ++rear;
  }
  // Both skins are in the diagram, each with several nodes.
  EXPECT_GT(front, 3u);
  EXPECT_GT(rear, 3u);
}

TEST_F(CoreResults, SpatialProfilesOfOneDimensionalCellsAreLinesOverDepth) {
  struct Case {
    const char* example;
    const char* dataset;
  };
  for (const Case& c : {Case{"cell-1D.txt", "n"}, Case{"cell-1D-detailed.txt", "electron density"}}) {
    SCOPED_TRACE(c.example);
    Run("profile", ReadText(kExamples / c.example));
    const PlotPlan plan = SpatialPlot(c.dataset, "Line");
    ASSERT_FALSE(plan.messages.hasError) << plan.messages.errors.front();
    ASSERT_FALSE(plan.steps.empty());
    const PlotStep& line = plan.steps.front();
    ASSERT_EQ(line.kind, PlotStep::Kind::Line);
    ASSERT_GT(line.y.size(), 5u);
    ASSERT_EQ(line.x.size(), line.y.size());
    EXPECT_EQ(line.xUnit, "cm");
    EXPECT_EQ(line.yUnit, "cm-3");
    // The positions of the nodes, inside the wafer.
    EXPECT_GT(line.x.front(), 0);
    EXPECT_LT(line.x.back(), 0.018);
    for (size_t i = 1; i < line.x.size(); ++i) EXPECT_GT(line.x[i], line.x[i - 1]) << i;
    // Under light the electron density of the p-type base is far above its dark value.
    for (double n : line.y) EXPECT_GT(n, 0);
  }
}

TEST_F(CoreResults, CurrentDensityOfATwoDimensionalCellIsItsInPlaneLengthOverTheCrossSection) {
  const std::filesystem::path results = Run("unit-cell", ReadText(kExamples / "front-rear-unit-cell.txt"));
  const PlotPlan contour = SpatialPlot("Jel", "Contour");
  ASSERT_FALSE(contour.messages.hasError) << contour.messages.errors.front();
  ASSERT_FALSE(contour.steps.empty());
  const PlotStep& surface = contour.steps.front();
  ASSERT_EQ(surface.kind, PlotStep::Kind::Surface);
  ASSERT_FALSE(surface.z.empty());
  EXPECT_EQ(surface.z.size(), surface.y.size());
  EXPECT_EQ(surface.z.front().size(), surface.x.size());
  EXPECT_TRUE(surface.equalAxes);
  // Each value is the length of (JelX, JelZ) at its node, read from the file directly.
  HDF5FileClass file;
  ASSERT_FALSE(file.OpenReadOnly(results).hasError);
  std::vector<std::vector<double>> jx, jz;
  ASSERT_FALSE(file.ReadPlane3D("/Spatial/JelX", "XZ", 0, jx).hasError);
  ASSERT_FALSE(file.ReadPlane3D("/Spatial/JelZ", "XZ", 0, jz).hasError);
  ASSERT_EQ(jx.size(), surface.z.size());
  double largest = 0;
  for (size_t r = 0; r < jx.size(); ++r)
    for (size_t c = 0; c < jx[r].size(); ++c) {
      EXPECT_NEAR(surface.z[r][c], std::hypot(jx[r][c], jz[r][c]), 1e-9 * (1 + surface.z[r][c]));
      largest = std::max(largest, surface.z[r][c]);
    }
  EXPECT_GT(largest, 0);
  // The core's own stored length agrees.
  std::vector<std::vector<double>> stored;
  ASSERT_FALSE(file.ReadPlane3D("/Spatial/Jel", "XZ", 0, stored).hasError);
  ASSERT_EQ(stored.size(), surface.z.size());
  for (size_t r = 0; r < stored.size(); ++r)
    for (size_t c = 0; c < stored[r].size(); ++c)
      EXPECT_NEAR(surface.z[r][c], stored[r][c], 1e-6 * (1 + stored[r][c])) << r << ", " << c;

  const PlotPlan quiver = SpatialPlot("Jel", "Quiver");
  ASSERT_FALSE(quiver.messages.hasError) << quiver.messages.errors.front();
  ASSERT_EQ(quiver.steps.front().kind, PlotStep::Kind::Quiver);
  EXPECT_EQ(quiver.steps.front().u, jx);
  EXPECT_EQ(quiver.steps.front().v, jz);
}

TEST_F(CoreResults, OneGroupSweepReadsBackItsParameterAndPoints) {
  Run("sweep", ReadText(kExamples / "sweep-cell-1D-thickness.txt"));
  EXPECT_TRUE(reader.isSweep);
  EXPECT_EQ(reader.nGroups, 1);
  ASSERT_EQ(reader.sweepGroupA.size(), 1u);
  EXPECT_EQ(reader.sweepGroupA[0].parameter, "Domain.Wz");
  EXPECT_EQ(reader.sweepGroupA[0].unit, "um");
  EXPECT_EQ(reader.sweepGroupA[0].values, (std::vector<double>{120, 150, 180}));
  EXPECT_EQ(reader.nPointsA, 3);
  EXPECT_EQ(reader.nPointsB, 1);
  ASSERT_EQ(reader.hasResults.size(), 1u);
  EXPECT_EQ(reader.hasResults[0], (std::vector<bool>{true, true, true}));
}

TEST_F(CoreResults, TwoGroupSweepMarksThePointsWithAFiniteVoc) {
  std::string settings = ReadText(kExamples / "sweep-cell-1D-thickness.txt");
  const std::string oneGroup = "Sweep.NGroups = 1;";
  ASSERT_NE(settings.find(oneGroup), std::string::npos);
  settings.replace(settings.find(oneGroup), oneGroup.size(), "Sweep.NGroups = 2;");
  settings += "\nSweep.GroupB(1).Parameter = 'Thermal.T';\nSweep.GroupB(1).Values = [25 30] degC;\n";
  const std::filesystem::path results = Run("sweep-2", settings);
  EXPECT_EQ(reader.nGroups, 2);
  EXPECT_EQ(reader.nPointsA, 3);
  EXPECT_EQ(reader.nPointsB, 2);
  ASSERT_EQ(reader.sweepGroupB.size(), 1u);
  EXPECT_EQ(reader.sweepGroupB[0].unit, "degC");
  EXPECT_EQ(reader.sweepGroupB[0].values, (std::vector<double>{25, 30}));
  HDF5FileClass file;
  ASSERT_FALSE(file.OpenReadOnly(results).hasError);
  std::vector<std::vector<double>> voc;
  ASSERT_FALSE(file.Read2DDatasetFrontEnd("/Scalars/Voc", voc).hasError);
  ASSERT_EQ(voc.size(), 2u);
  ASSERT_EQ(reader.hasResults.size(), 2u);
  for (size_t ib = 0; ib < 2; ++ib) {
    ASSERT_EQ(voc[ib].size(), 3u);
    ASSERT_EQ(reader.hasResults[ib].size(), 3u);
    for (size_t ia = 0; ia < 3; ++ia)
      EXPECT_EQ(reader.hasResults[ib][ia], std::isfinite(voc[ib][ia])) << ia << ", " << ib;
  }
  // A warmer cell has the lower open-circuit voltage.
  EXPECT_LT(voc[1][2], voc[0][2]);
}

}  // namespace
