/*
 * Joins a wxGLCanvas to VTK: wx events become VTK interactor events, and VTK's drawing goes
 * through an OpenGL context that wx owns. The generic render window has no window of its own, so
 * three observers make the context current, answer whether it is, and swap the buffers. Drawing
 * starts only when the canvas is on screen and has an X11 window, which BindTo records; a later
 * change of that window, as after a reparent, is noticed in Render. Mouse and key handlers store
 * position and modifiers in the interactor first and then invoke the VTK event, since observers
 * read them from there.
 */
#include "view3d/wxVTKRenderWindowInteractor.h"

#include <vtkCallbackCommand.h>
#include <vtkCommand.h>
#include <vtkGenericOpenGLRenderWindow.h>
#include <vtkObjectFactory.h>
#include <wx/dcclient.h>
#include <wx/toplevel.h>
#include <wx/utils.h>

wxIMPLEMENT_CLASS(wxVTKRenderWindowInteractor, wxGLCanvas);

// Double-clicks have no entry here; hvVTKPanel binds the left one itself.
wxBEGIN_EVENT_TABLE(wxVTKRenderWindowInteractor, wxGLCanvas)
  EVT_PAINT(wxVTKRenderWindowInteractor::OnPaint)
  EVT_ERASE_BACKGROUND(wxVTKRenderWindowInteractor::OnEraseBackground)
  EVT_MOTION(wxVTKRenderWindowInteractor::OnMotion)
  EVT_LEFT_DOWN(wxVTKRenderWindowInteractor::OnButtonDown)
  EVT_MIDDLE_DOWN(wxVTKRenderWindowInteractor::OnButtonDown)
  EVT_RIGHT_DOWN(wxVTKRenderWindowInteractor::OnButtonDown)
  EVT_LEFT_UP(wxVTKRenderWindowInteractor::OnButtonUp)
  EVT_MIDDLE_UP(wxVTKRenderWindowInteractor::OnButtonUp)
  EVT_RIGHT_UP(wxVTKRenderWindowInteractor::OnButtonUp)
  EVT_ENTER_WINDOW(wxVTKRenderWindowInteractor::OnEnter)
  EVT_LEAVE_WINDOW(wxVTKRenderWindowInteractor::OnLeave)
  EVT_MOUSEWHEEL(wxVTKRenderWindowInteractor::OnMouseWheel)
  EVT_MOUSE_CAPTURE_LOST(wxVTKRenderWindowInteractor::OnMouseCaptureLost)
  EVT_KEY_DOWN(wxVTKRenderWindowInteractor::OnKeyDown)
  EVT_KEY_UP(wxVTKRenderWindowInteractor::OnKeyUp)
  EVT_CHAR(wxVTKRenderWindowInteractor::OnChar)
  EVT_TIMER(wxVTKRenderWindowInteractor::kTimerId, wxVTKRenderWindowInteractor::OnTimer)
  EVT_SIZE(wxVTKRenderWindowInteractor::OnSize)
wxEND_EVENT_TABLE()

namespace {

// Which window's GL context is current on the GUI thread, and on which X11 window; every
// render window of the program draws on that one thread.
const wxVTKRenderWindowInteractor* currentOwner = nullptr;
unsigned long currentDrawable = 0;

wxGLAttributes CanvasAttributes() {
  wxGLAttributes attributes;
  // The double buffer is what SwapBuffers() in the frame observer relies on.
  attributes.PlatformDefaults().RGBA().DoubleBuffer().Depth(24).EndList();
  return attributes;
}

wxEventType ReleaseTypeOf(wxEventType press) {
  if (press == wxEVT_LEFT_DOWN) return wxEVT_LEFT_UP;
  if (press == wxEVT_MIDDLE_DOWN) return wxEVT_MIDDLE_UP;
  if (press == wxEVT_RIGHT_DOWN) return wxEVT_RIGHT_UP;
  return wxEVT_NULL;
}

}  // namespace

// A factory call cannot pass a parent window, so this only warns and returns null.
wxVTKRenderWindowInteractor* wxVTKRenderWindowInteractor::New() {
  vtkGenericWarningMacro("wxVTKRenderWindowInteractor needs its parent window: create it with one");
  return nullptr;
}

