// The window tests' main: a private HOME, the toolkit started with a running event loop,
// assertions of the toolkit reported as test failures.
#include <gtest/gtest.h>

#include <cstdlib>

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/init.h>

#include "support/TempFolder.h"

namespace {

class GuiTestApp : public wxApp {
 public:
  bool OnInit() override { return true; }
};

void FailOnAssert(const wxString& file, int line, const wxString& function, const wxString& condition,
                  const wxString& message) {
  ADD_FAILURE_AT(file.utf8_str().data(), line)
      << "wx assertion in " << function.utf8_str().data() << ": " << condition.utf8_str().data() << " "
      << message.utf8_str().data();
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  TempFolder home;
  setenv("HOME", home.path.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home.path / "config").c_str(), 1);
  setenv("GDK_BACKEND", "x11", 1);
  wxSetAssertHandler(FailOnAssert);
  wxApp::SetInstance(new GuiTestApp);
  if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit()) {
    // 75 (a temporary failure) lets scripts/with-xvfb.sh retry on a fresh display.
    fprintf(stderr, "cannot start the toolkit (is DISPLAY set?)\n");
    return 75;
  }
  int result = 0;
  {
    wxGUIEventLoop loop;
    wxEventLoopActivator activate(&loop);
    result = RUN_ALL_TESTS();
  }
  wxTheApp->OnExit();
  wxEntryCleanup();
  return result;
}
