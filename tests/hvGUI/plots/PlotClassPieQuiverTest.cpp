// Pies of a loss breakdown, quiver plots, scatter series and the export of a tab, on a
// plot page under Xvfb.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>

#include <vtkActor2DCollection.h>
#include <vtkArrowSource.h>
#include <vtkAxis.h>
#include <vtkChartXY.h>
#include <vtkCubeAxesActor2D.h>
#include <vtkDataArray.h>
#include <vtkGlyph3D.h>
#include <vtkPieChartActor.h>
#include <vtkPlotPoints.h>
#include <vtkPointData.h>
#include <vtkPolyData.h>
#include <vtkRectilinearGrid.h>
#include <vtkRenderer.h>
#include <vtkTextMapper.h>
#include <vtkTextProperty.h>

#include "hvGUI/plots/PlotFixtures.h"
#include "plots/MyPieChartActor.h"

namespace {

using PlotPieTest = PlotTabFixture;
using PlotQuiverTest = PlotTabFixture;
using PlotScatterTest = PlotTabFixture;
using PlotExportTest = PlotTabFixture;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
using Breakdown = std::map<std::string, std::vector<LossEntry>>;

// The groups add up to 8.51 and 91.49, 100 together, which puts the T / 1000 limit for a slice at
// 0.1. A4 with 0.01 and B2 with 0.09 fall below it, so each group loses one entry.
Breakdown FrontAndRear() {
  return {{"front", {{"A1", "", 5}, {"A2", "", 3}, {"A3", "", 0.5}, {"A4", "", 0.01}}},
          {"rear", {{"B1", "", 91.4}, {"B2", "", 0.09}}}};
}

// Lists the pies in the order the renderer holds them, which need not tell the group pie from the
// detailed one. The renderer owns the actors, so the pointers are good only while the pies stay in
// the scene.
std::vector<vtkPieChartActor*> Pies(VTKSceneClass& scene) {
  std::vector<vtkPieChartActor*> pies;
  vtkActor2DCollection* actors = scene.renderer->GetActors2D();
  // The collection keeps one shared cursor; without the restart the loop would go on from wherever
  // the last traversal stopped.
  actors->InitTraversal();
  while (vtkActor2D* actor = actors->GetNextActor2D())
    if (auto* pie = vtkPieChartActor::SafeDownCast(actor)) pies.push_back(pie);
  return pies;
}

std::vector<std::string> Labels(vtkPieChartActor* pie, int n) {
  std::vector<std::string> labels;
  // A null label becomes an empty string, because building a std::string from a null pointer is
  // undefined.
  for (int i = 0; i < n; ++i) labels.push_back(pie->GetPieceLabel(i) != nullptr ? pie->GetPieceLabel(i) : "");
  return labels;
}

// Takes a colour with channels from 0 to 1, as the pie actors give it. The scaling cuts off
// fractions, so 0.5 becomes 127, and the tolerance of 3 absorbs this and the rounding of the
// renderer.
int CountNear(const ImageFile& image, const double* rgb) {
  int count = 0;
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x)
      if (Near(image.At(x, y), static_cast<int>(rgb[0] * 255), static_cast<int>(rgb[1] * 255),
               static_cast<int>(rgb[2] * 255), 3))
        ++count;
  return count;
}