wxVTKRenderWindowInteractor::wxVTKRenderWindowInteractor(wxWindow* parent, wxWindowID id, const wxPoint& pos,
                                                         const wxSize& size, long style, const wxString& name)
    : wxGLCanvas(parent, CanvasAttributes(), id, pos, size, style, name), timer(this, kTimerId) {
  // An object made with plain new has to do this VTK base set-up itself; VTK's standard New()
  // would otherwise do it.
  InitializeObjectBase();
  // VTK 9.1 needs OpenGL 3.2 in the core profile.
  wxGLContextAttrs contextAttributes;
  contextAttributes.PlatformDefaults().CoreProfile().OGLVersion(3, 2).EndList();
  // The null second argument means that no GL objects are shared with another window's context.
  glContext = std::make_unique<wxGLContext>(this, nullptr, &contextAttributes);
  if (!glContext->IsOK()) {
    vtkErrorMacro("no OpenGL 3.2 core-profile context for the 3-D window; nothing will be drawn");
    // With a null context MakeContextCurrent() fails each time, so the render window never becomes
    // ready for rendering.
    glContext.reset();
  }
  vtkGenericOpenGLRenderWindow* window = vtkGenericOpenGLRenderWindow::New();
  glWindow = window;
  // There is no X11 window to draw on yet; BindTo() sets this to true once the context has been
  // made current.
  window->SetReadyForRendering(false);
  window->SetSupportsOpenGL(1);
  window->SetIsDirect(1);
  ObserveRenderWindow();
  SetRenderWindow(window);
  // Gives up the reference from New(); SetRenderWindow() has taken its own.
  window->Delete();
}

wxVTKRenderWindowInteractor::~wxVTKRenderWindowInteractor() {
  timer.Stop();
  if (glWindow != nullptr) {
    // Free the GL objects while the context and its window exist, and cut the render
    // window's ties to this object in case someone else still holds it.
    if (nativeHandle != 0 && MakeContextCurrent()) glWindow->Finalize();
    glWindow->SetReadyForRendering(false);
    for (unsigned long tag : observerTags) glWindow->RemoveObserver(tag);
    glWindow->SetInteractor(nullptr);
  }
  SetRenderWindow(nullptr);
  SetInteractorStyle(nullptr);
  // A later window could be created at this same address and would then pass for the owner of a
  // current context, so the record is cleared.
  if (currentOwner == this) {
    currentOwner = nullptr;
    currentDrawable = 0;
  }
}

void wxVTKRenderWindowInteractor::PrintSelf(ostream& os, vtkIndent indent) {
  vtkRenderWindowInteractor::PrintSelf(os, indent);
}

void wxVTKRenderWindowInteractor::ObserveRenderWindow() {
  auto makeCurrent = vtkSmartPointer<vtkCallbackCommand>::New();
  makeCurrent->SetClientData(this);
  // VTK callbacks are plain functions, so the object arrives as client data. That pointer is not
  // counted, which is why the destructor removes the observers.
  makeCurrent->SetCallback([](vtkObject*, unsigned long, void* self, void*) {
    static_cast<wxVTKRenderWindowInteractor*>(self)->MakeContextCurrent();
  });
  auto isCurrent = vtkSmartPointer<vtkCallbackCommand>::New();
  isCurrent->SetClientData(this);
  isCurrent->SetCallback([](vtkObject*, unsigned long, void* self, void* callData) {
    // VTK reads the answer from the bool behind callData. Owner and X11 window must both match:
    // after a reparent the owner is still this object but the window differs, so the answer is
    // false until the context is made current again.
    auto* window = static_cast<wxVTKRenderWindowInteractor*>(self);
    *static_cast<bool*>(callData) = currentOwner == window && currentDrawable != 0 &&
                                    currentDrawable == window->GetXWindow();
  });
  auto frame = vtkSmartPointer<vtkCallbackCommand>::New();
  frame->SetClientData(this);
  frame->SetCallback([](vtkObject*, unsigned long, void* self, void*) {
    auto* window = static_cast<wxVTKRenderWindowInteractor*>(self);
    if (window->GetXWindow() != 0) window->SwapBuffers();
  });
  observerTags[0] = glWindow->AddObserver(vtkCommand::WindowMakeCurrentEvent, makeCurrent);
  observerTags[1] = glWindow->AddObserver(vtkCommand::WindowIsCurrentEvent, isCurrent);
  observerTags[2] = glWindow->AddObserver(vtkCommand::WindowFrameEvent, frame);
}

