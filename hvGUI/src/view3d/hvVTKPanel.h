#pragma once
// The panel that shows one VTK scene: the VTK window filling it and the scene record. The
// 3-D device view holds one, every plot page is one. A left double-click on the window asks
// the main frame to show the window alone in full screen, or to put it back.
// A context view or anything else holding VTK references to the window or its render
// window lets them go before the panel is destroyed, so that the window goes with it.
#include <wx/panel.h>
#include <wx/sizer.h>

#include "view3d/VTKSceneClass.h"

class wxVTKRenderWindowInteractor;

class hvVTKPanel : public wxPanel {
 public:
  wxVTKRenderWindowInteractor* interactorWindow = nullptr;
  VTKSceneClass scene;
  wxBoxSizer* sizer = nullptr;

  explicit hvVTKPanel(wxWindow* parent);
  ~hvVTKPanel() override;

  // Called when the panel is resized, before its sizer lays the window out.
  virtual void OnPanelResize() {}
  // Called after the window went to full screen or came back.
  virtual void OnViewToggled() {}

  void OnMouse(wxMouseEvent& event);
  void OnSize(wxSizeEvent& event);
};
