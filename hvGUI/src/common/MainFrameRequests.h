#pragma once
// What the windows inside the main frame ask of it, found through their top-level window:
// a VTK panel puts its view alone into full screen and back, the update worker closes the
// program. The main frame implements it, so that those windows need not know its class.
class wxSizer;
class wxWindow;

class MainFrameRequests {
 public:
  virtual ~MainFrameRequests() = default;
  // Moves the view window alone into full screen and back, restoring its parent and slot.
  virtual void ToggleFullScreen(wxWindow* view, wxSizer* homeSizer) = 0;
  // Asks the frame to close without waiting for it; callable from any thread.
  virtual void RequestFrameClose() = 0;
};
