#include "hvGUIApp.h"

#include "hvGUIFrame.h"

bool hvGUIApp::OnInit() {
  frame = new hvGUIFrame();
  frame->Show(true);
  return true;
}