TEST_F(PlotPieTest, BreakdownDrawsTheGroupPieOverTheDetailedPie) {
  MakeTab(640, 480);
  ASSERT_FALSE(plot->AddPieCharts(FrontAndRear(), "T", 150).hasError);
  EXPECT_EQ(plot->plotKind, 4);
  EXPECT_FALSE(plot->hasPlot);
  // The page title carries the total of all losses, 8.51 + 91.49, including the entries too small
  // for a slice.
  EXPECT_EQ(plot->plotTitle, "T 100");
  const std::vector<vtkPieChartActor*> pies = Pies(tab->scene);
  ASSERT_EQ(pies.size(), 2u);
  vtkPieChartActor* group = plot->pieChart;
  // The plot keeps the group pie in pieChart, so the other actor in the scene is the detailed one.
  vtkPieChartActor* detailed = pies[0] == group ? pies[1] : pies[0];
  ASSERT_NE(detailed, group);
  // Six entries leave four slices: A4 and B2 are dropped, and A3 is shown as "other". Slice labels
  // are rounded more coarsely than titles, so 91.4 reads 91.
  EXPECT_EQ(Labels(detailed, 4), (std::vector<std::string>{"A1 5", "A2 3", "other 0.5", "B1 91"}));
  // The pie's own title sums only the slices it draws: 5 + 3 + 0.5 + 91.4 = 99.9, against 100 in
  // the page title.
  EXPECT_STREQ(detailed->GetTitle(), "T 99.9");
  EXPECT_EQ(Labels(group, 2), (std::vector<std::string>{"front 8.5", "rear 91"}));
  EXPECT_FALSE(group->GetTitleVisibility());

  // The first four rows are the slices of the detailed pie, the last two those of the group pie,
  // which is why the lookup below subtracts 4 from i = 4 on.
  const double expected[6][3] = {{0.5, 0, 0.5}, {1, 0, 1}, {1, 0.5, 1}, {2.0 / 3, 0, 0}, {0.8, 0, 0.8}, {0.8, 0, 0}};
  for (int i = 0; i < 6; ++i) {
    const double* got = i < 4 ? detailed->GetPieceColor(i) : group->GetPieceColor(i - 4);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[c], expected[i][c], 1e-12) << "slice " << i;
  }
  // The detailed pie's slices show around the group pie, and the group pie, drawn inside
  // the detailed one, shows only when it lies over it.
  const ImageFile image = Picture();
  ASSERT_EQ(image.width, 640);
  for (int i = 0; i < 6; ++i) EXPECT_GT(CountNear(image, expected[i]), 0) << "slice colour " << i;
}

TEST_F(PlotPieTest, OneGroupDrawsOnlyTheDetailedPieAndAOneSliceGroupPieIsColoured) {
  MakeTab();
  ASSERT_FALSE(plot->AddPieCharts({{"front", {{"A1", "", 5}, {"A2", "", 3}}}}, "P", 150).hasError);
  // A group pie would only repeat the total when there is a single group, so it is left out and
  // pieChart is the detailed pie, with its title.
  ASSERT_EQ(Pies(tab->scene).size(), 1u);
  EXPECT_EQ(plot->plotTitle, "P 8");
  EXPECT_STREQ(plot->pieChart->GetTitle(), "P 8");

  // The second group has nothing above T / 1000, so the group pie has one slice.
  plot->Reset();
  // The total is 50.001 and the limit 0.050001, so B1 with 0.001 drops out and group b has nothing
  // left to show.
  ASSERT_FALSE(plot->AddPieCharts({{"a", {{"A1", "", 50}}}, {"b", {{"B1", "", 0.001}}}}, "P", 150).hasError);
  const double* colour = plot->pieChart->GetPieceColor(0);
  // With one slice there is no second end to spread the colours towards. The slice must still get
  // a finite colour, the same 0.8, 0, 0.8 that the first of two group slices has above.
  for (int c = 0; c < 3; ++c) EXPECT_TRUE(std::isfinite(colour[c]));
  EXPECT_NEAR(colour[0], 0.8, 1e-12);
  EXPECT_NEAR(colour[2], 0.8, 1e-12);
}

// The rows, counted from the top of the picture, that hold ink (a pixel whose channels are
// all below 100 for dark ink, all above 200 for light ink) inside the box (viewport pixels,
// y up) widened by 2 pixels.
int InkRows(const ImageFile& image, const std::array<double, 4>& box, bool dark) {
  int rows = 0;
  // The widened box is clipped to the picture, so a text at the edge of the page does not lead to
  // reads outside the image.
  for (int y = std::max(0, static_cast<int>(box[1]) - 2); y <= std::min(image.height - 1, static_cast<int>(box[3]) + 2); ++y) {
    bool ink = false;
    for (int x = std::max(0, static_cast<int>(box[0]) - 2); x <= std::min(image.width - 1, static_cast<int>(box[2]) + 2) && !ink; ++x) {
      // The box counts y from the bottom and the image from the top: in a picture 280 pixels high,
      // y = 0 is image row 279.
      const Rgb c = image.At(x, image.height - 1 - y);
      ink = dark ? c.r < 100 && c.g < 100 && c.b < 100 : c.r > 200 && c.g > 200 && c.b > 200;
    }
    rows += ink;
  }
  return rows;
}

