/*
 * Draws one tab's plot with VTK, either a 2-D chart of series or a surface chart with a colour
 * bar. The first series creates the chart and later ones join it if their units fit, while a new
 * surface replaces whatever was there. dataRange holds the extent of the data, viewRange what is
 * shown and resetRange the limits reported for a reset. Changes to a surface's view or log scales
 * go through ResampleSurface, which refills tables of fixed size from a spline grid. Attach
 * supplies the page scene and the palette; without a scene Redraw does nothing.
 */
#include "plots/PlotClass.h"

#include <algorithm>
#include <cmath>

#include <vtkAxis.h>
#include <vtkChartLegend.h>
#include <vtkChartXY.h>
#include <vtkColorSeries.h>
#include <vtkCommand.h>
#include <vtkContextScene.h>
#include <vtkContextInteractorStyle.h>
#include <vtkContextView.h>
#include <vtkCubeAxesActor2D.h>
#include <vtkFloatArray.h>
#include <vtkPlot.h>
#include <vtkPlotPoints.h>
#include <vtkRenderWindow.h>
#include <vtkRenderWindowInteractor.h>
#include <vtkRenderer.h>
#include <vtkTable.h>
#include <vtkTextProperty.h>

#include "plots/PlotFont.h"
#include "plots/PlotRules.h"

namespace {

// One value that is not NaN is enough, so a series with gaps passes while an empty or all-NaN one
// is refused.
bool HasNumber(const std::vector<double>& values) {
  return std::any_of(values.begin(), values.end(), [](double v) { return !std::isnan(v); });
}

// Each axis has its minimum and maximum side by side, so axis 1 uses entries 2 and 3. From the
// start values 1e30 and -1e30, the data 2, NaN, 5 gives 2 and 5.
void Widen(std::array<double, 6>& range, int axis, const std::vector<double>& values) {
  for (double v : values) {
    if (std::isnan(v)) continue;
    range[2 * axis] = std::min(range[2 * axis], v);
    range[2 * axis + 1] = std::max(range[2 * axis + 1], v);
  }
}

// The title joined with a new name: names not yet in it are added after ", ", a name that
// occurs in it (or an empty title) replaces it.
void JoinTitle(std::string& title, const std::string& name) {
  // The search finds an empty name in any title, so joining "" clears it. StartAxes uses this to
  // begin with blank titles.
  if (!title.empty() && title.find(name) == std::string::npos) {
    title += ", " + name;
  } else {
    title = name;
  }
}

// The title "Z" with the unit "um" becomes "Z [um]".
std::string WithUnit(const std::string& title, const std::string& unit) {
  return unit.empty() ? title : title + " [" + unit + "]";
}

// The rows are allocated but not set, so the caller has to fill each one.
vtkSmartPointer<vtkFloatArray> FloatColumn(const std::string& name, vtkIdType rows) {
  auto column = vtkSmartPointer<vtkFloatArray>::New();
  column->SetName(name.c_str());
  column->SetNumberOfValues(rows);
  return column;
}

// A range of zero width gets one unit around it, so that the chart transforms stay finite.
void OpenAxis(vtkAxis* axis) {
  double range[2];
  axis->GetUnscaledRange(range);
  // A range of 5 to 5 becomes 4 to 6. A reversed range is opened around its first limit as well.
  if (!(range[1] > range[0])) axis->SetUnscaledRange(range[0] - 1, range[0] + 1);
}

}  // namespace

PlotClass::PlotClass() = default;

PlotClass::~PlotClass() {
  // The chart is reference counted and may outlive this object, while its callback data is a raw
  // pointer to it. The callback therefore goes first.
  if (surfaceChart != nullptr) surfaceChart->InteractionCallback = nullptr;
  DetachContextView();
}

void PlotClass::DetachContextView() {
  if (contextView == nullptr) return;
  // The page's window and interactor outlive the view: its items stop drawing there and its
  // interaction style, which points into the view's scene, stops listening.
  contextView->GetScene()->ClearItems();
  if (scene != nullptr && scene->renderWindow != nullptr) scene->renderWindow->RemoveRenderer(contextView->GetRenderer());
  if (scene != nullptr && scene->interactor != nullptr) {
    // The scenes are compared so that an interaction style belonging to another view stays in
    // place.
    auto* style = vtkContextInteractorStyle::SafeDownCast(scene->interactor->GetInteractorStyle());
    if (style != nullptr && style->GetScene() == contextView->GetScene()) scene->interactor->SetInteractorStyle(nullptr);
    // The style's delayed render listens to the interactor's timer apart from the style
    // itself and is not let go with it; a plot page's interactor has no other timer user.
    scene->interactor->RemoveObservers(vtkCommand::TimerEvent);
  }
  // Released last, because the steps above still need its scene and renderer.
  contextView = nullptr;
}

void PlotClass::Attach(VTKSceneClass& pageScene) {
  scene = &pageScene;
  scene->SetupChartView();
  Reset();
  // Reset leaves the palette alone, so it is made once here and serves every later plot on the
  // page.
  colorSeries = vtkSmartPointer<vtkColorSeries>::New();
  colorSeries->SetColorScheme(vtkColorSeries::BREWER_QUALITATIVE_DARK2);
}

