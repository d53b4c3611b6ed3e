#pragma once
// The places of the 3-D device view and of the plots on the right of the main frame; the
// visualisation fills them.
#include <wx/panel.h>

#include "hvThreeDPanel.h"

class hvPlotPanel : public wxPanel {
 public:
  explicit hvPlotPanel(wxWindow* parent) : wxPanel(parent, wxID_ANY) {}
};
