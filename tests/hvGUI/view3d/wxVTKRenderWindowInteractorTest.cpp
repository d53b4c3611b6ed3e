// The VTK window: events before and after the first render, the y flip, a trackball drag
// compared with the same drag fed to VTK directly, button and capture rules, keys, size
// and timer events, the refused event loop, rendering while hidden or disabled, and its
// type information.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <cmath>

#include <vtkCamera.h>
#include <vtkStringOutputWindow.h>

#include "hvGUI/view3d/VtkFixtures.h"

namespace {

using wxVTKRenderWindowInteractorTest = VtkPanelFixture;
using std::chrono::milliseconds;

// Without a style nothing takes the mouse focus of the interactor or renders on a wheel
// turn, so the counters see exactly what the window sends.
void DetachStyle(wxVTKRenderWindowInteractor& window) { window.SetInteractorStyle(nullptr); }

// What VTK writes to its error and warning output while the action runs.
std::string CaptureVtkOutput(const std::function<void()>& action) {
  // The smart pointer holds a reference, so the previous output window survives being replaced and
  // can be put back after the action.
  vtkSmartPointer<vtkOutputWindow> previous = vtkOutputWindow::GetInstance();
  auto capture = vtkSmartPointer<vtkStringOutputWindow>::New();
  vtkOutputWindow::SetInstance(capture);
  action();
  vtkOutputWindow::SetInstance(previous);
  return capture->GetOutput();
}

// Runs the event loop for the whole span; what happened in it is then checked.
void PumpFor(milliseconds span) {
  // The condition is never true, so PumpUntil returns when its time limit is reached.
  PumpUntil([] { return false; }, span);
}

// The window is placed without waiting for a render, so its interactor is not yet initialized.
// Buttons, motion and keys are dropped in that state, while wheel turns are still sent.
TEST_F(wxVTKRenderWindowInteractorTest, BeforeTheFirstRenderOnlyTheWheelReachesVtk) {
  MakeFrameWithPanel(false);
  DetachStyle(Window());
  EventCounter events(&Window());
  // Confirms that no frame was drawn during the setup; otherwise the checks below would test the
  // wrong state.
  ASSERT_EQ(Window().GetInitialized(), 0);
  SendMouse(Window(), wxEVT_LEFT_DOWN, 20, 20);
  SendMouse(Window(), wxEVT_LEFT_UP, 20, 20);
  SendMouse(Window(), wxEVT_MOTION, 30, 30);
  SendKey(Window(), wxEVT_KEY_DOWN, 'a');
  // Interaction leaves out ModifiedEvent, which VTK setters can raise without user input reaching
  // the interactor.
  EXPECT_EQ(events.Interaction(), 0);

  SendMouse(Window(), wxEVT_MOUSEWHEEL, 20, 20, 120);
  EXPECT_EQ(events[vtkCommand::MouseWheelForwardEvent], 1);
  EXPECT_EQ(events[vtkCommand::MouseWheelBackwardEvent], 0);
  // A rotation of 0 counts as backward, since forward needs a positive value: the turns 120, 0 and
  // -120 give 1 forward and 2 backward events.
  SendMouse(Window(), wxEVT_MOUSEWHEEL, 20, 20, 0);
  SendMouse(Window(), wxEVT_MOUSEWHEEL, 20, 20, -120);
  EXPECT_EQ(events[vtkCommand::MouseWheelForwardEvent], 1);
  EXPECT_EQ(events[vtkCommand::MouseWheelBackwardEvent], 2);
  EXPECT_EQ(Window().GetEnabled(), 0);
  EXPECT_EQ(Window().GetBoundHandle(), 0u);
}

// Counterpart of the test above: after one frame the interactor is enabled, initialized and bound
// to the window's present X11 handle.
TEST_F(wxVTKRenderWindowInteractorTest, FirstRenderBindsAndEnablesTheInteractor) {
  MakeFrameWithPanel();
  EXPECT_EQ(Window().GetEnabled(), 1);
  EXPECT_EQ(Window().GetInitialized(), 1);
  EXPECT_NE(Window().GetBoundHandle(), 0u);
  EXPECT_EQ(Window().GetBoundHandle(), Window().GetXWindow());
  const wxSize size = Window().GetClientSize();
  // The qualified name picks VTK's GetSize over the wx one, so this reads the size stored in the
  // interactor and compares it with the wx client size.
  const int* vtkSize = Window().vtkRenderWindowInteractor::GetSize();
  EXPECT_EQ(vtkSize[0], size.x);
  EXPECT_EQ(vtkSize[1], size.y);
}

// wx counts rows from the top and VTK from the bottom, so the window sends height - 1 - y. With a
// height of 600, wx row 0 becomes 599 and wx row 599 becomes 0.
TEST_F(wxVTKRenderWindowInteractorTest, BottomRowIsVtkRowZeroAndTopRowIsHeightMinusOne) {
  MakeFrameWithPanel();
  EventCounter events(&Window());
  const int h = Window().GetClientSize().y;
  SendMouse(Window(), wxEVT_MOTION, 10, 0);
  EXPECT_EQ(events[vtkCommand::MouseMoveEvent], 1);
  EXPECT_EQ(events.lastPosition[0], 10);
  EXPECT_EQ(events.lastPosition[1], h - 1);
  SendMouse(Window(), wxEVT_MOTION, 10, h - 1);
  EXPECT_EQ(events.lastPosition[0], 10);
  EXPECT_EQ(events.lastPosition[1], 0);
}

// A copy of the three vectors that fix the camera's pose, so that two drags on the same camera can
// be compared afterwards.
struct CameraState {
  double position[3], focal[3], up[3];
};
CameraState StateOf(vtkCamera* camera) {
  CameraState state;
  camera->GetPosition(state.position);
  camera->GetFocalPoint(state.focal);
  camera->GetViewUp(state.up);
  return state;
}
void ExpectSameCamera(const CameraState& a, const CameraState& b) {
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(a.position[i], b.position[i], 1e-9) << "position " << i;
    EXPECT_NEAR(a.focal[i], b.focal[i], 1e-9) << "focal point " << i;
    EXPECT_NEAR(a.up[i], b.up[i], 1e-9) << "view-up " << i;
  }
}
double DistanceOf(const CameraState& s) {
  return std::sqrt((s.position[0] - s.focal[0]) * (s.position[0] - s.focal[0]) +
                   (s.position[1] - s.focal[1]) * (s.position[1] - s.focal[1]) +
                   (s.position[2] - s.focal[2]) * (s.position[2] - s.focal[2]));
}

