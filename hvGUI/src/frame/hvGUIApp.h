#pragma once
// The desktop program's application object: creates and shows the one main frame.
#include <wx/app.h>

class hvGUIFrame;

class hvGUIApp : public wxApp {
 public:
  hvGUIFrame* frame = nullptr;
  bool OnInit() override;
};

wxDECLARE_APP(hvGUIApp);