// The height of the topmost text of the picture: the first run of rows, from the top, that
// hold a dark pixel.
int TopmostInkHeight(const ImageFile& image) {
  // The value -1 means that no ink has been met yet. The count ends at the first blank row after
  // the ink, and a picture without dark pixels gives 0, which fails the caller's check.
  int first = -1, height = 0;
  for (int y = 0; y < image.height; ++y) {
    bool ink = false;
    for (int x = 0; x < image.width && !ink; ++x) {
      const Rgb c = image.At(x, y);
      ink = c.r < 100 && c.g < 100 && c.b < 100;
    }
    if (ink && first < 0) first = y;
    if (first >= 0 && !ink) break;
    if (ink) ++height;
  }
  return height;
}

// The loss pie of a cell at the size the plot panel gives it in the default window, with the
// long names of a real breakdown: the title and every slice label are drawn at the plot
// font size (at least 12 pixels at 96 dpi), whole inside the page, and no two texts overlap.
TEST_F(PlotPieTest, PieTextsAreReadableWholeAndApart) {
  MakeTab(540, 280);
  // The entries sum to 1.6 + 1.35 + 1.5 = 4.45, and the smallest, 0.05, is well above a thousandth
  // of that, so all six get a slice.
  const Breakdown cell = {
      {"bulk", {{"bulk recombination", "", 1.6}}},
      {"front", {{"emitter recombination", "", 0.9}, {"front contact recombination", "", 0.4}, {"front metal shading", "", 0.05}}},
      {"rear", {{"rear contact recombination", "", 0.8}, {"rear surface recombination", "", 0.7}}}};
  ASSERT_FALSE(plot->AddPieCharts(cell, "electro-optical power losses (mW/cm2)", 150).hasError);
  const ImageFile image = Picture();
  ASSERT_EQ(image.width, 540);
  // The title's capitals and digits: about 0.7 of a 16-pixel font.
  EXPECT_GE(TopmostInkHeight(image), 10) << "the title is drawn too small";

  MyPieChartActor* group = plot->pieChart;
  ASSERT_NE(group, nullptr);
  MyPieChartActor* detailed = nullptr;
  // The group pie is known from the plot, so whichever pie is left is the detailed one.
  // SafeDownCast gives null for another actor type, which the assertion below reports.
  for (vtkPieChartActor* pie : Pies(tab->scene))
    if (pie != group) detailed = MyPieChartActor::SafeDownCast(pie);
  ASSERT_NE(detailed, nullptr);
  EXPECT_EQ(detailed->GetInner(), group);
  const std::vector<MyPieChartActor::ShownText>& outer = detailed->GetLayout().texts;
  const std::vector<MyPieChartActor::ShownText>& inner = group->GetLayout().texts;
  // Seven texts are the title and six slices. The inner pie hides its title and has only its three
  // group labels, so its label indices start at 0 while the outer ones start at 1.
  ASSERT_EQ(outer.size(), 7u);
  ASSERT_EQ(inner.size(), 3u);
  EXPECT_EQ(outer[0].text, "electro-optical power losses (mW/cm2) 4.45");
  EXPECT_EQ(outer[1].text, "bulk recombination 1.6");
  EXPECT_EQ(inner[2].text, "rear 1.5");
  // Font sizes are in points, 72 to the inch. At 96 dpi a point is 1.33 pixels, so the 12 pixels
  // asked for below mean at least 9 points.
  const double pixelsPerPoint = tab->scene.renderWindow->GetDPI() / 72.0;
  // The outer texts come first, and the ink check below depends on it: an index below outer.size()
  // means dark text on white, a higher one light text on a slice.
  std::vector<MyPieChartActor::ShownText> all = outer;
  all.insert(all.end(), inner.begin(), inner.end());
  for (size_t k = 0; k < all.size(); ++k) {
    const MyPieChartActor::ShownText& text = all[k];
    SCOPED_TRACE(text.text);
    ASSERT_NE(text.mapper, nullptr);
    EXPECT_GE(text.mapper->GetTextProperty()->GetFontSize() * pixelsPerPoint, 12.0);
    int size[2] = {0, 0};
    // Measures the text as the mapper would draw it in this renderer; size[1] is the height in
    // pixels.
    text.mapper->GetSize(tab->scene.renderer, size);
    EXPECT_GE(size[1], 12) << "drawn text box";
    // A box lies whole inside the page when its lower left corner is not negative and its upper
    // right corner is within 540 x 280.
    EXPECT_GE(text.box[0], 0);
    EXPECT_GE(text.box[1], 0);
    EXPECT_LE(text.box[2], 540);
    EXPECT_LE(text.box[3], 280);
    // Ink of the letters and digits in the picture: dark on white, white on the group slices.
    EXPECT_GE(InkRows(image, text.box, k < outer.size()), 9);
    // Starting at k + 1 compares each pair once and no text with itself.
    for (size_t other = k + 1; other < all.size(); ++other) {
      const std::array<double, 4>& a = text.box;
      const std::array<double, 4>& b = all[other].box;
      // Two boxes overlap only if their ranges cross both in x and in y. The comparisons are
      // strict, so boxes that merely touch pass.
      EXPECT_FALSE(a[0] < b[2] && b[0] < a[2] && a[1] < b[3] && b[1] < a[3]) << "overlaps '" << all[other].text << "'";
    }
  }
}