// Runs each drag twice from the same camera pose, once as wx mouse events and once as VTK events
// with coordinates flipped by hand. The trackball style stays attached, as it is what turns the
// camera.
TEST_F(wxVTKRenderWindowInteractorTest, LeftDragTurnsTheCameraAsTheSameDragInVtkCoordinates) {
  MakeFrameWithPanel();
  SetUp3DRedCone();
  vtkCamera* camera = Scene().renderer->GetActiveCamera();
  // A deep copy, because the drags change the live camera; it is copied back before each of them.
  auto start = vtkSmartPointer<vtkCamera>::New();
  start->DeepCopy(camera);
  const double d = camera->GetDistance();
  const wxSize size = Window().GetClientSize();
  const int cx = size.x / 2, cy = size.y / 2, h = size.y;

  // wx rows grow downward, VTK rows upward: 50 pixels up on the screen is +50 in VTK.
  for (int wxDy : {-50, 50}) {
    SCOPED_TRACE(wxDy < 0 ? "drag up" : "drag down");
    camera->DeepCopy(start);
    SendMouse(Window(), wxEVT_LEFT_DOWN, cx, cy);
    SendMouse(Window(), wxEVT_MOTION, cx, cy + wxDy);
    SendMouse(Window(), wxEVT_LEFT_UP, cx, cy + wxDy);
    const CameraState throughWx = StateOf(camera);

    camera->DeepCopy(start);
    Window().SetEventInformation(cx, h - 1 - cy);
    Window().InvokeEvent(vtkCommand::LeftButtonPressEvent, nullptr);
    // The flipped end row. With h = 600, cy = 300 and wxDy = -50 the press is at 299 and the move
    // at 349, the same as flipping wx row 250 directly: 600 - 1 - 250.
    Window().SetEventInformation(cx, h - 1 - cy - wxDy);
    Window().InvokeEvent(vtkCommand::MouseMoveEvent, nullptr);
    Window().InvokeEvent(vtkCommand::LeftButtonReleaseEvent, nullptr);
    const CameraState direct = StateOf(camera);

    ExpectSameCamera(throughWx, direct);
    // A trackball rotation moves the camera around its focal point, so the distance must stay the
    // same; the tolerance is relative to that distance.
    EXPECT_NEAR(DistanceOf(throughWx), d, 1e-9 * d);
    // Without this, two drags that both left the camera still would agree and pass. A vertical
    // drag shows in the y position.
    EXPECT_GT(std::abs(throughWx.position[1] - StateOf(start).position[1]), 1e-3 * d) << "the camera did not turn";
  }
}

