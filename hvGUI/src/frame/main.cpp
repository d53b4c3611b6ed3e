// The desktop program Helvar3: the X11 backend of GTK (the 3-D view needs X11; XWayland
// provides it under Wayland), the toolkit's release settings, then its event loop.
#include <cstdlib>

#include <wx/app.h>
#include <wx/log.h>

#include "frame/hvGUIApp.h"

wxIMPLEMENT_APP_NO_MAIN(hvGUIApp);

int main(int argc, char** argv) {
  if (std::getenv("GDK_BACKEND") == nullptr) setenv("GDK_BACKEND", "x11", 1);
  wxDisableAsserts();
  wxLog::SetLogLevel(wxLOG_Info);
  return wxEntry(argc, argv);
}
