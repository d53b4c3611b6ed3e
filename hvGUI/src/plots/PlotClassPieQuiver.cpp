// PlotClass's pies of a loss breakdown, quiver plots of a vector field, scatter series and
// the export of a tab.
#include <algorithm>
#include <cmath>

#include <vtkActor.h>
#include <vtkArrowSource.h>
#include <vtkAxis.h>
#include <vtkAxisActor2D.h>
#include <vtkChartXY.h>
#include <vtkCubeAxesActor2D.h>
#include <vtkDataObject.h>
#include <vtkDataSetMapper.h>
#include <vtkDoubleArray.h>
#include <vtkFieldData.h>
#include <vtkGlyph3D.h>
#include <vtkLookupTable.h>
#include <vtkPlotPoints.h>
#include <vtkPointData.h>
#include <vtkPolyDataMapper.h>
#include <vtkProperty.h>
#include <vtkProperty2D.h>
#include <vtkRectilinearGrid.h>
#include <vtkRectilinearGridToPointSet.h>
#include <vtkRenderWindow.h>
#include <vtkRenderer.h>
#include <vtkTable.h>
#include <vtkTextProperty.h>

#include "foundation/LoggerClass.h"
#include "plots/MyPieChartActor.h"
#include "plots/PlotClass.h"
#include "plots/PlotFont.h"
#include "plots/PlotExport.h"

namespace {

// SetNumberOfTuples only reserves the storage and leaves the values undefined, so the caller must
// write every tuple. The name matters where a mapper or glyph filter picks the array by name
// later.
vtkSmartPointer<vtkDoubleArray> DoubleArray(const char* name, int components, vtkIdType tuples) {
  auto array = vtkSmartPointer<vtkDoubleArray>::New();
  array->SetName(name);
  array->SetNumberOfComponents(components);
  array->SetNumberOfTuples(tuples);
  return array;
}

vtkSmartPointer<vtkDoubleArray> Coordinates(const std::vector<double>& values) {
  auto array = DoubleArray("", 1, static_cast<vtkIdType>(values.size()));
  for (size_t i = 0; i < values.size(); ++i) array->SetValue(static_cast<vtkIdType>(i), values[i]);
  return array;
}

// A flat grid at Z = 0 with one point per pair of X and Y values. VTK numbers its points with X
// running fastest, so point data for it must be filled in the order row * x.size() + column.
vtkSmartPointer<vtkRectilinearGrid> PlaneGrid(const std::vector<double>& x, const std::vector<double>& y) {
  auto grid = vtkSmartPointer<vtkRectilinearGrid>::New();
  grid->SetDimensions(static_cast<int>(x.size()), static_cast<int>(y.size()), 1);
  grid->SetXCoordinates(Coordinates(x));
  grid->SetYCoordinates(Coordinates(y));
  grid->SetZCoordinates(Coordinates({0.0}));
  return grid;
}

void StyleAxisText(vtkTextProperty* text) {
  if (text == nullptr) return;
  text->SetColor(0, 0, 0);
  text->ShadowOff();
  text->SetFontSize(2);
  text->ItalicOff();
  text->BoldOff();
}

// Rows of a field with NaN stored as 0, so that neither the curve tables nor the arrows
// see one.
void ZeroNaN(std::vector<std::vector<double>>& rows) {
  // Works in place and replaces NaN only; infinite values stay as they are.
  for (std::vector<double>& row : rows)
    for (double& value : row)
      if (std::isnan(value)) value = 0;
}

}  // namespace

// The chart view is detached first, even when there is no scene to switch to. The HasRenderer test
// keeps a repeated call from adding the same renderer to the window twice.
void PlotClass::UseRendererView() {
  DetachContextView();
  if (scene == nullptr || scene->renderWindow == nullptr || scene->renderer == nullptr) return;
  if (!scene->renderWindow->HasRenderer(scene->renderer)) scene->renderWindow->AddRenderer(scene->renderer);
}