// Clears the plot's state but not the context view, which stays until NewContextView replaces it.
// viewRange and resetRange also keep their old numbers until the next plot sets them.
void PlotClass::Reset() {
  plotKind = 0;
  xData.clear();
  yData.clear();
  zData.clear();
  uData.clear();
  vData.clear();
  wData.clear();
  // The limits are inverted, so the first value that Widen sees sets both ends.
  dataRange = {1e30, -1e30, 1e30, -1e30, 1e30, -1e30};
  logX = logY = logZ = false;
  axisEqual = false;
  seriesNames.clear();
  xTitle.clear();
  yTitle.clear();
  zTitle.clear();
  plotTitle.clear();
  xUnit.clear();
  yUnit.clear();
  zUnit.clear();
  y2Unit.clear();
  hasPlot = y2Warned = has2DChart = has3DChart = legendOn = hasQuiver = false;
  chart = nullptr;
  // The scene may still hold the old chart, so its way back to this object is cut before the
  // reference is dropped.
  if (surfaceChart != nullptr) surfaceChart->InteractionCallback = nullptr;
  surfaceChart = nullptr;
}

// Decides anew from dataRange each time data is added, which overrides a log setting made by hand
// before.
void PlotClass::AutoLogScale() {
  logX = AutoLogAxis(dataRange[0], dataRange[1]);
  logY = AutoLogAxis(dataRange[2], dataRange[3]);
  logZ = AutoLogAxis(dataRange[4], dataRange[5]);
}

void PlotClass::NewContextView() {
  // The old view leaves the page first; otherwise its renderer and interaction style would remain
  // beside the new ones.
  DetachContextView();
  contextView = vtkSmartPointer<vtkContextView>::New();
  if (scene != nullptr) scene->AttachContextView(contextView);
}

// The units are set before the titles, because SetAxisTitle writes the unit into the shown text.
// The caller must have set has2DChart or has3DChart already, or the text reaches no chart.
void PlotClass::StartAxes(const std::string& xUnitIn, const std::string& yUnitIn) {
  hasPlot = true;
  xUnit = xUnitIn;
  SetXAxisTitle("");
  yUnit = yUnitIn;
  SetYAxisTitle("");
}

// Checks a series, creates the chart for the first one, records the data and fills the table that
// the caller plots. A false draw means that the series is stored but must not be drawn.
MessageList PlotClass::StoreXYSeries(std::vector<double>& x, std::vector<double>& y, const std::string& name,
                                     const std::string& xUnitIn, const std::string& yUnitIn, bool& draw) {
  MessageList messages;
  draw = true;
  if (hasPlot && !has2DChart) {
    messages.AddError("cannot add line plot to existing plot type");
    return messages;
  }
  if (x.size() != y.size()) {
    messages.AddError("X and Y vectors must have same length for a line plot");
    return messages;
  }
  if (!HasNumber(x) || !HasNumber(y)) {
    messages.AddError("cannot plot the series '" + name + "': it holds no values");
    return messages;
  }
  if (has2DChart) {
    if (xUnitIn != xUnit) {
      messages.AddError("can not combine plots with different units of the X-axis");
      return messages;
    }
    // The first series with a second unit reports an error and is stored all the same. Later ones
    // with that unit are stored without a message, and a third unit is refused before anything is
    // kept.
    if (yUnitIn != yUnit) {
      // A second Y unit has no axis of its own: its series are kept for the data and the
      // export but never drawn against the first unit's axis.
      if (!y2Warned) {
        messages.AddError("second Y-axis not yet implemented, cannot add plot");
        y2Warned = true;
        y2Unit = yUnitIn;
      } else if (yUnitIn != y2Unit) {
        messages.AddError("can not combine plots with more than two different units on the Y-axis");
        return messages;
      }
      draw = false;
    }
  } else {
    NewContextView();
    chart = vtkSmartPointer<vtkChartXY>::New();
    chart->AdjustLowerBoundForLogPlotOn();
    // Done after NewContextView, so that observers registered while the view was attached are
    // removed too.
    if (scene != nullptr && scene->interactor != nullptr)
      scene->interactor->RemoveObservers(vtkCommand::RightButtonPressEvent);
    contextView->GetScene()->AddItem(chart);
    // Readable text: tick labels, axis titles and legend entries at the plot font size.
    for (int axis : {vtkAxis::BOTTOM, vtkAxis::LEFT}) {
      chart->GetAxis(axis)->GetLabelProperties()->SetFontSize(kPlotFontSize);
      UsePlotFont(chart->GetAxis(axis)->GetLabelProperties(), false);
      chart->GetAxis(axis)->GetTitleProperties()->SetFontSize(kPlotFontSize);
      UsePlotFont(chart->GetAxis(axis)->GetTitleProperties(), true);
    }
    chart->GetLegend()->SetLabelSize(kPlotFontSize);
    UsePlotFont(chart->GetLegend()->GetLabelProperties(), false);
    chart->GetTitleProperties()->SetFontSize(kPlotFontSize + 2);
    UsePlotFont(chart->GetTitleProperties(), true);
    // Must be on before StartAxes, which writes titles only to a chart that is flagged as present.
    has2DChart = true;
    StartAxes(xUnitIn, yUnitIn);
  }

  // Names, X and Y data grow together, for undrawn series too, so one index means the same series
  // in all three lists.
  seriesNames.push_back(name);
  xData.push_back(x);
  yData.push_back(y);
  Widen(dataRange, 0, x);
  // The left axis and its log choice follow only the series drawn on it.
  if (draw) Widen(dataRange, 1, y);
  AutoLogScale();

  // Every series gets a table of its own, since the plots already on the chart go on using theirs.
  table = vtkSmartPointer<vtkTable>::New();
  auto xColumn = FloatColumn("dummy", static_cast<vtkIdType>(x.size()));
  auto yColumn = FloatColumn(name, static_cast<vtkIdType>(y.size()));
  for (size_t i = 0; i < x.size(); ++i) {
    xColumn->SetValue(static_cast<vtkIdType>(i), static_cast<float>(x[i]));
    yColumn->SetValue(static_cast<vtkIdType>(i), static_cast<float>(y[i]));
  }
  table->AddColumn(xColumn);
  table->AddColumn(yColumn);

  // One named series is enough to turn the legend on; an unnamed one leaves it as it is.
  if (!name.empty()) SetLegendVisible(true);
  // The new data may have changed the log choice for the series already shown, so both axes are
  // set each time.
  chart->GetAxis(vtkAxis::BOTTOM)->SetLogScale(logX);
  chart->GetAxis(vtkAxis::LEFT)->SetLogScale(logY);
  return messages;
}

