// The scene of a VTK panel: a red cone in the 3-D view seen on the screen and in exports,
// re-rendered at a new size; chart and image views; the standard camera; the export of the
// view to every format and its refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

#include <vtkAxis.h>
#include <vtkBase64Utilities.h>
#include <vtkCamera.h>
#include <vtkCameraOrientationWidget.h>
#include <vtkChartXY.h>
#include <vtkContextScene.h>
#include <vtkContextView.h>
#include <vtkFloatArray.h>
#include <vtkInteractorStyleImage.h>
#include <vtkPlot.h>
#include <vtkTable.h>
#include <vtkXMLDataElement.h>
#include <vtkXMLUtilities.h>

#include "hvGUI/view3d/VtkFixtures.h"

namespace {

using VTKSceneClassTest = VtkPanelFixture;

// Binary mode keeps the bytes as written. A file that cannot be opened gives an empty string, so
// the content checks fail on it.
std::string FileText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Names directly inside the folder, subfolders included but not entered. The set makes comparisons
// independent of the order in which the directory is read. A folder that does not exist throws.
std::set<std::string> Listing(const std::filesystem::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

double Distance(const double* a, const double* b) {
  return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

TEST_F(VTKSceneClassTest, RedConeShowsRedAtCentreAndBlackCornerOnScreenAndInPng) {
  MakeFrameWithPanel();
  SetUp3DRedCone();
  ExpectRedOnScreenAtCentre(*panel);
  // Window coordinates count y from the top, so height - 1 is the bottom row. The tolerance of 0
  // asks for exact black, which holds only where nothing but background is drawn.
  const Rgb corner = ScreenPixel(Window(), 0, Window().GetClientSize().y - 1);
  EXPECT_TRUE(Near(corner, 0, 0, 0, 0)) << corner;
  const ImageFile image = ExportRedCentredPng(*panel);
  ASSERT_GT(image.width, 0);
  EXPECT_TRUE(Near(image.At(0, image.height - 1), 0, 0, 0, 0)) << image.At(0, image.height - 1);
}

TEST_F(VTKSceneClassTest, GrownFrameRerendersAtTheNewClientSize) {
  MakeFrameWithPanel();
  SetUp3DRedCone();
  const wxSize before = Window().GetClientSize();
  // The watch is set up before the resize, so that a frame drawn during SetSize is not missed.
  RenderWatch renders(Window().GetRenderWindow());
  frame->SetSize(1600, 900);
  // The resize alone leads to a frame at the new size: nobody asks for a render here.
  ASSERT_TRUE(PumpUntil([&] {
    // The size is read anew on each pass, since it may change in steps; a frame counts only if it
    // was drawn at the size the window has now.
    const wxSize now = Window().GetClientSize();
    return now.x > before.x && now.y > before.y && renders.DrewAtSize(now);
  }));
  EXPECT_EQ(frame->GetSize(), wxSize(1600, 900));
  ExpectRedOnScreenAtCentre(*panel);
  ExportRedCentredPng(*panel);
}

// A chart of one black line from (0, 0) to (1, 1) on fixed unit axes, attached to the scene.
void AttachDiagonalChart(VTKSceneClass& scene, vtkSmartPointer<vtkContextView>& view,
                         vtkSmartPointer<vtkChartXY>& chart) {
  auto table = vtkSmartPointer<vtkTable>::New();
  for (const char* name : {"x", "y"}) {
    auto column = vtkSmartPointer<vtkFloatArray>::New();
    column->SetName(name);
    table->AddColumn(column);
  }
  // The rows are set after the columns are added, because this call resizes the columns the table
  // already has.
  table->SetNumberOfRows(2);
  for (int row = 0; row < 2; ++row) {
    table->SetValue(row, 0, row);
    table->SetValue(row, 1, row);
  }
  // Both go into the caller's pointers, so they outlive this function and the test can ask the
  // chart for its layout after a render.
  view = vtkSmartPointer<vtkContextView>::New();
  chart = vtkSmartPointer<vtkChartXY>::New();
  view->GetScene()->AddItem(chart);
  for (int axis : {vtkAxis::LEFT, vtkAxis::BOTTOM}) {
    // A fixed axis keeps the range given here instead of fitting itself to the data, so data 0 to
    // 1 spans exactly the plot area.
    chart->GetAxis(axis)->SetBehavior(vtkAxis::FIXED);
    chart->GetAxis(axis)->SetRange(0.0, 1.0);
    // Without grid lines, a dark pixel inside the plot area can only come from the data line.
    chart->GetAxis(axis)->SetGridVisible(false);
  }
  vtkPlot* line = chart->AddPlot(vtkChart::LINE);
  line->SetInputData(table, 0, 1);
  line->SetColor(0, 0, 0, 255);
  line->SetWidth(3.0);

  scene.SetupChartView();
  scene.AttachContextView(view);
}

TEST_F(VTKSceneClassTest, ChartViewDrawsTheContextViewsBlackLineOnWhite) {
  MakeFrameWithPanel();
  vtkSmartPointer<vtkContextView> view;
  vtkSmartPointer<vtkChartXY> chart;
  AttachDiagonalChart(Scene(), view, chart);
  EXPECT_EQ(view->GetRenderWindow(), Scene().renderWindow.Get());
  EXPECT_EQ(view->GetInteractor(), Scene().interactor.Get());
  // The chart works out its plot area while painting, so the corner points read further down need
  // a finished render.
  Scene().Render();
  PumpEvents();

  TempFolder folder;
  ASSERT_FALSE(Scene().ExportView((folder / "chart").string(), ".png").hasError);
  const ImageFile image = ReadImage(folder / "chart.png");
  ASSERT_GT(image.width, 0);
  // The picture's corners lie outside the axes and show plain background.
  for (auto [x, y] : {std::pair{0, 0}, {image.width - 1, 0}, {0, image.height - 1}, {image.width - 1, image.height - 1}})
    EXPECT_TRUE(Near(image.At(x, y), 255, 255, 255, 0)) << x << "," << y << ": " << image.At(x, y);

  // Data (t, t) lies on the line; the plot area runs from Point1 to Point2 (from the bottom).
  const int* low = chart->GetPoint1();
  const int* high = chart->GetPoint2();
  // The plot area must be clearly larger than the 5 by 5 patches examined below, or neighbouring
  // patches would overlap and prove nothing.
  ASSERT_GT(high[0] - low[0], 20);
  ASSERT_GT(high[1] - low[1], 20);
  // Maps data (u, v) to a picture pixel and looks for a dark one within two pixels of it, which
  // absorbs rounding and smoothed edges. With the area from (60, 40) to (460, 240) in a picture
  // 300 high, (0.25, 0.25) is column 160 and 90 up from the bottom, so row 300 - 1 - 90 = 209.
  auto darkNear = [&](double u, double v) {
    const int cx = static_cast<int>(std::lround(low[0] + u * (high[0] - low[0])));
    const int cy = image.height - 1 - static_cast<int>(std::lround(low[1] + v * (high[1] - low[1])));
    for (int dy = -2; dy <= 2; ++dy)
      for (int dx = -2; dx <= 2; ++dx) {
        const Rgb c = image.At(cx + dx, cy + dy);
        if (c.r < 100 && c.g < 100 && c.b < 100) return true;
      }
    return false;
  };
  for (double t : {0.2, 0.4, 0.6, 0.8}) EXPECT_TRUE(darkNear(t, t)) << "no line at t = " << t;
  // These two points lie on the other diagonal: they would be dark if one axis ran backwards or if
  // the area were filled.
  EXPECT_FALSE(darkNear(0.25, 0.75));
  EXPECT_FALSE(darkNear(0.75, 0.25));
}

TEST_F(VTKSceneClassTest, ImageViewHasWhiteBackgroundAndImageInteraction) {
  MakeFrameWithPanel();
  Scene().SetupImageView();
  EXPECT_TRUE(Scene().interactor->GetInteractorStyle()->IsA("vtkInteractorStyleImage"));
  double background[3];
  Scene().renderer->GetBackground(background);
  EXPECT_EQ(background[0], 1.0);
  EXPECT_EQ(background[1], 1.0);
  EXPECT_EQ(background[2], 1.0);
  Scene().Render();
  TempFolder folder;
  ASSERT_FALSE(Scene().ExportView((folder / "image").string(), ".png").hasError);
  const ImageFile image = ReadImage(folder / "image.png");
  ASSERT_GT(image.width, 0);
  EXPECT_TRUE(Near(image.At(0, 0), 255, 255, 255, 0)) << image.At(0, 0);
  // This test adds no props, so even the centre must show the background.
  EXPECT_TRUE(Near(image.Centre(), 255, 255, 255, 0)) << image.Centre();
}

TEST_F(VTKSceneClassTest, ThreeDViewIsBlackWithTrackballStyleAndOrientationWidget) {
  MakeFrameWithPanel();
  Scene().Setup3DView();
  // The scene keeps colours as fractions from 0 to 1; they are scaled to 0 to 255 for the
  // comparison.
  EXPECT_TRUE(Near(Rgb{static_cast<int>(Scene().color[0] * 255), static_cast<int>(Scene().color[1] * 255),
                       static_cast<int>(Scene().color[2] * 255)},
                   0, 0, 0, 0));
  EXPECT_EQ(Scene().interactor->GetInteractorStyle(), Scene().interactorStyle.Get());
  ASSERT_NE(Scene().orientationWidget, nullptr);
  EXPECT_EQ(Scene().orientationWidget->GetEnabled(), 1);
  EXPECT_EQ(Scene().orientationWidget->GetParentRenderer(), Scene().renderer.Get());
}

TEST_F(VTKSceneClassTest, NamedColorsComeFromVtksTable) {
  MakeFrameWithPanel();
  struct Case {
    const char* name;
    double r, g, b;
  };
  for (const Case& c : {Case{"Red", 1, 0, 0}, Case{"Black", 0, 0, 0}, Case{"White", 1, 1, 1}}) {
    const double* colour = Scene().GetNamedColor(c.name);
    // The result points into the scene's own buffer, which the next lookup overwrites. A caller
    // that needs two colours at once must copy the first.
    EXPECT_EQ(colour, Scene().color);
    EXPECT_DOUBLE_EQ(colour[0], c.r) << c.name;
    EXPECT_DOUBLE_EQ(colour[1], c.g) << c.name;
    EXPECT_DOUBLE_EQ(colour[2], c.b) << c.name;
  }
}

TEST_F(VTKSceneClassTest, ResetCameraTiltsTheRenderersResetDistanceFortyFiveDegreesTowardMinusY) {
  MakeFrameWithPanel();
  SetUp3DRedCone();
  // A bare renderer holding the same cone supplies the reference: its own ResetCamera sets the
  // distance that the scene's must keep while changing the direction.
  auto plain = vtkSmartPointer<vtkRenderer>::New();
  plain->AddActor(cone);
  plain->ResetCamera();
  const double expected = plain->GetActiveCamera()->GetDistance();

  // From an arbitrary camera too: the result depends only on the props.
  vtkCamera* camera = Scene().renderer->GetActiveCamera();
  // Off-axis and with another view up, so that anything carried over from the old camera would
  // show in the result.
  camera->SetPosition(3.0, -7.0, 2.0);
  camera->SetViewUp(1.0, 0.0, 0.0);
  Scene().ResetCamera();
  double focal[3], position[3], up[3];
  camera->GetFocalPoint(focal);
  camera->GetPosition(position);
  camera->GetViewUp(up);
  const double d = Distance(position, focal);
  EXPECT_NEAR(d, expected, 1e-9 * expected);
  // The sine and cosine of 45 degrees are equal, so one value serves both axes: the unit vector
  // from focal point to camera is (0, -0.7071, 0.7071).
  const double s = std::sin(M_PI / 4);
  EXPECT_NEAR((position[0] - focal[0]) / d, 0.0, 1e-9);
  EXPECT_NEAR((position[1] - focal[1]) / d, -s, 1e-9);
  EXPECT_NEAR((position[2] - focal[2]) / d, s, 1e-9);
  EXPECT_NEAR(up[0], 0.0, 1e-12);
  // The view up stays plain +y although the camera is tilted. It need not be perpendicular to the
  // line of sight, only not parallel to it.
  EXPECT_NEAR(up[1], 1.0, 1e-12);
  EXPECT_NEAR(up[2], 0.0, 1e-12);
}

TEST_F(VTKSceneClassTest, ExportWritesEachFormatWithItsContent) {
  MakeFrameWithPanel();
  SetUp3DRedCone();
  const wxSize size = Window().GetClientSize();
  TempFolder folder;
  // The base has no extension: ExportView takes it separately and appends it to form the file
  // name.
  const std::string base = (folder / "view").string();

  for (const char* extension : {".png", ".jpg"}) {
    ASSERT_FALSE(Scene().ExportView(base, extension).hasError) << extension;
    const ImageFile image = ReadImage(base + extension);
    EXPECT_EQ(image.width, size.x) << extension;
    EXPECT_EQ(image.height, size.y) << extension;
    // An unreadable picture has already failed the size checks, and there is no centre pixel to
    // look at.
    if (image.width == 0) continue;
    // JPEG is lossy and shifts colours slightly, so it gets more room than PNG.
    const int tolerance = std::string(extension) == ".png" ? 2 : 12;
    EXPECT_TRUE(Near(image.Centre(), 255, 0, 0, tolerance)) << extension << image.Centre();
  }
  // Comparing the whole listing also catches temporary files left behind by an export.
  EXPECT_EQ(Listing(folder.path), (std::set<std::string>{"view.png", "view.jpg"}));

  ASSERT_FALSE(Scene().ExportView(base, ".eps").hasError);
  // Searching backwards from index 0 can match only at the very start, so this tests the file's
  // opening bytes.
  EXPECT_EQ(FileText(base + ".eps").rfind("%!PS-Adobe", 0), 0u);
  ASSERT_FALSE(Scene().ExportView(base, ".pdf").hasError);
  EXPECT_EQ(FileText(base + ".pdf").rfind("%PDF-", 0), 0u);

  ASSERT_FALSE(Scene().ExportView(base, ".obj").hasError);
  const std::string obj = FileText(base + ".obj");
  // The line break and the space pin this to vertex records; normals, "vn", and texture
  // coordinates, "vt", do not match.
  EXPECT_NE(obj.find("\nv "), std::string::npos);
  EXPECT_NE(obj.find("\nf "), std::string::npos);
  // An OBJ export writes a second file for the materials, under the same base name.
  EXPECT_NE(FileText(base + ".mtl").find("newmtl"), std::string::npos);
  EXPECT_EQ(Listing(folder.path),
            (std::set<std::string>{"view.png", "view.jpg", "view.eps", "view.pdf", "view.obj", "view.mtl"}));
}

// The first element of that name, depth first.
vtkXMLDataElement* FindElement(vtkXMLDataElement* element, const std::string& name) {
  // The element itself is tested before its children, so the root can be the answer. The pointer
  // returned belongs to the tree and is valid only while the root lives.
  if (element->GetName() != nullptr && name == element->GetName()) return element;
  for (int i = 0; i < element->GetNumberOfNestedElements(); ++i)
    if (vtkXMLDataElement* found = FindElement(element->GetNestedElement(i), name)) return found;
  return nullptr;
}

// Every element of that name, depth first.
void FindElements(vtkXMLDataElement* element, const std::string& name, std::vector<vtkXMLDataElement*>& found) {
  // Appends without clearing, which lets the recursion share one vector. The pointers are borrowed
  // from the tree.
  if (element->GetName() != nullptr && name == element->GetName()) found.push_back(element);
  for (int i = 0; i < element->GetNumberOfNestedElements(); ++i) FindElements(element->GetNestedElement(i), name, found);
}

// The SVG of a 3-D view is vector graphics: the cone's faces as polygons filled with its
// red, inside the view and covering its centre, over the black background, and no picture.
TEST_F(VTKSceneClassTest, SvgExportOfThe3DViewHoldsPolygonsInTheSceneColoursAndNoImage) {
  MakeFrameWithPanel();
  SetUp3DRedCone();
  const wxSize size = Window().GetClientSize();
  TempFolder folder;
  ASSERT_FALSE(Scene().ExportView((folder / "view").string(), ".svg").hasError);
  // The reader hands over a reference that the caller owns. Take adopts it without adding another,
  // so the tree is freed with this pointer. A file that cannot be read or parsed gives null.
  vtkSmartPointer<vtkXMLDataElement> root =
      vtkSmartPointer<vtkXMLDataElement>::Take(vtkXMLUtilities::ReadElementFromFile((folder / "view.svg").c_str()));
  ASSERT_NE(root, nullptr);
  EXPECT_STREQ(root->GetName(), "svg");
  EXPECT_STREQ(root->GetAttribute("width"), std::to_string(size.x).c_str());
  EXPECT_STREQ(root->GetAttribute("height"), std::to_string(size.y).c_str());
  EXPECT_EQ(FindElement(root, "image"), nullptr);
  // Embedded pictures are stored as base64 text, so this catches one under any element name.
  EXPECT_EQ(FileText((folder / "view.svg").string()).find("base64"), std::string::npos);
  vtkXMLDataElement* background = FindElement(root, "rect");
  ASSERT_NE(background, nullptr);
  EXPECT_STREQ(background->GetAttribute("fill"), "#000000");
  std::vector<vtkXMLDataElement*> polygons;
  FindElements(root, "polygon", polygons);
  // The bounds start inside out, so the first point replaces all four. With no red polygon they
  // stay that way and the checks at the end fail.
  double low[2] = {1e300, 1e300}, high[2] = {-1e300, -1e300};
  int red = 0;
  for (vtkXMLDataElement* polygon : polygons) {
    // The null test comes first because a polygon may lack the attribute and a string cannot be
    // built from null.
    if (polygon->GetAttribute("fill") == nullptr || std::string(polygon->GetAttribute("fill")) != "#ff0000") continue;
    ++red;
    std::istringstream points(polygon->GetAttribute("points"));
    double x = 0, y = 0;
    char comma = 0;
    // Reads pairs such as "12.5,40 30,41": a number, one character for the comma, a number. The
    // loop ends when the next pair is incomplete, normally at the end of the text.
    while (points >> x >> comma >> y) {
      EXPECT_GE(x, 0);
      EXPECT_LE(x, size.x);
      EXPECT_GE(y, 0);
      EXPECT_LE(y, size.y);
      low[0] = std::min(low[0], x), low[1] = std::min(low[1], y);
      high[0] = std::max(high[0], x), high[1] = std::max(high[1], y);
    }
  }
  EXPECT_GE(red, 3) << "the cone's faces";
  // Together these four put the view's centre inside the box around the red faces: in a view 400
  // wide, low must be under 200 and high over 200.
  EXPECT_LT(low[0], size.x / 2.0);
  EXPECT_GT(high[0], size.x / 2.0);
  EXPECT_LT(low[1], size.y / 2.0);
  EXPECT_GT(high[1], size.y / 2.0);
}

// Black polylines "x1,y1 x2,y2" that rise by more than dy while running right more than dx.
int RisingBlackLines(vtkXMLDataElement* element, double dx, double dy) {
  int count = 0;
  const char* stroke = element->GetAttribute("stroke");
  const char* points = element->GetAttribute("points");
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  // The null tests stand before the uses they guard. SVG y grows downwards, so a rising line has
  // y1 above y2 in value. With dx = 200 and dy = 150, "50,250 350,50" counts, as it runs 300 right
  // and 200 up. Only the first two points of a polyline are looked at.
  if (element->GetName() != nullptr && std::string(element->GetName()) == "polyline" && stroke != nullptr &&
      std::string(stroke) == "#000000" && points != nullptr &&
      std::sscanf(points, "%lf,%lf %lf,%lf", &x1, &y1, &x2, &y2) == 4 && x2 - x1 > dx && y1 - y2 > dy)
    ++count;
  for (int i = 0; i < element->GetNumberOfNestedElements(); ++i)
    count += RisingBlackLines(element->GetNestedElement(i), dx, dy);
  return count;
}

TEST_F(VTKSceneClassTest, SvgExportOfAChartIsVectorGraphicsOnly) {
  MakeFrameWithPanel();
  vtkSmartPointer<vtkContextView> view;
  vtkSmartPointer<vtkChartXY> chart;
  AttachDiagonalChart(Scene(), view, chart);
  Scene().Render();
  TempFolder folder;
  ASSERT_FALSE(Scene().ExportView((folder / "chart").string(), ".svg").hasError);
  vtkSmartPointer<vtkXMLDataElement> root =
      vtkSmartPointer<vtkXMLDataElement>::Take(vtkXMLUtilities::ReadElementFromFile((folder / "chart.svg").c_str()));
  ASSERT_NE(root, nullptr);
  EXPECT_STREQ(root->GetName(), "svg");
  EXPECT_EQ(FindElement(root, "image"), nullptr);
  // The data line is a black polyline rising across most of the picture (SVG y grows down).
  const wxSize size = Window().GetClientSize();
  // Half the width and half the height are required at once, which rules out axis lines and tick
  // marks: each of those runs in one direction only.
  EXPECT_GE(RisingBlackLines(root, size.x / 2.0, size.y / 2.0), 1);
}

// A plain test without the fixture, so no frame or panel exists. Every call on the way to the
// export must return quietly with no window to work on.
TEST(VTKSceneClass, SceneWithoutWindowDoesNothingAndRefusesToExport) {
  VTKSceneClass scene;
  scene.Setup(nullptr);
  scene.Setup3DView();
  scene.SetupImageView();
  scene.AttachContextView(vtkSmartPointer<vtkContextView>::New());
  scene.Render();
  scene.ResetCamera();
  EXPECT_EQ(scene.renderWindow, nullptr);
  EXPECT_EQ(scene.interactorStyle, nullptr);
  // The refusal still names the full file, base and extension joined.
  const MessageList messages = scene.ExportView("/tmp/view", ".png");
  ASSERT_EQ(messages.errors.size(), 1u);
  EXPECT_EQ(messages.errors[0], "internal: the view to export to '/tmp/view.png' has no window");
}

// A window that was never shown has no pixels to read back: no empty picture is passed off
// as the view. Its geometry still goes to OBJ.
TEST_F(VTKSceneClassTest, ViewNeverShownIsRefusedForPicturesButGoesToObj) {
  MakeFrameWithPanel(false);
  panel->Hide();
  AddRedCone(Scene());
  TempFolder folder;
  const std::string base = (folder / "view").string();
  // These five formats are refused for a view never shown, while OBJ below is written from the
  // props and needs no drawn frame.
  for (const char* extension : {".png", ".jpg", ".eps", ".pdf", ".svg"}) {
    const MessageList messages = Scene().ExportView(base, extension);
    ASSERT_EQ(messages.errors.size(), 1u) << extension;
    EXPECT_EQ(messages.errors[0],
              "cannot export the view to '" + base + extension + "': the view has not been shown yet");
  }
  EXPECT_TRUE(Listing(folder.path).empty());
  EXPECT_FALSE(Scene().ExportView(base, ".obj").hasError);
  EXPECT_EQ(Listing(folder.path), (std::set<std::string>{"view.obj", "view.mtl"}));
}

TEST_F(VTKSceneClassTest, OtherExtensionsWriteNothingAndSayWhich) {
  MakeFrameWithPanel();
  SetUp3DRedCone();
  TempFolder folder;
  // The temporary stream closes at the end of this statement, so the file is there before the
  // listing is taken. It makes the later comparisons notice a removed file as well as an added
  // one.
  std::ofstream(folder / "other.txt") << "kept";
  const std::set<std::string> before = Listing(folder.path);
  // The match is exact: case counts, ".jpeg" and ".tiff" are no aliases, and the dot is required.
  for (const char* extension : {".PNG", ".jpeg", ".tiff", "", ".Obj", "png"}) {
    const std::string base = (folder / "view").string();
    const MessageList messages = Scene().ExportView(base, extension);
    ASSERT_EQ(messages.errors.size(), 1u) << extension;
    EXPECT_EQ(messages.errors[0], "cannot export the view to '" + base + extension +
                                      "': the extension must be one of .png, .jpg, .eps, .pdf, .svg, .obj");
    EXPECT_EQ(Listing(folder.path), before) << extension;
  }
}

TEST_F(VTKSceneClassTest, ExportIntoAMissingFolderReportsTheFile) {
  MakeFrameWithPanel();
  SetUp3DRedCone();
  TempFolder folder;
  // The folder "missing" is never created, so every format fails when it opens its file.
  const std::string base = (folder / "missing" / "view").string();
  for (const char* extension : {".png", ".jpg", ".eps", ".pdf", ".svg", ".obj"}) {
    const MessageList messages = Scene().ExportView(base, extension);
    ASSERT_EQ(messages.errors.size(), 1u) << extension;
    EXPECT_EQ(messages.errors[0], "problem writing '" + base + extension + "'");
  }
  // The listing would show subfolders too, so this also proves that no export created the missing
  // folder.
  EXPECT_TRUE(Listing(folder.path).empty());
}

}  // namespace
