#pragma once
// The chart of a contour plot and of its colour bar: a 3-D chart seen from above, placed
// by fractions of the render window, panned and zoomed like a map in the X-Y plane only
// (never rotated), or handing every pan and zoom to its owner through a callback. It draws
// its own ticks, tick labels and axis titles, with decade axes where asked. PlotClass owns
// two of them per contour tab.
#include <string>

#include <vtkChartXYZ.h>

class vtkContext2D;
class vtkContextMouseEvent;

class MyChartXYZ : public vtkChartXYZ {
 public:
  static MyChartXYZ* New();
  vtkTypeMacro(MyChartXYZ, vtkChartXYZ);

  // Receives a zoom factor (1 for a pan) and the pan in data units of the chart.
  using InteractionFunction = void (*)(double zoomFactor, double panDx, double panDy, void* data);

  // X, Y, Z: the plotted coordinate is log10 of the value; ticks follow decades.
  bool LogScale[3] = {false, false, false};
  bool ShowAxis[3] = {true, true, false};
  // x, y, width, height as fractions of the render window, origin at the lower left.
  double RelativeGeometry[4] = {0, 0, 1, 1};
  // The largest rectangle the chart may take; equal-axis scaling shrinks within it.
  double ReferenceGeometry[4] = {0, 0, 1, 1};
  // Per axis the data range seen along it at the last paint, before nice rounding.
  double TickRange[3][2] = {{0, 0}, {0, 0}, {0, 0}};
  bool PanEnabled = true;
  bool ZoomEnabled = true;
  InteractionFunction InteractionCallback = nullptr;
  void* CallbackData = nullptr;
  // The pixel rectangle last derived from RelativeGeometry.
  float PixelGeometry[4] = {0, 0, 0, 0};
  double LabelFontSize = 12.0;

  // Derives the pixel rectangle from RelativeGeometry and the window size and applies it
  // when it changed.
  void UpdateGeometry();
  bool Paint(vtkContext2D* painter) override;
  bool MouseMoveEvent(const vtkContextMouseEvent& mouse) override;
  bool MouseWheelEvent(const vtkContextMouseEvent& mouse, int delta) override;

  // The axis title texts (0 X, 1 Y, 2 Z), set without a modification notice.
  void SetAxisTitleText(int axis, const std::string& text);
  const std::string& GetAxisTitleText(int axis) const;
  // The chart's pixel rectangle as the base chart holds it.
  const vtkRectf& GetGeometry() const { return Geometry; }

 protected:
  MyChartXYZ() = default;
  ~MyChartXYZ() override = default;

  void PaintTickMarks(vtkContext2D* painter);
  void PaintAxisTitles(vtkContext2D* painter);
  // Hands the zoom to the callback, or scales the chart in X and Y.
  void RequestZoom(float factor);

 private:
  MyChartXYZ(const MyChartXYZ&) = delete;
  void operator=(const MyChartXYZ&) = delete;
};
