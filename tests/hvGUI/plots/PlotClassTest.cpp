// The plot model's 2-D chart: log axes, refused series, palette colours, the legend, axis
// and plot titles, axis ranges, editable axes, and two lines drawn in their colours.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <vtkAxis.h>
#include <vtkChartLegend.h>
#include <vtkChartXY.h>
#include <vtkContextScene.h>
#include <vtkContextMouseEvent.h>
#include <vtkContextView.h>
#include <vtkFloatArray.h>
#include <vtkRenderWindow.h>
#include <vtkTextProperty.h>
#include <vtkRendererCollection.h>
#include <vtkPen.h>
#include <vtkPlot.h>

#include "hvGUI/plots/PlotFixtures.h"
#include "plots/PlotRules.h"

namespace {

using PlotClassTest = PlotTabFixture;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Brewer's qualitative "Dark2" scheme, as published.
const int kDark2[8][3] = {{27, 158, 119}, {217, 95, 2},  {117, 112, 179}, {231, 41, 138},
                          {102, 166, 30}, {230, 171, 2}, {166, 118, 29},  {102, 102, 102}};

// Parentheses matter: they ask for n copies of 1.0, where braces would be read as a list of two
// values. A constant Y gives no cause for a log Y axis.
std::vector<double> Ones(size_t n) { return std::vector<double>(n, 1.0); }

TEST_F(PlotClassTest, LogAxesFollowTheDataOfEverySeriesAdded) {
  MakeTab();
  // The span alone does not decide: 1 to 1000 turns the log axis on, 0.001 to 1 covers as many
  // decades and stays linear. A zero rules it out, 1 to 100 is too short while 2 to 300 is enough,
  // and a NaN is passed over.
  struct Case {
    std::vector<double> x;
    bool logX;
  } cases[] = {
      {{1, 10, 100, 1000}, true}, {{0, 10, 1000}, false},   {{0.001, 0.01, 1}, false},
      {{1, 100}, false},          {{kNaN, 1, 1000}, true},  {{2, 50, 300}, true},
  };
  for (const Case& c : cases) {
    // Clears the previous case, since the axis follows the joint range of the series on the tab
    // and an earlier 0 would keep it linear.
    plot->Reset();
    ASSERT_FALSE(plot->AddLineSeries(c.x, Ones(c.x.size()), "s", "V", "A").hasError);
    EXPECT_EQ(plot->logX, c.logX) << c.x.front() << " .. " << c.x.back();
    EXPECT_EQ(plot->chart->GetAxis(vtkAxis::BOTTOM)->GetLogScale(), c.logX);
    EXPECT_FALSE(plot->logY);
  }
  // A later series reaching 0 takes the log axis back.
  ASSERT_FALSE(plot->AddLineSeries({0, 5}, {1, 2}, "t", "V", "A").hasError);
  EXPECT_FALSE(plot->logX);
  EXPECT_FALSE(plot->chart->GetAxis(vtkAxis::BOTTOM)->GetLogScale());
  EXPECT_EQ(plot->dataRange[0], 0);
  EXPECT_EQ(plot->dataRange[1], 300);
}

TEST_F(PlotClassTest, LogXAxisStartsAtTheSmallestXValueAndSoDoesTheResetRange) {
  MakeTab();
  ASSERT_FALSE(plot->AddLineSeries({2, 20, 200, 2000}, {1, 2, 3, 4}, "s", "V", "A").hasError);
  ASSERT_TRUE(plot->logX);
  vtkAxis* bottom = plot->chart->GetAxis(vtkAxis::BOTTOM);
  // The chart may round its lower end down to a tick, so the minimum is held between 0 and the
  // smallest value 2, not to 2 itself. A bound of 0 has no logarithm.
  EXPECT_GT(bottom->GetUnscaledMinimum(), 0);
  EXPECT_LE(bottom->GetUnscaledMinimum(), 2);
  // The reset range is taken from the axis as shown, rounding included, so going back to it does
  // not shift the view.
  EXPECT_EQ(plot->resetRange[0], bottom->GetUnscaledMinimum());
  EXPECT_GE(plot->resetRange[1], 2000);
  EXPECT_EQ(plot->viewRange[0], plot->resetRange[0]);
}

// A tab not drawn yet has the chart's automatic lower bound 0, which a log axis cannot show.
TEST(PlotClassWithoutWindow, LogXAxisNotDrawnYetStartsAtTheSmallestXValue) {
  VTKSceneClass scene;
  scene.Setup(nullptr);
  PlotClass plot;
  plot.Attach(scene);
  ASSERT_FALSE(plot.AddLineSeries({2, 20, 200, 2000}, {1, 2, 3, 4}, "s", "V", "A").hasError);
  ASSERT_TRUE(plot.logX);
  // With no layout yet there are no rounded ticks to take over, so the bound is the smallest X
  // value itself.
  EXPECT_EQ(plot.chart->GetAxis(vtkAxis::BOTTOM)->GetUnscaledMinimum(), 2);
  EXPECT_EQ(plot.resetRange[0], 2);
  EXPECT_EQ(plot.viewRange[0], 2);
  EXPECT_FALSE(plot.logY);
  // The Y axis is linear and needs no correction: its reset range is whatever the chart holds at
  // this point.
  EXPECT_EQ(plot.resetRange[2], plot.chart->GetAxis(vtkAxis::LEFT)->GetUnscaledMinimum());
}

TEST_F(PlotClassTest, SeriesThatDoNotFitAreRefusedWithTheirReason) {
  MakeTab();
  ASSERT_FALSE(plot->AddLineSeries({0, 1, 2}, {1, 2, 3}, "I", "V", "A").hasError);
  // The count before the refused calls. It is compared after each one, to show that no half-added
  // line stays in the chart.
  const vtkIdType plots = plot->chart->GetNumberOfPlots();
  struct Case {
    std::vector<double> x, y;
    const char* xUnit;
    const char* yUnit;
    std::string error;
  } cases[] = {
      {{0, 1, 2}, {1, 2}, "V", "A", "X and Y vectors must have same length for a line plot"},
      {{0, 1}, {1, 2}, "mV", "A", "can not combine plots with different units of the X-axis"},
      {{}, {}, "V", "A", "cannot plot the series 'I': it holds no values"},
      {{kNaN, kNaN}, {1, 2}, "V", "A", "cannot plot the series 'I': it holds no values"},
      {{0, 1}, {kNaN, kNaN}, "V", "A", "cannot plot the series 'I': it holds no values"},
  };
  for (const Case& c : cases) {
    // The tab is not reset between cases, so anything a refused series left behind would also show
    // in the cases after it.
    const MessageList messages = plot->AddLineSeries(c.x, c.y, "I", c.xUnit, c.yUnit);
    ASSERT_EQ(messages.errors.size(), 1u) << c.error;
    EXPECT_EQ(messages.errors[0], c.error);
    // Names, data and chart must stay in step: one entry in each for the series accepted at the
    // start, and its X unit still in place.
    EXPECT_EQ(plot->seriesNames.size(), 1u) << c.error;
    EXPECT_EQ(plot->xData.size(), 1u) << c.error;
    EXPECT_EQ(plot->chart->GetNumberOfPlots(), plots) << c.error;
    EXPECT_EQ(plot->xUnit, "V");
  }
}

TEST_F(PlotClassTest, ASecondYUnitIsKeptInTheDataButNeverDrawnAndAThirdIsRefused) {
  MakeTab();
  ASSERT_FALSE(plot->AddLineSeries({0, 1}, {1, 2}, "I", "V", "A").hasError);
  // The first series in a second Y unit is stored but reported as an error, since the user would
  // look for it in vain in the chart.
  const MessageList first = plot->AddLineSeries({0, 1}, {0.5, 0.6}, "U1", "V", "V");
  EXPECT_EQ(FirstError(first), "second Y-axis not yet implemented, cannot add plot");
  EXPECT_EQ(first.errors.size(), 1u);
  // Further series in that same second unit are stored without repeating the message.
  const MessageList second = plot->AddLineSeries({0, 1}, {0.7, 0.8}, "U2", "V", "V");
  EXPECT_FALSE(second.hasError);
  EXPECT_TRUE(second.errors.empty());
  // A third unit is refused outright, so "P" must be missing from the stored names below.
  const MessageList third = plot->AddLineSeries({0, 1}, {5, 6}, "P", "V", "W");
  EXPECT_EQ(FirstError(third), "can not combine plots with more than two different units on the Y-axis");

  EXPECT_EQ(plot->seriesNames, (std::vector<std::string>{"I", "U1", "U2"}));
  EXPECT_EQ(plot->yData.size(), 3u);
  EXPECT_EQ(plot->y2Unit, "V");
  // Three series are stored and one is drawn. The stored values 0.5 to 0.8 must not pull the left
  // axis down from the drawn 1 to 2.
  EXPECT_EQ(plot->chart->GetNumberOfPlots(), 1);
  // The series has a unit but no axis name was set, so the title is the bracketed unit behind an
  // empty name, with its leading space.
  EXPECT_EQ(plot->chart->GetAxis(vtkAxis::LEFT)->GetTitle(), " [A]");
  // The left axis scales to the drawn series only.
  EXPECT_EQ(plot->dataRange[2], 1);
  EXPECT_EQ(plot->dataRange[3], 2);
}

TEST_F(PlotClassTest, ALineOnAContourTabIsRefused) {
  MakeTab();
  ASSERT_FALSE(plot->SetupSurface({0, 1}, {0, 1}, {{0, 1}, {1, 2}}, "Z", "m", "m", "V").hasError);
  // The line is refused before anything is stored: no series name is added and the contour stays
  // the tab's plot.
  const MessageList messages = plot->AddLineSeries({0, 1}, {1, 2}, "I", "V", "A");
  EXPECT_EQ(FirstError(messages), "cannot add line plot to existing plot type");
  EXPECT_TRUE(plot->seriesNames.empty());
  EXPECT_EQ(plot->plotKind, 5);
}

TEST_F(PlotClassTest, AContourReplacesTheLinesOfTheTab) {
  MakeTab();
  ASSERT_FALSE(plot->AddLineSeries({0, 1}, {1, 2}, "I", "V", "A").hasError);
  // A plain pointer to compare with the new view. It does not keep the old view alive, so it must
  // not be followed after the contour is set up.
  vtkContextView* lines = plot->contextView;
  ASSERT_FALSE(plot->SetupSurface({0, 1}, {0, 1}, {{0, 1}, {1, 2}}, "Z", "m", "m", "V").hasError);
  EXPECT_NE(plot->contextView.Get(), lines);
  EXPECT_EQ(plot->chart, nullptr);
  EXPECT_FALSE(plot->has2DChart);
  EXPECT_TRUE(plot->seriesNames.empty());
  // The two items are the surface chart and its colour bar.
  EXPECT_EQ(plot->contextView->GetScene()->GetNumberOfItems(), 2u);
  // Only the contour's view draws into the tab's window.
  EXPECT_EQ(tab->scene.renderWindow->GetRenderers()->GetNumberOfItems(), 1);
  EXPECT_TRUE(tab->scene.renderWindow->GetRenderers()->IsItemPresent(plot->contextView->GetRenderer()));
}

TEST_F(PlotClassTest, SeriesTakeThePaletteThenItsLighterTwinThenGreyAndAlphaIsTruncated) {
  MakeTab();
  // Eighteen series run through the eight palette colours, their eight lighter twins, and two
  // beyond both sets.
  for (int i = 0; i < 18; ++i) {
    ASSERT_FALSE(plot->AddLineSeries({0, 1}, {double(i), double(i + 1)}, "", "V", "A").hasError);
    unsigned char rgb[3];
    plot->linePlot->GetColor(rgb);
    for (int c = 0; c < 3; ++c) {
      // The twin adds 50 to each channel and is capped at 255: series 9 comes from 217, 95, 2 and
      // becomes 255, 145, 52. From series 16 on the three channels are 50.
      const int expected = i < 8 ? kDark2[i][c] : i < 16 ? std::min(255, kDark2[i - 8][c] + 50) : 50;
      EXPECT_EQ(rgb[c], expected) << "series " << i << " channel " << c;
    }
    EXPECT_EQ(plot->linePlot->GetPen()->GetOpacity(), 255) << i;
  }
  plot->SetSeriesColor(1, 0.25);
  // 0.25 * 255 is 63.75 and the fraction is dropped, so 63 and not 64. Like the line width below,
  // the call acts on the line added last.
  EXPECT_EQ(plot->linePlot->GetPen()->GetOpacity(), 63);
  plot->SetLineWidth(4);
  EXPECT_EQ(plot->linePlot->GetWidth(), 4.0f);
}

TEST_F(PlotClassTest, LegendAppearsWithTheFirstNamedSeriesInlineInTheEmptiestCorner) {
  MakeTab();
  ASSERT_FALSE(plot->AddLineSeries({0, 1}, {1, 2}, "", "V", "A").hasError);
  // A series without a name gives the legend nothing to show, so it stays off until one with a
  // name arrives.
  EXPECT_FALSE(plot->legendOn);
  EXPECT_FALSE(plot->chart->GetShowLegend());
  ASSERT_FALSE(plot->AddLineSeries({0, 1}, {2, 3}, "Jsc", "V", "A").hasError);
  EXPECT_TRUE(plot->legendOn);
  EXPECT_TRUE(plot->chart->GetShowLegend());
  vtkChartLegend* legend = plot->chart->GetLegend();
  EXPECT_TRUE(legend->GetInline());
  // Both alignments must be custom for the legend to stand at the point set for it, which is
  // checked below.
  EXPECT_EQ(legend->GetHorizontalAlignment(), vtkChartLegend::CUSTOM);
  EXPECT_EQ(legend->GetVerticalAlignment(), vtkChartLegend::CUSTOM);
  // Both lines rise from the lower left to the upper right: the legend stands 6 pixels
  // inside the upper left corner of the data area, which they leave empty.
  const float* start = plot->chart->GetAxis(vtkAxis::LEFT)->GetPoint1();
  const float* end = plot->chart->GetAxis(vtkAxis::LEFT)->GetPoint2();
  // The axis runs from its lower end to its upper end. Before a layout both could be equal, and
  // the height checks below would mean nothing.
  ASSERT_GT(end[1], start[1]);
  EXPECT_FLOAT_EQ(legend->GetPointVector().GetX(), start[0] + 6.0f);
  EXPECT_GT(legend->GetPointVector().GetY(), (start[1] + end[1]) / 2);
  EXPECT_LT(legend->GetPointVector().GetY(), end[1]);
  plot->SetLegendVisible(false);
  EXPECT_FALSE(plot->chart->GetShowLegend());
  EXPECT_FALSE(plot->legendOn);
}

// A light JV curve at the size the plot panel gives it in the smallest window: every text at
// least 12 pixels at 96 dpi, and the legend inside the data area in a corner the curve
// leaves empty, clear of every tick label.
TEST_F(PlotClassTest, JVPlotTextIsReadableAndTheLegendKeepsOffTheTickLabelsAndTheCurve) {
  MakeTab(540, 280);
  std::vector<double> v, j;
  for (int i = 0; i <= 34; ++i) {
    // The curve is flat near -41 up to about 0.5 V and then climbs steeply to about -10 at 0.68 V,
    // so it fills the bottom and the right side of the chart.
    v.push_back(0.02 * i);
    j.push_back(-41.0 + 1e-10 * std::exp(v.back() / 0.0257));
  }
  ASSERT_FALSE(plot->AddLineSeries(v, j, "Jterm", "V", "mA/cm2").hasError);
  plot->SetXAxisTitle("Vterm");
  plot->SetYAxisTitle("Jterm");
  // The titles change the space the axes need, so the chart is laid out again before fonts and
  // positions are read.
  plot->Redraw();
  vtkAxis* bottom = plot->chart->GetAxis(vtkAxis::BOTTOM);
  vtkAxis* left = plot->chart->GetAxis(vtkAxis::LEFT);
  // Font sizes are points at the window's dots per inch; 12 pixels at 96 dpi are 9 points.
  const double pixelsPerPoint = tab->scene.renderWindow->GetDPI() / 72.0;
  for (vtkAxis* axis : {bottom, left}) {
    EXPECT_GE(axis->GetLabelProperties()->GetFontSize() * pixelsPerPoint, 12.0);
    EXPECT_GE(axis->GetTitleProperties()->GetFontSize() * pixelsPerPoint, 12.0);
  }
  vtkChartLegend* legend = plot->chart->GetLegend();
  EXPECT_GE(legend->GetLabelSize() * pixelsPerPoint, 12.0);

  // The legend's box as its own hit test sees it, found on a 2-pixel grid.
  float low[2] = {1e9f, 1e9f}, high[2] = {-1e9f, -1e9f};
  const auto hits = [&](float x, float y) {
    vtkContextMouseEvent mouse;
    mouse.SetPos(vtkVector2f(x, y));
    mouse.SetScreenPos(vtkVector2i(static_cast<int>(x), static_cast<int>(y)));
    return legend->Hit(mouse);
  };
  // With steps of 2 pixels the box found can fall short of the real one by less than 2 pixels on a
  // side.
  for (float x = 0; x < 540; x += 2)
    for (float y = 0; y < 280; y += 2)
      if (hits(x, y)) {
        low[0] = std::min(low[0], x), low[1] = std::min(low[1], y);
        high[0] = std::max(high[0], x), high[1] = std::max(high[1], y);
      }
  ASSERT_LT(low[0], high[0]) << "no legend box found";
  // The left axis starts at the lower left corner of the data area and ends at its top; the bottom
  // axis ends at its right side.
  const float areaLeft = left->GetPoint1()[0], areaBottom = left->GetPoint1()[1];
  const float areaRight = bottom->GetPoint2()[0], areaTop = left->GetPoint2()[1];
  EXPECT_GE(low[0], areaLeft);
  EXPECT_GE(low[1], areaBottom);
  EXPECT_LE(high[0], areaRight);
  EXPECT_LE(high[1], areaTop);
  // The curve runs along the bottom and up the right side: the top-left corner is empty.
  EXPECT_LT(low[0] - areaLeft, areaRight - high[0]);
  EXPECT_LT(areaTop - high[1], low[1] - areaBottom);
  // Tick labels lie outside the data area, below the bottom axis and left of the left one.
  vtkFloatArray* xTicks = bottom->GetTickScenePositions();
  for (vtkIdType t = 0; t < xTicks->GetNumberOfTuples(); ++t)
    for (float dy = 2; dy <= 2 + 1.4f * kPlotFontSize; dy += 2)
      for (float dx = -12; dx <= 12; dx += 4)
        EXPECT_FALSE(hits(static_cast<float>(xTicks->GetValue(t)) + dx, areaBottom - dy)) << "X tick " << t;
  // Y labels extend to the left, so a row of points from 2 to 40 pixels beside the axis stands for
  // each of them.
  vtkFloatArray* yTicks = left->GetTickScenePositions();
  for (vtkIdType t = 0; t < yTicks->GetNumberOfTuples(); ++t)
    for (float dx = 2; dx <= 40; dx += 2)
      EXPECT_FALSE(hits(areaLeft - dx, static_cast<float>(yTicks->GetValue(t)))) << "Y tick " << t;
}

TEST_F(PlotClassTest, TwoLinesShowTheirPaletteColoursAlongTheirPathsOnWhite) {
  MakeTab(640, 480);
  // The picture is read pixel by pixel, so a window given another size is caught here and not as a
  // colour missing from its path.
  ASSERT_EQ(WindowSize()[0], 640);
  ASSERT_EQ(WindowSize()[1], 480);
  ASSERT_FALSE(plot->AddLineSeries({0, 10}, {0, 10}, "rising", "V", "A").hasError);
  // The width applies to the line added last, so it is set once after each series. Three pixels
  // leave a core of pure colour inside the smoothed edges.
  plot->SetLineWidth(3);
  ASSERT_FALSE(plot->AddLineSeries({0, 10}, {10, 0}, "falling", "V", "A").hasError);
  plot->SetLineWidth(3);
  // The legend would otherwise cover part of a line and show samples of both colours away from
  // their paths.
  plot->SetLegendVisible(false);
  const ImageFile image = Picture();
  ASSERT_EQ(image.width, 640);
  EXPECT_TRUE(Near(image.At(2, 2), 255, 255, 255, 0)) << image.At(2, 2);

  vtkAxis* bottom = plot->chart->GetAxis(vtkAxis::BOTTOM);
  vtkAxis* left = plot->chart->GetAxis(vtkAxis::LEFT);
  // Turns a data point into its fraction along each axis, then into a pixel between the axis's end
  // points, and turns y over for the image. On an axis from 0 to 10, x = 3 lies at 0.3 of its
  // length.
  auto pixelOf = [&](double x, double y) {
    const double u = (x - bottom->GetUnscaledMinimum()) / (bottom->GetUnscaledMaximum() - bottom->GetUnscaledMinimum());
    const double v = (y - left->GetUnscaledMinimum()) / (left->GetUnscaledMaximum() - left->GetUnscaledMinimum());
    const int px = static_cast<int>(std::lround(bottom->GetPoint1()[0] + u * (bottom->GetPoint2()[0] - bottom->GetPoint1()[0])));
    const int py = static_cast<int>(std::lround(left->GetPoint1()[1] + v * (left->GetPoint2()[1] - left->GetPoint1()[1])));
    return std::pair<int, int>{px, image.height - 1 - py};
  };
  // Looks through the 7 x 7 pixels around the point, so a rounding error of a pixel or a smoothed
  // edge does not hide the line.
  auto colourNear = [&](std::pair<int, int> at, const int* rgb) {
    for (int dy = -3; dy <= 3; ++dy)
      for (int dx = -3; dx <= 3; ++dx)
        if (Near(image.At(at.first + dx, at.second + dy), rgb[0], rgb[1], rgb[2], 12)) return true;
    return false;
  };
  // The lines cross at 5, where one hides the other, so the samples keep away from it. At t = 3
  // the rising line is at y = 3 and the falling one at y = 7.
  for (double t : {1.5, 3.0, 7.0, 8.5}) {
    EXPECT_TRUE(colourNear(pixelOf(t, t), kDark2[0])) << "rising line missing at " << t;
    EXPECT_TRUE(colourNear(pixelOf(t, 10 - t), kDark2[1])) << "falling line missing at " << t;
    EXPECT_FALSE(colourNear(pixelOf(t, 10 - t), kDark2[0])) << "rising line off its path at " << t;
  }
}

TEST_F(PlotClassTest, AxisTitlesJoinNewNamesAndShowTheUnitInBrackets) {
  MakeTab();
  ASSERT_FALSE(plot->AddLineSeries({0, 1}, {1, 2}, "I", "V", "A").hasError);
  vtkAxis* bottom = plot->chart->GetAxis(vtkAxis::BOTTOM);
  EXPECT_EQ(bottom->GetTitle(), " [V]");
  // The steps build on each other: a new name is joined to the title with a comma, a name already
  // in the title replaces the whole of it, and an empty name clears it down to the unit.
  struct Step {
    const char* name;
    const char* shown;
  } steps[] = {{"Voltage", "Voltage [V]"}, {"Current", "Voltage, Current [V]"}, {"Voltage", "Voltage [V]"},
               {"", " [V]"}};
  for (const Step& step : steps) {
    plot->SetXAxisTitle(step.name);
    EXPECT_EQ(bottom->GetTitle(), step.shown) << step.name;
  }
  // Without a unit the title is the bare name, with neither brackets nor a trailing space.
  plot->yUnit.clear();
  plot->SetYAxisTitle("Current density");
  EXPECT_EQ(plot->chart->GetAxis(vtkAxis::LEFT)->GetTitle(), "Current density");
  EXPECT_EQ(plot->yTitle, "Current density");
}

TEST_F(PlotClassTest, PlotTitlesOfDifferentPlotsAreKeptJoinedAndTheChartShowsNone) {
  MakeTab();
  ASSERT_FALSE(plot->AddLineSeries({0, 1}, {1, 2}, "I", "V", "A").hasError);
  plot->SetTitle("A");
  EXPECT_EQ(plot->chart->GetTitle(), "A");
  // The same title again, as when several series of one plot are added, is not appended a second
  // time.
  plot->SetTitle("A");
  EXPECT_EQ(plot->plotTitle, "A");
  EXPECT_EQ(plot->chart->GetTitle(), "A");
  plot->SetTitle("B");
  // Different titles are run together without a separator. The chart then shows none, since no
  // single title fits the plot.
  EXPECT_EQ(plot->plotTitle, "AB");
  EXPECT_EQ(plot->chart->GetTitle(), "");
}

TEST_F(PlotClassTest, RangesSetTheTwoDimensionalAxesAndZRangeLeavesThemAlone) {
  MakeTab();
  ASSERT_FALSE(plot->AddLineSeries({0, 1, 2}, {1, 2, 3}, "I", "V", "A").hasError);
  plot->SetXRange(0.5, 1.5);
  plot->SetYRange(-1, 4);
  plot->Redraw();
  std::array<double, 6> reset{}, current{};
  plot->GetAxisRanges(reset, current);
  // A range that was set is kept to the exact value: the redraw does not round it out to a tick.
  EXPECT_EQ(current[0], 0.5);
  EXPECT_EQ(current[1], 1.5);
  EXPECT_EQ(current[2], -1);
  EXPECT_EQ(current[3], 4);
  // The reset range comes from the automatic axis, which may reach beyond the data 0 to 2, so it
  // is checked as a bound.
  EXPECT_LE(reset[0], 0);
  EXPECT_GE(reset[1], 2);
  // A line plot has no Z axis: the range is just stored and reported back, while X and Y keep
  // theirs.
  plot->SetZRange(7, 8);
  plot->Redraw();
  plot->GetAxisRanges(reset, current);
  EXPECT_EQ(current[0], 0.5);
  EXPECT_EQ(current[3], 4);
  EXPECT_EQ(current[4], 7);
}

TEST_F(PlotClassTest, EditableAxesFollowTheKindOfPlot) {
  MakeTab();
  // The flags start true, so an empty tab must clear them rather than leave them untouched.
  bool x = true, y = true, z = true;
  plot->GetActiveAxes(x, y, z);
  EXPECT_FALSE(x || y || z);
  ASSERT_FALSE(plot->AddLineSeries({0, 1}, {1, 2}, "I", "V", "A").hasError);
  plot->GetActiveAxes(x, y, z);
  EXPECT_TRUE(x && y);
  EXPECT_FALSE(z);
  ASSERT_FALSE(plot->SetupSurface({0, 1, 2}, {0, 1}, {{0, 1, 2}, {1, 2, 3}}, "Z", "m", "m", "V").hasError);
  plot->GetActiveAxes(x, y, z);
  EXPECT_TRUE(x && y && z);
  // Y is still true from the call before. A contour over the single value y = 3 must switch it
  // off, as there is no Y range to edit, and leave X and Z editable.
  ASSERT_FALSE(plot->SetupSurface({0, 1, 2}, {3}, {{0, 1, 2}}, "Z", "m", "m", "V").hasError);
  plot->GetActiveAxes(x, y, z);
  EXPECT_TRUE(x && z);
  EXPECT_FALSE(y);
}

}  // namespace
