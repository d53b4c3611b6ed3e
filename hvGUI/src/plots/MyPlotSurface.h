#pragma once
// The coloured surface of a contour plot and of its colour bar: a surface plot whose colour
// range is set from outside, so that the surface and the bar share one colour scale
// whatever part of the data the view shows.
#include <vtkPlotSurface.h>

class MyPlotSurface : public vtkPlotSurface {
 public:
  static MyPlotSurface* New();
  vtkTypeMacro(MyPlotSurface, vtkPlotSurface);

  // 256 colours over min..max; the triangles and their colours are generated again from
  // the plot's table.
  void SetColorRange(double min, double max);

 protected:
  MyPlotSurface() = default;
  ~MyPlotSurface() override = default;

 private:
  MyPlotSurface(const MyPlotSurface&) = delete;
  void operator=(const MyPlotSurface&) = delete;
};
