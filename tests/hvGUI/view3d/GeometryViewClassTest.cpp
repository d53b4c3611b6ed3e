// The device as the 3-D view draws it: colours, planes and stacking of the feature regions,
// probe cones, mesh lines, and the device left as the device model made it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

#include <vtkCamera.h>
#include <vtkCellArray.h>
#include <vtkDataArray.h>
#include <vtkDataSetMapper.h>
#include <vtkPropCollection.h>
#include <vtkRectilinearGrid.h>
#include <vtkTriangle.h>

#include "device/FeatureGeometryClass.h"
#include "device/MeshClass.h"
#include "hvGUI/view3d/GeometryFixtures.h"

namespace {

constexpr double T = 0.018;  // thickness of the 3-D test device, cm

// The distinct values, merged within 1e-9 cm.
std::vector<double> Distinct(std::vector<double> values) {
  // Sorting first makes one pass enough. Each value is compared with the last one kept, not with
  // its direct predecessor: of 0, 0.8e-9 and 1.6e-9 the second is dropped and the third kept. The
  // offsets of stacked copies, 3e-5 cm, are far above this limit and stay apart.
  std::sort(values.begin(), values.end());
  std::vector<double> out;
  for (double v : values)
    if (out.empty() || v - out.back() > 1e-9) out.push_back(v);
  return out;
}

// The expected planes must be given in ascending order, because they are matched by index against
// the sorted ones. The ASSERT on the count leaves only this helper, so the calling test goes on
// with its next check.
void ExpectPlanes(vtkActor* actor, int axis, const std::vector<double>& expected, const std::string& what) {
  const std::vector<double> planes = Distinct(PointCoordinates(actor, axis));
  ASSERT_EQ(planes.size(), expected.size()) << what;
  for (size_t i = 0; i < planes.size(); ++i) EXPECT_NEAR(planes[i], expected[i], 1e-12) << what;
}

// Area of the triangles of the actor's drawn data, cm2.
double DrawnArea(vtkActor* actor) {
  auto* data = vtkPolyData::SafeDownCast(actor->GetMapper()->GetInput());
  double area = 0.0;
  for (vtkIdType c = 0; c < data->GetNumberOfCells(); ++c) {
    auto* triangle = vtkTriangle::SafeDownCast(data->GetCell(c));
    // Cells that are not triangles add nothing. Overlapping triangles each count in full, which
    // the check on stacked copies relies on.
    if (triangle != nullptr) area += triangle->ComputeArea();
  }
  return area;
}

// The middle of the widest gap between consecutive values of the array within [low, high].
double WidestGapMiddle(vtkDataArray* values, double low, double high) {
  // The values must ascend. Gaps that reach outside the range are skipped, and without any gap
  // inside it the middle of the range is returned. For 0.04, 0.05, 0.07, 0.08 within [0.05, 0.08]
  // the widest gap is 0.05 to 0.07 and the result 0.06.
  double best = 0.0, middle = (low + high) / 2;
  for (vtkIdType i = 1; i < values->GetNumberOfTuples(); ++i) {
    const double a = values->GetTuple1(i - 1), b = values->GetTuple1(i);
    if (a >= low && b <= high && b - a > best) {
      best = b - a;
      middle = (a + b) / 2;
    }
  }
  return middle;
}

bool SameColor(const double* a, const double* b) {
  return std::abs(a[0] - b[0]) < 1e-9 && std::abs(a[1] - b[1]) < 1e-9 && std::abs(a[2] - b[2]) < 1e-9;
}

// Checks the drawn result on two levels: the data and properties of the actors, and the pixels of
// the rendered window. Show loads a file, builds the view and renders it, so it must come before
// any access to sides, camera or pixels. In world coordinates the rear plane is z = 0 and the
// front plane z = thickness, while domainSize holds the thickness first, then the x and y widths.
class GeometryView : public GeometryPanelFixture {
 protected:
  void ShowDevice3D() { Show(GeometryFile("device-3D.txt")); }
  void ExpectColor(FeatureActorClass& a, const std::string& name) {
    double expected[3];
    const double* named = threeD->vtkPanel->scene.GetNamedColor(name);
    std::copy(named, named + 3, expected);
    EXPECT_TRUE(SameColor(a.actor->GetProperty()->GetColor(), expected)) << a.name << " is not " << name;
  }
  // The window pixel where the world point is drawn, y counted from the top.
  Rgb PixelAt(double x, double y, double z) {
    vtkRenderer* renderer = Renderer();
    // The projection uses the renderer's active camera. After moving the camera the scene must be
    // rendered again, or the pixel read would belong to the earlier picture.
    renderer->SetWorldPoint(x, y, z, 1.0);
    renderer->WorldToDisplay();
    double display[3];
    renderer->GetDisplayPoint(display);
    // VTK counts display rows from the bottom, the screen from the top: in a window 400 pixels
    // high, display row 0 is screen row 399.
    const int height = threeD->vtkPanel->interactorWindow->GetClientSize().y;
    return ScreenPixel(*threeD->vtkPanel->interactorWindow, static_cast<int>(std::lround(display[0])),
                       height - 1 - static_cast<int>(std::lround(display[1])));
  }
  Rgb Named(const std::string& name) {
    const double* c = threeD->vtkPanel->scene.GetNamedColor(name);
    return {static_cast<int>(std::lround(c[0] * 255)), static_cast<int>(std::lround(c[1] * 255)),
            static_cast<int>(std::lround(c[2] * 255))};
  }
};

TEST_F(GeometryView, FeaturesHaveTheirKindsColoursAndOpacities) {
  ShowDevice3D();
  SideViewClass& rear = Side(0);
  SideViewClass& front = Side(1);
  ASSERT_EQ(front.skinActors.size(), 1u);
  ASSERT_EQ(rear.skinActors.size(), 2u);
  ASSERT_EQ(front.contactActors.size(), 1u);
  ASSERT_EQ(front.metalActors.size(), 3u);
  ASSERT_EQ(rear.metalActors.size(), 1u);
  ASSERT_EQ(rear.padActors.size(), 1u);
  ASSERT_EQ(front.illumActors.size(), 1u);
  ExpectColor(front.skinActors[0], "Red");
  ExpectColor(rear.skinActors[0], "Green");
  ExpectColor(rear.skinActors[1], "Blue");
  ExpectColor(front.contactActors[0], "White");
  EXPECT_DOUBLE_EQ(front.contactActors[0].actor->GetProperty()->GetOpacity(), 0.8);
  // The feature's stored opacity and the one its actor is drawn with are separate values; for a
  // contact they differ.
  EXPECT_DOUBLE_EQ(front.contactActors[0].opacity, 1.0);
  for (FeatureActorClass& metal : front.metalActors) ExpectColor(metal, "Gray");
  ExpectColor(rear.padActors[0], "DarkGoldenrod");
  ExpectColor(front.illumActors[0], "Yellow");
  EXPECT_DOUBLE_EQ(front.illumActors[0].actor->GetProperty()->GetOpacity(), 0.5);
  EXPECT_EQ(front.metalActors[1].name, "finger 2");
  EXPECT_EQ(front.illumActors[0].name, "mono. illum.");
}

TEST_F(GeometryView, FeaturesLieOnTheirPlanesWithStackedCopies) {
  ShowDevice3D();
  SideViewClass& rear = Side(0);
  SideViewClass& front = Side(1);
  ExpectPlanes(front.skinActors[0].actor, 2, {T}, "front skin");
  // The layers stack outwards from the plane. With T = 0.018 the contact lies at 0.01845, the
  // metal at 0.0189 and the illumination around 0.0225; on the rear the same kinds of offset are
  // negative.
  ExpectPlanes(front.contactActors[0].actor, 2, {T + T / 40}, "contact");
  const double metal = T + T / 20;
  ExpectPlanes(front.metalActors[0].actor, 2, {metal}, "metal index 0");
  // A feature at index i > 0 of its kind is drawn twice, at i * 3e-5 on either side of the base
  // plane, so that overlapping features of one kind do not share a plane. Index 1 gives 0.01887
  // and 0.01893.
  ExpectPlanes(front.metalActors[1].actor, 2, {metal - 3e-5, metal + 3e-5}, "metal index 1");
  ExpectPlanes(front.metalActors[2].actor, 2, {metal - 6e-5, metal + 6e-5}, "metal index 2");
  // The 'full' broadband area has no actor; the rectangle after it is built as index 1.
  ExpectPlanes(front.illumActors[0].actor, 2, {T + 0.25 * T - 3e-5, T + 0.25 * T + 3e-5}, "illumination");
  ExpectPlanes(rear.padActors[0].actor, 2, {-3 * T / 40}, "rear pad");
  ExpectPlanes(rear.metalActors[0].actor, 2, {-T / 20}, "rear metal");
  ExpectPlanes(rear.skinActors[1].actor, 2, {-3e-5, 3e-5}, "second rear skin");
  ASSERT_EQ(Side(2).metalActors.size(), 1u);
  // For the west side the stacking direction is x, so its planes are checked on axis 0.
  ExpectPlanes(Side(2).metalActors[0].actor, 0, {-T / 20}, "west metal");
  // Its outline: z from 60 to 120 um, y across the whole side.
  ExpectPlanes(Side(2).metalActors[0].actor, 2, {0.006, 0.012}, "west metal depth");
  // One actor per feature: the copies share it.
  EXPECT_EQ(Renderer()->GetActors()->GetNumberOfItems(), 12 + 2 + 6);
}

TEST_F(GeometryView, InverseFeatureLeavesItsOpeningsOpen) {
  ShowDevice3D();
  // The full plane less four openings of 200 um diameter.
  const double plane = 0.1 * 0.1, opening = M_PI * 0.01 * 0.01;
  // The plane is 0.01 cm2 and the four openings take about 0.00126, leaving about 0.00874. The
  // tolerance of 1e-5 leaves room for circles drawn as polygons.
  EXPECT_NEAR(DrawnArea(Side(0).metalActors[0].actor), plane - 4 * opening, 1e-3 * plane);
  // A stacked copy of an outline is filled once per copy.
  EXPECT_NEAR(DrawnArea(Side(1).metalActors[1].actor), 2 * 0.006 * 0.1, 1e-9);
}

TEST_F(GeometryView, VerticesBeyondTheSizeAreDrawnAtTheSizeNegativeOnesUnchanged) {
  ShowDevice3D();
  FeatureGeometryClass geometry;
  geometry.Side = 1;
  // Polygon vertices are integers in units of 1 / Scale cm.
  const auto cm = [](double v) { return static_cast<ClipperLib::cInt>(v * FeatureGeometryClass::Scale); };
  geometry.Polygons = {{{cm(-0.01), cm(0.02)}, {cm(0.5), cm(0.02)}, {cm(0.5), cm(0.3)}, {cm(-0.01), cm(0.3)}}};
  FeatureActorClass a;
  // The feature is built by hand here, so the scene, the display size and the geometry it points
  // to must be set before Build and outlive it.
  a.scene = &threeD->vtkPanel->scene;
  a.domainSize = &threeD->geometryView.domainSize;
  a.geometry = &geometry;
  a.colorName = "Gray";
  ASSERT_FALSE(a.Build(0).hasError);
  // The device is 0.1 cm wide in both directions: x = 0.5 and y = 0.3 are drawn at 0.1, while x =
  // -0.01 stays.
  ExpectPlanes(a.actor, 0, {-0.01, 0.1}, "x");
  ExpectPlanes(a.actor, 1, {0.02, 0.1}, "y");
  // Takes the extra actor out of the panel's renderer before the local feature ends.
  Renderer()->RemoveActor(a.actor);
}

TEST_F(GeometryView, StandardCameraShowsFingerGrayAndBareFrontRed) {
  ShowDevice3D();
  const Rgb finger = PixelAt(0.04, 0.05, T + T / 20);
  const Rgb gray = Named("Gray");
  EXPECT_TRUE(Near(finger, gray.r, gray.g, gray.b, 2)) << finger << " not " << gray;
  // A bare spot between two mesh lines of the front plane.
  auto* grid = vtkRectilinearGrid::SafeDownCast(Side(1).meshActor.mappers[0]->GetInput());
  ASSERT_NE(grid, nullptr);
  // The widest gap is used because a mesh line passing through the pixel would change its colour.
  const double x = WidestGapMiddle(grid->GetXCoordinates(), 0.05, 0.08);
  const double y = WidestGapMiddle(grid->GetYCoordinates(), 0.03, 0.045);
  const Rgb bare = PixelAt(x, y, T);
  const Rgb red = Named("Red");
  EXPECT_TRUE(Near(bare, red.r, red.g, red.b, 2)) << bare << " not " << red;
}

// A 1-D cell in the window's 3-D view at the default size, seen through the standard camera:
// its stacked layers (skin, contact, metal on either side) show as bands at least 4 pixels
// thick, and the device still fills at least 60 % of the view in one direction.
TEST_F(GeometryView, OneDimensionalCellShowsEveryLayerBandAtLeastFourPixelsThick) {
  Show(ExampleFile("cell-1D.txt"));
  ASSERT_EQ(threeD->geometryView.dimensions, 1);
  const int* view = Renderer()->GetSize();
  ASSERT_GT(view[1], 100);
  const std::array<double, 3>& size = threeD->geometryView.domainSize;
  const auto pixel = [&](double z) {
    // The point is taken at mid width on the y = 0 edge, so only z differs between the layers and
    // the pixel distance is the thickness of the band.
    Renderer()->SetWorldPoint(size[1] / 2, 0.0, z, 1.0);
    Renderer()->WorldToDisplay();
    const double* p = Renderer()->GetDisplayPoint();
    return std::array<double, 2>{p[0], p[1]};
  };
  double thinnest = 1e300;
  for (int s : {0, 1}) {
    std::vector<double> levels;
    for (auto* actors : {&Side(s).skinActors, &Side(s).contactActors, &Side(s).metalActors, &Side(s).padActors})
      for (FeatureActorClass& feature : *actors)
        for (double z : Distinct(PointCoordinates(feature.actor, 2))) levels.push_back(z);
    // Features of different kinds may share a height, so the levels of all kinds are merged before
    // counting. Three levels give two bands per side.
    levels = Distinct(levels);
    ASSERT_EQ(levels.size(), 3u) << "side " << s;
    for (size_t k = 1; k < levels.size(); ++k) {
      // The distance is taken in both pixel directions, as the camera may show the stacking
      // direction at a slant.
      const std::array<double, 2> a = pixel(levels[k - 1]), b = pixel(levels[k]);
      thinnest = std::min(thinnest, std::hypot(a[0] - b[0], a[1] - b[1]));
    }
  }
  EXPECT_GE(thinnest, 4.0) << "the thinnest layer band is " << thinnest << " pixels thick";
  const std::array<double, 2> fill = threeD->vtkPanel->scene.ViewFraction();
  EXPECT_GE(std::max(fill[0], fill[1]), 0.6);
}

TEST_F(GeometryView, FromBelowAnOpeningOfTheRearGridShowsTheSkin) {
  ShowDevice3D();
  vtkCamera* camera = Renderer()->GetActiveCamera();
  // The camera sits below the device on its centre line and looks up along z.
  camera->SetFocalPoint(0.05, 0.05, 0.0);
  camera->SetPosition(0.05, 0.05, -0.4);
  camera->SetViewUp(0.0, 1.0, 0.0);
  // Moving the camera by hand does not adapt its near and far planes, and the device could be cut
  // away without this.
  Renderer()->ResetCameraClippingRange();
  RenderNow();
  // Under the opening at (250, 250) um lies the rear passivation, under (750, 250) um the BSF.
  const Rgb blue = Named("Blue"), green = Named("Green"), gray = Named("Gray");
  // The point lies in the plane of the metal, inside the opening. The line of sight meets the skin
  // at z = 0 about 0.00006 cm further out, which is negligible against the opening's radius of
  // 0.01 cm.
  const Rgb first = PixelAt(0.025, 0.025, -T / 20);
  EXPECT_TRUE(Near(first, blue.r, blue.g, blue.b, 2)) << first;
  const Rgb second = PixelAt(0.075, 0.025, -T / 20);
  EXPECT_TRUE(Near(second, green.r, green.g, green.b, 2)) << second;
  // Between the openings: the nearest centre, (0.025, 0.025), is about 0.0255 cm away.
  const Rgb grid = PixelAt(0.05, 0.02, -T / 20);
  EXPECT_TRUE(Near(grid, gray.r, gray.g, gray.b, 2)) << grid;
}

TEST_F(GeometryView, ProbesAreWhiteConesPointingAtTheirPlane) {
  ShowDevice3D();
  ASSERT_EQ(Side(1).probeActors.size(), 1u);
  ASSERT_EQ(Side(0).probeActors.size(), 1u);
  const struct {
    ProbeActorClass* probe;
    double centreZ;
    bool apexBelow;
  } cases[] = {{&Side(1).probeActors[0], 0.0248, true}, {&Side(0).probeActors[0], -0.0068, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.probe->name);
    double bounds[6];
    c.probe->actor->GetBounds(bounds);
    EXPECT_NEAR(bounds[5] - bounds[4], 0.01, 1e-9);
    EXPECT_NEAR((bounds[5] + bounds[4]) / 2, c.centreZ, 1e-9);
    // The tolerance is wider than for the height because the base circle is a polygon whose
    // corners need not reach the full diameter.
    EXPECT_NEAR(bounds[1] - bounds[0], 0.004, 1e-5);
    const double* color = c.probe->actor->GetProperty()->GetColor();
    EXPECT_EQ(color[0] + color[1] + color[2], 3.0);
    // The apex is the cone's single point at one end, the base circle the other end.
    std::vector<double> z = PointCoordinates(c.probe->actor, 2);
    const double apex = c.apexBelow ? *std::min_element(z.begin(), z.end()) : *std::max_element(z.begin(), z.end());
    // Exactly one point at that end tells the apex from the base, whose many points would share
    // one z if the cone were turned round.
    EXPECT_EQ(std::count_if(z.begin(), z.end(), [&](double v) { return std::abs(v - apex) < 1e-12; }), 1);
  }
  EXPECT_EQ(Side(1).probeActors[0].name, "front probe");
}

TEST(MeshLinePositions, EndLinesAndHalfWidthsOfInnerNodes) {
  MeshAxisRecord axis;
  axis.Origin = 0.0;
  axis.Length = 1.0;
  axis.Positions = {0.0, 0.25, 0.5, 1.0};
  axis.Widths = {0.1, 0.2, 0.2, 0.1};
  axis.NodeCount = 4;
  // Nodes on the origin and the end add no line.
  EXPECT_EQ(MeshLinePositions(axis, 1.0), (std::vector<double>{0.0, 0.35, 0.6, 1.0}));
  // A display size shorter than the axis ends the lines there; a node on it adds none.
  EXPECT_EQ(MeshLinePositions(axis, 0.5), (std::vector<double>{0.0, 0.35, 0.5}));
  axis.Positions = {0.0, 1.0};
  axis.Widths = {0.5, 0.5};
  // Only end nodes remain, so there are no inner lines. A display size beyond the axis does not
  // stretch the lines: they end at the axis length.
  EXPECT_EQ(MeshLinePositions(axis, 2.0), (std::vector<double>{0.0, 1.0}));
}

std::vector<double> Coordinates(vtkDataArray* array) {
  std::vector<double> values;
  // The order and any duplicates are kept, so the comparisons below also check that no line is
  // drawn twice.
  for (vtkIdType i = 0; i < array->GetNumberOfTuples(); ++i) values.push_back(array->GetTuple1(i));
  return values;
}

TEST_F(GeometryView, ThreeDimensionalDeviceHasMeshLinesOnAllSixPlanes) {
  ShowDevice3D();
  const DomainClass& domain = *device.domain;
  ASSERT_EQ(domain.subdomainMeshes.size(), 1u);
  const BulkMeshClass& mesh = domain.subdomainMeshes[0];
  const double X = 0.1, Y = 0.1;
  for (int s = 0; s < 6; ++s) {
    EXPECT_TRUE(Side(s).meshShown) << s;
    // One actor per subdomain mesh is expected, which is why the single mesh is asserted first.
    ASSERT_EQ(Side(s).meshActor.actors.size(), 1u) << s;
    EXPECT_TRUE(Renderer()->HasViewProp(Side(s).meshActor.actors[0])) << s;
  }
  auto* front = vtkRectilinearGrid::SafeDownCast(Side(1).meshActor.mappers[0]->GetInput());
  ASSERT_NE(front, nullptr);
  EXPECT_EQ(Coordinates(front->GetXCoordinates()), MeshLinePositions(mesh.XAxis, X));
  EXPECT_EQ(Coordinates(front->GetYCoordinates()), MeshLinePositions(mesh.YAxis, Y));
  const std::array<double, 3>& shown = threeD->geometryView.domainSize;
  // A side's grid is flat: the coordinate across its plane has one value, the thickness for the
  // front and 0 for the west.
  EXPECT_EQ(Coordinates(front->GetZCoordinates()), std::vector<double>{shown[0]});
  auto* west = vtkRectilinearGrid::SafeDownCast(Side(2).meshActor.mappers[0]->GetInput());
  EXPECT_EQ(Coordinates(west->GetXCoordinates()), std::vector<double>{0.0});
  EXPECT_EQ(Coordinates(west->GetZCoordinates()), MeshLinePositions(mesh.ZAxis, shown[0]));
  // The grid spans the plane, with the mesh's inner lines between.
  const std::vector<double> xLines = Coordinates(front->GetXCoordinates());
  EXPECT_EQ(xLines.front(), 0.0);
  EXPECT_DOUBLE_EQ(xLines.back(), X);
  EXPECT_GT(xLines.size(), 10u);
}

TEST_F(GeometryView, TwoDimensionalDeviceHasMeshLinesOnSouthAndNorthOnly) {
  Show(ExampleFile("front-rear-unit-cell.txt"));
  for (int s = 0; s < 6; ++s) {
    // Indices 4 and 5 are south and north, the planes spanned by the two directions in which a 2-D
    // device has a mesh.
    const bool expected = s == 4 || s == 5;
    EXPECT_EQ(Side(s).meshShown, expected) << s;
    EXPECT_EQ(Side(s).meshActor.actors.empty(), !expected) << s;
  }
  auto* north = vtkRectilinearGrid::SafeDownCast(Side(5).meshActor.mappers[0]->GetInput());
  // North is placed at the displayed y width, which for a 2-D device is not the domain's own size.
  EXPECT_EQ(Coordinates(north->GetYCoordinates()), std::vector<double>{threeD->geometryView.domainSize[2]});
}

TEST_F(GeometryView, SecondBuildLeavesNoActorOfTheFirst) {
  ShowDevice3D();
  // The smart pointers keep the first props alive. If they were freed, a new actor could get an
  // old address and HasViewProp would report it as left over.
  std::vector<vtkSmartPointer<vtkProp>> first;
  vtkPropCollection* props = Renderer()->GetViewProps();
  props->InitTraversal();
  for (vtkProp* p = props->GetNextProp(); p != nullptr; p = props->GetNextProp()) first.emplace_back(p);
  // The 20 actors counted in the plane test plus at least one other prop, which guards against a
  // comparison of empty lists.
  ASSERT_GT(first.size(), 20u);
  ASSERT_FALSE(threeD->ShowGeometry(*device.domain).hasError);
  for (const auto& p : first) EXPECT_FALSE(Renderer()->HasViewProp(p));
  EXPECT_EQ(static_cast<size_t>(Renderer()->GetViewProps()->GetNumberOfItems()), first.size());
}

// The view's display sizes, and the domain's sizes and meshes as the device model makes them.
TEST_F(GeometryView, DeviceKeepsItsSizesAndMeshesWhileTheViewUsesDisplaySizes) {
  const struct {
    std::filesystem::path file;
    int dimensions;
  } cases[] = {{ExampleFile("cell-1D.txt"), 1},
               {GeometryFile("device-1D-thick.txt"), 1},
               {ExampleFile("front-rear-unit-cell.txt"), 2},
               {GeometryFile("device-3D.txt"), 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file.filename().string());
    // The reference is loaded on its own and is not given to the view, so any change the view
    // makes to the shown domain appears as a difference.
    LoadedDevice reference;
    ASSERT_FALSE(reference.Load(c.file).hasError);
    const MessageList built = reference.domain->BuildMeshes();
    ASSERT_FALSE(built.hasError) << FirstError(built);
    Show(c.file);
    const DomainClass& shown = *device.domain;
    EXPECT_EQ(shown.dimensions, c.dimensions);
    EXPECT_EQ(shown.size, reference.domain->size);
    EXPECT_EQ(shown.GetNumberOfMeshElements(), reference.domain->GetNumberOfMeshElements());
    EXPECT_GT(shown.GetNumberOfMeshElements(), 0);
    const std::array<double, 3>& display = threeD->geometryView.domainSize;
    const std::array<double, 3>& size = shown.size;
    EXPECT_EQ(display[0], size[0]);
    if (c.dimensions == 1) {
      // The displayed width is a fifth of the last real size, at most 1 cm, and serves every
      // direction the device lacks.
      EXPECT_DOUBLE_EQ(display[1], std::min(size[0] / 5, 1.0));
      EXPECT_DOUBLE_EQ(display[2], display[1]);
    } else if (c.dimensions == 2) {
      EXPECT_EQ(display[1], size[1]);
      EXPECT_DOUBLE_EQ(display[2], std::min(size[1] / 5, 1.0));
    } else {
      EXPECT_EQ(display, size);
    }
    // The front skin spans the displayed plane.
    double bounds[6];
    Side(1).skinActors[0].actor->GetBounds(bounds);
    // The tolerance is relative because the widths of the four devices differ.
    EXPECT_NEAR(bounds[1], display[1], 1e-7 * display[1]);
    EXPECT_NEAR(bounds[3], display[2], 1e-7 * display[2]);
  }
}

TEST(DisplaySizes, LowerDimensionsGetTheirDisplayedWidths) {
  EXPECT_EQ(DisplaySizes(1, {0.018, 1.0, 1.0}), (std::array<double, 3>{0.018, 0.018 / 5, 0.018 / 5}));
  // A fifth of 10 would be 2, so the limit of 1.0 applies. In the 2-D case with 8.0 the limit cuts
  // only the missing width (1.6 to 1.0) and leaves the real one at 8.0.
  EXPECT_EQ(DisplaySizes(1, {10.0, 1.0, 1.0}), (std::array<double, 3>{10.0, 1.0, 1.0}));
  EXPECT_EQ(DisplaySizes(2, {0.017, 0.3, 1.0}), (std::array<double, 3>{0.017, 0.3, 0.3 / 5}));
  EXPECT_EQ(DisplaySizes(2, {0.017, 8.0, 1.0}), (std::array<double, 3>{0.017, 8.0, 1.0}));
  EXPECT_EQ(DisplaySizes(3, {0.017, 8.0, 7.0}), (std::array<double, 3>{0.017, 8.0, 7.0}));
}

}  // namespace