// Stores the series and prepares chart, axes and table, but adds no plot to the chart.
MessageList PlotClass::AddXYSeries(std::vector<double> x, std::vector<double> y, std::string name,
                                   std::string xUnitIn, std::string yUnitIn) {
  bool draw = true;
  return StoreXYSeries(x, y, name, xUnitIn, yUnitIn, draw);
}

MessageList PlotClass::AddLineSeries(std::vector<double> x, std::vector<double> y, std::string name,
                                     std::string xUnitIn, std::string yUnitIn) {
  bool draw = true;
  MessageList messages = StoreXYSeries(x, y, name, xUnitIn, yUnitIn, draw);
  if (messages.hasError || !draw) return messages;
  linePlot = chart->AddPlot(vtkChart::LINE);
  linePlot->SetInputData(table, 0, 1);
  // SetSeriesColor picks its target by plotKind, so the kind and the plot must be in place before
  // it is called. The colour index comes from the stored names and therefore counts undrawn series
  // as well.
  plotKind = 1;
  SetSeriesColor(static_cast<int>(seriesNames.size()) - 1, 1.0);
  Redraw();
  // The limits can be read back only after the redraw, in which the chart fits its axes to the new
  // series.
  ReadBack2DLimits();
  return messages;
}

void PlotClass::ReadBack2DLimits() {
  for (int axis = 0; axis < 2; ++axis) {
    vtkAxis* shown = chart->GetAxis(axis == 0 ? vtkAxis::BOTTOM : vtkAxis::LEFT);
    resetRange[2 * axis] = shown->GetUnscaledMinimum();
    // A log axis cannot start at 0: it starts at the smallest value instead.
    if ((axis == 0 ? logX : logY) && resetRange[2 * axis] == 0) {
      resetRange[2 * axis] = dataRange[2 * axis];
      shown->SetUnscaledMinimum(resetRange[2 * axis]);
      Redraw();
    }
    // Read after the possible redraw above, which may have moved the upper end.
    resetRange[2 * axis + 1] = shown->GetUnscaledMaximum();
  }
  // Only the four X and Y limits are copied; the Z entries of viewRange stay untouched.
  std::copy(resetRange.begin(), resetRange.begin() + 4, viewRange.begin());
}

void PlotClass::SetSeriesColor(int index, double alpha) {
  // Styling applies to the plot added last, chosen by plotKind. A surface or an empty tab yields
  // no plot, and the call does nothing.
  vtkPlot* plot = plotKind == 2 ? pointsPlot.Get() : plotKind == 1 ? linePlot.Get() : nullptr;
  if (plot == nullptr || colorSeries == nullptr) return;
  std::vector<std::array<int, 3>> palette;
  for (int i = 0; i < colorSeries->GetNumberOfColors(); ++i) {
    const vtkColor3ub c = colorSeries->GetColor(i);
    palette.push_back({c.GetRed(), c.GetGreen(), c.GetBlue()});
  }
  const std::array<int, 4> rgba = SeriesColor(palette, index, alpha);
  plot->SetColor(static_cast<unsigned char>(rgba[0]), static_cast<unsigned char>(rgba[1]),
                 static_cast<unsigned char>(rgba[2]), static_cast<unsigned char>(rgba[3]));
}

void PlotClass::SetLineWidth(double width) {
  vtkPlot* plot = plotKind == 2 ? pointsPlot.Get() : plotKind == 1 ? linePlot.Get() : nullptr;
  if (plot != nullptr) plot->SetWidth(static_cast<float>(width));
}

void PlotClass::SetMarkerSize(double size) {
  // Only plotKind 2 has markers, so a line plot ignores the size.
  if (auto* points = plotKind == 2 ? vtkPlotPoints::SafeDownCast(pointsPlot) : nullptr)
    points->SetMarkerSize(static_cast<float>(size));
}

void PlotClass::SetMarkerStyle(int style) {
  if (auto* points = plotKind == 2 ? vtkPlotPoints::SafeDownCast(pointsPlot) : nullptr) points->SetMarkerStyle(style);
}

