#pragma once
// The cloud panel of the simulation control panel: the user's cloud simulations and usage.
// Here only its place in the window tree (disabled until the program goes online) and its
// status texts, which reach the main frame's status line through the parent windows.
#include <string>

#include <wx/panel.h>

class SimulationRunnerClass;

class hvCloudPanel : public wxPanel {
 public:
  hvCloudPanel(wxWindow* parent, SimulationRunnerClass& runner);
  // Posts id 6 with the UTF-8 text to the panel itself; no binding here takes it, so it
  // travels up to the main frame. Safe from any thread.
  void PostStatusText(const std::string& text);

 private:
  SimulationRunnerClass& runner_;
};
