// The contour plot: the resampled table and colour bar, NaN cells, nearest and smooth
// sampling, log axes, views wider than the data, given extents, its colours on screen,
// single-value grids, log Z over zeros, ranges, zoom, pan and equal axes.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

#include <vtkAxis.h>
#include <vtkTable.h>

#include "hvGUI/plots/PlotFixtures.h"

namespace {

using PlotClassSurfaceTest = PlotTabFixture;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Multiplies the index by the step instead of adding step after step, so rounding does not pile up
// along the grid. Steps(5, 1) gives 1, 2, 3, 4, 5 and Steps(3, 10) gives 10, 11, 12.
std::vector<double> Steps(int n, double first = 0, double step = 1) {
  std::vector<double> values(n);
  for (int i = 0; i < n; ++i) values[i] = first + step * i;
  return values;
}

// Z rows over the grid from z(x, y).
template <class F>
std::vector<std::vector<double>> Rows(const std::vector<double>& x, const std::vector<double>& y, F z) {
  // One row per y value, with the x values running inside it, so a cell is addressed as z[y
  // index][x index]. The first test's z[2][5] is therefore the cell at y = 2, x = 5.
  std::vector<std::vector<double>> rows;
  for (double yk : y) {
    rows.emplace_back();
    for (double xj : x) rows.back().push_back(z(xj, yk));
  }
  return rows;
}

// Dark pixels (tick labels, titles) in the picture's rectangle x0..x1, y0..y1 (from the bottom).
int DarkPixels(const ImageFile& image, int x0, int x1, int y0, int y1) {
  // The bounds are inclusive and clamped to the picture, so a strip reaching past its edge counts
  // the part inside. A rectangle wholly outside leaves the loops empty and gives 0.
  int count = 0;
  for (int y = std::max(0, y0); y <= std::min(image.height - 1, y1); ++y)
    for (int x = std::max(0, x0); x <= std::min(image.width - 1, x1); ++x) {
      // The callers measure y from the bottom like the chart geometry, while image rows run from
      // the top: y = 0 reads row height - 1.
      const Rgb c = image.At(x, image.height - 1 - y);
      // A pixel counts when its three channels are below 100, so saturated map colours and the
      // pale fringes of smoothed text stay out of the count.
      count += c.r < 100 && c.g < 100 && c.b < 100;
    }
  return count;
}

// Rows run along Y and columns along X, both 0 to 99. With a log Z axis the cell holds log10 of
// the value, which the log tests below compare against.
double Cell(const PlotClass& plot, int row, int column) { return plot.table->GetValue(row, column).ToDouble(); }

TEST_F(PlotClassSurfaceTest, SurfaceIsResampledOnAHundredSquaredWithAFiftyRowColourBar) {
  MakeTab();
  const std::vector<double> x = Steps(10), y = Steps(5);
  auto z = Rows(x, y, [](double xj, double) { return xj; });
  // Set after the rows are built, so one cell of the y = 2 row is empty while the remaining values
  // still span 0 to 9.
  z[2][5] = kNaN;
  ASSERT_FALSE(plot->SetupSurface(x, y, z, "Z", "um", "um", "V").hasError);
  EXPECT_EQ(plot->plotKind, 5);
  ASSERT_EQ(plot->table->GetNumberOfColumns(), 100);
  ASSERT_EQ(plot->table->GetNumberOfRows(), 100);
  ASSERT_EQ(plot->colorBarTable->GetNumberOfRows(), 50);
  // Both columns of the bar carry the same ramp: row 0 holds 0, row 49 holds 9, with steps of 9/49
  // between. The tolerance leaves room for single-precision storage.
  for (int k = 0; k < 50; ++k)
    for (int column = 0; column < 2; ++column)
      EXPECT_NEAR(plot->colorBarTable->GetValue(k, column).ToDouble(), 9.0 * k / 49, 1e-5) << k;
  // The empty cell is stored as 0, a value inside the data range, so it leaves the Z range at 0 to
  // 9.
  EXPECT_EQ(plot->zData[2][5], 0);
  EXPECT_EQ(plot->dataRange, (std::array<double, 6>{0, 9, 0, 4, 0, 9}));

  // Nearest grid values: samples round (y = 2, x = 5) read the NaN cell's 0, their
  // neighbours along X the grid values 4 and 6; nothing between grid values.
  EXPECT_EQ(Cell(*plot, 50, 55), 0);
  // Row i lies at y = 4i/99 and column j at x = 9j/99 = j/11. Row 45 is y = 1.82 and column 52 is
  // x = 4.73, which round to the emptied cell (2, 5); column 46 is 4.18 and rounds to 4, column 65
  // is 5.91 and rounds to 6.
  EXPECT_EQ(Cell(*plot, 45, 52), 0);
  EXPECT_EQ(Cell(*plot, 50, 46), 4);
  EXPECT_EQ(Cell(*plot, 50, 65), 6);
  // Collecting the distinct samples shows that nearest sampling mixes nothing: the ten whole
  // numbers 0 to 9 are what may appear, the emptied cell adding just another 0.
  std::set<double> values;
  for (int i = 0; i < 100; ++i)
    for (int j = 0; j < 100; ++j) values.insert(Cell(*plot, i, j));
  for (double v : values) EXPECT_EQ(v, std::round(v));
  EXPECT_EQ(values.size(), 10u);

  // Setting the flag alone leaves the table as it was filled, so the surface is resampled by hand
  // before the cells are read again.
  plot->smoothContour = true;
  ASSERT_FALSE(plot->ResampleSurface().hasError);
  // Row 0 is y = 0, away from the emptied cell, so the ramp along X is undisturbed there and
  // column 33 reads 3.
  EXPECT_NEAR(Cell(*plot, 0, 33), 9.0 * 33 / 99, 1e-5);
  int between = 0;
  // Whole numbers are due at columns 0, 11, 22 up to 99, so about 90 of the 100 samples should
  // fall between grid values; nearest sampling would give none.
  for (int j = 0; j < 100; ++j) between += Cell(*plot, 0, j) != std::round(Cell(*plot, 0, j));
  EXPECT_GT(between, 50);
}

TEST_F(PlotClassSurfaceTest, LogAxesSampleEvenlyInDecades) {
  MakeTab();
  std::vector<double> x;
  // Ten points, three to the decade, from 1 to 1000. That range is enough for the plot to choose
  // log axes for X and, since Z equals X, for Z.
  for (int j = 0; j < 10; ++j) x.push_back(std::pow(10.0, j / 3.0));
  const std::vector<double> y = Steps(3);
  // Set before the setup call, so the first fill of the table already interpolates and no separate
  // resampling is needed.
  plot->smoothContour = true;
  ASSERT_FALSE(plot->SetupSurface(x, y, Rows(x, y, [](double xj, double) { return xj; }), "Z", "A", "m", "A").hasError);
  ASSERT_TRUE(plot->logX);
  ASSERT_TRUE(plot->logZ);
  EXPECT_TRUE(plot->surfaceChart->LogScale[0]);
  // The bar's values run along its vertical axis, so the Z log flag shows up at index 1 here,
  // while the surface's X flag is at index 0.
  EXPECT_TRUE(plot->colorBarChart->LogScale[1]);
  // Z = x read linearly along X, stored as log10: the samples' decades step evenly.
  for (int j : {0, 1, 50, 98, 99}) EXPECT_NEAR(Cell(*plot, 0, j), 3.0 * j / 99, 2e-5) << j;
  // The bar holds decades as well: log10 of 1 is 0 at the bottom and log10 of 1000 is 3 at the
  // top.
  EXPECT_NEAR(plot->colorBarTable->GetValue(0, 0).ToDouble(), 0, 1e-6);
  EXPECT_NEAR(plot->colorBarTable->GetValue(49, 0).ToDouble(), 3, 1e-5);
}

TEST_F(PlotClassSurfaceTest, AViewWiderThanTheDataSamplesOnlyTheDataAndGivenExtentsReplaceTheRanges) {
  MakeTab();
  const std::vector<double> x = Steps(10), y = Steps(5);
  plot->smoothContour = true;
  // The factor 10 on y tells the two directions apart in one number: 23 can come from x = 3, y = 2
  // alone on this grid.
  ASSERT_FALSE(plot->SetupSurface(x, y, Rows(x, y, [](double xj, double yk) { return xj + 10 * yk; }), "Z", "m", "m",
                                  "V")
                   .hasError);
  // The view reaches 10 below and 11 above the data, yet the 100 columns still span 0 to 9.
  // Spreading them over the view would put column 0 at x = -10.
  plot->SetXRange(-10, 20);
  EXPECT_NEAR(Cell(*plot, 0, 0), 0, 1e-5);
  EXPECT_NEAR(Cell(*plot, 0, 99), 9, 1e-5);
  // A view inside the data is followed exactly: the last column moves to x = 4.5, and the setter
  // refills the table itself.
  plot->SetXRange(0, 4.5);
  EXPECT_NEAR(Cell(*plot, 0, 99), 4.5, 1e-5);
  // Row 0 now lies at y = 1 and row 99 at y = 2. At x = 0 that makes 0 + 10 and 0 + 20.
  plot->SetYRange(1, 2);
  EXPECT_NEAR(Cell(*plot, 0, 0), 10, 1e-4);
  EXPECT_NEAR(Cell(*plot, 99, 0), 20, 1e-4);
  // The data end at 9 + 40 = 49, so a bar top of 98 shows that the bar follows the Z range set and
  // not the data.
  plot->SetZRange(0, 98);
  EXPECT_NEAR(plot->colorBarTable->GetValue(49, 0).ToDouble(), 98, 1e-4);

  // The extents passed in are wider than the grid's 0 to 9 and 0 to 4. They must reach the three
  // stored ranges alike, and replace the narrowed views set above.
  ASSERT_FALSE(plot->AddSurfacePlot(x, y, Rows(x, y, [](double xj, double) { return xj; }), -1, 12, -2, 6, "Z", "m",
                                    "m", "V")
                   .hasError);
  for (const std::array<double, 6>* range : {&plot->dataRange, &plot->viewRange, &plot->resetRange}) {
    EXPECT_EQ((*range)[0], -1);
    EXPECT_EQ((*range)[1], 12);
    EXPECT_EQ((*range)[2], -2);
    EXPECT_EQ((*range)[3], 6);
  }
}

TEST_F(PlotClassSurfaceTest, SurfaceEdgesShowTheColourBarsEndColours) {
  MakeTab(1000, 600);
  const std::vector<double> x = Steps(10), y = Steps(5);
  plot->smoothContour = true;
  // Z rises with x, so the surface's left edge holds the minimum and its right edge the maximum,
  // the same two values as the ends of the bar.
  ASSERT_FALSE(plot->SetupSurface(x, y, Rows(x, y, [](double xj, double) { return xj; }), "Z", "m", "m", "V").hasError);
  const ImageFile image = Picture();
  ASSERT_EQ(image.width, 1000);
  // Takes chart coordinates, measured from the bottom, rounds them to a pixel and turns y over for
  // the image.
  auto at = [&](double px, double py) {
    return image.At(static_cast<int>(std::lround(px)), image.height - 1 - static_cast<int>(std::lround(py)));
  };
  const float* s = plot->surfaceChart->PixelGeometry;
  const float* b = plot->colorBarChart->PixelGeometry;
  // The geometry holds left, bottom, width and height in pixels. Sampling 3 pixels inside the
  // edges keeps clear of the border, and costs so little of the colour range that a tolerance of 3
  // per channel covers it.
  const Rgb left = at(s[0] + 3, s[1] + s[3] / 2), right = at(s[0] + s[2] - 3, s[1] + s[3] / 2);
  const Rgb bottom = at(b[0] + b[2] / 2, b[1] + 3), top = at(b[0] + b[2] / 2, b[1] + b[3] - 3);
  EXPECT_TRUE(Near(left, bottom.r, bottom.g, bottom.b, 3)) << left << " vs " << bottom;
  EXPECT_TRUE(Near(right, top.r, top.g, top.b, 3)) << right << " vs " << top;
  // Without this check a surface and a bar painted in a single colour would pass the two
  // comparisons before it.
  EXPECT_FALSE(Near(left, right.r, right.g, right.b, 60)) << left << " vs " << right;
  EXPECT_TRUE(Near(image.At(2, 2), 255, 255, 255, 0)) << image.At(2, 2);
  // Tick labels below and left of the surface, and left of the colour bar.
  const int sx = static_cast<int>(s[0]), sy = static_cast<int>(s[1]), sw = static_cast<int>(s[2]);
  const int sh = static_cast<int>(s[3]);
  // The strips stop 3 pixels short of the chart, so its own edge is not counted as label text.
  EXPECT_GT(DarkPixels(image, sx, sx + sw, sy - 30, sy - 3), 20);
  EXPECT_GT(DarkPixels(image, sx - 60, sx - 3, sy, sy + sh), 20);
  EXPECT_GT(DarkPixels(image, static_cast<int>(b[0]) - 60, static_cast<int>(b[0]) - 3, static_cast<int>(b[1]),
                       static_cast<int>(b[1] + b[3])),
            20);
}

TEST_F(PlotClassSurfaceTest, OneYValueIsDrawnAsAStripWithoutYAxisAndWithoutEqualAxes) {
  MakeTab();
  const std::vector<double> x = Steps(11), y = {0.5};
  ASSERT_FALSE(plot->SetupSurface(x, y, Rows(x, y, [](double xj, double) { return xj; }), "Z", "m", "m", "V").hasError);
  for (const std::array<double, 6>* range : {&plot->dataRange, &plot->viewRange, &plot->resetRange}) {
    // The single value 0.5 is the lower end and 2.5 the upper: the strip gets a height of 2, so no
    // range of zero width reaches the drawing.
    EXPECT_EQ((*range)[2], 0.5);
    EXPECT_EQ((*range)[3], 2.5);
  }
  EXPECT_FALSE(plot->surfaceChart->ShowAxis[1]);
  // The flags start opposite to the result expected for Y, so the call must really write false
  // into it.
  bool ex = false, ey = true, ez = false;
  plot->GetActiveAxes(ex, ey, ez);
  EXPECT_FALSE(ey);
  // Without a real Y extent there is no scale to match X against, so the request is turned down
  // and the flag stays off.
  plot->SetAxisEqual(true);
  EXPECT_FALSE(plot->axisEqual);
  // The pixel geometry is read after drawing, when the layout for the strip has been worked out.
  const ImageFile image = Picture();
  for (float value : plot->surfaceChart->PixelGeometry) EXPECT_TRUE(std::isfinite(value));
  // No Y labels beside the strip, but X labels below it.
  const float* s = plot->surfaceChart->PixelGeometry;
  // The count starts 3 pixels above the chart's bottom, which keeps X labels hanging below the
  // corner out of it.
  EXPECT_EQ(DarkPixels(image, static_cast<int>(s[0]) - 60, static_cast<int>(s[0]) - 3, static_cast<int>(s[1]) + 3,
                       static_cast<int>(s[1] + s[3])),
            0);
  EXPECT_GT(DarkPixels(image, static_cast<int>(s[0]), static_cast<int>(s[0] + s[2]), static_cast<int>(s[1]) - 30,
                       static_cast<int>(s[1]) - 3),
            20);
  EXPECT_NEAR(Cell(*plot, 0, 99), 10, 1e-5);
}

TEST_F(PlotClassSurfaceTest, OneXValueIsRefusedAndTheTabKeepsWhatItShowed) {
  MakeTab();
  // The tab needs something to lose: a refused contour must not clear the line plot before it has
  // checked its own data.
  ASSERT_FALSE(plot->AddLineSeries({0, 1}, {1, 2}, "I", "V", "A").hasError);
  const MessageList messages = plot->SetupSurface({3}, {0, 1}, {{1}, {2}}, "Efficiency", "m", "m", "%");
  EXPECT_EQ(FirstError(messages), "cannot draw a contour plot of 'Efficiency' over a single X value");
  EXPECT_EQ(plot->plotKind, 1);
  EXPECT_TRUE(plot->has2DChart);
  EXPECT_FALSE(plot->has3DChart);
  // Data the curve table refuses leave the tab alone too.
  EXPECT_TRUE(plot->SetupSurface({0, 1}, {0, 1}, {{1, 2}}, "Z", "m", "m", "%").hasError);
  EXPECT_EQ(plot->plotKind, 1);
}

TEST_F(PlotClassSurfaceTest, LogZOverZerosLeavesNoInfiniteValues) {
  MakeTab();
  const std::vector<double> x = Steps(8), y = Steps(2);
  // Zeros stand beside positive values down to 1 and up to 1000, so a plain log10 would give minus
  // infinity in some cells.
  const std::vector<std::vector<double>> z = {{0, 0, 1, 10, 100, 1000, 0, 5}, {0, 2, 3, 4, 5, 6, 7, 8}};
  ASSERT_FALSE(plot->SetupSurface(x, y, z, "Z", "m", "m", "cm^-3").hasError);
  // A range starting at 0 does not bring on the log scale by itself, although its positive part
  // spans three decades; the user's request below does.
  EXPECT_FALSE(plot->logZ);
  plot->SetLogZ(true);
  for (int i = 0; i < 100; ++i)
    for (int j = 0; j < 100; ++j) ASSERT_TRUE(std::isfinite(Cell(*plot, i, j))) << i << "," << j;
  // The zeros sit at the bottom of the bar, the smallest positive value 1.
  EXPECT_EQ(Cell(*plot, 0, 0), 0);
  EXPECT_NEAR(plot->colorBarTable->GetValue(0, 0).ToDouble(), 0, 1e-6);
  EXPECT_NEAR(plot->colorBarTable->GetValue(49, 0).ToDouble(), 3, 1e-5);
  // Painted first, so that the axis range read next is the one on screen. It is in decades, 0 to
  // 3, like the table.
  Picture();
  double range[2];
  plot->colorBarChart->GetAxis(1)->GetUnscaledRange(range);
  EXPECT_NEAR(range[0], 0, 1e-5);
  EXPECT_NEAR(range[1], 3, 1e-5);
}

TEST_F(PlotClassSurfaceTest, ZoomNarrowsTheViewWithinTheDataAndTheChartShowsIt) {
  MakeTab(1000, 600);
  const std::vector<double> x = Steps(11), y = Steps(11);
  ASSERT_FALSE(plot->SetupSurface(x, y, Rows(x, y, [](double xj, double yk) { return xj * yk; }), "Z", "m", "m", "V")
                   .hasError);
  // Zooming out by half would double the view to -5 to 15 around the centre 5; it is cut back to
  // the data, 0 to 10.
  plot->ZoomSurface(0.5);
  EXPECT_EQ(plot->viewRange[0], 0);
  EXPECT_EQ(plot->viewRange[1], 10);
  // Twice the zoom halves the width of 10 around the centre 5: 5 - 2.5 and 5 + 2.5, in both
  // directions.
  plot->ZoomSurface(2);
  EXPECT_EQ(plot->viewRange[0], 2.5);
  EXPECT_EQ(plot->viewRange[1], 7.5);
  EXPECT_EQ(plot->viewRange[2], 2.5);
  EXPECT_EQ(plot->viewRange[3], 7.5);
  Picture();
  std::array<double, 6> reset{}, current{};
  // After painting, the current ranges come from the chart itself, hence the tolerance of 0.01,
  // while the reset range still gives the full data.
  plot->GetAxisRanges(reset, current);
  EXPECT_EQ(reset[1], 10);
  EXPECT_NEAR(current[0], 2.5, 0.01);
  EXPECT_NEAR(current[1], 7.5, 0.01);
  EXPECT_NEAR(current[2], 2.5, 0.01);
  EXPECT_NEAR(current[3], 7.5, 0.01);

  // A drag far to the right stops at the data edge.
  PlotClass::OnSurfaceInteraction(1.0, 100, 0, plot.get());
  EXPECT_NEAR(plot->viewRange[0], 5, 1e-5);
  EXPECT_EQ(plot->viewRange[1], 10);
  Picture();
  plot->GetAxisRanges(reset, current);
  EXPECT_NEAR(current[0], 5, 0.01);
  EXPECT_NEAR(current[1], 10, 0.01);
}

TEST_F(PlotClassSurfaceTest, OnALogAxisZoomAndPanWorkInDecades) {
  MakeTab(1000, 600);
  const std::vector<double> x = {1, 10, 100, 1000, 10000}, y = Steps(3);
  ASSERT_FALSE(plot->SetupSurface(x, y, Rows(x, y, [](double, double yk) { return yk; }), "Z", "Hz", "m", "V").hasError);
  ASSERT_TRUE(plot->logX);
  // The view spans decades 0 to 4 with its centre at 2; half the width leaves 1 to 3, that is 10
  // to 1000. Halving the plain values would give about 2501 to 7500.
  plot->ZoomSurface(2);
  EXPECT_NEAR(plot->viewRange[0], 10, 1e-9);
  EXPECT_NEAR(plot->viewRange[1], 1000, 1e-9);
  // The shift asks for more than the one decade left on the right, so the view of two decades
  // moves from 1 to 3 to 2 to 4 and ends at the data's 10000.
  PlotClass::OnSurfaceInteraction(1.0, 5, 0, plot.get());
  EXPECT_NEAR(plot->viewRange[0], 100, 1e-9);
  EXPECT_NEAR(plot->viewRange[1], 10000, 1e-6);
  Picture();
  // The chart's ticks are in decades, while GetAxisRanges below turns them back into values: 2 and
  // 4 become 100 and 10000.
  EXPECT_NEAR(plot->surfaceChart->TickRange[0][0], 2, 1e-3);
  EXPECT_NEAR(plot->surfaceChart->TickRange[0][1], 4, 1e-3);
  std::array<double, 6> reset{}, current{};
  plot->GetAxisRanges(reset, current);
  EXPECT_NEAR(current[0], 100, 0.5);
  EXPECT_NEAR(current[1], 10000, 50);
}

TEST_F(PlotClassSurfaceTest, EqualAxesHalveTheHeightForDataTwiceAsWideOnASquareChart) {
  MakeTab(825, 600);  // the surface chart is 462 x 462 pixels
  const std::vector<double> x = Steps(21), y = Steps(11);
  ASSERT_FALSE(plot->SetupSurface(x, y, Rows(x, y, [](double xj, double) { return xj; }), "Z", "m", "m", "V").hasError);
  Picture();
  // The square is a precondition: 0.56 of 825 and 0.77 of 600 are both 462 pixels. The heights
  // expected below hold for that shape.
  ASSERT_FLOAT_EQ(plot->surfaceChart->PixelGeometry[2], plot->surfaceChart->PixelGeometry[3]);
  plot->SetAxisEqual(true);
  // Equal axes need the laid-out pixel size, so the geometry is read after a redraw.
  plot->Redraw();
  const double* g = plot->surfaceChart->RelativeGeometry;
  EXPECT_NEAR(g[0], 0.13, 1e-9);
  EXPECT_NEAR(g[2], 0.56, 1e-9);
  // X spans 20 and Y spans 10, so the height becomes 462 * 10 / 20 = 231 pixels, and 231 / 600 =
  // 0.385. The width stays, and the chart shrinks about its middle at 0.575.
  EXPECT_NEAR(g[3], 0.385, 1e-9);
  EXPECT_NEAR(g[1] + g[3] / 2, 0.19 + 0.385, 1e-9);
  // A copy, because g points into the live geometry and would change with the next redraw.
  const std::array<double, 4> once = {g[0], g[1], g[2], g[3]};
  // Each pass has to start from the full rectangle. Starting from the result of the last one would
  // shrink the chart again on a repaint.
  plot->Redraw();
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(g[k], once[k], 1e-6) << k;

  // Decades and plain units have no common scale, so a log axis ends the equal axes and brings the
  // full rectangle back exactly.
  plot->SetLogX(true);
  EXPECT_FALSE(plot->axisEqual);
  EXPECT_EQ((std::array<double, 4>{g[0], g[1], g[2], g[3]}), PlotClass::kSurfaceGeometry);
  plot->SetLogX(false);
  plot->SetAxisEqual(true);
  plot->Redraw();
  EXPECT_NEAR(g[3], 0.385, 1e-9);
  plot->SetAxisEqual(false);
  EXPECT_EQ((std::array<double, 4>{g[0], g[1], g[2], g[3]}), PlotClass::kSurfaceGeometry);
}

TEST_F(PlotClassSurfaceTest, EqualAxesKeepTheGeometryOfAViewWithoutHeight) {
  MakeTab();
  const std::vector<double> x = Steps(5), y = Steps(5);
  ASSERT_FALSE(plot->SetupSurface(x, y, Rows(x, y, [](double xj, double) { return xj; }), "Z", "m", "m", "V").hasError);
  plot->SetAxisEqual(true);
  // A view from 2 to 2 has zero height, which would make the chart's height zero too; the full
  // rectangle is kept instead.
  plot->SetYRange(2, 2);
  plot->ApplyAxisEqual();
  const double* g = plot->surfaceChart->RelativeGeometry;
  EXPECT_EQ((std::array<double, 4>{g[0], g[1], g[2], g[3]}), PlotClass::kSurfaceGeometry);
}

TEST(PlotClassWithoutWindow, EqualAxesOnAWindowNotLaidOutKeepTheGeometry) {
  // The scene is declared before the plot, so the plot is destroyed first and its scene outlives
  // it.
  VTKSceneClass scene;
  scene.Setup(nullptr);
  PlotClass plot;
  plot.Attach(scene);
  const std::vector<double> x = Steps(21), y = Steps(11);
  ASSERT_FALSE(plot.SetupSurface(x, y, Rows(x, y, [](double xj, double) { return xj; }), "Z", "m", "m", "V").hasError);
  plot.SetAxisEqual(true);
  // Called twice because a first pass without pixel sizes could leave values behind that spoil the
  // second.
  plot.ApplyAxisEqual();
  plot.ApplyAxisEqual();
  // Confirms the precondition: nothing has been laid out, so the chart has no height in pixels
  // from which to work out a ratio.
  EXPECT_EQ(plot.surfaceChart->PixelGeometry[3], 0);
  const double* g = plot.surfaceChart->RelativeGeometry;
  EXPECT_EQ((std::array<double, 4>{g[0], g[1], g[2], g[3]}), PlotClass::kSurfaceGeometry);
}

TEST(PlotClassWithoutWindow, RangesOfAContourNotPaintedYetAreTheStoredView) {
  VTKSceneClass scene;
  scene.Setup(nullptr);
  PlotClass plot;
  plot.Attach(scene);
  const std::vector<double> x = Steps(5, 1), y = Steps(3, 10);
  ASSERT_FALSE(plot.SetupSurface(x, y, Rows(x, y, [](double xj, double) { return xj; }), "Z", "m", "m", "V").hasError);
  // Narrows X alone. The current ranges must show 2 to 4 there, with Y at 10 to 12 and Z at 1 to
  // 5, while the reset ranges keep X at 1 to 5.
  plot.SetXRange(2, 4);
  std::array<double, 6> reset{}, current{};
  plot.GetAxisRanges(reset, current);
  EXPECT_EQ(reset, (std::array<double, 6>{1, 5, 10, 12, 1, 5}));
  EXPECT_EQ(current, (std::array<double, 6>{2, 4, 10, 12, 1, 5}));
}

}  // namespace