// The button pressed first owns the drag. Both the press and the release of another button are
// dropped meanwhile, so VTK does not get a release without its press.
TEST_F(wxVTKRenderWindowInteractorTest, SecondButtonDuringADragIsIgnoredUntilTheFirstIsReleased) {
  MakeFrameWithPanel();
  DetachStyle(Window());
  EventCounter events(&Window());
  SendMouse(Window(), wxEVT_LEFT_DOWN, 40, 40);
  SendMouse(Window(), wxEVT_RIGHT_DOWN, 40, 40);
  SendMouse(Window(), wxEVT_RIGHT_UP, 40, 40);
  EXPECT_EQ(events[vtkCommand::LeftButtonPressEvent], 1);
  EXPECT_EQ(events[vtkCommand::RightButtonPressEvent], 0);
  EXPECT_EQ(events[vtkCommand::RightButtonReleaseEvent], 0);
  SendMouse(Window(), wxEVT_LEFT_UP, 40, 40);
  EXPECT_EQ(events[vtkCommand::LeftButtonReleaseEvent], 1);
  // Each button then works on its own again.
  SendMouse(Window(), wxEVT_MIDDLE_DOWN, 40, 40);
  SendMouse(Window(), wxEVT_MIDDLE_UP, 40, 40);
  EXPECT_EQ(events[vtkCommand::MiddleButtonPressEvent], 1);
  EXPECT_EQ(events[vtkCommand::MiddleButtonReleaseEvent], 1);
}

// Losing the capture clears the active button without telling VTK of a release. The left release
// that follows finds no drag to end and is dropped, and the right button can start a new one at
// once.
TEST_F(wxVTKRenderWindowInteractorTest, LostCaptureEndsTheDragWithoutARelease) {
  MakeFrameWithPanel();
  DetachStyle(Window());
  EventCounter events(&Window());
  SendMouse(Window(), wxEVT_LEFT_DOWN, 40, 40);
  wxMouseCaptureLostEvent lost(Window().GetId());
  Send(Window(), lost);
  SendMouse(Window(), wxEVT_LEFT_UP, 40, 40);
  EXPECT_EQ(events[vtkCommand::LeftButtonReleaseEvent], 0);
  SendMouse(Window(), wxEVT_RIGHT_DOWN, 40, 40);
  EXPECT_EQ(events[vtkCommand::RightButtonPressEvent], 1);
  SendMouse(Window(), wxEVT_RIGHT_UP, 40, 40);
  EXPECT_EQ(events[vtkCommand::RightButtonReleaseEvent], 1);
}

// Capture is off by default, so the first press must leave the mouse free. After MouseCaptureOn
// the press takes the capture and the matching release gives it back.
TEST_F(wxVTKRenderWindowInteractorTest, MouseCaptureWhenSwitchedOnLastsFromPressToRelease) {
  MakeFrameWithPanel();
  EXPECT_EQ(Window().GetMouseCapture(), 0);
  SendMouse(Window(), wxEVT_LEFT_DOWN, 40, 40);
  EXPECT_FALSE(Window().HasCapture());
  SendMouse(Window(), wxEVT_LEFT_UP, 40, 40);
  Window().MouseCaptureOn();
  SendMouse(Window(), wxEVT_LEFT_DOWN, 40, 40);
  EXPECT_TRUE(Window().HasCapture());
  SendMouse(Window(), wxEVT_LEFT_UP, 40, 40);
  EXPECT_FALSE(Window().HasCapture());
}