// Turns the data into pixel positions, estimates the legend's size and lets LegendCorner choose
// the place. The axis positions come from the last layout, which is why FitLegend and Redraw
// render before they call this.
void PlotClass::PlaceLegend() {
  if (chart == nullptr) return;
  const vtkRectf size = chart->GetSize();
  vtkAxis* bottom = chart->GetAxis(vtkAxis::BOTTOM);
  vtkAxis* left = chart->GetAxis(vtkAxis::LEFT);
  const float* start = left->GetPoint1();
  // The order is left, bottom, right, top in pixels: the lower end of the Y axis, the far end of
  // the X axis and the upper end of the Y axis.
  const std::array<float, 4> area = {start[0], start[1], bottom->GetPoint2()[0], left->GetPoint2()[1]};
  if (!(area[2] > area[0]) || !(area[3] > area[1])) {
    // Before the first layout the data area is not known yet.
    const std::array<float, 2> point = LegendPoint(size.GetWidth(), size.GetHeight(), start[0], start[1]);
    chart->GetLegend()->SetPoint(vtkVector2f(point[0], point[1]));
    return;
  }
  // The legend goes into the emptiest corner of the data area, off the tick labels: its
  // size follows from its entries at the plot font size.
  size_t longest = 0, entries = 0;
  for (const std::string& name : seriesNames)
    if (!name.empty()) {
      longest = std::max(longest, name.size());
      ++entries;
    }
  // A longest name of 10 characters gives 40 pixels plus 6.2 font sizes of width; 3 named entries
  // give 10 pixels plus 4.2 font sizes of height.
  const float width = 40.0f + 0.62f * kPlotFontSize * static_cast<float>(longest);
  const float height = 10.0f + 1.4f * kPlotFontSize * static_cast<float>(std::max<size_t>(entries, 1));
  std::vector<std::array<float, 2>> points;
  // Places a value linearly between the two ends of an axis. The limits of an active log axis are
  // logarithms, so the value is converted too: with limits 0 and 3, the value 10 lies a third of
  // the way along. A value without a logarithm goes to the lower end.
  const auto pixel = [&](vtkAxis* axis, double value, int along) {
    const double low = axis->GetMinimum(), high = axis->GetMaximum();
    const double shown = axis->GetLogScaleActive() ? (value > 0 ? std::log10(value) : low) : value;
    const float* p1 = axis->GetPoint1();
    const float* p2 = axis->GetPoint2();
    return static_cast<float>(p1[along] + (shown - low) / (high - low) * (p2[along] - p1[along]));
  };
  for (size_t s = 0; s < xData.size() && s < yData.size(); ++s)
    for (size_t i = 0; i < xData[s].size() && i < yData[s].size(); ++i) {
      const std::array<float, 2> here = {pixel(bottom, xData[s][i], 0), pixel(left, yData[s][i], 1)};
      // Points along each segment too, so that a steep line between two points counts.
      if (i > 0) {
        const std::array<float, 2> from = {pixel(bottom, xData[s][i - 1], 0), pixel(left, yData[s][i - 1], 1)};
        // Seven points split the segment into eighths; its ends are added as data points of their
        // own.
        for (int k = 1; k < 8; ++k)
          points.push_back({from[0] + (here[0] - from[0]) * k / 8.0f, from[1] + (here[1] - from[1]) * k / 8.0f});
      }
      points.push_back(here);
    }
  const std::array<float, 2> point = LegendCorner(area, width, height, 6.0f, points);
  chart->GetLegend()->SetPoint(vtkVector2f(point[0], point[1]));
}

void PlotClass::FitLegend() {
  if (!has2DChart || !legendOn || chart == nullptr || scene == nullptr) return;
  // This render brings the axis positions up to date for PlaceLegend, and the second one shows the
  // legend at its new point.
  scene->Render();
  PlaceLegend();
  scene->Render();
}

void PlotClass::SetLegendVisible(bool on) {
  if (chart == nullptr) return;
  // Recorded before the redraw below, because Redraw places the legend only when this flag is on.
  legendOn = on;
  chart->SetShowLegend(on);
  if (!on) return;
  vtkChartLegend* legend = chart->GetLegend();
  legend->SetInline(true);
  // With custom alignment the legend stays at the point that PlaceLegend sets, instead of being
  // aligned by the chart.
  legend->SetHorizontalAlignment(vtkChartLegend::CUSTOM);
  legend->SetVerticalAlignment(vtkChartLegend::CUSTOM);
  Redraw();
  PlaceLegend();
}

// Undoes the change that ApplyAxisEqual makes to RelativeGeometry. The reference is restored along
// with it, since AxisEqualGeometry takes both as its input.
void PlotClass::RestoreSurfaceGeometry() {
  if (surfaceChart == nullptr) return;
  std::copy(kSurfaceGeometry.begin(), kSurfaceGeometry.end(), surfaceChart->RelativeGeometry);
  std::copy(kSurfaceGeometry.begin(), kSurfaceGeometry.end(), surfaceChart->ReferenceGeometry);
  surfaceChart->UpdateGeometry();
  surfaceChart->RecalculateTransform();
}

void PlotClass::SetLogX(bool on) {
  logX = on;
  if (has2DChart) {
    chart->GetAxis(vtkAxis::BOTTOM)->SetLogScale(on);
  } else if (has3DChart && hasPlot) {
    // Switching X to a log scale gives up equal axis scales, so the chart returns to its full area
    // before the surface is sampled again.
    if (on) {
      axisEqual = false;
      RestoreSurfaceGeometry();
    }
    ResampleSurface();
  }
}

void PlotClass::SetLogY(bool on) {
  logY = on;
  if (has2DChart) {
    chart->GetAxis(vtkAxis::LEFT)->SetLogScale(on);
  } else if (has3DChart && hasPlot) {
    ResampleSurface();
  }
}

