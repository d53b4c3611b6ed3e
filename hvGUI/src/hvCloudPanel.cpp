/*
 * Builds the panel greyed out and wraps each status text, converted from UTF-8 to the toolkit's
 * string, in an event.
 */
#include "hvCloudPanel.h"

#include "GuiText.h"
#include "MywxEvent.h"

hvCloudPanel::hvCloudPanel(wxWindow* parent, SimulationRunnerClass& runner)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER, "panel"),
      runner_(runner) {
  Disable();
}

void hvCloudPanel::PostStatusText(const std::string& text) {
  MywxEvent event(MYWX_EVENT, 6);
  event.text = ToWx(text);
  PostMywxEvent(this, event);
}
