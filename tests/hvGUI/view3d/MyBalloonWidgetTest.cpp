// The hover balloons: the text for a side and a pick position, and what a hover over the
// 3-D view shows, fired through the interactor's timer event.
#include <gtest/gtest.h>

#include <cstdio>

#include <vtkBalloonRepresentation.h>
#include <vtkRenderWindowInteractor.h>

#include "hvGUI/view3d/GeometryFixtures.h"
#include "view3d/MyBalloonWidget.h"

namespace {

// The side picks which two coordinates are written: 0 and 1 give X and Y, 2 and 3 give Y and Z, 4
// and 5 give X and Z, so the one along the side's normal is left out. Any other number, here 6 and
// -1, gives the name alone. Positions are in cm and the text in mm, to six significant digits:
// 0.0123456789 cm becomes 0.123457 mm.
TEST(BalloonText, NamesTheFeatureAndThePlanesCoordinatesInMillimetres) {
  const struct {
    int side;
    double position[3];
    const char* text;
  } cases[] = {
      {1, {0.05, 0.02, 0.0195}, "contact\nX: 0.5 mm, Y: 0.2 mm"},
      {0, {0.05, 0.02, -0.001}, "contact\nX: 0.5 mm, Y: 0.2 mm"},
      {2, {-0.000525, 0.1, 0.0123}, "contact\nY: 1 mm, Z: 0.123 mm"},
      {3, {0.2, 0.0123456789, 0.001}, "contact\nY: 0.123457 mm, Z: 0.01 mm"},
      {4, {0.05, -0.001, 0.0123}, "contact\nX: 0.5 mm, Z: 0.123 mm"},
      {5, {0.05, 0.11, 0.0123}, "contact\nX: 0.5 mm, Z: 0.123 mm"},
      {6, {0.05, 0.02, 0.0195}, "contact"},
      {-1, {0.05, 0.02, 0.0195}, "contact"},
  };
  for (const auto& c : cases) EXPECT_EQ(BalloonText("contact", c.side, c.position), c.text) << c.side;
}

class Balloons : public GeometryPanelFixture {
 protected:
  // Looked up in the scene on each call, because showing another device replaces the widget. Null
  // when the scene holds none or one of another type.
  MyBalloonWidget* Widget() { return MyBalloonWidget::SafeDownCast(threeD->vtkPanel->scene.balloonWidget); }
  vtkBalloonRepresentation* Representation() { return Widget()->GetBalloonRepresentation(); }
  // The display position of the world point (VTK's, y from the bottom).
  std::array<int, 2> DisplayOf(double x, double y, double z) {
    // The projection uses the renderer's current camera and size, so a position holds only until
    // either changes. The fourth value, 1.0, makes this a point in homogeneous coordinates.
    Renderer()->SetWorldPoint(x, y, z, 1.0);
    Renderer()->WorldToDisplay();
    double d[3];
    Renderer()->GetDisplayPoint(d);
    // Rounding to whole pixels moves the aim by up to half a pixel, which the tests' tolerances
    // must cover.
    return {static_cast<int>(std::lround(d[0])), static_cast<int>(std::lround(d[1]))};
  }
  // Moves the mouse there and lets the hover's timer run out at once.
  void HoverAt(const std::array<int, 2>& position) {
    vtkRenderWindowInteractor* interactor = threeD->vtkPanel->scene.interactor;
    interactor->SetEventPosition(position[0], position[1]);
    // The move comes first, as it is what makes a hover widget start its timer.
    interactor->InvokeEvent(vtkCommand::MouseMoveEvent, nullptr);
    // Read after the move, which may have started a new timer. The widget compares the id in the
    // event's call data with its own and ignores other timers. The event is handled before
    // InvokeEvent returns, so a pointer to this local is enough.
    int timer = Widget()->GetHoverTimerId();
    interactor->InvokeEvent(vtkCommand::TimerEvent, &timer);
  }
  std::string Text() {
    const char* text = Representation()->GetBalloonText();
    // A std::string must not be built from a null pointer, so no text reads as empty.
    return text == nullptr ? "" : text;
  }
  // World size of one display pixel across the front plane, cm.
  double PixelSize(double width) {
    const double T = threeD->geometryView.domainSize[0];
    const auto a = DisplayOf(0.0, width / 2, T), b = DisplayOf(width, width / 2, T);
    // If 0.1 cm spans 400 pixels, one pixel is 0.00025 cm; callers multiply by 10 to get 0.0025
    // mm.
    return width / std::abs(b[0] - a[0]);
  }
  // The two coordinates of the second line, mm.
  static bool Coordinates(const std::string& text, const char* format, double& first, double& second) {
    const size_t line = text.find('\n');
    return line != std::string::npos && std::sscanf(text.c_str() + line + 1, format, &first, &second) == 2;
  }
};

TEST_F(Balloons, HoverOverAFingerShowsItsNameAndThePointInMillimetres) {
  Show(GeometryFile("device-3D.txt"));
  ASSERT_NE(Widget(), nullptr);
  const double T = threeD->geometryView.domainSize[0];
  // The front plane lies at z = T; the aim is raised above it by a twentieth of T to meet the
  // metal standing on it.
  HoverAt(DisplayOf(0.04, 0.05, T + T / 20));
  EXPECT_EQ(Widget()->GetCurrentProp(), Side(1).metalActors[1].actor.Get());
  const std::string text = Text();
  EXPECT_EQ(text.substr(0, text.find('\n')), "finger 2");
  double x = 0.0, y = 0.0;
  ASSERT_TRUE(Coordinates(text, "X: %lf mm, Y: %lf mm", x, y)) << text;
  // Two pixels are allowed around the aimed point, 0.04 cm by 0.05 cm, which is 0.4 mm by 0.5 mm.
  const double pixel = 10 * PixelSize(0.1);
  EXPECT_NEAR(x, 0.4, 2 * pixel) << text;
  EXPECT_NEAR(y, 0.5, 2 * pixel) << text;
  EXPECT_TRUE(Representation()->GetVisibility());
}

TEST_F(Balloons, EmptySpaceProbesAndMeshLinesShowNoBalloon) {
  Show(GeometryFile("device-3D.txt"));
  HoverAt({2, 2});
  EXPECT_EQ(Widget()->GetCurrentProp(), nullptr);
  const double T = threeD->geometryView.domainSize[0];
  HoverAt(DisplayOf(0.025, 0.025, 0.0248));
  EXPECT_EQ(Widget()->GetCurrentProp(), nullptr) << "the front probe's cone: " << Text();
  // A hover tests one spot only, so the registered strings are checked for the probes and mesh
  // lines of all six sides.
  for (int s = 0; s < 6; ++s) {
    for (ProbeActorClass& probe : Side(s).probeActors) EXPECT_EQ(Widget()->GetBalloonString(probe.actor), nullptr);
    for (auto& mesh : Side(s).meshActor.actors) EXPECT_EQ(Widget()->GetBalloonString(mesh), nullptr);
  }
  // Every feature actor has its balloon.
  EXPECT_STREQ(Widget()->GetBalloonString(Side(0).metalActors[0].actor), "rear grid");
  // The exact total also catches a balloon registered for an actor that the loops above do not
  // visit.
  EXPECT_EQ(Widget()->featureBalloons.size(), 4u + 7u + 1u);
}

TEST_F(Balloons, ANewDeviceReplacesTheWidgetAndTheOldOneStopsListening) {
  Show(GeometryFile("device-3D.txt"));
  // This reference keeps the old widget alive once the scene has let go of it, so its state can
  // still be read.
  vtkSmartPointer<MyBalloonWidget> old = Widget();
  ASSERT_TRUE(old->GetEnabled());
  Show(GeometryFile("device-3D.txt"));
  EXPECT_NE(Widget(), old.Get());
  EXPECT_FALSE(old->GetEnabled());
  EXPECT_TRUE(Widget()->GetEnabled());
  const double T = threeD->geometryView.domainSize[0];
  HoverAt(DisplayOf(0.04, 0.05, T + T / 20));
  // Had the old widget still observed the interactor, this hover would have given it a current
  // prop too.
  EXPECT_EQ(old->GetCurrentProp(), nullptr);
  EXPECT_EQ(Widget()->GetCurrentProp(), Side(1).metalActors[1].actor.Get());
}

TEST_F(Balloons, OneDimensionalDeviceReportsDisplayedCoordinates) {
  Show(ExampleFile("cell-1D.txt"));
  const std::array<double, 3>& shown = threeD->geometryView.domainSize;
  const double T = shown[0], X = shown[1];
  // The example's front is full-area metal over its contact.
  ASSERT_FALSE(Side(1).metalActors.empty());
  // The aim is the middle of the square front, at the top of the metal as drawn.
  HoverAt(DisplayOf(X / 2, X / 2, T + Side(1).metalActors[0].displayThickness));
  EXPECT_EQ(Widget()->GetCurrentProp(), Side(1).metalActors[0].actor.Get());
  const std::string text = Text();
  double x = 0.0, y = 0.0;
  ASSERT_TRUE(Coordinates(text, "X: %lf mm, Y: %lf mm", x, y)) << text;
  const double pixel = 10 * PixelSize(X);
  EXPECT_NEAR(x, 10 * X / 2, 2 * pixel) << text;
  EXPECT_NEAR(y, 10 * X / 2, 2 * pixel) << text;
}

TEST_F(Balloons, HoverReadsNothingOfADeviceReadAgainOrGone) {
  Show(GeometryFile("device-3D.txt"));
  const double T = threeD->geometryView.domainSize[0];
  // The shown domain read again from a tree that fails, then destroyed.
  ParameterClass empty;
  bool changed = false;
  // The failed read must leave the balloons as they were: the next hover still names the finger.
  EXPECT_TRUE(device.domain->Initialize(empty, &changed).hasError);
  HoverAt(DisplayOf(0.04, 0.05, T + T / 20));
  EXPECT_EQ(Text().substr(0, Text().find('\n')), "finger 2");
  device.domain.reset();
  // Another finger than before, so the expected name cannot be left over from the first hover.
  HoverAt(DisplayOf(0.09, 0.05, T + T / 20));
  EXPECT_EQ(Text().substr(0, Text().find('\n')), "finger 3");
  // The side's menu must work without the domain as well.
  OpenMenu(Child(SideNode("front"), "SkinFeatures"), "Visible");
  EXPECT_FALSE(Side(1).skinActors[0].actor->GetVisibility());
}

}  // namespace
