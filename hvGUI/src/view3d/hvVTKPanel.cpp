#include "view3d/hvVTKPanel.h"

#include <wx/app.h>

#include "common/MainFrameRequests.h"
#include "view3d/wxVTKRenderWindowInteractor.h"

hvVTKPanel::hvVTKPanel(wxWindow* parent)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER, "panel") {
  sizer = new wxBoxSizer(wxVERTICAL);
  interactorWindow =
      new wxVTKRenderWindowInteractor(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxWANTS_CHARS, "panel");
  sizer->Add(interactorWindow, 1, wxALL | wxEXPAND, 0);
  SetSizer(sizer);
  interactorWindow->MouseCaptureOff();
  scene.Setup(interactorWindow);
  interactorWindow->Bind(wxEVT_LEFT_DCLICK, &hvVTKPanel::OnMouse, this);
  Bind(wxEVT_SIZE, &hvVTKPanel::OnSize, this);
}

hvVTKPanel::~hvVTKPanel() {
  // The window is a child window and a reference-counted VTK object: wx must not delete it.
  // The scene lets go first (style and widgets before the render window), then the window
  // leaves whatever parent holds it now (the frame while it is full screen), and the last
  // VTK reference destroys it once.
  scene.Release();
  interactorWindow->Unbind(wxEVT_LEFT_DCLICK, &hvVTKPanel::OnMouse, this);
  if (wxWindow* parent = interactorWindow->GetParent()) parent->RemoveChild(interactorWindow);
  interactorWindow->Delete();
  interactorWindow = nullptr;
}

void hvVTKPanel::OnMouse(wxMouseEvent& event) {
  if (auto* frame = dynamic_cast<MainFrameRequests*>(wxTheApp != nullptr ? wxTheApp->GetTopWindow() : nullptr)) {
    frame->ToggleFullScreen(interactorWindow, sizer);
    OnViewToggled();
  }
  event.Skip();
}

void hvVTKPanel::OnSize(wxSizeEvent& event) {
  OnPanelResize();
  event.Skip();
}
