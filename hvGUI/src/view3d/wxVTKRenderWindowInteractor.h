#pragma once
// The one window through which every 3-D view and plot page shows its VTK scene: a wx GL
// canvas that is at the same time VTK's render-window interactor. It hosts a VTK OpenGL
// render window drawing through the canvas's own core-profile GL context, renders when
// painted, and turns wx mouse, keyboard, size and timer events into VTK interactor events.
// It runs no event loop of its own; the wx event loop of the GUI thread drives it.
//
// Ownership: the window is a child of its wx parent and a reference-counted VTK object.
// wx must never delete it: its owner takes it out of the parent's children and gives it up
// with VTK's Delete; the object goes with its last VTK reference.
#include <memory>

#include <vtkGenericOpenGLRenderWindow.h>
#include <vtkRenderWindowInteractor.h>
#include <vtkWeakPointer.h>
#include <wx/glcanvas.h>
#include <wx/timer.h>

class wxVTKRenderWindowInteractor : public wxGLCanvas, public vtkRenderWindowInteractor {
 public:
  // The id of the one wx timer behind every VTK timer; also the platform timer id.
  static constexpr int kTimerId = 1001;

  wxVTKRenderWindowInteractor(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                              const wxSize& size = wxDefaultSize, long style = wxWANTS_CHARS,
                              const wxString& name = wxPanelNameStr);
  ~wxVTKRenderWindowInteractor() override;

  // VTK's type system. A wx GL canvas cannot exist without a parent window, so New (and with
  // it NewInstance) warns and returns null: create the window with its parent.
  static wxVTKRenderWindowInteractor* New();
  vtkTypeMacro(wxVTKRenderWindowInteractor, vtkRenderWindowInteractor);
  void PrintSelf(ostream& os, vtkIndent indent) override;

  // Both bases have a size; through this class GetSize and SetSize are the window's, in
  // pixels; VTK's interactor size stays vtkRenderWindowInteractor::GetSize().
  using wxGLCanvas::GetSize;
  using wxGLCanvas::SetSize;

  // wx side: enabling the window only forwards to wx; VTK's Enabled is not touched.
  bool Enable(bool enable) override;

  // VTK side.
  void Initialize() override;
  void Start() override;
  void Enable() override;
  void Disable() override;
  void UpdateSize(int width, int height) override;
  int CreateTimer(int timerType) override;
  int DestroyTimer() override;
  void TerminateApp() override;
  void Render() override;

  virtual int GetStereo() const { return stereo; }
  virtual void StereoOn() { SetStereo(1); }
  virtual void StereoOff() { SetStereo(0); }
  virtual void SetStereo(int value);
  virtual void SetMouseCapture(int value);
  virtual void MouseCaptureOn() { SetMouseCapture(1); }
  virtual void MouseCaptureOff() { SetMouseCapture(0); }
  int GetMouseCapture() const { return mouseCapture; }
  // When 0, rendering is skipped while the top-level window is disabled.
  void SetRenderWhenDisabled(int value) { renderWhenDisabled = value; }

  // The X11 window the render window is bound to; 0 until the first paint or render.
  unsigned long GetBoundHandle() const { return nativeHandle; }
  // The X11 id of the canvas's realised window while it is shown on screen, else 0.
  unsigned long CurrentNativeHandle() const;

  // One wx timer serves every VTK timer: another request restarts it, any id stops it.
  int InternalCreateTimer(int timerId, int timerType, unsigned long duration) override;
  int InternalDestroyTimer(int platformTimerId) override;

 private:
  void OnPaint(wxPaintEvent& event);
  void OnEraseBackground(wxEraseEvent& event);
  void OnMotion(wxMouseEvent& event);
  void OnButtonDown(wxMouseEvent& event);
  void OnButtonUp(wxMouseEvent& event);
  void OnEnter(wxMouseEvent& event);
  void OnLeave(wxMouseEvent& event);
  void OnMouseWheel(wxMouseEvent& event);
  void OnMouseCaptureLost(wxMouseCaptureLostEvent& event);
  void OnKeyDown(wxKeyEvent& event);
  void OnKeyUp(wxKeyEvent& event);
  void OnChar(wxKeyEvent& event);
  void OnTimer(wxTimerEvent& event);
  void OnSize(wxSizeEvent& event);

  void SetEventInformationFlipped(int x, int y, bool control, bool shift, char keyCode);
  void SetKeyEventInformation(const wxKeyEvent& event);
  // Binds the render window to the canvas's window, or follows it to a new one.
  void BindTo(unsigned long handle);
  bool MakeContextCurrent();
  void ObserveRenderWindow();

  wxTimer timer;
  wxEventType activeButton = wxEVT_NULL;
  int stereo = 0;
  unsigned long nativeHandle = 0;
  int renderWhenDisabled = 1;
  int mouseCapture = 0;
  std::unique_ptr<wxGLContext> glContext;
  // The render window made for this window. VTK may destroy it before this object (the
  // interactor breaks its reference cycle with the render window on its last release).
  vtkWeakPointer<vtkGenericOpenGLRenderWindow> glWindow;
  unsigned long observerTags[3] = {0, 0, 0};

  wxDECLARE_CLASS(wxVTKRenderWindowInteractor);
  wxDECLARE_EVENT_TABLE();
};