TEST_F(PlotPieTest, BreakdownWithoutNumbersDrawsNothingAndSaysSo) {
  MakeTab();
  // A comparison with NaN is false, so entries without a number never count as something to show,
  // even though both groups exist.
  const MessageList messages = plot->AddPieCharts({{"a", {{"A1", "", kNaN}}}, {"b", {{"B1", "", kNaN}}}}, "P", 150);
  ASSERT_TRUE(messages.hasError);
  EXPECT_EQ(FirstError(messages), "no losses to show in this breakdown");
  EXPECT_EQ(FirstError(plot->SetupPieChart({}, {}, "P", false, {})), "no losses to show in this breakdown");
  // Two values with one label is a mistake of the calling code, marked by the prefix "internal: ".
  // Searching backwards from position 0 finds the text only at the very start, so a result of 0
  // means that the message begins with it.
  EXPECT_EQ(FirstError(plot->SetupPieChart({1, 2}, {"a"}, "P", false, {})).rfind("internal: ", 0), 0u);
  // None of the refused calls may leave an actor in the scene.
  EXPECT_TRUE(Pies(tab->scene).empty());
}

// U = x, V = -y on 11 x 3 points over 0..10 x 0..2.
struct Field {
  // The rows of u, v and w belong to the y values and their columns to the x values, so u[2][3] is
  // the value at y[2], x[3].
  std::vector<double> x, y;
  std::vector<std::vector<double>> u, v, w;
};
// U and V are linear in x and y, so linear interpolation between the points reproduces them
// exactly. That lets the quiver test compare sampled arrows with a tolerance of 1e-12. W is 1
// everywhere and matters only where a test passes it on.
Field Saddle() {
  Field f;
  for (int j = 0; j <= 10; ++j) f.x.push_back(j);
  f.y = {0, 1, 2};
  for (double yk : f.y) {
    std::vector<double> u, v, w;
    for (double xj : f.x) {
      u.push_back(xj);
      v.push_back(-yk);
      w.push_back(1);
    }
    f.u.push_back(u);
    f.v.push_back(v);
    f.w.push_back(w);
  }
  return f;
}