// On a surface Z is shown as colour, so this changes the sampled values and the colour bar but not
// the X and Y axes.
void PlotClass::SetLogZ(bool on) {
  logZ = on;
  if (has3DChart && hasPlot) ResampleSurface();
}

void PlotClass::SetAxisEqual(bool on) {
  // A surface over one Y value is a strip of invented height, for which equal scales would have no
  // meaning. For other plots the setting takes effect at the next Redraw, through ApplyAxisEqual.
  axisEqual = plotKind == 5 && !yData.empty() && yData[0].size() == 1 ? false : on;
  if (!on && has3DChart) RestoreSurfaceGeometry();
}

// Brings viewRange up to date first, because the user can pan or zoom a 2-D chart without any call
// to this class.
void PlotClass::GetAxisRanges(std::array<double, 6>& reset, std::array<double, 6>& current) {
  reset = resetRange;
  if (has2DChart) {
    vtkAxis* bottom = chart->GetAxis(vtkAxis::BOTTOM);
    vtkAxis* left = chart->GetAxis(vtkAxis::LEFT);
    viewRange[0] = bottom->GetUnscaledMinimum();
    viewRange[1] = bottom->GetUnscaledMaximum();
    viewRange[2] = left->GetUnscaledMinimum();
    viewRange[3] = left->GetUnscaledMaximum();
  } else if (has3DChart) {
    // Until the chart has been painted the stored view is all there is.
    for (int axis = 0; axis < 2; ++axis) {
      const double* shown = surfaceChart->TickRange[axis];
      if (!(shown[1] > shown[0]) || !std::isfinite(shown[0]) || !std::isfinite(shown[1])) continue;
      const bool logAxis = axis == 0 ? logX : logY;
      // Tick limits on a log axis are exponents: 0 and 3 stand for 1 and 1000.
      for (int end = 0; end < 2; ++end) viewRange[2 * axis + end] = logAxis ? std::pow(10.0, shown[end]) : shown[end];
    }
  }
  current = viewRange;
}

void PlotClass::GetActiveAxes(bool& x, bool& y, bool& z) const {
  x = y = z = false;
  if (!hasPlot) return;
  if (plotKind == 5) {
    x = z = true;
    // Y counts only from two Y values on, in line with the Y axis that SetupSurface hides for a
    // strip.
    y = !yData.empty() && yData[0].size() >= 2;
  } else if (has2DChart) {
    x = y = true;
  }
}

// Renders more than once on purpose: first to lay the chart out, then to show what was computed
// from that layout, namely the legend's place or the chart transforms.
void PlotClass::Redraw() {
  if (!hasPlot || scene == nullptr) return;
  scene->Render();
  // Measures the axes in pixels, so it has to follow the render above.
  ApplyAxisEqual();
  if (has2DChart) {
    chart->Update();
    // The first render laid out the data area: the legend goes into its emptiest corner.
    if (legendOn) {
      PlaceLegend();
      scene->Render();
    }
  } else if (has3DChart) {
    for (MyChartXYZ* each : {surfaceChart.Get(), colorBarChart.Get()}) {
      each->UpdateGeometry();
      each->Update();
      each->RecalculateTransform();
    }
  }
  scene->Render();
}

// For a surface the tables are filled again but nothing is rendered, so the new range shows at the
// next Redraw. On a 2-D chart a Z range is stored without further effect.
void PlotClass::SetViewRange(int axis, double min, double max) {
  viewRange[2 * axis] = min;
  viewRange[2 * axis + 1] = max;
  if (has2DChart && axis < 2) {
    chart->GetAxis(axis == 0 ? vtkAxis::BOTTOM : vtkAxis::LEFT)->SetUnscaledRange(min, max);
  } else if (has3DChart && hasPlot) {
    ResampleSurface();
  }
}

void PlotClass::SetXRange(double min, double max) { SetViewRange(0, min, max); }
void PlotClass::SetYRange(double min, double max) { SetViewRange(1, min, max); }
// A 2-D chart has no Z axis: only a contour plot is resampled.
void PlotClass::SetZRange(double min, double max) { SetViewRange(2, min, max); }

void PlotClass::SetTitle(const std::string& text) {
  // The titles A and B are stored as AB, so a further A differs again and the chart stays
  // untitled.
  if (!plotTitle.empty() && plotTitle != text) {
    // A tab combining plots of different titles shows none.
    plotTitle += text;
    if (has2DChart) chart->SetTitle("");
  } else {
    plotTitle = text;
    if (has2DChart) chart->SetTitle(text);
  }
}

void PlotClass::SetAxisTitle(int axis, const std::string& name) {
  std::string& title = axis == 0 ? xTitle : yTitle;
  JoinTitle(title, name);
  // The unit goes only into the shown text. In the stored title it would be carried along each
  // time another name is joined.
  const std::string shown = WithUnit(title, axis == 0 ? xUnit : yUnit);
  if (has2DChart) {
    chart->GetAxis(axis == 0 ? vtkAxis::BOTTOM : vtkAxis::LEFT)->SetTitle(shown);
  } else if (has3DChart) {
    surfaceChart->SetAxisTitleText(axis, shown);
  } else if (cubeAxes != nullptr) {
    if (axis == 0) cubeAxes->SetXLabel(shown.c_str());
    if (axis == 1) cubeAxes->SetYLabel(shown.c_str());
  }
}

