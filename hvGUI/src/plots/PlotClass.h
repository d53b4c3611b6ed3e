#pragma once
// The model of one plot tab: everything plotted on it (series, grids, names, units, titles,
// ranges, display options), kept so that the tab can be redrawn, modified and exported, and
// the VTK chart objects that draw it. One kind at a time: 2-D line series on an X/Y chart,
// a contour plot (a surface resampled on 100 x 100 points over the visible range, with a
// colour bar), a loss breakdown as pies, or a vector field as a quiver plot. The plot builders and the modify dialog fill and drive it; the plot page
// owns it and lends it its scene.
#include <array>
#include <map>
#include <string>
#include <vector>

#include <vtkSmartPointer.h>

#include "foundation/MessageList.h"
#include "foundation/SplineGridClass.h"
#include "plots/MyChartXYZ.h"
#include "plots/MyPieChartActor.h"
#include "plots/MyPlotSurface.h"
#include "plots/PlotRules.h"
#include "view3d/VTKSceneClass.h"

class vtkChartXY;
class vtkColorSeries;
class vtkContextView;
class vtkCubeAxesActor2D;
class vtkGlyph3D;
class vtkPlot;
class vtkRectilinearGrid;
class vtkTable;

class PlotClass {
 public:
  // The contour chart's place, as fractions of the window: origin x, origin y, width, height.
  static constexpr std::array<double, 4> kSurfaceGeometry = {0.13, 0.19, 0.56, 0.77};
  static constexpr std::array<double, 4> kColorBarGeometry = {0.87, 0.05, 0.08, 0.91};

  VTKSceneClass* scene = nullptr;
  // 0 nothing, 1 line series, 2 scatter series, 4 pie chart, 5 contour plot, 6 quiver plot.
  int plotKind = 0;
  std::vector<std::vector<double>> xData, yData, zData;
  std::vector<std::vector<double>> uData, vData, wData;
  // X min, X max, Y min, Y max, Z min, Z max.
  std::array<double, 6> dataRange = {0, 0, 0, 0, 0, 0};
  std::array<double, 6> viewRange = {0, 0, 0, 0, 0, 0};
  std::array<double, 6> resetRange = {0, 0, 0, 0, 0, 0};
  int gridNX = 0, gridNY = 0;
  int colorBarRows = 0;
  bool logX = false, logY = false, logZ = false;
  bool axisEqual = false;
  bool smoothContour = false;
  std::vector<std::string> seriesNames;
  std::string xTitle, yTitle, zTitle;
  std::string plotTitle;
  std::string xUnit, yUnit, zUnit;
  std::string y2Unit;
  bool hasPlot = false;
  bool y2Warned = false;
  bool has2DChart = false;
  bool has3DChart = false;
  bool legendOn = false;
  bool hasQuiver = false;
  vtkSmartPointer<vtkContextView> contextView;
  vtkSmartPointer<vtkChartXY> chart;
  vtkSmartPointer<MyPieChartActor> pieChart;
  vtkSmartPointer<MyChartXYZ> surfaceChart;
  vtkSmartPointer<MyChartXYZ> colorBarChart;
  vtkSmartPointer<vtkColorSeries> colorSeries;
  vtkSmartPointer<vtkTable> table;
  vtkSmartPointer<vtkTable> colorBarTable;
  vtkSmartPointer<vtkPlot> linePlot;
  vtkSmartPointer<vtkPlot> pointsPlot;
  vtkSmartPointer<vtkCubeAxesActor2D> cubeAxes;
  SplineGridClass surfaceGrid;
  vtkSmartPointer<MyPlotSurface> surfacePlot;
  vtkSmartPointer<MyPlotSurface> colorBarPlot;
  // The quiver plot's sampled vectors ("Velocity") on the arrow grid, and its arrows.
  vtkSmartPointer<vtkRectilinearGrid> arrowGrid;
  vtkSmartPointer<vtkGlyph3D> arrowGlyphs;

  PlotClass();
  ~PlotClass();
  PlotClass(const PlotClass&) = delete;
  PlotClass& operator=(const PlotClass&) = delete;

  // Binds the page's scene, makes it a chart page and selects the palette.
  void Attach(VTKSceneClass& pageScene);
  void Reset();
  void AutoLogScale();