TEST_F(PlotQuiverTest, ArrowsSampleTheFieldAtCellCentresWithEqualLength) {
  MakeTab(640, 480);
  const Field f = Saddle();
  ASSERT_FALSE(plot->SetupQuiver(f.x, f.y, f.u, f.v, {}, {0, 10}, {0, 2}, "J", "cm", "cm", "mA/cm2").hasError);
  EXPECT_EQ(plot->plotKind, 6);
  EXPECT_TRUE(plot->hasQuiver);
  EXPECT_TRUE(plot->hasPlot);
  EXPECT_FALSE(plot->logX);
  EXPECT_FALSE(plot->logY);
  // The longer side gets 50 arrows and the shorter one a share by its length: 50 * 2 / 10 = 10.
  // Both directions then have a spacing of 0.2.
  ASSERT_EQ(plot->gridNX, 50);
  ASSERT_EQ(plot->gridNY, 10);
  vtkRectilinearGrid* grid = plot->arrowGrid;
  ASSERT_NE(grid, nullptr);
  // The first arrow sits half a spacing inside the edge, at 0.1, and the last at 0.1 + 0.2 * 49 =
  // 9.9.
  for (int l = 0; l < 50; ++l) EXPECT_NEAR(grid->GetXCoordinates()->GetTuple1(l), 0.1 + 0.2 * l, 1e-12);
  for (int k = 0; k < 10; ++k) EXPECT_NEAR(grid->GetYCoordinates()->GetTuple1(k), 0.1 + 0.2 * k, 1e-12);
  vtkDataArray* vectors = grid->GetPointData()->GetArray("Velocity");
  ASSERT_NE(vectors, nullptr);
  ASSERT_EQ(vectors->GetNumberOfTuples(), 500);
  double worst = 0;
  for (int k = 0; k < 10; ++k) {
    for (int l = 0; l < 50; ++l) {
      // VTK numbers the points of a grid with x running fastest, so arrow l of row k is tuple k *
      // 50 + l.
      const double* vec = vectors->GetTuple3(k * 50 + l);
      // V is -y, so adding y gives the error of the second component. The third must be 0 because
      // the arrows lie in the plane.
      worst = std::max({worst, std::abs(vec[0] - (0.1 + 0.2 * l)), std::abs(vec[1] + (0.1 + 0.2 * k)), std::abs(vec[2])});
    }
  }
  EXPECT_LT(worst, 1e-12);

  // Three quarters of the 0.2 spacing, which leaves a gap between neighbouring arrows.
  EXPECT_DOUBLE_EQ(plot->arrowGlyphs->GetScaleFactor(), 0.15);
  // With scaling off the arrow length does not depend on the vector; the size of the field is
  // shown by the colours behind.
  EXPECT_EQ(plot->arrowGlyphs->GetScaleMode(), VTK_DATA_SCALING_OFF);
  plot->arrowGlyphs->Update();
  vtkPolyData* arrows = plot->arrowGlyphs->GetOutput();
  // A single arrow built the same way tells how many points each glyph has, so the test needs no
  // fixed number.
  auto source = vtkSmartPointer<vtkArrowSource>::New();
  source->SetShaftRadius(0.05);
  source->Update();
  const vtkIdType perArrow = source->GetOutput()->GetNumberOfPoints();
  ASSERT_EQ(arrows->GetNumberOfPoints(), 500 * perArrow);
  // Each arrow's extent: the largest distance between two of its points.
  std::vector<double> extents;
  for (vtkIdType a = 0; a < 500; ++a) {
    double longest = 0;
    // Comparing all pairs of points makes the measure independent of the arrow's direction. The
    // glyph filter writes its copies one after another, so arrow a starts at point a * perArrow.
    for (vtkIdType i = 0; i < perArrow; ++i) {
      for (vtkIdType j = i + 1; j < perArrow; ++j) {
        double p[3], q[3];
        arrows->GetPoint(a * perArrow + i, p);
        arrows->GetPoint(a * perArrow + j, q);
        longest = std::max(longest, std::hypot(p[0] - q[0], p[1] - q[1], p[2] - q[2]));
      }
    }
    extents.push_back(longest);
  }
  // First all arrows must be equally long, then one of them is compared with 0.15. The source
  // arrow has length 1; the shaft's thickness adds a little, hence the wider tolerance.
  for (double e : extents) EXPECT_NEAR(e, extents[0], 1e-6);
  EXPECT_NEAR(extents[0], 0.15, 0.01);

  plot->SetXAxisTitle("X");
  plot->SetYAxisTitle("Y");
  EXPECT_STREQ(plot->cubeAxes->GetXLabel(), "X [cm]");
  EXPECT_STREQ(plot->cubeAxes->GetYLabel(), "Y [cm]");

  // VTK's default colours: red at the smallest length (corner 0, 0), blue at the largest.
  const ImageFile image = Picture();
  // Finds the picture's colour at a point given in data coordinates. It needs a picture of the
  // same size as the window, and flips y because VTK counts display rows from the bottom.
  auto pixelAt = [&](double x, double y) {
    tab->scene.renderer->SetWorldPoint(x, y, 0, 1);
    tab->scene.renderer->WorldToDisplay();
    const double* d = tab->scene.renderer->GetDisplayPoint();
    return image.At(static_cast<int>(std::lround(d[0])), image.height - 1 - static_cast<int>(std::lround(d[1])));
  };
  // Both points lie 0.03 inside a corner, to stay off the border. The field's length runs from 0
  // at (0, 0) to sqrt(104), about 10.2, at (10, 2).
  const Rgb low = pixelAt(0.03, 0.03), high = pixelAt(9.97, 1.97);
  EXPECT_TRUE(low.r > 200 && low.g < 60 && low.b < 60) << low;
  EXPECT_TRUE(high.b > 200 && high.r < 60 && high.g < 60) << high;
  // Inside the map every colour of the scale has a bright channel: dark pixels are arrows,
  // thin at this size, so that only their tips show.
  tab->scene.renderer->SetWorldPoint(0, 0, 0, 1);
  tab->scene.renderer->WorldToDisplay();
  // The values are copied out at once because the renderer returns its own array, which the next
  // conversion overwrites.
  const double left = tab->scene.renderer->GetDisplayPoint()[0], bottom = tab->scene.renderer->GetDisplayPoint()[1];
  tab->scene.renderer->SetWorldPoint(10, 2, 0, 1);
  tab->scene.renderer->WorldToDisplay();
  const double right = tab->scene.renderer->GetDisplayPoint()[0], top = tab->scene.renderer->GetDisplayPoint()[1];
  int dark = 0, inside = 0;
  // The margin of 3 pixels keeps the dark axis lines around the map out of the count.
  for (int y = static_cast<int>(bottom) + 3; y < static_cast<int>(top) - 3; ++y) {
    for (int x = static_cast<int>(left) + 3; x < static_cast<int>(right) - 3; ++x) {
      const Rgb c = image.At(x, image.height - 1 - y);
      ++inside;
      dark += std::max({c.r, c.g, c.b}) < 100 ? 1 : 0;
    }
  }
  // Makes sure the map really covers an area; a collapsed map would make the count of dark pixels
  // meaningless.
  ASSERT_GT(inside, 10000);
  EXPECT_GT(dark, 60) << "of " << inside << " pixels";
}

