/*
 * Brings up the main frame, then lets wxWidgets enter its event loop.
 */
#include "frame/hvGUIApp.h"

#include "frame/hvGUIFrame.h"

bool hvGUIApp::OnInit() {
  frame = new hvGUIFrame();
  frame->Show(true);
  return true;
}