// SliceLosses turns the losses into slices, labels and group totals, and each pie is then built by
// SetupPieChart. The detailed pie must come first because the group pie is placed inside it. With
// fewer than two groups the second pie is left out, as its totals would have nothing to divide.
MessageList PlotClass::AddPieCharts(std::map<std::string, std::vector<LossEntry>> losses, std::string title,
                                    int size) {
  MessageList messages;
  const PieSlices pie = SliceLosses(losses, size);
  messages.Merge(SetupPieChart(pie.values, pie.labels, title, false, pie.counts));
  if (messages.hasError || pie.groupsGiven < 2) return messages;
  messages.Merge(SetupPieChart(pie.groupTotals, pie.groupNames, title, true, pie.counts));
  return messages;
}

MessageList PlotClass::SetupPieChart(std::vector<double> values, std::vector<std::string> labels, std::string title,
                                     bool groupPie, std::vector<int> counts) {
  MessageList messages;
  // Both checks come before Reset, so a refused call leaves the current plot in place. Equal sizes
  // are also what allows labels[i] to be read for each value further down.
  if (values.size() != labels.size()) {
    messages.AddError("internal: a pie of " + std::to_string(values.size()) + " slices has " +
                      std::to_string(labels.size()) + " labels");
    return messages;
  }
  if (values.empty()) {
    messages.AddError("no losses to show in this breakdown");
    return messages;
  }
  Reset();
  UseRendererView();
  seriesNames = labels;
  // The values form a single series, with the slice labels in seriesNames; a text export takes
  // them from these members.
  yData = {values};
  plotKind = 4;

  // The pie actor reads its numbers from the field data of a plain data object, so the values go
  // in as one array with a tuple per slice.
  auto level = DoubleArray("Level 1", 1, static_cast<vtkIdType>(values.size()));
  double sum = 0;
  for (size_t i = 0; i < values.size(); ++i) {
    level->SetValue(static_cast<vtkIdType>(i), values[i]);
    sum += values[i];
  }
  // The total is appended to the title: slices of 1.5 and 2.5 show a sum of 4. A group pie stores
  // this text too but does not draw it.
  plotTitle = title + " " + FormatNumberDigits(sum, 3);
  auto input = vtkSmartPointer<vtkDataObject>::New();
  auto fields = vtkSmartPointer<vtkFieldData>::New();
  fields->AddArray(level);
  input->SetFieldData(fields);
  // A group pie lies inside the detailed pie shown before it.
  vtkSmartPointer<MyPieChartActor> outer = groupPie ? pieChart : nullptr;
  pieChart = vtkSmartPointer<MyPieChartActor>::New();
  pieChart->SetInputData(input);
  if (groupPie) {
    pieChart->TitleVisibilityOff();
    pieChart->SetInsideOf(outer, 0.55);
    pieChart->GetProperty()->SetLineWidth(2);
    pieChart->GetProperty()->SetColor(1, 1, 1);
  } else {
    pieChart->SetTitle(plotTitle.c_str());
    pieChart->SetPosition(0.02, 0.02);
    pieChart->SetPosition2(0.96, 0.96);
    pieChart->GetProperty()->SetLineWidth(1);
    pieChart->GetProperty()->SetColor(0, 0, 0);
  }
  const int n = static_cast<int>(values.size());
  for (int i = 0; i < n; ++i) {
    // The colour depends on the slice's position as well as on counts, which tells how many
    // consecutive slices belong to each group. The order of values must therefore match counts.
    const std::array<double, 3> rgb = PieSliceColor(i, n, groupPie, counts);
    pieChart->SetPieceColor(i, rgb[0], rgb[1], rgb[2]);
    pieChart->SetPieceLabel(i, (labels[i] + " " + FormatNumberDigits(values[i], 2)).c_str());
  }
  // Each slice label already carries its name and value, so a legend would only repeat them.
  pieChart->LegendVisibilityOff();
  // The pie draws its texts at these sizes, whatever the size of the page.
  if (vtkTextProperty* text = pieChart->GetTitleTextProperty()) {
    text->SetColor(0, 0, 0);
    text->SetFontSize(kPlotFontSize + 2);
    text->BoldOn();
    UsePlotFont(text, true);
    text->ItalicOff();
    text->ShadowOff();
  }
  if (vtkTextProperty* text = pieChart->GetLabelTextProperty()) {
    // 1.0 gives white text and 0.0 black, the same colours as the slice outlines of the two kinds
    // of pie.
    const double shade = groupPie ? 1.0 : 0.0;
    text->SetColor(shade, shade, shade);
    text->SetFontSize(kPlotFontSize);
    text->SetBold(groupPie);
    UsePlotFont(text, groupPie);
    text->ItalicOff();
    text->ShadowOff();
  }
  // Without a scene the pie is still built and kept in pieChart, but nothing displays it.
  if (scene != nullptr && scene->renderer != nullptr) scene->renderer->AddActor2D(pieChart);
  return messages;
}