TEST_F(wxVTKRenderWindowInteractorTest, KeysReachVtkWithCodesBelow256AndGoOn) {
  MakeFrameWithPanel();
  // One key event and what VTK should see of it. Codes from 256 up do not fit VTK's char key code
  // and arrive as 0, as for the arrow and function keys; 'a' arrives as 97.
  struct Case {
    wxEventType type;
    int wxCode;
    unsigned long vtkEvent;
    char vtkCode;
  };
  for (const Case& c : {Case{wxEVT_KEY_DOWN, WXK_LEFT, vtkCommand::KeyPressEvent, 0},
                        Case{wxEVT_KEY_DOWN, 'a', vtkCommand::KeyPressEvent, 97},
                        Case{wxEVT_KEY_UP, WXK_F5, vtkCommand::KeyReleaseEvent, 0},
                        Case{wxEVT_KEY_UP, 'a', vtkCommand::KeyReleaseEvent, 97},
                        Case{wxEVT_CHAR, 'z', vtkCommand::CharEvent, 'z'}}) {
    // A new counter for each case starts with key code -1, so an expected 0 must have come from
    // the event and cannot be left over from the case before.
    EventCounter events(&Window());
    EXPECT_FALSE(SendKey(Window(), c.type, c.wxCode)) << c.wxCode << ": the key event was not passed on";
    EXPECT_EQ(events[c.vtkEvent], 1) << c.wxCode;
    EXPECT_EQ(events.lastKeyCode, c.vtkCode) << c.wxCode;
  }
}

// A size event that changes nothing must still tell VTK with a ConfigureEvent, but must not cause
// another frame.
TEST_F(wxVTKRenderWindowInteractorTest, SizeEventOfUnchangedSizeRefreshesNothingButConfigures) {
  MakeFrameWithPanel();
  SetUp3DRedCone();
  // Paints still pending from the setup are worked off before the watch starts, as they would
  // otherwise be counted as frames caused by the size event.
  PumpEvents();
  EventCounter events(&Window());
  RenderWatch renders(Window().GetRenderWindow());
  wxSizeEvent same(Window().GetSize(), Window().GetId());
  Send(Window(), same);
  EXPECT_EQ(events[vtkCommand::ConfigureEvent], 1);
  // A refresh leads to a paint later, in the event loop, so the loop has to run for a while before
  // a count of 0 means anything.
  PumpFor(milliseconds(200));
  EXPECT_EQ(renders.frames, 0);

  // A new size does lead to a frame, so the quiet above is not for want of a paint.
  const wxSize size = Window().GetClientSize();
  Window().UpdateSize(size.x - 10, size.y);
  EXPECT_TRUE(PumpUntil([&] { return renders.DrewAtSize(wxSize(size.x - 10, size.y)); }));
}

// After the first tick the loop runs for another 100 ms, in which a timer that repeats by mistake
// could fire again. DestroyTimer still reports success although the timer has already run out.
TEST_F(wxVTKRenderWindowInteractorTest, OneShotTimerFiresOnce) {
  MakeFrameWithPanel();
  EventCounter events(&Window());
  EXPECT_EQ(Window().CreateTimer(VTKI_TIMER_FIRST), 1);
  EXPECT_TRUE(PumpUntil([&] { return events[vtkCommand::TimerEvent] >= 1; }, milliseconds(1000)));
  PumpFor(milliseconds(100));
  EXPECT_EQ(events[vtkCommand::TimerEvent], 1);
  EXPECT_EQ(Window().DestroyTimer(), 1);
}

// The timer must go on firing by itself and fall silent once destroyed.
TEST_F(wxVTKRenderWindowInteractorTest, RepeatingTimerFiresUntilDestroyed) {
  MakeFrameWithPanel();
  EventCounter events(&Window());
  // The 7 is the id on VTK's side and 20 the interval in milliseconds. The call returns the
  // window's own timer id whatever VTK's id was, and that returned id is the one
  // InternalDestroyTimer takes.
  EXPECT_EQ(Window().InternalCreateTimer(7, vtkRenderWindowInteractor::RepeatingTimer, 20),
            wxVTKRenderWindowInteractor::kTimerId);
  EXPECT_TRUE(PumpUntil([&] { return events[vtkCommand::TimerEvent] >= 3; }, milliseconds(2000)));
  EXPECT_EQ(Window().InternalDestroyTimer(wxVTKRenderWindowInteractor::kTimerId), 1);
  // Read after the timer was destroyed, so ticks up to that point do not count against it. The 200
  // ms that follow would hold about ten ticks of 20 ms.
  const int fired = events[vtkCommand::TimerEvent];
  PumpFor(milliseconds(200));
  EXPECT_EQ(events[vtkCommand::TimerEvent], fired);
}

