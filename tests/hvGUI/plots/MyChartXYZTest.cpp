// The contour chart: placement by window fractions, its defaults, the charts of a contour
// tab, and pan and zoom requests from context mouse events handed to its callback.
#include <gtest/gtest.h>

#include <vtkAxis.h>
#include <vtkContextMouseEvent.h>
#include <vtkContextScene.h>
#include <vtkContextView.h>

#include "hvGUI/plots/PlotFixtures.h"

namespace {

using MyChartXYZTest = PlotTabFixture;

// A chart alone in a context view drawing into the tab's window.
vtkSmartPointer<MyChartXYZ> ChartInTab(VTKSceneClass& scene, vtkSmartPointer<vtkContextView>& view) {
  // The view goes back through the reference so that the caller holds it along with the chart.
  // MakeTab has to run first, since the scene passed in belongs to the tab.
  view = vtkSmartPointer<vtkContextView>::New();
  auto chart = vtkSmartPointer<MyChartXYZ>::New();
  view->GetScene()->AddItem(chart);
  scene.AttachContextView(view);
  return chart;
}

TEST_F(MyChartXYZTest, FractionsOfTheWindowGiveThePixelRectangleOnce) {
  MakeTab(1000, 600);
  vtkSmartPointer<vtkContextView> view;
  vtkSmartPointer<MyChartXYZ> chart = ChartInTab(tab->scene, view);
  // Left, bottom, width and height as fractions: in a 1000 by 600 window 0.87 and 0.08 give 870
  // and 80 pixels, 0.05 and 0.91 give 30 and 546.
  const double bar[4] = {0.87, 0.05, 0.08, 0.91};
  std::copy(bar, bar + 4, chart->RelativeGeometry);
  chart->UpdateGeometry();
  EXPECT_EQ((std::array<float, 4>{chart->PixelGeometry[0], chart->PixelGeometry[1], chart->PixelGeometry[2],
                                  chart->PixelGeometry[3]}),
            (std::array<float, 4>{870, 30, 80, 546}));
  EXPECT_EQ(chart->GetGeometry(), vtkRectf(870, 30, 80, 546));
  // The axes end at the far edges of the rectangle: 870 + 80 = 950 along X and 30 + 546 = 576
  // along Y.
  EXPECT_EQ(chart->GetAxis(0)->GetPoint2()[0], 950);
  EXPECT_EQ(chart->GetAxis(1)->GetPoint2()[1], 576);
  // The modified time is VTK's change stamp. With the window and the fractions unchanged, a second
  // update must leave it alone, or the chart would count as changed again.
  const vtkMTimeType changed = chart->GetMTime();
  chart->UpdateGeometry();
  EXPECT_EQ(chart->GetMTime(), changed);
}

TEST_F(MyChartXYZTest, NewChartFillsTheWindowShowsXAndYAndNavigatesItself) {
  MakeTab(640, 480);
  vtkSmartPointer<vtkContextView> view;
  vtkSmartPointer<MyChartXYZ> chart = ChartInTab(tab->scene, view);
  EXPECT_TRUE(chart->ShowAxis[0]);
  EXPECT_TRUE(chart->ShowAxis[1]);
  EXPECT_FALSE(chart->ShowAxis[2]);
  EXPECT_TRUE(chart->PanEnabled);
  EXPECT_TRUE(chart->ZoomEnabled);
  EXPECT_EQ(chart->InteractionCallback, nullptr);
  // The test sets no fractions and does not call UpdateGeometry, so rendering itself has to place
  // the chart.
  tab->scene.Render();
  EXPECT_EQ(chart->GetGeometry(), vtkRectf(0, 0, 640, 480));
  EXPECT_TRUE(chart->IsA("vtkChartXYZ"));
  // Without a callback the chart pans and zooms itself and keeps the events.
  EXPECT_TRUE(chart->MouseWheelEvent(vtkContextMouseEvent(), 10));
  vtkContextMouseEvent drag;
  drag.SetButton(vtkContextMouseEvent::LEFT_BUTTON);
  drag.SetLastScreenPos(vtkVector2i(100, 100));
  drag.SetScreenPos(vtkVector2i(120, 100));
  EXPECT_TRUE(chart->MouseMoveEvent(drag));
}

TEST_F(MyChartXYZTest, ChartsOfAContourTabSitAtTheirPlaces) {
  MakeTab(1000, 600);
  const std::vector<double> x = {0, 1, 2}, y = {0, 1};
  ASSERT_FALSE(plot->SetupSurface(x, y, {{0, 1, 2}, {1, 2, 3}}, "Z", "m", "m", "V").hasError);
  plot->Redraw();
  // As window fractions this is 0.13, 0.19, 0.56 and 0.77. The 560 by 462 pixels are also the
  // scale of the pan deltas tested below.
  EXPECT_EQ(plot->surfaceChart->GetGeometry(), vtkRectf(130, 114, 560, 462));
  EXPECT_EQ(plot->colorBarChart->GetGeometry(), vtkRectf(870, 30, 80, 546));
  EXPECT_FALSE(plot->colorBarChart->GetInteractive());
  EXPECT_FALSE(plot->colorBarChart->ShowAxis[0]);
  // SetupSurface is given a unit but no name for X, so the title is an empty name, a space and the
  // unit.
  EXPECT_EQ(plot->surfaceChart->GetAxisTitleText(0), " [m]");
  EXPECT_EQ(plot->colorBarChart->GetAxisTitleText(1), "Z [V]");
}

struct Request {
  double factor, dx, dy;
};

// The cast is unchecked: CallbackData must point to a living vector of Request whenever the chart
// reports a request.
void Record(double factor, double dx, double dy, void* data) {
  static_cast<std::vector<Request>*>(data)->push_back({factor, dx, dy});
}

vtkContextMouseEvent Drag(int button, int lastX, int lastY, int x, int y) {
  vtkContextMouseEvent mouse;
  mouse.SetButton(button);
  mouse.SetLastScreenPos(vtkVector2i(lastX, lastY));
  mouse.SetScreenPos(vtkVector2i(x, y));
  return mouse;
}

TEST_F(MyChartXYZTest, MouseRequestsReachTheCallbackAsZoomFactorsAndDataSpaceDeltas) {
  MakeTab(1000, 600);
  const std::vector<double> x = {0, 10}, y = {0, 5};
  ASSERT_FALSE(plot->SetupSurface(x, y, {{0, 1}, {1, 2}}, "Z", "m", "m", "V").hasError);
  Picture();
  MyChartXYZ& chart = *plot->surfaceChart;
  std::vector<Request> requests;
  // Record takes the place of the tab's own callback, so requests are stored without being
  // applied. The view stays at 0..10 by 0..5, which the expected deltas rely on.
  chart.InteractionCallback = &Record;
  chart.CallbackData = &requests;
  const int height = chart.GetScene()->GetSceneHeight();
  ASSERT_EQ(height, 600);

  // The drag covers 300 pixels, half the scene height, and is expected as factor 0.5.
  EXPECT_TRUE(chart.MouseMoveEvent(Drag(vtkContextMouseEvent::RIGHT_BUTTON, 400, 100, 400, 100 + height / 2)));
  EXPECT_TRUE(chart.MouseWheelEvent(vtkContextMouseEvent(), 10));
  // The false returned here does not mean that the drag was ignored: it still arrives as the third
  // request.
  EXPECT_FALSE(chart.MouseMoveEvent(Drag(vtkContextMouseEvent::LEFT_BUTTON, 400, 300, 456, 323)));
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_FLOAT_EQ(requests[0].factor, 0.5);
  EXPECT_EQ(requests[0].dx, 0);
  EXPECT_FLOAT_EQ(requests[1].factor, 2);
  EXPECT_EQ(requests[2].factor, 1.0);
  // 560 pixels show 10 units along X and 462 pixels 5 units along Y.
  EXPECT_NEAR(requests[2].dx, -56 * 10.0 / 560, 1e-3);
  // The view moves against the pointer, hence the minus signs: 56 pixels right are -1 unit along
  // X, 23 pixels up about -0.249 along Y.
  EXPECT_NEAR(requests[2].dy, -23 * 5.0 / 462, 1e-3);
  EXPECT_FALSE(chart.MouseMoveEvent(Drag(vtkContextMouseEvent::MIDDLE_BUTTON, 0, 0, 5, 5)));

  requests.clear();
  chart.ZoomEnabled = false;
  EXPECT_FALSE(chart.MouseWheelEvent(vtkContextMouseEvent(), 10));
  EXPECT_FALSE(chart.MouseMoveEvent(Drag(vtkContextMouseEvent::RIGHT_BUTTON, 0, 0, 0, 50)));
  // Zoom goes back on before pan goes off, so that each switch is tested alone.
  chart.ZoomEnabled = true;
  chart.PanEnabled = false;
  EXPECT_FALSE(chart.MouseMoveEvent(Drag(vtkContextMouseEvent::LEFT_BUTTON, 0, 0, 30, 0)));
  EXPECT_TRUE(requests.empty());
}

TEST_F(MyChartXYZTest, ItsOwnCallbackPansAndZoomsTheContourView) {
  MakeTab(1000, 600);
  const std::vector<double> x = {0, 5, 10}, y = {0, 5, 10};
  ASSERT_FALSE(plot->SetupSurface(x, y, {{0, 1, 2}, {1, 2, 3}, {2, 3, 4}}, "Z", "m", "m", "V").hasError);
  Picture();
  MyChartXYZ& chart = *plot->surfaceChart;
  EXPECT_TRUE(chart.MouseWheelEvent(vtkContextMouseEvent(), 10));
  // Factor 2 halves the width of 10 about the centre 5, leaving 5 - 2.5 and 5 + 2.5.
  EXPECT_EQ(plot->viewRange[0], 2.5);
  EXPECT_EQ(plot->viewRange[1], 7.5);
  Picture();
  // Dragging the surface left moves the view right, in data units, up to the data edge.
  chart.MouseMoveEvent(Drag(vtkContextMouseEvent::LEFT_BUTTON, 500, 300, 100, 300));
  // 400 pixels at 5 units per 560 pixels would shift the view by about 3.57, to 6.07..11.07. It
  // stops at the data edge 10 and keeps its width of 5.
  EXPECT_NEAR(plot->viewRange[0], 5, 1e-6);
  EXPECT_NEAR(plot->viewRange[1], 10, 1e-6);
}

}  // namespace