// The field is drawn in two layers: a colour map on the given points, and arrows on a separate,
// evenly spaced grid whose values are interpolated from spline tables. The arguments are copies,
// so the cleaning below does not touch the caller's data.
MessageList PlotClass::SetupQuiver(std::vector<double> x, std::vector<double> y, std::vector<std::vector<double>> u,
                                   std::vector<std::vector<double>> v, std::vector<std::vector<double>> w,
                                   AxisRange xExtent, AxisRange yExtent, std::string zName, std::string xUnitIn,
                                   std::string yUnitIn, std::string zUnitIn) {
  MessageList messages;
  const double dx = xExtent.max - xExtent.min;
  const double dy = yExtent.max - yExtent.min;
  // One zero extent is accepted, so a single row or column can be plotted: dx = 2 with dy = 0
  // passes. Both zero is refused, which also keeps the arrow count below from dividing zero by
  // zero.
  if (!std::isfinite(dx) || !std::isfinite(dy) || (dx == 0 && dy == 0)) {
    messages.AddError("the data of a quiver plot must extend in X or Y");
    return messages;
  }
  ZeroNaN(u);
  ZeroNaN(v);
  ZeroNaN(w);
  // Starts as a copy of u to get its row shape. Entries that v or w lack count as 0, so u = 3, v =
  // 4, w = 12 gives 13, and without w the length is 5.
  std::vector<std::vector<double>> length = u;
  for (size_t k = 0; k < length.size(); ++k) {
    for (size_t j = 0; j < length[k].size(); ++j) {
      const double vkj = k < v.size() && j < v[k].size() ? v[k][j] : 0;
      const double wkj = k < w.size() && j < w[k].size() ? w[k][j] : 0;
      const double value = std::sqrt(u[k][j] * u[k][j] + vkj * vkj + wkj * wkj);
      length[k][j] = std::isnan(value) ? 0 : value;
    }
  }
  // The curve tables are built first, so that bad data leave the tab as it was.
  SplineGridClass lengthGrid, uGrid, vGrid;
  // Y is the first argument of the tables and X the second; the EvaluateSmooth calls below use the
  // same order. Each table is built only if the one before it succeeded.
  messages.Merge(lengthGrid.Build(y, x, length));
  if (!messages.hasError) messages.Merge(uGrid.Build(y, x, u));
  if (!messages.hasError) messages.Merge(vGrid.Build(y, x, v));
  if (messages.hasError) return messages;
  for (SplineGridClass* grid : {&lengthGrid, &uGrid, &vGrid}) grid->SetClampEnds(true);

  Reset();
  UseRendererView();
  cubeAxes = vtkSmartPointer<vtkCubeAxesActor2D>::New();
  plotKind = 6;
  hasQuiver = true;
  hasPlot = true;
  // Each unit is stored before its title is set, because the axis title is shown together with the
  // unit.
  xUnit = xUnitIn;
  SetXAxisTitle("");
  yUnit = yUnitIn;
  SetYAxisTitle("");
  zUnit = zUnitIn;
  SetZAxisTitle(zName);
  xData = {x};
  yData = {y};
  uData = u;
  vData = v;
  wData = w;
  zData = length;
  // The length table moves into the member and lengthGrid must not be used after this. The u and v
  // tables stay local, since only the arrows built in this call need them.
  surfaceGrid = std::move(lengthGrid);
  surfaceGrid.GetRanges(dataRange[0], dataRange[1], dataRange[2], dataRange[3], dataRange[4], dataRange[5]);
  viewRange = dataRange;
  resetRange = dataRange;
  // Runs once the ranges are known and before the colour table is made, because logZ decides the
  // table's range and the values stored in the map.
  AutoLogScale();
  // Only the colour scale may be logarithmic.
  logX = logY = false;

  auto lookup = vtkSmartPointer<vtkLookupTable>::New();
  lookup->SetNumberOfColors(256);
  // The table range and the map values must use the same scale. With logZ, lengths from 1 to 1000
  // give a range of 0 to 3, and a length of 10 is stored as 1.
  if (logZ) {
    lookup->SetRange(std::log10(dataRange[4]), std::log10(dataRange[5]));
  } else {
    lookup->SetRange(dataRange[4], dataRange[5]);
  }
  lookup->Build();

  vtkSmartPointer<vtkRectilinearGrid> map = PlaneGrid(x, y);
  const vtkIdType points = static_cast<vtkIdType>(x.size() * y.size());
  auto mapLength = DoubleArray("VelocityMagnitude", 1, points);
  auto mapVector = DoubleArray("Velocity", 3, points);
  for (size_t k = 0; k < y.size(); ++k) {
    for (size_t j = 0; j < x.size(); ++j) {
      // X runs fastest, as in PlaneGrid: with 3 X values, row 1 and column 2 give point 5.
      const vtkIdType id = static_cast<vtkIdType>(k * x.size() + j);
      // Rows that are missing or too short are filled with 0, so each grid point gets a value.
      const double value = k < length.size() && j < length[k].size() ? length[k][j] : 0;
      mapLength->SetValue(id, logZ ? std::log10(value) : value);
      const double ukj = k < u.size() && j < u[k].size() ? u[k][j] : 0;
      const double vkj = k < v.size() && j < v[k].size() ? v[k][j] : 0;
      // The third component stays 0 because the plot is flat; w has already entered the length.
      mapVector->SetTuple3(id, ukj, vkj, 0);
    }
  }
  map->GetPointData()->SetScalars(mapLength);
  map->GetPointData()->SetVectors(mapVector);
  auto mapMapper = vtkSmartPointer<vtkDataSetMapper>::New();
  mapMapper->SetInputData(map);
  mapMapper->SetScalarModeToUsePointFieldData();
  mapMapper->SelectColorArray("VelocityMagnitude");
  mapMapper->SetLookupTable(lookup);
  // Makes the mapper keep the range set on the table. Otherwise the mapper's own scalar range
  // would replace it and the colours would no longer fit the data.
  mapMapper->UseLookupTableScalarRangeOn();
  auto mapActor = vtkSmartPointer<vtkActor>::New();
  mapActor->SetMapper(mapMapper);
  if (scene != nullptr) mapActor->GetProperty()->SetColor(scene->GetNamedColor("Blue"));
  // Shading would alter the colours, which have to match the table exactly to be read as values.
  mapActor->GetProperty()->LightingOff();
  if (scene != nullptr && scene->renderer != nullptr) scene->renderer->AddActor(mapActor);

  // The axes take their bounds from the map actor, so its mapper and data have to be in place by
  // now.
  cubeAxes->SetViewProp(mapActor);
  StyleAxisText(cubeAxes->GetAxisTitleTextProperty());
  StyleAxisText(cubeAxes->GetAxisLabelTextProperty());
  cubeAxes->ZAxisVisibilityOff();
  cubeAxes->GetXAxisActor2D()->SetTickVisibility(0);
  cubeAxes->GetYAxisActor2D()->SetTickVisibility(0);
  if (scene != nullptr) scene->AddAxesActor(cubeAxes);

  // The longer side gets 50 arrows and the other a proportional number, cut to a whole number but
  // at least 2. With dx = 4 and dy = 1 this gives 50 by 12. Dividing by the longer side also keeps
  // a zero extent out of the divisor.
  if (dx > dy) {
    gridNX = 50;
    gridNY = static_cast<int>(std::max(2.0, 50 * dy / dx));
  } else {
    gridNX = static_cast<int>(std::max(2.0, 50 * dx / dy));
    gridNY = 50;
  }
  // Arrows cover only the overlap of view and data, so the tables are not asked for points beyond
  // the data.
  const double xLo = std::max(viewRange[0], dataRange[0]), xHi = std::min(viewRange[1], dataRange[1]);
  const double yLo = std::max(viewRange[2], dataRange[2]), yHi = std::min(viewRange[3], dataRange[3]);
  const bool singleY = y.size() == 1;
  std::vector<double> xs(gridNX), ys(gridNY);
  // Arrows sit in the middle of equal cells, not on the border: from 0 to 10 with 50 cells they
  // start at 0.1 and go on in steps of 0.2 up to 9.9.
  for (int l = 0; l < gridNX; ++l) xs[l] = xLo + (xHi - xLo) / gridNX * (l + 0.5);
  for (int k = 0; k < gridNY; ++k) ys[k] = singleY ? 0 : yLo + (yHi - yLo) / gridNY * (k + 0.5);

  arrowGrid = PlaneGrid(xs, ys);
  auto arrowLength = DoubleArray("VelocityMagnitude", 1, static_cast<vtkIdType>(gridNX) * gridNY);
  auto arrowVector = DoubleArray("Velocity", 3, static_cast<vtkIdType>(gridNX) * gridNY);
  for (int k = 0; k < gridNY; ++k) {
    // A single row is evaluated at its own Y value.
    const double at = singleY ? y[0] : ys[k];
    for (int l = 0; l < gridNX; ++l) {
      double value = 0, ua = 0, va = 0;
      // The length has its own table and is not recomputed from ua and va, which would lose the
      // part that comes from w.
      messages.Merge(surfaceGrid.EvaluateSmooth(at, xs[l], value));
      if (!messages.hasError) messages.Merge(uGrid.EvaluateSmooth(at, xs[l], ua));
      if (!messages.hasError) messages.Merge(vGrid.EvaluateSmooth(at, xs[l], va));
      if (messages.hasError) return messages;
      const vtkIdType id = static_cast<vtkIdType>(k) * gridNX + l;
      arrowLength->SetValue(id, value);
      arrowVector->SetTuple3(id, ua, va, 0);
    }
  }
  arrowGrid->GetPointData()->SetScalars(arrowLength);
  arrowGrid->GetPointData()->SetVectors(arrowVector);

  auto pointSet = vtkSmartPointer<vtkRectilinearGridToPointSet>::New();
  pointSet->SetInputData(arrowGrid);
  auto arrow = vtkSmartPointer<vtkArrowSource>::New();
  arrow->SetShaftRadius(0.05);
  arrowGlyphs = vtkSmartPointer<vtkGlyph3D>::New();
  arrowGlyphs->SetInputConnection(pointSet->GetOutputPort());
  arrowGlyphs->SetSourceConnection(arrow->GetOutputPort());
  // Without this the glyphs would grow with the data. The arrows show direction only, and the
  // colour map shows the length.
  arrowGlyphs->SetScaleModeToDataScalingOff();
  arrowGlyphs->SetVectorModeToUseVector();
  // Input array 1 of vtkGlyph3D is the vector used for orientation; the name must match the array
  // set on arrowGrid.
  arrowGlyphs->SetInputArrayToProcess(1, 0, 0, vtkDataObject::FIELD_ASSOCIATION_POINTS, "Velocity");
  arrowGlyphs->OrientOn();
  // The arrow source is one unit long, so this factor is the arrow's length in axis units. For a
  // longer side of 10 it is 5 / 50 * 1.5 = 0.15, three quarters of the 0.2 spacing, so arrows in a
  // row do not run into each other.
  arrowGlyphs->SetScaleFactor(std::max(dx / 2, dy / 2) / 50 * 1.5);
  auto arrowMapper = vtkSmartPointer<vtkPolyDataMapper>::New();
  arrowMapper->SetInputConnection(arrowGlyphs->GetOutputPort());
  // The glyphs inherit the length as scalars, which would colour them; switching that off lets the
  // black set on the actor show.
  arrowMapper->ScalarVisibilityOff();
  auto arrowActor = vtkSmartPointer<vtkActor>::New();
  arrowActor->SetMapper(arrowMapper);
  arrowActor->GetProperty()->SetColor(0, 0, 0);
  if (scene != nullptr && scene->renderer != nullptr) scene->renderer->AddActor(arrowActor);
  // Comes last, when the map, the axes and the arrows have all been added to the scene.
  if (scene != nullptr) scene->SetupImageView();
  return messages;
}