  // Stores one series and prepares the 2-D chart and its table, without a plot line.
  MessageList AddXYSeries(std::vector<double> x, std::vector<double> y, std::string name, std::string xUnitIn,
                          std::string yUnitIn);
  // AddXYSeries and a line for it.
  MessageList AddLineSeries(std::vector<double> x, std::vector<double> y, std::string name, std::string xUnitIn,
                            std::string yUnitIn);
  // Of the series created last.
  void SetSeriesColor(int index, double alpha);
  void SetLineWidth(double width);
  void SetMarkerSize(double size);
  void SetMarkerStyle(int style);
  void SetLegendVisible(bool on);
  void SetLogX(bool on);
  void SetLogY(bool on);
  void SetLogZ(bool on);
  void SetAxisEqual(bool on);
  void GetAxisRanges(std::array<double, 6>& reset, std::array<double, 6>& current);
  void GetActiveAxes(bool& x, bool& y, bool& z) const;
  void Redraw();

  void SetXRange(double min, double max);
  void SetYRange(double min, double max);
  void SetZRange(double min, double max);
  void SetTitle(const std::string& text);
  void SetXAxisTitle(const std::string& name);
  void SetYAxisTitle(const std::string& name);
  void SetZAxisTitle(const std::string& name);
  void ApplyAxisEqual();
  void ZoomSurface(double factor);

  // A contour plot of z rows (one per Y value, one value per X value).
  MessageList SetupSurface(std::vector<double> x, std::vector<double> y, std::vector<std::vector<double>> z,
                           std::string zName, std::string xUnitIn, std::string yUnitIn, std::string zUnitIn);
  // SetupSurface over the known extent of the plotted plane.
  MessageList AddSurfacePlot(std::vector<double> x, std::vector<double> y, std::vector<std::vector<double>> z,
                             double xMin, double xMax, double yMin, double yMax, std::string zName,
                             std::string xUnitIn, std::string yUnitIn, std::string zUnitIn);
  // A pie per loss group and, for several groups, a smaller pie of the group totals over
  // it; size sets the share T / size above which an entry gets a slice of its own. "no
  // losses to show in this breakdown" when no entry is left to show.
  MessageList AddPieCharts(std::map<std::string, std::vector<LossEntry>> losses, std::string title, int size);
  // One pie: slices coloured by group (counts slices each), or the group pie over it.
  MessageList SetupPieChart(std::vector<double> values, std::vector<std::string> labels, std::string title,
                            bool groupPie, std::vector<int> counts);
  // A colour map of the vector length with black arrows of equal length showing the
  // direction of (u, v); rows are one per Y value, one value per X value. W enters only the
  // length.
  MessageList SetupQuiver(std::vector<double> x, std::vector<double> y, std::vector<std::vector<double>> u,
                          std::vector<std::vector<double>> v, std::vector<std::vector<double>> w, AxisRange xExtent,
                          AxisRange yExtent, std::string zName, std::string xUnitIn, std::string yUnitIn,
                          std::string zUnitIn);
  // AddXYSeries and markers for it.
  MessageList AddScatterSeries(std::vector<double> x, std::vector<double> y, std::string name, std::string xUnitIn,
                               std::string yUnitIn);
  // Writes the tab to path + extension: ".csv" and ".xlsx" as tab-separated text of the
  // plotted data, the picture types through the scene's export.
  MessageList ExportData(std::string pathWithoutExtension, std::string extension);

  // Resamples the surface on its grid over the visible part of the data.
  MessageList ResampleSurface();
  // Shifts the view by dx, dy in axis units (decades on a log axis), stopping at the data.
  void PanSurface(double dx, double dy);
  // The contour chart's interaction callback; data is the plot class.
  static void OnSurfaceInteraction(double factor, double dx, double dy, void* data);

  // After the window changed size: the chart lays itself out for it and the legend moves
  // into the emptiest corner of the new data area.
  void FitLegend();

 private:
  // Stores the series; draw tells whether it gets a line of its own.
  MessageList StoreXYSeries(std::vector<double>& x, std::vector<double>& y, const std::string& name,
                            const std::string& xUnitIn, const std::string& yUnitIn, bool& draw);
  // A new context view drawing into the page's window; an earlier one stops drawing there.
  void NewContextView();
  // A chart exists: the units are stored and the axes show them, with empty titles.
  void StartAxes(const std::string& xUnitIn, const std::string& yUnitIn);
  // Axis 0 X, 1 Y, 2 Z: the view limits of that axis.
  void SetViewRange(int axis, double min, double max);
  // Axis 0 X, 1 Y: the title joined with the name, shown with the unit.
  void SetAxisTitle(int axis, const std::string& name);
  void DetachContextView();
  // The scene's own renderer draws into the page's window again (pies, quiver plots).
  void UseRendererView();
  void PlaceLegend();
  void ReadBack2DLimits();
  void RestoreSurfaceGeometry();
  // The contour view set to these X and Y limits, resampled and redrawn.
  void ShowSurfaceView(AxisRange x, AxisRange y);
  // The Z view range the colours span, in log10 with logZ; never empty or infinite.
  std::array<double, 2> ColorSpan() const;
};
