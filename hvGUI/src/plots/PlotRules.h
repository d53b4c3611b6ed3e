#pragma once
// The plot tabs' arithmetic as plain functions, so that it is checked without a display:
// the automatic log-axis choice, series colours, the legend point, the tick walk of the
// contour charts, the drag and wheel zoom factors, the zoom and pan of a contour view, the
// resampling positions, the equal-scale geometry, the pie slicing and its colours.
// PlotClass and MyChartXYZ call them.
#include <array>
#include <map>
#include <string>
#include <vector>

#include "results/ResultsReaderClass.h"

// An axis becomes logarithmic when its data minimum is above 0, its maximum above 1 and
// the ratio maximum / minimum above 100 (all strict).
bool AutoLogAxis(double dataMin, double dataMax);

// Red, green, blue and alpha (0..255) of series `index`: the palette colour for index 0..7,
// the same colour 50 lighter per channel (capped at 255) for 8..15, and (50, 50, 50) from 16
// on; alpha is the truncation of alpha * 255.
std::array<int, 4> SeriesColor(const std::vector<std::array<int, 3>>& palette, int index, double alpha);

// The legend's point inside the chart of size rectangle (x, y, width, height) whose left
// axis starts at (x0, y0): 5 % of the size beyond that start, never negative.
std::array<float, 2> LegendPoint(float width, float height, float x0, float y0);

// The lower-left point of a legend box of the given size in the corner of the data area
// (left, bottom)-(right, top) that covers the fewest of the points (pixels), the box kept
// `margin` inside the area; ties go to top right, top left, bottom right, bottom left.
std::array<float, 2> LegendCorner(const std::array<float, 4>& area, float width, float height, float margin,
                                  const std::vector<std::array<float, 2>>& points);

// The size in pixels of text drawn at the font size, the size the plots give every tick
// label, axis title, legend entry and pie label (12 pixels at 96 dpi are 9 points).
constexpr int kPlotFontSize = 14;

// One tick of an axis walk: its value along the axis (log10 of the value on a decade axis)
// and its label, empty for an unlabelled tick.
struct AxisTick {
  double value = 0;
  std::string label;
};

// The nice tick spacing of an axis showing start..end (data coordinates, decades on a log
// axis) over pixelLength pixels, about 30 pixels per tick; widens start and end to the nice
// values (whole decades on a log axis, where the spacing counts decades and is at least 1).
// -1 when no spacing can be found (also for an empty, infinite or zero-pixel range): the
// axis then has no ticks.
double TickSpacing(double& start, double& end, double pixelLength, bool logAxis);

// The ticks from the widened start up to (not including) the widened end that lie within
// the visible range lo..hi. A log axis spanning a decade or more puts minor ticks at 2..9
// times each decade and labels every spacing-th decade, beginning with the first; a linear
// or shorter log axis labels every tick. Labels have 3 significant digits, and a linear
// tick within a millionth of a spacing of 0 is the value 0.
std::vector<AxisTick> WalkTicks(double start, double end, double spacing, bool logAxis, double lo, double hi);

// Zoom factor of a right-button drag from lastY to currentY (pixels, y up): dragging the
// whole scene height upward gives 4; 0 when the scene has no height.
float DragZoomFactor(int lastY, int currentY, int sceneHeight);
// Zoom factor of the wheel: ten steps double or halve.
float WheelZoomFactor(int delta);

struct AxisRange {
  double min = 0, max = 0;
};

// The view zoomed by factor about its centre (in decades on a log axis) and kept within the
// data: a factor above 1 narrows the view.
AxisRange ZoomRange(AxisRange view, AxisRange data, double factor, bool logAxis);
// The view shifted by delta (decades on a log axis), stopping at the data edges.
AxisRange PanRange(AxisRange view, AxisRange data, double delta, bool logAxis);

// The part of the view that holds data: max of the minima to min of the maxima; the whole
// data when the view holds none.
AxisRange SampledRange(AxisRange view, AxisRange data);
// n positions from lo to hi, evenly spaced in value or, on a log axis, in log10. A log
// axis whose low end is not positive starts three decades below a positive high end.
std::vector<double> SamplePositions(AxisRange range, int n, bool logAxis);

// The chart rectangle (x, y, width, height as window fractions) giving a data unit the
// same length on screen along X and Y: grown uniformly within the reference rectangle,
// then shrunk along the longer direction, centred on its old centre. px, py are the chart's
// pixel width and height, viewWidth and viewHeight the shown data extents. Unchanged when
// any of these is not positive and finite (a tab not laid out yet).
std::array<double, 4> AxisEqualGeometry(const std::array<double, 4>& relative, const std::array<double, 4>& reference,
                                        double px, double py, double viewWidth, double viewHeight);

// Colour of value v (0..1) on the scale red (1), orange, green, cyan (0.4), blue (0.2),
// magenta (0), moved towards white (lightness above 0.5) or black (below 0.5). Channels 0..1.
void ValueToColor(double value, double lightness, double& red, double& green, double& blue);

// The slices of a loss breakdown's pies. Entries of value T / 1000 or less are dropped (T
// the sum of all entries); of the rest, each group shows its two largest entries and every
// entry above T / size as slices of their own, largest first, and the remaining small
// entries together as one slice "other" after them. NaN entries count nowhere. Groups
// without slices are left out of groupNames, groupTotals and counts; groupsGiven counts
// every group of the breakdown.
struct PieSlices {
  std::vector<double> values;
  std::vector<std::string> labels;
  std::vector<int> counts;
  std::vector<std::string> groupNames;
  std::vector<double> groupTotals;
  size_t groupsGiven = 0;
};
PieSlices SliceLosses(const std::map<std::string, std::vector<LossEntry>>& losses, int size);

// Colour (red, green, blue, 0..1) of slice `index` of n slices. The group pie, or a pie
// without counts, spans the scale by index at lightness 0.4; a detailed pie gives each group
// one value of the scale (group 0 at 0) and its slices growing lightness. Slices of a
// seventh or later group are black. A pie of one slice takes the colour of value 0.
std::array<double, 3> PieSliceColor(int index, int n, bool groupPie, const std::vector<int>& counts);