// Returns false without a context or an X11 window. The record of owner and drawable saves a GL
// switch when nothing changed, and it is updated only after SetCurrent() succeeded, so a failed
// switch is not taken for a current context.
bool wxVTKRenderWindowInteractor::MakeContextCurrent() {
  const unsigned long drawable = GetXWindow();
  if (glContext == nullptr || drawable == 0) return false;
  if (currentOwner == this && currentDrawable == drawable) return true;
  if (!glContext->SetCurrent(*this)) return false;
  currentOwner = this;
  currentDrawable = drawable;
  return true;
}

// Zero while the canvas is hidden, even if it has an X11 window, so Render() skips hidden plot
// pages.
unsigned long wxVTKRenderWindowInteractor::CurrentNativeHandle() const {
  return IsShownOnScreen() ? GetXWindow() : 0;
}

// Takes over a new X11 window. The first call, with nativeHandle still 0, also lets VTK initialise
// itself from the context, which therefore has to be current before that step.
void wxVTKRenderWindowInteractor::BindTo(unsigned long handle) {
  const bool first = nativeHandle == 0;
  nativeHandle = handle;
  if (glWindow == nullptr || !MakeContextCurrent()) return;
  // The context stays; after a reparent it is only made current on the new window.
  if (first) glWindow->InitializeFromCurrentContext();
  glWindow->SetReadyForRendering(true);
}

// Enables the wx window. The overload without arguments below sets VTK's Enabled flag instead,
// which most event handlers test.
bool wxVTKRenderWindowInteractor::Enable(bool enable) { return wxGLCanvas::Enable(enable); }

// Copies the render window's size and marks the interactor as ready without rendering; drawing
// waits for a paint event or a call of Render().
void wxVTKRenderWindowInteractor::Initialize() {
  int* size = RenderWindow != nullptr ? RenderWindow->GetSize() : nullptr;
  Enable();
  if (size != nullptr) {
    Size[0] = size[0];
    Size[1] = size[1];
  }
  Initialized = 1;
}

// The event loop belongs to wx, so a call only reports an error and returns.
void wxVTKRenderWindowInteractor::Start() {
  vtkErrorMacro("wxVTKRenderWindowInteractor::Start() interactor cannot control event loop.");
}

void wxVTKRenderWindowInteractor::Enable() {
  if (Enabled) return;
  Enabled = 1;
  Modified();
}

void wxVTKRenderWindowInteractor::Disable() {
  if (!Enabled) return;
  Enabled = 0;
  Modified();
}

// VTK's interactor styles ask for the end of the program on the keys q and e; the empty body keeps
// wx's main loop running.
void wxVTKRenderWindowInteractor::TerminateApp() {}

void wxVTKRenderWindowInteractor::UpdateSize(int width, int height) {
  // Size changes here together with the render window's size, because the flip of y coordinates
  // uses it. An unchanged size causes no repaint.
  if (RenderWindow == nullptr || (width == Size[0] && height == Size[1])) return;
  Size[0] = width;
  Size[1] = height;
  RenderWindow->SetSize(width, height);
  Refresh(true);
}

// Does nothing while the canvas is frozen or hidden, or, unless renderWhenDisabled is set, while
// the top-level window is disabled, as it is behind a modal dialog.
void wxVTKRenderWindowInteractor::Render() {
  bool allowed = !IsFrozen();
  if (allowed && renderWhenDisabled == 0) {
    if (wxWindow* top = wxGetTopLevelParent(this)) allowed = top->IsEnabled();
  }
  if (!allowed || RenderWindow == nullptr) return;
  const unsigned long handle = CurrentNativeHandle();
  if (handle == 0) return;
  // A reparent gives the canvas another X11 window, and the context must be moved to it before VTK
  // draws.
  if (handle != nativeHandle) BindTo(handle);
  RenderWindow->Render();
}

// The argument is ignored: each call starts a single shot of 10 milliseconds, which ends by
// itself, so DestroyTimer() has nothing to stop.
int wxVTKRenderWindowInteractor::CreateTimer(int) { return timer.Start(10, wxTIMER_ONE_SHOT) ? 1 : 0; }