void PlotClass::SetXAxisTitle(const std::string& name) { SetAxisTitle(0, name); }
void PlotClass::SetYAxisTitle(const std::string& name) { SetAxisTitle(1, name); }

// The Z title runs along axis 1 of the colour bar. Unlike the X and Y titles it replaces the
// former one instead of being joined to it.
void PlotClass::SetZAxisTitle(const std::string& name) {
  zTitle = name;
  if (has3DChart) colorBarChart->SetAxisTitleText(1, WithUnit(name, zUnit));
}

void PlotClass::ApplyAxisEqual() {
  if (!has3DChart) return;
  if (axisEqual) {
    vtkAxis* xAxis = surfaceChart->GetAxis(0);
    vtkAxis* yAxis = surfaceChart->GetAxis(1);
    // The present lengths of the axes in pixels. With 400 by 400 pixels for 2 by 1 units, the
    // scales are 200 and 400 pixels per unit, a difference that the new geometry has to even out.
    const double px = xAxis->GetPoint2()[0] - xAxis->GetPoint1()[0];
    const double py = yAxis->GetPoint2()[1] - yAxis->GetPoint1()[1];
    std::array<double, 4> relative, reference;
    std::copy(surfaceChart->RelativeGeometry, surfaceChart->RelativeGeometry + 4, relative.begin());
    std::copy(surfaceChart->ReferenceGeometry, surfaceChart->ReferenceGeometry + 4, reference.begin());
    relative = AxisEqualGeometry(relative, reference, px, py, viewRange[1] - viewRange[0], viewRange[3] - viewRange[2]);
    // Only RelativeGeometry is written; the reference stays as the frame against which repeated
    // calls are measured.
    std::copy(relative.begin(), relative.end(), surfaceChart->RelativeGeometry);
  }
  for (MyChartXYZ* each : {surfaceChart.Get(), colorBarChart.Get()}) {
    each->UpdateGeometry();
    each->RecalculateTransform();
  }
}

// Only the X and Y ranges change. The Z view stays, so a colour keeps its meaning while zooming.
void PlotClass::ZoomSurface(double factor) {
  if (!has3DChart) return;
  const AxisRange x = ZoomRange({viewRange[0], viewRange[1]}, {dataRange[0], dataRange[1]}, factor, logX);
  const AxisRange y = ZoomRange({viewRange[2], viewRange[3]}, {dataRange[2], dataRange[3]}, factor, logY);
  ShowSurfaceView(x, y);
}

void PlotClass::ShowSurfaceView(AxisRange x, AxisRange y) {
  viewRange[0] = x.min;
  viewRange[1] = x.max;
  viewRange[2] = y.min;
  viewRange[3] = y.max;
  // The tables hold samples of the current view only, so they are refilled before the redraw.
  ResampleSurface();
  Redraw();
}

void PlotClass::PanSurface(double dx, double dy) {
  if (!has3DChart) return;
  const AxisRange x = PanRange({viewRange[0], viewRange[1]}, {dataRange[0], dataRange[1]}, dx, logX);
  const AxisRange y = PanRange({viewRange[2], viewRange[3]}, {dataRange[2], dataRange[3]}, dy, logY);
  ShowSurfaceView(x, y);
}

// A static function fits the chart's plain callback slot, and data is the object that SetupSurface
// stored in CallbackData. Factor 1 and shifts of 0 mean no change, so a pure zoom or a pure pan
// samples the surface only once.
void PlotClass::OnSurfaceInteraction(double factor, double dx, double dy, void* data) {
  auto* plot = static_cast<PlotClass*>(data);
  if (plot == nullptr) return;
  if (factor != 1) plot->ZoomSurface(factor);
  if (dx != 0 || dy != 0) plot->PanSurface(dx, dy);
}

