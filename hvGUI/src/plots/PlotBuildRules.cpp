/*
 * Turns a selection of result datasets into an ordered list of drawing steps, without drawing
 * anything. PlanSeries handles freely chosen data: it reads the Z grid first, settles the series
 * names, checks that series and X datasets pair up, and builds one step per series before the
 * titles. PlanCommonPlot chooses among the ready-made plots by group and name. Failures travel as
 * messages in the plan, so steps made before a failure stay in it, and both public planners turn
 * an exception into such a message.
 */
#include "plots/PlotBuildRules.h"

#include <algorithm>
#include <cmath>

#include "foundation/HDF5FileClass.h"
#include "foundation/LoggerClass.h"
#include "foundation/NumericHelpers.h"
#include "foundation/TextHelpers.h"
#include "plots/PlotSelectionRules.h"

namespace {

const char* const kNonNumericalAxis = "plotting data with non-numerical axis values is currently not supported";

// Also reported for data that is merely empty, such as a Z grid without rows or a profile without
// values.
std::string ShapeMismatch(const std::string& path) {
  return "the shape of dataset '" + path + "' does not fit its X and Y data";
}

// The rows are compared one by one because a Grid is a vector of separate vectors, whose lengths
// may differ.
bool SameShape(const Grid& a, const Grid& b) {
  if (a.size() != b.size()) return false;
  for (size_t r = 0; r < a.size(); ++r)
    if (a[r].size() != b[r].size()) return false;
  return true;
}

// A grid of rows of ny by nx.
bool FitsAxes(const Grid& grid, size_t nx, size_t ny) {
  // Rows run along Y and columns along X: 3 X nodes and 2 Y nodes need 2 rows of 3 values.
  if (grid.size() != ny) return false;
  return std::all_of(grid.begin(), grid.end(), [nx](const std::vector<double>& row) { return row.size() == nx; });
}

// The slice index of a cross section normal to Z. The data dialog places it on the mesh's
// Z axis; where that axis carries the two surface positions around the nodes the field
// holds (as the core writes it), the index is placed again on the nodes alone.
MessageList SectionIndexOf(HDF5FileClass& file, const PlotDataSelection& s, const std::string& fieldPath,
                           double& index) {
  index = s.sectionIndex;
  // Only a Z-normal cut of a 3-D device depends on the Z axis. The mesh group is derived from an X
  // path, so without one the selection's index stands.
  if (s.plane != "XY" || s.dimensions != 3 || s.xPaths.empty()) return {};
  const std::string& x = s.xPaths.front();
  // The final slash is kept: "a/mesh/X" gives "a/mesh/", and Z is read beside X. A path without a
  // slash gives an empty group, since npos + 1 wraps to 0.
  const std::string meshGroup = x.substr(0, x.rfind('/') + 1);
  std::vector<double> grid;
  Grid depthPlane;
  MessageList messages = file.ReadVector(meshGroup + "Z", grid);
  if (!messages.hasError) messages.Merge(file.ReadPlane3D(fieldPath, "XZ", 0, depthPlane));
  if (messages.hasError) return messages;
  // With 12 Z positions and 10 field rows, the first and last positions are dropped and the slice
  // is looked up among the inner 10. Other counts leave the index alone.
  if (grid.size() == depthPlane.size() + 2)
    index = SliceIndex(std::vector<double>(grid.begin() + 1, grid.end() - 1), s.sectionPosition);
  return messages;
}

// The cross section's components of a vector field, in the plane's axis order: the first
// along the plot's X, the second along its Y, the third (normal) entering only the length.
// A 2-D device has no Y component in its XZ plane.
MessageList ReadVectorPlane(HDF5FileClass& file, const PlotDataSelection& s, Grid& u, Grid& v, Grid& w) {
  MessageList messages;
  std::string components;
  // A 2-D device leaves w empty in its XZ plane. An unknown plane leaves the component list empty,
  // so nothing is read and ReadZGrid reports the empty grid.
  if (s.plane == "XZ")
    components = s.dimensions == 3 ? "XZY" : "XZ";
  else if (s.plane == "XY")
    components = "XYZ";
  else if (s.plane == "YZ")
    components = "YZX";
  Grid* grids[3] = {&u, &v, &w};
  double index = s.sectionIndex;
  // The index is settled once, from the first component, and shared, so that the components are
  // cut at the same depth.
  if (!components.empty()) messages.Merge(SectionIndexOf(file, s, s.zPath + components[0], index));
  for (size_t c = 0; c < components.size() && !messages.hasError; ++c)
    messages.Merge(file.ReadPlane3D(s.zPath + components[c], s.plane, index, *grids[c]));
  if (messages.hasError) return messages;
  // VectorLength walks v and w by the shape of u, so a difference must be caught here. An empty w
  // is allowed.
  if ((!v.empty() || !u.empty()) && !SameShape(u, v)) messages.AddError(ShapeMismatch(s.zPath));
  if (!w.empty() && !SameShape(u, w)) messages.AddError(ShapeMismatch(s.zPath));
  return messages;
}

// The length of the vector (u, v, w) at every point; w may be empty.
Grid VectorLength(const Grid& u, const Grid& v, const Grid& w) {
  Grid length(u.size());
  for (size_t r = 0; r < u.size(); ++r) {
    length[r].resize(u[r].size());
    for (size_t c = 0; c < u[r].size(); ++c) {
      // Components 3, 4 and 12 give sqrt(9 + 16 + 144) = 13; without w the same point gives 5.
      double sum = FastPow(u[r][c], 2) + FastPow(v[r][c], 2);
      if (!w.empty()) sum += FastPow(w[r][c], 2);
      length[r][c] = std::sqrt(sum);
    }
  }
  return length;
}

// The Z data of a two-group sweep, a map or a cross section.
MessageList ReadZGrid(HDF5FileClass& file, const PlotDataSelection& s, Grid& z, Grid& u, Grid& v, Grid& w) {
  MessageList messages;
  // A detailed profile is wrapped as a grid of one row. This test comes before the vector one, so
  // a detailed result is never read as components.
  if (s.group == "Spatial" && s.isDetailed) {
    std::vector<double> profile;
    messages.Merge(file.ReadVector(s.zPath, profile));
    if (!messages.hasError) z = {std::move(profile)};
  } else if (s.group == "Spatial" && !s.isVector) {
    double index = s.sectionIndex;
    messages.Merge(SectionIndexOf(file, s, s.zPath, index));
    if (!messages.hasError) messages.Merge(file.ReadPlane3D(s.zPath, s.plane, index, z));
  } else if (s.group == "Spatial") {
    // u, v and w are handed back for a quiver plot, while their length serves as the Z data.
    messages.Merge(ReadVectorPlane(file, s, u, v, w));
    if (!messages.hasError) z = VectorLength(u, v, w);
  } else {
    messages.Merge(file.Read2DDatasetFrontEnd(s.zPath, z));
  }
  // Catches a read that succeeded without data, so callers may use z.front() when no error is
  // reported.
  if (!messages.hasError && z.empty()) messages.AddError(ShapeMismatch(s.zPath));
  return messages;
}

// Series of a line or scatter plot of maps and cross sections: the detailed profile, a
// map along X (a single row), else the first value of every row (a profile along the plot's Y).
MessageList ProfileOf(const PlotDataSelection& s, const Grid& z, std::vector<double>& values) {
  if (s.isDetailed || z.size() == 1) {
    values = z.front();
  } else {
    values.clear();
    // A grid of 5 rows by 3 columns gives 5 values, those of column 0. An empty row has no such
    // value and fails.
    for (const std::vector<double>& row : z) {
      if (row.empty()) return MessageListWithError(ShapeMismatch(s.zPath));
      values.push_back(row.front());
    }
  }
  if (values.empty()) return MessageListWithError(ShapeMismatch(s.zPath));
  return {};
}

// Names of the group-B values of a two-group sweep, read from the first Y path.
MessageList GroupBNames(HDF5FileClass& file, const PlotDataSelection& s, std::vector<std::string>& names) {
  MessageList messages;
  if (s.yPaths.empty()) {
    messages.AddError("no Y data selected, please select the Y data");
    return messages;
  }
  if (!s.yIsText.empty() && s.yIsText.front()) return file.ReadStringVector(s.yPaths.front(), names);
  std::vector<double> values;
  messages.Merge(file.ReadVector(s.yPaths.front(), values));
  if (messages.hasError) return messages;
  names.clear();
  // Each value gives one series name, so the number of values read here decides how many rows of Z
  // PlanSeries draws.
  for (double value : values) names.push_back(FormatNumberDigits(value, 3) + " " + s.yUnit);
  return messages;
}

// The text travels in the step's name; the other fields keep their defaults.
PlotStep TitleStep(PlotStep::Kind kind, const std::string& text) {
  PlotStep step;
  step.kind = kind;
  step.name = text;
  return step;
}

bool IsMapOrField(const std::string& group) { return group == "Maps" || group == "Spatial"; }

// A mesh axis of a map or field for data of n nodes along it. The core writes the Z axis
// with the two surface positions at its ends while the fields hold the interior nodes
// only: such an axis drops its ends. Any other axis stays as read.
void FitMeshAxis(std::vector<double>& axis, size_t n) {
  // Data of 10 nodes against 12 positions keeps the inner 10. The test for n > 0 keeps an axis of
  // 2 positions from being emptied when there is no data.
  if (n > 0 && axis.size() == n + 2) axis = std::vector<double>(axis.begin() + 1, axis.end() - 1);
}

// Every failure returns at once with its message already in the plan, so steps pushed earlier
// survive but no titles follow them.
void PlanSeries(const PlotDataSelection& s, const std::string& plotType, const ResultsReaderClass& reader,
                PlotPlan& plan) {
  MessageList& messages = plan.messages;
  HDF5FileClass file;
  // A file that does not open makes the first read report it.
  file.OpenReadOnly(reader.fileName, resultsFileLimitMiB);
  std::string plotTitle = s.title;
  // With groupKind 1, a contour uses Z as one surface, while the other plot types take each row of
  // Z as a series of its own.
  const bool twoGroupLines = s.groupKind == 1 && plotType != "Contour";
  const bool fieldLines = s.groupKind == 3 && (plotType == "Line" || plotType == "Scatter");

  Grid z, u, v, w;
  if (s.groupKind == 1 || s.groupKind == 3) {
    messages.Merge(ReadZGrid(file, s, z, u, v, w));
    if (messages.hasError) return;
    if (plotTitle.empty()) plotTitle = s.zDescription;
  }

  std::vector<std::string> seriesPaths, seriesNames;
  std::string seriesUnit = s.yUnit;
  if (twoGroupLines) {
    messages.Merge(GroupBNames(file, s, seriesNames));
    if (messages.hasError) return;
    seriesUnit = s.zUnit;
    // Replaces the title settled above, since these lines differ by the quantity of the first Y
    // dataset.
    plotTitle = "Variation of " + (s.yNames.empty() ? std::string() : s.yNames.front());
  } else if (fieldLines) {
    seriesPaths = {s.zPath};
    seriesNames = {s.zDescription};
    seriesUnit = s.zUnit;
  } else {
    seriesPaths = s.yPaths;
    seriesNames = s.yNames;
    // The series count is taken from the names while the paths are read by the same index, so both
    // lists must have equal length. Missing names become empty.
    seriesNames.resize(seriesPaths.size());
    // The text flags count only when there is one for each Y path; a single text dataset then
    // rejects the whole selection.
    if (s.yIsText.size() == s.yPaths.size() && std::find(s.yIsText.begin(), s.yIsText.end(), true) != s.yIsText.end()) {
      messages.AddError(kNonNumericalAxis);
      return;
    }
  }

  const size_t n = seriesNames.size();
  const size_t m = s.xPaths.size();
  std::vector<std::string> xLabels, yLabels;
  if (n > 0) {
    if (m == 0) {
      messages.AddError("no X data selected, please select the X data");
      return;
    }
    // Each X dataset must serve the same number of series: 6 series on 2 X datasets make 3 each,
    // while 5 on 2 are refused.
    if (n % m != 0) {
      messages.AddError("cannot pair '" + std::to_string(n) + "' Y series with '" + std::to_string(m) +
                        "' X datasets, please select the X and Y data again");
      return;
    }
    // Series i takes row i of Z, so fewer rows than names would run past the grid. Surplus rows
    // are not drawn.
    if (twoGroupLines && z.size() < n) {
      messages.AddError(ShapeMismatch(s.zPath));
      return;
    }
  }
  // The ratio is 0 only when no X data is selected, and then there are no series either, so the
  // loop never divides by it.
  const size_t ratio = m == 0 ? 0 : n / m;
  for (size_t i = 0; i < n; ++i) {
    // Neighbouring series share an X dataset: with a ratio of 3, series 4 gets k = 1 and j = 1,
    // the second series on the second X dataset.
    const size_t k = i / ratio;
    const size_t j = i - k * ratio;
    std::vector<double> yValues;
    if (twoGroupLines) {
      yValues = z[i];
      if (yValues.empty()) {
        messages.AddError(ShapeMismatch(s.zPath));
        return;
      }
    } else if (fieldLines) {
      messages.Merge(ProfileOf(s, z, yValues));
    } else {
      // For a contour or quiver plot these values are the Y axis of the Z grid, not a curve.
      messages.Merge(file.ReadVector(seriesPaths[i], yValues));
    }
    if (messages.hasError) return;

    std::string name;
    if (reader.isSweep && s.groupKind == 0 && s.group != "Optim")
      name = (k < s.sweepPoints.size() ? LastPathPart(s.sweepPoints[k]) + "/" : std::string()) +
             LastPathPart(seriesNames[i]);
    else if (s.groupKind == 1 || fieldLines)
      name = seriesNames[i];
    else
      name = LastPathPart(seriesNames[i]);

    if (s.xIsText) {
      messages.AddError(kNonNumericalAxis);
      return;
    }
    PlotStep step;
    step.smoothContour = s.groupKind == 1 && plotType == "Contour";
    // X is read afresh for each series, because the step owns its copy and FitMeshAxis may shorten
    // it.
    messages.Merge(file.ReadVector(s.xPaths[k], step.x));
    if (messages.hasError) return;

    // The axes are fitted before FitsAxes compares them with the grid; an axis that still had its
    // surface positions would be refused there.
    if (s.groupKind == 3 && IsMapOrField(s.group)) {
      if (fieldLines) {
        FitMeshAxis(step.x, yValues.size());
      } else if (!z.empty()) {
        FitMeshAxis(step.x, z.front().size());
        FitMeshAxis(yValues, z.size());
      }
    }
    step.name = name;
    step.xUnit = s.xUnit;
    step.yUnit = seriesUnit;
    // An unknown plot type clears this: the data is still read and the axis labels collected, but
    // no step is pushed.
    bool draw = true;
    if (plotType == "Scatter" || plotType == "Line") {
      step.kind = plotType == "Scatter" ? PlotStep::Kind::Scatter : PlotStep::Kind::Line;
      step.y = std::move(yValues);
    } else if (plotType == "Contour" || plotType == "Quiver") {
      if (!FitsAxes(z, step.x.size(), yValues.size())) {
        messages.AddError(ShapeMismatch(s.zPath));
        return;
      }
      step.y = std::move(yValues);
      step.name = s.zDescription;
      step.zUnit = s.zUnit;
      step.xExtent = {s.xExtent[0], s.xExtent[1]};
      step.yExtent = {s.yExtent[0], s.yExtent[1]};
      if (plotType == "Contour") {
        step.kind = PlotStep::Kind::Surface;
        // Copied rather than moved, since a further series in this loop needs the grid again.
        step.z = z;
        step.hasExtents = s.hasExtents;
        step.equalAxes = IsMapOrField(s.group);
      } else {
        // Only a vector field fills u, so scalar data ends here instead of giving a quiver without
        // arrows.
        if (u.empty()) {
          messages.AddError(ShapeMismatch(s.zPath));
          return;
        }
        step.kind = PlotStep::Kind::Quiver;
        step.u = u, step.v = v, step.w = w;
        step.yUnit.clear();
        step.xUnit.clear();
        step.equalAxes = true;
      }
    } else {
      draw = false;
    }
    // Colour tells the X datasets apart, and marker style or opacity the series within one. With
    // one X dataset, or one series on each, the plot's own styling stands.
    if (m >= 2 && ratio > 1) {
      step.colorIndex = static_cast<int>(k);
      if (plotType == "Scatter") {
        // VTK's marker style 0 draws nothing: the styles start at 1 (cross).
        step.markerStyle = static_cast<int>(std::min<size_t>(j + 1, 5));
        step.alpha = 1.0;
      } else if (plotType == "Line") {
        // With 4 series on each X dataset the opacities are 0.4, 0.6, 0.8 and 1.0.
        step.alpha = 0.2 + 0.8 * static_cast<double>(j + 1) / static_cast<double>(ratio);
      }
    }
    if (draw) plan.steps.push_back(std::move(step));
    xLabels.push_back(k < s.xNames.size() ? LastPathPart(s.xNames[k]) : std::string());
    yLabels.push_back(twoGroupLines ? s.zDescription : LastPathPart(seriesNames[i]));
  }

  const std::string xTitle = AxisTitleOf(xLabels), yTitle = AxisTitleOf(yLabels);
  if (!xTitle.empty()) plan.steps.push_back(TitleStep(PlotStep::Kind::XAxisTitle, xTitle));
  if (!yTitle.empty()) plan.steps.push_back(TitleStep(PlotStep::Kind::YAxisTitle, yTitle));
  if (!plotTitle.empty()) plan.steps.push_back(TitleStep(PlotStep::Kind::Title, plotTitle));
}

void PlanOverview(const ResultsReaderClass& reader, PlotPlan& plan) {
  // A negative goal count is raised to 0 before it can turn into a huge unsigned number, and the
  // records present cap it as well.
  const size_t goals = std::min(reader.optimGoals.size(), static_cast<size_t>(std::max(reader.nGoals, 0)));
  for (size_t i = 0; i < goals; ++i) {
    const OptimGoalRecord& goal = reader.optimGoals[i];
    const int color = static_cast<int>(i);
    if (goal.type == "curve") {
      const auto points = [&](const std::vector<double>& x, const std::vector<double>& y, double alpha) {
        PlotStep step;
        step.kind = PlotStep::Kind::Scatter;
        step.x = x, step.y = y;
        step.xUnit = goal.xUnit, step.yUnit = goal.yUnit;
        step.colorIndex = color, step.alpha = alpha;
        step.markerSize = 10.0, step.markerStyle = 1;
        plan.steps.push_back(std::move(step));
      };
      points(goal.xGoalInRange, goal.yGoalInRange, 1.0);
      // Points outside the goal's range keep its colour at a quarter of the opacity.
      if (!goal.xGoalOutOfRange.empty()) points(goal.xGoalOutOfRange, goal.yGoalOutOfRange, 0.25);
      PlotStep fit;
      fit.kind = PlotStep::Kind::Line;
      fit.x = goal.xFit, fit.y = goal.yFit;
      fit.name = "Goal(" + std::to_string(i + 1) + "): " + LastPathPart(goal.yResultName);
      fit.xUnit = goal.xUnit, fit.yUnit = goal.yUnit;
      fit.colorIndex = color, fit.alpha = 1.0, fit.lineWidth = 2.0;
      plan.steps.push_back(std::move(fit));
    }
    plan.steps.push_back(TitleStep(PlotStep::Kind::XAxisTitle, LastPathPart(goal.xResultName)));
    plan.steps.push_back(TitleStep(PlotStep::Kind::YAxisTitle, LastPathPart(goal.yResultName)));
  }
  plan.steps.push_back(TitleStep(PlotStep::Kind::Title, "curve fitting overview"));
}

void PlanBandDiagram(const PlotDataSelection& s, ResultsReaderClass& reader, PlotPlan& plan) {
  std::string group = "Spatial";
  // A sweep or snapshot has a diagram for each point, and the first selected point is the one
  // drawn. Otherwise the group is "Spatial".
  if (reader.isSweep || reader.isSnapshot) {
    if (s.sweepPoints.empty()) {
      plan.messages.AddError("no sweep point selected");
      return;
    }
    group = s.sweepPoints.front();
  }
  std::vector<double> z, ec, ev, efn, efp;
  std::vector<BandLayerRecord> layers;
  plan.messages.Merge(reader.ReadBandDiagram(group, z, ec, ev, efn, efp, layers));
  if (plan.messages.hasError) return;
  // The file holds depths in cm; the diagram shows um.
  z = ScaleVector(std::move(z), 10000.0);
  const std::pair<const char*, std::vector<double>*> lines[] = {{"conduction band edge", &ec},
                                                                {"electron quasi-Fermi potential", &efn},
                                                                {"hole quasi-Fermi potential", &efp},
                                                                {"valence band edge", &ev}};
  // Both band edges share colour index 1; the two quasi-Fermi potentials get 2 and 3.
  const int colors[] = {1, 2, 3, 1};
  for (size_t q = 0; q < 4; ++q) {
    PlotStep step;
    step.kind = PlotStep::Kind::Line;
    // The depths are copied because the four lines share them, whereas each energy vector is used
    // once and can be moved.
    step.x = z, step.y = std::move(*lines[q].second);
    step.name = lines[q].first;
    step.xUnit = "um", step.yUnit = "eV";
    step.colorIndex = colors[q], step.alpha = 1.0, step.lineWidth = 2.0;
    plan.steps.push_back(std::move(step));
  }
  plan.steps.push_back(TitleStep(PlotStep::Kind::XAxisTitle, "Z"));
  plan.steps.push_back(TitleStep(PlotStep::Kind::YAxisTitle, ""));
  plan.steps.push_back(TitleStep(PlotStep::Kind::Title, "band diagram"));
}

void PlanLosses(const PlotDataSelection& s, ResultsReaderClass& reader, PlotPlan& plan) {
  // One row ties the name in the selection to the loss group to read, two filters, and the title
  // and size of the pies.
  struct Breakdown {
    const char* plot;
    const char* group;
    bool avoidableOnly;
    bool withoutOptics;
    const char* title;
    int size;
  };
  static const Breakdown breakdowns[] = {
      {"PLA", "PLA", false, false, "electro-optical power losses [mW/cm2]", 150},
      {"PLA w/o optics", "PLA", false, true, "electrical power losses [mW/cm2]", 150},
      {"CLA", "CLA", false, false, "current losses [mA/cm2]", 250},
      {"CLA avoidable", "CLA", true, false, "CLA with avoidable light-trapping losses only [mA/cm2]", 250},
  };
  for (const Breakdown& b : breakdowns) {
    if (s.commonPlot != b.plot) continue;
    PlotStep step;
    step.kind = PlotStep::Kind::Pies;
    plan.messages.Merge(reader.ReadLossAnalysis(b.group, s.sweepIndexA, s.sweepIndexB, step.losses, b.avoidableOnly));
    if (plan.messages.hasError) return;
    // The full breakdown is read first and its optics entry dropped afterwards; erase does nothing
    // when the key is absent.
    if (b.withoutOptics) step.losses.erase("optics");
    step.name = b.title;
    step.pieSize = b.size;
    plan.steps.push_back(std::move(step));
    return;
  }
}

}  // namespace