TEST_F(PlotQuiverTest, LengthIncludesWButArrowsAndGridFollowTheExtent) {
  MakeTab();
  const Field f = Saddle();
  ASSERT_FALSE(plot->SetupQuiver(f.x, f.y, f.u, f.v, f.w, {0, 10}, {0, 2}, "J", "cm", "cm", "").hasError);
  // At y = 2 and x = 3 the components are 3, -2 and 1, so the stored length is sqrt(14). Without
  // W, further down, it is sqrt(13).
  EXPECT_DOUBLE_EQ(plot->zData[2][3], std::sqrt(9.0 + 4.0 + 1.0));
  const double* vec = plot->arrowGrid->GetPointData()->GetArray("Velocity")->GetTuple3(0);
  EXPECT_NEAR(vec[0], 0.1, 1e-12);
  // W counts in the length but not in the arrows, so the third component must be exactly 0.
  EXPECT_NEAR(vec[2], 0, 0);
  ASSERT_FALSE(plot->SetupQuiver(f.x, f.y, f.u, f.v, {}, {0, 10}, {0, 2}, "J", "cm", "cm", "").hasError);
  EXPECT_DOUBLE_EQ(plot->zData[2][3], std::sqrt(9.0 + 4.0));

  // A tall extent: never fewer than 2 arrows a direction.
  const std::vector<std::vector<double>> ones = {{1, 1}, {1, 1}, {1, 1}};
  // An extent of 1 x 100 gives the Y direction 50 arrows. By its share X would get 50 / 100 = 0.5,
  // which is raised to 2.
  ASSERT_FALSE(plot->SetupQuiver({0, 1}, {0, 50, 100}, ones, ones, {}, {0, 1}, {0, 100}, "J", "cm", "cm", "").hasError);
  EXPECT_EQ(plot->gridNX, 2);
  EXPECT_EQ(plot->gridNY, 50);
  EXPECT_EQ(plot->arrowGrid->GetNumberOfPoints(), 100);

  // NaN in the rows is stored as 0.
  std::vector<std::vector<double>> u = f.u;
  u[1][1] = kNaN;
  ASSERT_FALSE(plot->SetupQuiver(f.x, f.y, u, f.v, {}, {0, 10}, {0, 2}, "J", "cm", "cm", "").hasError);
  EXPECT_EQ(plot->uData[1][1], 0);
  // At y = 1 V is -1, so with U stored as 0 the length is exactly 1 and no NaN reaches the
  // colours.
  EXPECT_DOUBLE_EQ(plot->zData[1][1], 1);
}

TEST_F(PlotQuiverTest, AnExtentWithoutSizeIsRefused) {
  MakeTab();
  const Field f = Saddle();
  // Y is {1, 1} in both rounds and has no size either, so X decides. A NaN end must be refused
  // just like two equal ends.
  for (AxisRange x : {AxisRange{3, 3}, AxisRange{0, kNaN}}) {
    const MessageList messages = plot->SetupQuiver(f.x, f.y, f.u, f.v, {}, x, {1, 1}, "J", "cm", "cm", "");
    EXPECT_EQ(FirstError(messages), "the data of a quiver plot must extend in X or Y");
  }
  // Still the initial kind: the refusal comes before the plot takes on anything of the quiver.
  EXPECT_EQ(plot->plotKind, 0);
}