MessageList PlotClass::SetupSurface(std::vector<double> x, std::vector<double> y, std::vector<std::vector<double>> z,
                                    std::string zName, std::string xUnitIn, std::string yUnitIn,
                                    std::string zUnitIn) {
  MessageList messages;
  if (x.empty() || y.empty()) {
    messages.AddError("cannot draw a contour plot of '" + zName + "': it holds no values");
    return messages;
  }
  // One X value has no width to draw, whereas one Y value is drawn as a strip.
  if (x.size() == 1) {
    messages.AddError("cannot draw a contour plot of '" + zName + "' over a single X value");
    return messages;
  }
  // Gaps in the data are therefore drawn as the value 0.
  for (std::vector<double>& row : z)
    for (double& value : row)
      if (std::isnan(value)) value = 0;
  // The curve table is built first, so that bad data leave the tab as it was.
  SplineGridClass grid;
  // Y is passed first, in keeping with the rows of z and with the (y, x) order of the evaluation
  // calls below.
  messages.Merge(grid.Build(y, x, z));
  if (messages.hasError) return messages;

  Reset();
  plotKind = 5;
  NewContextView();
  surfaceChart = vtkSmartPointer<MyChartXYZ>::New();
  colorBarChart = vtkSmartPointer<MyChartXYZ>::New();
  surfacePlot = vtkSmartPointer<MyPlotSurface>::New();
  colorBarPlot = vtkSmartPointer<MyPlotSurface>::New();
  table = vtkSmartPointer<vtkTable>::New();
  colorBarTable = vtkSmartPointer<vtkTable>::New();
  surfaceChart->AddPlot(surfacePlot);
  colorBarChart->AddPlot(colorBarPlot);
  // Scene items are painted in the order they were added, so the surface comes over the bar where
  // the two meet.
  contextView->GetScene()->AddItem(colorBarChart);
  contextView->GetScene()->AddItem(surfaceChart);
  // This flag and the units must be set before the title calls, which write to the charts only
  // when the flag is on.
  has3DChart = true;
  StartAxes(xUnitIn, yUnitIn);
  zUnit = zUnitIn;
  SetZAxisTitle(zName);
  xData.push_back(x);
  // The original Y values are kept because their count later tells a strip from a full surface.
  yData.push_back(y);
  zData = std::move(z);

  surfaceChart->InteractionCallback = &PlotClass::OnSurfaceInteraction;
  surfaceChart->CallbackData = this;
  std::copy(kSurfaceGeometry.begin(), kSurfaceGeometry.end(), surfaceChart->RelativeGeometry);
  std::copy(kSurfaceGeometry.begin(), kSurfaceGeometry.end(), surfaceChart->ReferenceGeometry);
  std::copy(kColorBarGeometry.begin(), kColorBarGeometry.end(), colorBarChart->RelativeGeometry);
  std::copy(kColorBarGeometry.begin(), kColorBarGeometry.end(), colorBarChart->ReferenceGeometry);
  surfaceChart->UpdateGeometry();
  colorBarChart->UpdateGeometry();
  colorBarChart->SetInteractive(false);
  colorBarChart->ShowAxis[0] = false;
  surfaceChart->SetFitToScene(false);
  colorBarChart->SetFitToScene(false);

  surfaceGrid = std::move(grid);
  surfaceGrid.SetClampEnds(true);
  surfaceGrid.GetRanges(dataRange[0], dataRange[1], dataRange[2], dataRange[3], dataRange[4], dataRange[5]);
  viewRange = dataRange;
  resetRange = dataRange;
  // The log choice has to be settled before the strip's width is computed below.
  AutoLogScale();
  gridNX = 100;
  gridNY = 100;
  colorBarRows = 50;

  // On a log X axis the width is counted in decades: 1 to 1000 gives 3 and a height of 0.6, while
  // a linear 0 to 10 gives a height of 2.
  if (dataRange[2] == dataRange[3]) {
    // One Y value (a one-dimensional profile): a strip one fifth as high as it is wide.
    const double width = logX ? std::log10(viewRange[1]) - std::log10(viewRange[0]) : viewRange[1] - viewRange[0];
    const double y0 = dataRange[2];
    for (std::array<double, 6>* range : {&viewRange, &resetRange, &dataRange}) {
      (*range)[2] = y0;
      (*range)[3] = y0 + width / 5;
    }
    // The strip's height carries no data, so its Y axis is hidden.
    surfaceChart->ShowAxis[1] = false;
  }

  // One column for each X sample and one row for each Y sample. ResampleSurface only overwrites
  // values, so the table must have its full size from here on.
  for (int j = 0; j < gridNX; ++j) table->AddColumn(FloatColumn("x" + std::to_string(j), gridNY));
  table->SetNumberOfRows(gridNY);
  for (const char* name : {"bar0", "bar1"}) colorBarTable->AddColumn(FloatColumn(name, colorBarRows));
  colorBarTable->SetNumberOfRows(colorBarRows);

  messages.Merge(ResampleSurface());
  return messages;
}

MessageList PlotClass::AddSurfacePlot(std::vector<double> x, std::vector<double> y,
                                      std::vector<std::vector<double>> z, double xMin, double xMax, double yMin,
                                      double yMax, std::string zName, std::string xUnitIn, std::string yUnitIn,
                                      std::string zUnitIn) {
  // Counted now, because y is moved away in the next call.
  const bool severalY = y.size() >= 2;
  MessageList messages = SetupSurface(std::move(x), std::move(y), std::move(z), std::move(zName), std::move(xUnitIn),
                                      std::move(yUnitIn), std::move(zUnitIn));
  if (messages.hasError) return messages;
  // The given limits replace the data's own extent in all three ranges. A strip keeps the Y range
  // that SetupSurface gave it.
  for (std::array<double, 6>* range : {&dataRange, &viewRange, &resetRange}) {
    (*range)[0] = xMin;
    (*range)[1] = xMax;
    if (severalY) {
      (*range)[2] = yMin;
      (*range)[3] = yMax;
    }
  }
  AutoLogScale();
  return messages;
}

// Gives the ends of the colour scale in the units of the sample table, which are logarithms when
// logZ is on: a Z view of 1 to 1000 gives 0 to 3.
std::array<double, 2> PlotClass::ColorSpan() const {
  double low = viewRange[4], high = viewRange[5];
  if (logZ) {
    // Values that are not positive are drawn at the bottom of the scale: the Z view
    // minimum, or the smallest positive value when that minimum is not positive.
    double floor = low;
    if (!(floor > 0)) {
      floor = 1e300;
      for (const std::vector<double>& row : zData)
        for (double value : row)
          if (value > 0) floor = std::min(floor, value);
      // Without any positive value the floor becomes 1, whose logarithm is 0.
      if (floor == 1e300) floor = 1;
    }
    low = std::log10(floor);
    // A maximum that has no logarithm, or lies below the floor, is raised to the floor; the step
    // below then gives the span its width.
    high = high > 0 ? std::max(low, std::log10(high)) : low;
  }
  // A constant field of 5 gets the span 4.5 to 5.5, so the colour range is never empty.
  if (!(high > low)) {
    low -= 0.5;
    high += 0.5;
  }
  return {low, high};
}