int wxVTKRenderWindowInteractor::DestroyTimer() { return 1; }

// VTK's timers all run on the one wxTimer and get the same id, so starting one replaces a timer
// still running. 0 reports failure.
int wxVTKRenderWindowInteractor::InternalCreateTimer(int, int timerType, unsigned long duration) {
  const bool oneShot = timerType == vtkRenderWindowInteractor::OneShotTimer;
  return timer.Start(static_cast<int>(duration), oneShot ? wxTIMER_ONE_SHOT : wxTIMER_CONTINUOUS) ? kTimerId : 0;
}

int wxVTKRenderWindowInteractor::InternalDestroyTimer(int) {
  timer.Stop();
  return 1;
}

void wxVTKRenderWindowInteractor::SetStereo(int value) {
  if (value == stereo) return;
  stereo = value;
  if (RenderWindow != nullptr) {
    RenderWindow->StereoCapableWindowOn();
    RenderWindow->SetStereoType(VTK_STEREO_CRYSTAL_EYES);
  }
  Modified();
}

// Only stores the choice; the capture itself is taken in OnButtonDown.
void wxVTKRenderWindowInteractor::SetMouseCapture(int value) {
  if (value == mouseCapture) return;
  mouseCapture = value;
  Modified();
}

void wxVTKRenderWindowInteractor::SetEventInformationFlipped(int x, int y, bool control, bool shift, char keyCode) {
  // wx counts y from the top and VTK from the bottom: in a window 400 pixels high, y = 10 becomes
  // 400 - 10 - 1 = 389.
  SetEventInformationFlipY(x, y, control ? 1 : 0, shift ? 1 : 0, keyCode, 0, nullptr, 0);
}

void wxVTKRenderWindowInteractor::SetKeyEventInformation(const wxKeyEvent& event) {
  const long code = event.GetKeyCode();
  // Codes that do not fit a byte become 0: the letter A (65) is passed on, the left arrow key
  // (314) is not. The unsigned cast turns a negative code into a huge one, so it becomes 0 too.
  const char key = static_cast<unsigned long>(code) < 256 ? static_cast<char>(code) : 0;
  // The key event's own position is that of the focus, not of the mouse.
  const wxPoint position = ScreenToClient(wxGetMousePosition());
  SetEventInformationFlipped(position.x, position.y, event.ControlDown(), event.ShiftDown(), key);
}

void wxVTKRenderWindowInteractor::OnPaint(wxPaintEvent&) {
  // wx requires a paint DC in each paint handler, even if nothing is drawn through it.
  wxPaintDC dc(this);
  // Binding is done here as well because Render() may return early, for example behind a modal
  // dialog, before it reaches its own BindTo().
  if (nativeHandle == 0) {
    const unsigned long handle = CurrentNativeHandle();
    if (handle != 0) BindTo(handle);
  }
  Render();
}

// The empty handler keeps wx from clearing the background before each paint, which would flicker.
void wxVTKRenderWindowInteractor::OnEraseBackground(wxEraseEvent&) {}

void wxVTKRenderWindowInteractor::OnMotion(wxMouseEvent& event) {
  if (!Enabled) return;
  SetEventInformationFlipped(event.GetX(), event.GetY(), event.ControlDown(), event.ShiftDown(), 0);
  InvokeEvent(vtkCommand::MouseMoveEvent, nullptr);
}

void wxVTKRenderWindowInteractor::OnButtonDown(wxMouseEvent& event) {
  // One button at a time: with the left button down, a right press is ignored, and so is its
  // release, because OnButtonUp accepts only the release that matches activeButton.
  if (!Enabled || activeButton != wxEVT_NULL) return;
  activeButton = event.GetEventType();
  // Key events go to the window with the focus, so a click makes the VTK keys work here.
  SetFocus();
  SetEventInformationFlipped(event.GetX(), event.GetY(), event.ControlDown(), event.ShiftDown(), 0);
  if (activeButton == wxEVT_RIGHT_DOWN) {
    InvokeEvent(vtkCommand::RightButtonPressEvent, nullptr);
  } else if (activeButton == wxEVT_LEFT_DOWN) {
    InvokeEvent(vtkCommand::LeftButtonPressEvent, nullptr);
  } else if (activeButton == wxEVT_MIDDLE_DOWN) {
    InvokeEvent(vtkCommand::MiddleButtonPressEvent, nullptr);
  }
  // Observers of the press ran just before; if they caused the capture to be lost, activeButton is
  // cleared again and no capture is taken.
  if (activeButton != wxEVT_NULL && mouseCapture != 0 && !HasCapture()) CaptureMouse();
}

