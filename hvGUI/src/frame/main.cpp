// The desktop program Helvar3: '--help' and '--version' answer on the console without a
// window; otherwise the X11 backend of GTK (the 3-D view needs X11; XWayland provides it under
// Wayland), the toolkit's release settings, then its event loop.
#include <cstdlib>
#include <iostream>
#include <string>

#include <wx/app.h>
#include <wx/log.h>

#include "common/GuiVersion.h"
#include "frame/hvGUIApp.h"

wxIMPLEMENT_APP_NO_MAIN(hvGUIApp);

namespace {

constexpr const char* kUsage =
    "Usage: Helvar3 [--help | --version]\n"
    "\n"
    "The desktop program of the Helvar3 solar-cell simulator: open a settings file or a results\n"
    "file from the File menu, see the device in the 3-D view, run simulations locally (with hvcore\n"
    "beside this program) or in the cloud, and plot and export their results. Help, \"Settings\n"
    "lookup ...\" describes every setting. It needs an X11 display (XWayland under Wayland).\n"
    "\n"
    "  -h, --help   print this text and exit\n"
    "  --version    print the version and exit\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) {
    const std::string option = argv[1];
    if (option == "--help" || option == "-h") {
      std::cout << kUsage << std::flush;
      return 0;
    }
    if (option == "--version") {
      std::cout << "Helvar3 version " << programVersionText << std::endl;
      return 0;
    }
  }
  if (std::getenv("GDK_BACKEND") == nullptr) setenv("GDK_BACKEND", "x11", 1);
  wxDisableAsserts();
  wxLog::SetLogLevel(wxLOG_Info);
  return wxEntry(argc, argv);
}