TEST_F(PlotScatterTest, ScatterSeriesTakeMarkersAndPaletteColoursAndRefuseLikeLines) {
  MakeTab();
  ASSERT_FALSE(plot->AddScatterSeries({0, 1, 2}, {1, 2, 3}, "fit", "V", "A").hasError);
  EXPECT_EQ(plot->plotKind, 2);
  auto* points = vtkPlotPoints::SafeDownCast(plot->pointsPlot);
  ASSERT_NE(points, nullptr);
  unsigned char rgba[4];
  points->GetColor(rgba);
  EXPECT_EQ(rgba[0], 27);
  EXPECT_EQ(rgba[1], 158);
  EXPECT_EQ(rgba[2], 119);
  plot->SetMarkerSize(7);
  plot->SetMarkerStyle(vtkPlotPoints::CIRCLE);
  EXPECT_EQ(points->GetMarkerSize(), 7);
  EXPECT_EQ(points->GetMarkerStyle(), vtkPlotPoints::CIRCLE);
  ASSERT_FALSE(plot->AddScatterSeries({0, 1}, {3, 4}, "sweep", "V", "A").hasError);
  // The newest series has taken over pointsPlot and got the next palette colour; the earlier
  // pointer still belongs to the first series.
  vtkPlotPoints::SafeDownCast(plot->pointsPlot)->GetColor(rgba);
  EXPECT_EQ(rgba[0], 217);
  EXPECT_EQ(rgba[1], 95);

  // The first series fixed the X unit as V, so a series over A is refused.
  const MessageList refused = plot->AddScatterSeries({0, 1}, {1, 2}, "other", "A", "A");
  EXPECT_EQ(FirstError(refused), "can not combine plots with different units of the X-axis");
  // Scatter series go through the same length check as lines, and so report the line plot wording.
  EXPECT_EQ(FirstError(plot->AddScatterSeries({0, 1}, {1}, "short", "V", "A")),
            "X and Y vectors must have same length for a line plot");

  // A line makes the markers of the last scatter series unreachable by the setters.
  vtkPlotPoints* last = vtkPlotPoints::SafeDownCast(plot->pointsPlot);
  const float before = last->GetMarkerSize();
  ASSERT_FALSE(plot->AddLineSeries({0, 1}, {5, 6}, "line", "V", "A").hasError);
  // Adding 4 makes sure that the new size differs from the old one, so an unchanged marker proves
  // that the call did not reach it.
  plot->SetMarkerSize(before + 4);
  EXPECT_EQ(last->GetMarkerSize(), before);
}

// A chart not drawn yet has the automatic lower bound 0, which neither log axis can show.
TEST(PlotScatterWithoutWindow, LogAxesStartAtTheSmallestValues) {
  // No window is attached, so nothing is rendered before the checks. The scene must be set up
  // before the plot is attached to it.
  VTKSceneClass scene;
  scene.Setup(nullptr);
  PlotClass plot;
  plot.Attach(scene);
  ASSERT_FALSE(plot.AddScatterSeries({2, 20, 200, 2000}, {3, 30, 300, 3000}, "s", "V", "A").hasError);
  // Both series span three decades, which makes the plot switch to log axes by itself.
  ASSERT_TRUE(plot.logX && plot.logY);
  for (int axis : {vtkAxis::BOTTOM, vtkAxis::LEFT}) {
    const double smallest = axis == vtkAxis::BOTTOM ? 2 : 3;
    // The range arrays hold the two X ends and then the two Y ends, so the lower ends are at index
    // 0 and 2.
    const int end = axis == vtkAxis::BOTTOM ? 0 : 2;
    // The unscaled minimum is the data value itself; on a log axis the plain minimum would be its
    // logarithm.
    EXPECT_EQ(plot.chart->GetAxis(axis)->GetUnscaledMinimum(), smallest);
    EXPECT_EQ(plot.resetRange[end], smallest);
    EXPECT_EQ(plot.viewRange[end], smallest);
  }
}