void wxVTKRenderWindowInteractor::OnButtonUp(wxMouseEvent& event) {
  if (!Enabled || activeButton == wxEVT_NULL || event.GetEventType() != ReleaseTypeOf(activeButton)) return;
  SetFocus();
  SetEventInformationFlipped(event.GetX(), event.GetY(), event.ControlDown(), event.ShiftDown(), 0);
  if (activeButton == wxEVT_RIGHT_DOWN) {
    InvokeEvent(vtkCommand::RightButtonReleaseEvent, nullptr);
  } else if (activeButton == wxEVT_LEFT_DOWN) {
    InvokeEvent(vtkCommand::LeftButtonReleaseEvent, nullptr);
  } else {
    InvokeEvent(vtkCommand::MiddleButtonReleaseEvent, nullptr);
  }
  // wx allows ReleaseMouse() only for the window that holds the capture. activeButton is cleared
  // last because the branches above still need it.
  if (mouseCapture != 0 && HasCapture()) ReleaseMouse();
  activeButton = wxEVT_NULL;
}

void wxVTKRenderWindowInteractor::OnEnter(wxMouseEvent& event) {
  if (!Enabled) return;
  SetEventInformationFlipped(event.GetX(), event.GetY(), event.ControlDown(), event.ShiftDown(), 0);
  InvokeEvent(vtkCommand::EnterEvent, nullptr);
}

void wxVTKRenderWindowInteractor::OnLeave(wxMouseEvent& event) {
  if (!Enabled) return;
  SetEventInformationFlipped(event.GetX(), event.GetY(), event.ControlDown(), event.ShiftDown(), 0);
  InvokeEvent(vtkCommand::LeaveEvent, nullptr);
}

void wxVTKRenderWindowInteractor::OnMouseWheel(wxMouseEvent& event) {
  // Zooming works before the first render too.
  SetEventInformationFlipped(event.GetX(), event.GetY(), event.ControlDown(), event.ShiftDown(), 0);
  if (event.GetWheelRotation() > 0) {
    InvokeEvent(vtkCommand::MouseWheelForwardEvent, nullptr);
  } else {
    InvokeEvent(vtkCommand::MouseWheelBackwardEvent, nullptr);
  }
}

// Without this reset OnButtonDown would refuse each later press. The capture is already gone, so
// it must not be released here.
void wxVTKRenderWindowInteractor::OnMouseCaptureLost(wxMouseCaptureLostEvent&) { activeButton = wxEVT_NULL; }

void wxVTKRenderWindowInteractor::OnKeyDown(wxKeyEvent& event) {
  if (Enabled) {
    SetKeyEventInformation(event);
    InvokeEvent(vtkCommand::KeyPressEvent, nullptr);
  }
  // wx makes a char event only from a key press that was skipped; without this line OnChar would
  // not run.
  event.Skip();
}

void wxVTKRenderWindowInteractor::OnKeyUp(wxKeyEvent& event) {
  if (Enabled) {
    SetKeyEventInformation(event);
    InvokeEvent(vtkCommand::KeyReleaseEvent, nullptr);
  }
  event.Skip();
}

void wxVTKRenderWindowInteractor::OnChar(wxKeyEvent& event) {
  if (Enabled) {
    SetKeyEventInformation(event);
    InvokeEvent(vtkCommand::CharEvent, nullptr);
  }
  event.Skip();
}

void wxVTKRenderWindowInteractor::OnTimer(wxTimerEvent&) {
  if (!Enabled) return;
  int timerId = GetCurrentTimerId();
  InvokeEvent(vtkCommand::TimerEvent, &timerId);
}

void wxVTKRenderWindowInteractor::OnSize(wxSizeEvent&) {
  const wxSize size = GetClientSize();
  // The new size is stored before ConfigureEvent goes out, so its observers see it; the event is
  // sent even when the size is unchanged.
  UpdateSize(size.x, size.y);
  if (Enabled) InvokeEvent(vtkCommand::ConfigureEvent, nullptr);
}