// wx owns the event loop, so Start returns after writing an error to VTK's output instead of
// blocking.
TEST_F(wxVTKRenderWindowInteractorTest, StartReportsThatItCannotRunTheEventLoop) {
  MakeFrameWithPanel();
  const std::string text = CaptureVtkOutput([&] { Window().Start(); });
  // The message is checked in two pieces because VTK prints the object's address between them,
  // which differs from run to run.
  EXPECT_NE(text.find("wxVTKRenderWindowInteractor ("), std::string::npos) << text;
  EXPECT_NE(text.find("): wxVTKRenderWindowInteractor::Start() interactor cannot control event loop."),
            std::string::npos)
      << text;
}

// The panel is hidden before its first frame. Neither the window's Render nor the scene's may draw
// or bind while it is hidden, and showing it must bring the first frame without a further call to
// Render.
TEST_F(wxVTKRenderWindowInteractorTest, HiddenWindowRendersNothingAndStaysUnbound) {
  MakeFrameWithPanel(false);
  panel->Hide();
  RenderWatch renders(Window().GetRenderWindow());
  Window().Render();
  Scene().Render();
  PumpEvents();
  EXPECT_EQ(renders.frames, 0);
  EXPECT_EQ(Window().GetBoundHandle(), 0u);
  EXPECT_EQ(Window().GetInitialized(), 0);
  panel->Show();
  EXPECT_TRUE(WaitForRender(*panel));
  EXPECT_GT(renders.frames, 0);
}

// Rendering goes on under a disabled top window by default and stops after
// SetRenderWhenDisabled(0). The frame count after the four calls is therefore 1, 1 and 2, with the
// second call adding nothing and the last one drawing again once the frame is enabled.
TEST_F(wxVTKRenderWindowInteractorTest, DisabledTopWindowStopsRenderingOnlyWhenAsked) {
  MakeFrameWithPanel();
  RenderWatch renders(Window().GetRenderWindow());
  frame->Enable(false);
  Window().Render();
  EXPECT_EQ(renders.frames, 1);
  Window().SetRenderWhenDisabled(0);
  Window().Render();
  EXPECT_EQ(renders.frames, 1);
  frame->Enable(true);
  Window().Render();
  EXPECT_EQ(renders.frames, 2);
}

// The class takes part in two type systems. VTK's must know it and its VTK bases but not an
// unrelated class, and wx's must report the same class name and its descent from wxWindow.
TEST_F(wxVTKRenderWindowInteractorTest, TypeInformationNamesTheClassOnBothSides) {
  MakeFrameWithPanel(false);
  EXPECT_STREQ(Window().GetClassName(), "wxVTKRenderWindowInteractor");
  EXPECT_TRUE(Window().IsA("wxVTKRenderWindowInteractor"));
  EXPECT_TRUE(Window().IsA("vtkRenderWindowInteractor"));
  EXPECT_TRUE(Window().IsA("vtkObject"));
  EXPECT_FALSE(Window().IsA("vtkRenderWindow"));
  EXPECT_EQ(wxVTKRenderWindowInteractor::SafeDownCast(Scene().interactor), &Window());
  ASSERT_NE(Window().GetClassInfo(), nullptr);
  EXPECT_EQ(wxString(Window().GetClassInfo()->GetClassName()), "wxVTKRenderWindowInteractor");
  EXPECT_TRUE(Window().IsKindOf(wxCLASSINFO(wxWindow)));
  // A GL canvas needs its parent window, so VTK's type system cannot make one.
  wxVTKRenderWindowInteractor* made = nullptr;
  // NewInstance is expected to return null with an explanation in VTK's output, so the text is
  // captured and checked along with the pointer.
  const std::string text = CaptureVtkOutput([&] { made = Window().NewInstance(); });
  EXPECT_EQ(made, nullptr);
  EXPECT_NE(text.find("needs its parent window"), std::string::npos) << text;
}

}  // namespace