// Reads in binary mode so that line ends are compared exactly as written.
std::string ReadFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST_F(PlotExportTest, TextHoldsEveryStoredSeriesAndAContourItsDataGrid) {
  MakeTab();
  TempFolder folder;
  ASSERT_FALSE(plot->AddLineSeries({0, 0.5}, {1, 2}, "s1", "V", "A").hasError);
  // Refused for its second Y unit, still written.
  EXPECT_TRUE(plot->AddLineSeries({0, 0.5, 1}, {3, 4, 1234567}, "s2", "V", "mA").hasError);
  plot->SetTitle("JV");
  plot->SetXAxisTitle("Voltage");
  plot->SetYAxisTitle("Current");
  ASSERT_FALSE(plot->ExportData((folder / "jv").string(), ".csv").hasError);
  // Each series takes two columns under its name. The first has no third point, so its cells stay
  // empty in the last row. Numbers have six significant digits, which turns 1234567 into
  // 1.23457e+06.
  EXPECT_EQ(ReadFile(folder / "jv.csv"),
            "JV\ns1\t\ts2\t\nVoltage [V]\tCurrent [A]\tVoltage [V]\tCurrent [A]\n0\t1\t0\t3\n0.5\t2\t0.5\t4\n"
            "\t\t1\t1.23457e+06\n");

  ASSERT_FALSE(plot->SetupSurface({0, 0.05, 0.1}, {0, 0.01}, {{1, 2, kNaN}, {4, 5, 6}}, "Jel", "cm", "cm", "mA/cm2")
                   .hasError);
  plot->SetXAxisTitle("X");
  plot->SetYAxisTitle("Z");
  ASSERT_FALSE(plot->ExportData((folder / "map").string(), ".xlsx").hasError);
  // The grid is written with one line per x value, so the rows given to SetupSurface become
  // columns. The NaN at x = 0.1 appears as 0.
  EXPECT_EQ(ReadFile(folder / "map.xlsx"),
            "Jel [mA/cm2]\n\tX [cm]\nZ [cm]\t\t0\t0.01\n\t0\t1\t4\n\t0.05\t2\t5\n\t0.1\t0\t6\n");

  ASSERT_FALSE(plot->AddPieCharts(FrontAndRear(), "T", 150).hasError);
  ASSERT_FALSE(plot->ExportData((folder / "pie").string(), ".csv").hasError);
  // A pie has no stored series or grid, so only the page title is written.
  EXPECT_EQ(ReadFile(folder / "pie.csv"), "T 100\n");
}

TEST_F(PlotExportTest, UnknownTypesAndUnwritableFilesAreReported) {
  MakeTab();
  TempFolder folder;
  ASSERT_FALSE(plot->AddLineSeries({0, 1}, {1, 2}, "s", "V", "A").hasError);
  // The type is compared with its case, so ".CSV" is as unknown as ".jpeg". The check comes before
  // any file is made, which the exists test below confirms.
  for (const char* extension : {".CSV", ".jpeg"}) {
    const MessageList messages = plot->ExportData((folder / "plot").string(), extension);
    EXPECT_EQ(FirstError(messages), "unknown plot export file type '" + std::string(extension) +
                                        "', use .csv, .png, .jpg, .eps, .svg or .pdf");
    EXPECT_FALSE(std::filesystem::exists(folder / ("plot" + std::string(extension))));
  }
  // The folder "missing" does not exist, so the file cannot be opened. The message names only the
  // file, not its path.
  EXPECT_EQ(FirstError(plot->ExportData((folder / "missing" / "plot").string(), ".csv")),
            "cannot write the plot export file 'plot.csv'");
}

TEST_F(PlotExportTest, PictureOfALinePlotHasThePagesSize) {
  MakeTab(640, 480);
  TempFolder folder;
  ASSERT_FALSE(plot->AddLineSeries({0, 10}, {0, 10}, "s", "V", "A").hasError);
  plot->SetLineWidth(3);
  // The page is redrawn and the waiting events are handled first, so the picture is taken from a
  // finished page with the new line width.
  plot->Redraw();
  PumpEvents();
  ASSERT_FALSE(plot->ExportData((folder / "plot").string(), ".png").hasError);
  const ImageFile image = ReadImage(folder / "plot.png");
  ASSERT_EQ(image.width, 640);
  ASSERT_EQ(image.height, 480);
  int coloured = 0;
  // Looks only at the middle half in each direction, away from axes and titles. The line from (0,
  // 0) to (10, 10) crosses this area, so a picture without it would show too few coloured pixels.
  for (int y = image.height / 4; y < 3 * image.height / 4; ++y)
    for (int x = image.width / 4; x < 3 * image.width / 4; ++x)
      coloured += Near(image.At(x, y), 255, 255, 255, 10) ? 0 : 1;
  EXPECT_GT(coloured, 50);
}

}  // namespace