// StoreXYSeries does the storing and decides through draw whether markers are added. When draw
// comes back false the call ends with the messages gathered so far and adds no plot.
MessageList PlotClass::AddScatterSeries(std::vector<double> x, std::vector<double> y, std::string name,
                                        std::string xUnitIn, std::string yUnitIn) {
  bool draw = true;
  MessageList messages = StoreXYSeries(x, y, name, xUnitIn, yUnitIn, draw);
  if (messages.hasError || !draw) return messages;
  pointsPlot = vtkPlotPoints::SafeDownCast(chart->AddPlot(vtkChart::POINTS));
  // Columns 0 and 1 of the shared table are the X and Y values of the markers.
  if (pointsPlot != nullptr) pointsPlot->SetInputData(table, 0, 1);
  plotKind = 2;
  // The new series is the last one in seriesNames, so with three names its index is 2.
  SetSeriesColor(static_cast<int>(seriesNames.size()) - 1, 1.0);
  Redraw();
  // Has to follow the redraw, because a VTK chart works out its automatic axis limits while it is
  // drawn.
  ReadBack2DLimits();
  return messages;
}

// A text export is made from the stored data alone and works without a page; a picture needs the
// scene. The vector components are not handed over, so for a quiver plot the text gets the lengths
// held in zData.
MessageList PlotClass::ExportData(std::string pathWithoutExtension, std::string extension) {
  if (IsTextExportExtension(extension)) {
    PlotExportData data;
    data.plotTitle = plotTitle;
    data.seriesNames = seriesNames;
    data.xData = xData;
    data.yData = yData;
    data.zData = zData;
    data.xTitle = xTitle;
    data.yTitle = yTitle;
    data.zTitle = zTitle;
    data.xUnit = xUnit;
    data.yUnit = yUnit;
    data.zUnit = zUnit;
    data.has2DChart = has2DChart;
    data.has3DChart = has3DChart;
    return WriteExportText(pathWithoutExtension + extension, PlotExportText(data));
  }
  // Tested before the scene, so an unknown extension is reported as such even when the plot has no
  // page.
  if (!IsPictureExportExtension(extension)) return MessageListWithError(UnknownExportTypeText(extension));
  if (scene == nullptr)
    return MessageListWithError("internal: the plot to export to '" + pathWithoutExtension + extension +
                                "' has no page");
  return scene->ExportView(pathWithoutExtension, extension);
}