// Refills both tables for the current view and then sets the plots' ranges, colours and bounds to
// match, without rendering. Before a surface exists it returns without an error.
MessageList PlotClass::ResampleSurface() {
  MessageList messages;
  if (!has3DChart || table == nullptr || colorBarTable == nullptr) return messages;
  const AxisRange xRange = SampledRange({viewRange[0], viewRange[1]}, {dataRange[0], dataRange[1]});
  const AxisRange yRange = SampledRange({viewRange[2], viewRange[3]}, {dataRange[2], dataRange[3]});
  surfaceChart->LogScale[0] = logX;
  surfaceChart->LogScale[1] = logY;
  // Z values are turned into logarithms while the table is filled, so this axis stays linear. The
  // bar shows Z on its axis 1, which takes the log setting instead.
  surfaceChart->LogScale[2] = false;
  colorBarChart->LogScale[0] = false;
  colorBarChart->LogScale[1] = logZ;
  colorBarChart->LogScale[2] = false;

  const bool singleY = !yData.empty() && yData[0].size() == 1;
  const std::vector<double> xs = SamplePositions(xRange, gridNX, logX);
  const std::vector<double> ys = SamplePositions(yRange, gridNY, logY);
  const std::array<double, 2> span = ColorSpan();
  std::vector<vtkFloatArray*> columns;
  for (int j = 0; j < gridNX; ++j) columns.push_back(vtkFloatArray::SafeDownCast(table->GetColumn(j)));
  // The loops write through these pointers without another test, so a missing column or too few
  // rows must stop here.
  if (std::find(columns.begin(), columns.end(), nullptr) != columns.end() || table->GetNumberOfRows() < gridNY) {
    messages.AddError("internal: the contour plot's sample table has the wrong shape");
    return messages;
  }
  for (int i = 0; i < gridNY; ++i) {
    // The rows of a strip all evaluate the curve at its one real Y value; their positions within
    // the strip's height are only for display.
    const double y = singleY ? yData[0][0] : ys[i];
    for (int j = 0; j < gridNX; ++j) {
      double value = 0;
      messages.Merge(smoothContour ? surfaceGrid.EvaluateSmooth(y, xs[j], value)
                                   : surfaceGrid.EvaluateNearest(y, xs[j], value));
      if (messages.hasError) return messages;
      if (logZ) value = value > 0 ? std::log10(value) : span[0];
      columns[j]->SetValue(i, static_cast<float>(value));
    }
  }
  // Setting single values does not mark an array as changed, so without these calls VTK could go
  // on showing the old samples.
  for (vtkFloatArray* column : columns) column->Modified();
  for (int k = 0; k < colorBarRows; ++k) {
    // Both columns get the same value, so the bar's colour changes only along its height. Over a
    // span of 0 to 49 with 50 rows, row k holds k.
    const double v = span[0] + (span[1] - span[0]) * k / (colorBarRows - 1);
    colorBarTable->SetValue(k, 0, static_cast<float>(v));
    colorBarTable->SetValue(k, 1, static_cast<float>(v));
  }
  table->Modified();
  colorBarTable->Modified();

  // Gives the ends in axis coordinates: on a log axis, 1 to 1000 becomes 0 to 3.
  auto plotEnds = [](AxisRange range, bool logAxis) -> std::array<double, 2> {
    if (logAxis && range.min > 0 && range.max > 0) return {std::log10(range.min), std::log10(range.max)};
    return {range.min, range.max};
  };
  const std::array<double, 2> xEnds = plotEnds(xRange, logX);
  const std::array<double, 2> yEnds = plotEnds(yRange, logY);
  // The top lies one row step above the last value: 50 rows over 0 to 49 end at 50. The X and Y
  // ranges of the surface are extended by one sample step in the same way.
  const double barTop = span[1] + (span[1] - span[0]) / (colorBarRows - 1);
  surfacePlot->SetXRange(static_cast<float>(xEnds[0]),
                         static_cast<float>(xEnds[1] + (xEnds[1] - xEnds[0]) / (gridNX - 1)));
  surfacePlot->SetYRange(static_cast<float>(yEnds[0]),
                         static_cast<float>(yEnds[1] + (yEnds[1] - yEnds[0]) / (gridNY - 1)));
  colorBarPlot->SetXRange(0, 2);
  colorBarPlot->SetYRange(static_cast<float>(span[0]), static_cast<float>(barTop));
  // The tables are handed over before SetColorRange, which generates the triangles from the plot's
  // input table.
  surfacePlot->SetInputData(table);
  colorBarPlot->SetInputData(colorBarTable);
  colorBarPlot->SetYRange(static_cast<float>(span[0]), static_cast<float>(barTop));
  // The bar shows the surface's own colour scale.
  surfacePlot->SetColorRange(span[0], barTop);
  colorBarPlot->SetColorRange(span[0], barTop);
  for (MyChartXYZ* each : {surfaceChart.Get(), colorBarChart.Get()}) {
    each->RecalculateBounds();
    // An axis may come out of the bounds with equal ends, so it is opened before the transform is
    // computed from it.
    for (int axis = 0; axis < 3; ++axis) OpenAxis(each->GetAxis(axis));
    each->RecalculateTransform();
  }
  return messages;
}