std::string LastPathPart(const std::string& path) { return SplitString(path, "/").back(); }

std::string AxisTitleOf(std::vector<std::string> labels) {
  // Only neighbours are merged: A, A, B becomes A, B, while A, B, A keeps its three labels.
  labels.erase(std::unique(labels.begin(), labels.end()), labels.end());
  if (labels.empty() || labels.size() > 3) return "";
  std::string title = labels.front();
  for (size_t i = 1; i < labels.size(); ++i) title += ", " + labels[i];
  return title;
}

PlotPlan PlanSelectedData(const PlotDataSelection& selection, const std::string& plotType,
                          const ResultsReaderClass& reader) {
  PlotPlan plan;
  // The plan is declared outside the try block, so the steps pushed before an exception are still
  // returned with the message.
  try {
    PlanSeries(selection, plotType, reader, plan);
  } catch (...) {
    plan.messages.AddError("internal: the plot of the selected data could not be prepared");
  }
  return plan;
}

PlotPlan PlanCommonPlot(const PlotDataSelection& selection, ResultsReaderClass& reader) {
  PlotPlan plan;
  try {
    // Group and plot name must both match, except for "Losses", where PlanLosses looks the name up
    // in its own table.
    if (selection.group == "Optim" && selection.commonPlot == "Overview")
      PlanOverview(reader, plan);
    else if (selection.group == "Spatial" && selection.commonPlot == "band diagram")
      PlanBandDiagram(selection, reader, plan);
    else if (selection.group == "Losses")
      PlanLosses(selection, reader, plan);
  } catch (...) {
    plan.messages.AddError("internal: the common plot '" + selection.commonPlot + "' could not be prepared");
  }
  return plan;
}
