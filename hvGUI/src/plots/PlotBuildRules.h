#pragma once
// The plot builders' decisions without a display: which datasets of the results file make
// the series of the panel's selection or of a common plot, their names, units, colours,
// markers and axis titles, and the contour, quiver and pie data. The builders return the
// drawing as an ordered list of steps; the plot panel runs them on the tab's PlotClass, and
// tests read them directly.
#include <map>
#include <string>
#include <vector>

#include "foundation/MessageList.h"
#include "plots/PlotDataSelection.h"
#include "plots/PlotRules.h"
#include "results/ResultsReaderClass.h"

using Grid = std::vector<std::vector<double>>;

// One call on the plot, with the styling of the series it adds.
struct PlotStep {
  enum class Kind { Line, Scatter, Surface, Quiver, Pies, XAxisTitle, YAxisTitle, Title };
  Kind kind = Kind::Line;
  std::vector<double> x, y;
  Grid z, u, v, w;
  // Series name, the contour's or quiver's Z name, a pie title or an axis or plot title.
  std::string name;
  std::string xUnit, yUnit, zUnit;
  // A surface over the plane's known extents (AddSurfacePlot) instead of its data range.
  bool hasExtents = false;
  AxisRange xExtent, yExtent;
  // Applied to the series just added: a colour index below 0 keeps the plot's own colour,
  // a width, size or style below 0 keeps the plot's own.
  int colorIndex = -1;
  double alpha = 1.0;
  double lineWidth = -1;
  double markerSize = -1;
  int markerStyle = -1;
  // Before a surface: smoothing on, and a contour already on the plot resampled with it.
  bool smoothContour = false;
  // After a surface or quiver: both log scales off and equal axis scales.
  bool equalAxes = false;
  std::map<std::string, std::vector<LossEntry>> losses;
  int pieSize = 0;
};

// The steps up to the first failure, and that failure. The steps before it are drawn and
// stay on the plot; titles come last, so a failure leaves them unchanged.
struct PlotPlan {
  std::vector<PlotStep> steps;
  MessageList messages;
};

// The series of the selected X, Y and Z data for the plot type ("Line", "Scatter",
// "Contour" or "Quiver"; any other text draws nothing but the titles). Reads the reader's
// results file, opened read-only for the call and closed on every return.
PlotPlan PlanSelectedData(const PlotDataSelection& selection, const std::string& plotType,
                          const ResultsReaderClass& reader);

// The common plot of the selection's group: "Overview" of "Optim" (goal points and fitted
// curves), "band diagram" of "Spatial" (um and eV), and "PLA", "PLA w/o optics", "CLA" and
// "CLA avoidable" of "Losses" (pies of sweep point sweepIndexA, sweepIndexB). Any other
// pair gives no steps and no message.
PlotPlan PlanCommonPlot(const PlotDataSelection& selection, ResultsReaderClass& reader);

// Consecutive repeats removed; 1 to 3 labels joined by ", ", else empty (the axis title is
// then left as it was).
std::string AxisTitleOf(std::vector<std::string> labels);

// The part of a path after its last "/".
std::string LastPathPart(const std::string& path);
