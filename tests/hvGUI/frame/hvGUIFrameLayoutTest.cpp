// What a person sees of the main window: at the smallest window size and on a smaller screen,
// before and after a settings file is loaded, every shown control of the control panel, of
// the plot panel and of each dialog gets at least its best size, so no text is cut.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>

#include <wx/anybutton.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/radiobut.h>
#include <wx/stattext.h>

#include <glib.h>
#include <vtkRenderer.h>

#include "common/GuiText.h"
#include "control/hvCloudOptionsDialog.h"
#include "control/hvPWChangeDialog.h"
#include "control/hvPasswordDialog.h"
#include "control/hvUpdateDialog.h"
#include "frame/SettingsHelpDialog.h"
#include "frame/hvMaxSweepPointsDialog.h"
#include "frame/hvViewPanels.h"
#include "hvGUI/frame/CellFrameFixture.h"
#include "view3d/hvThreeDPanel.h"
#include "view3d/hvVTKPanel.h"

namespace {

// A control whose text is cut when it gets less than its best size; scrolled controls (text
// boxes, lists) are left out.
bool ShowsText(wxWindow* window) {
  return dynamic_cast<wxStaticText*>(window) != nullptr || dynamic_cast<wxAnyButton*>(window) != nullptr ||
         dynamic_cast<wxCheckBox*>(window) != nullptr || dynamic_cast<wxChoice*>(window) != nullptr ||
         dynamic_cast<wxRadioButton*>(window) != nullptr || dynamic_cast<wxComboBox*>(window) != nullptr;
}

// Lists every shown text control under the window that is smaller than its best size, with
// its label, and how many were checked.
std::string ClippedControls(wxWindow* root, int& checked) {
  std::ostringstream clipped;
  std::function<void(wxWindow*)> visit = [&](wxWindow* window) {
    for (wxWindow* child : window->GetChildren()) {
      if (!child->IsShown()) continue;
      if (ShowsText(child)) {
        ++checked;
        const wxSize size = child->GetSize();
        const wxSize best = child->GetBestSize();
        if (size.x < best.x || size.y < best.y)
          clipped << "'" << ToUtf8(child->GetLabel()) << "' (" << ToUtf8(wxString(child->GetClassInfo()->GetClassName())) << ") "
                  << size.x << "x" << size.y << " < best " << best.x << "x" << best.y << "\n";
      }
      visit(child);
    }
  };
  visit(root);
  return clipped.str();
}

void ExpectNothingClipped(wxWindow* root, const std::string& where, int atLeast) {
  int checked = 0;
  EXPECT_EQ(ClippedControls(root, checked), "") << where;
  EXPECT_GE(checked, atLeast) << where;
}

// The toolkit's warnings and critical messages, counted while a test runs.
std::vector<std::string> toolkitWarnings;

void RecordToolkitWarning(const gchar* domain, GLogLevelFlags, const gchar* message, gpointer) {
  toolkitWarnings.push_back(std::string(domain != nullptr ? domain : "") + ": " + (message != nullptr ? message : ""));
}

class FrameLayoutTest : public CellFrameFixture {
 protected:
  void SetUp() override {
    toolkitWarnings.clear();
    for (const char* domain : {"Gtk", "Gdk", "GLib-GObject"})
      handlers.emplace_back(domain, g_log_set_handler(domain, static_cast<GLogLevelFlags>(G_LOG_LEVEL_WARNING |
                                                                                          G_LOG_LEVEL_CRITICAL),
                                                      RecordToolkitWarning, nullptr));
    CellFrameFixture::SetUp();
  }
  void TearDown() override {
    CellFrameFixture::TearDown();
    for (const auto& [domain, id] : handlers) g_log_remove_handler(domain, id);
    std::string all;
    for (const std::string& warning : toolkitWarnings) all += warning + "\n";
    EXPECT_EQ(all, "") << "the toolkit warned";
  }
  // The frame at the given outer size; a size below the frame's minimum stands for a screen
  // smaller than the minimum, on which the window manager gives the window what it has.
  void Resize(const wxSize& size) {
    frame->SetMinSize(wxSize(std::min(size.x, frame->GetMinSize().x), std::min(size.y, frame->GetMinSize().y)));
    frame->SetSize(size);
    frame->Layout();
    PumpUntil([&] { return frame->GetSize() == size; }, std::chrono::milliseconds(3000));
    PumpEvents();
  }
  void Load() { ASSERT_TRUE(LoadCell()) << Log(); }
  // The dialogs run themselves modal when they are built: the modal seam shows each one
  // modeless, lets it lay out, checks it and closes it as Cancel would.
  void CheckModalDialogs() {
    GuiSeams seams = ReplaceGuiSeams(GuiSeams());
    seams.runModalDialog = [this](wxDialog& dialog) {
      ShowAndCheck(dialog);
      return static_cast<int>(wxID_CANCEL);
    };
    ReplaceGuiSeams(seams);
  }
  void ShowAndCheck(wxDialog& dialog) {
    dialog.Show();
    PumpUntil([&] { return dialog.IsShownOnScreen(); }, std::chrono::milliseconds(3000));
    PumpEvents();
    ExpectNothingClipped(&dialog, ToUtf8(dialog.GetTitle()), 1);
    checkedDialogs.push_back(ToUtf8(dialog.GetTitle()));
    dialog.Hide();
  }

  std::vector<std::string> checkedDialogs;
  std::vector<std::pair<const char*, guint>> handlers;
};
const wxSize kSizes[] = {wxSize(1280, 738), wxSize(1024, 700)};

TEST_F(FrameLayoutTest, ControlAndPlotPanelsShowEveryTextWholeBeforeAndAfterLoading) {
  MakeFrame();
  for (const wxSize& size : kSizes) {
    const std::string where = std::to_string(size.x) + "x" + std::to_string(size.y);
    Resize(size);
    ExpectNothingClipped(frame->controlPanel, "control panel at start, " + where, 12);
  }
  Load();
  for (const wxSize& size : kSizes) {
    const std::string where = std::to_string(size.x) + "x" + std::to_string(size.y);
    Resize(size);
    ExpectNothingClipped(frame->controlPanel, "control panel after loading, " + where, 12);
    ExpectNothingClipped(frame->plotPanel, "plot panel after loading, " + where, 1);
  }
}

TEST_F(FrameLayoutTest, EveryDialogShowsEveryTextWhole) {
  MakeFrame();
  Load();
  CheckModalDialogs();
  SimulationRunnerClass* runner = &Panel().runner;
  std::string user, password, newPassword;
  bool remember = false;
  MessageList messages;
  int count = 25;
  new hvCloudOptionsDialog(runner);
  new hvPWChangeDialog(runner, &newPassword);
  new hvPasswordDialog(&user, &password, &remember, true, &messages);
  new SettingsHelpDialog(frame->settings.get());
  new hvMaxSweepPointsDialog(&count);
  PumpEvents();
  auto* update = new hvUpdateDialog(frame, "Update", "a new version is available");
  ShowAndCheck(*update);
  update->Destroy();
  PumpEvents();
  EXPECT_EQ(checkedDialogs.size(), 6u);
}

// The loaded device seen through the 3-D view's camera: the pixel box of its bounds' corners
// fills at least 60 % of the view's width or height and stays inside the view.
TEST_F(FrameLayoutTest, LoadedDeviceFillsTheThreeDViewThroughItsCamera) {
  MakeFrame();
  Resize(kSizes[0]);
  Load();
  vtkRenderer* renderer = frame->threeDPanel->vtkPanel->scene.renderer;
  ASSERT_NE(renderer, nullptr);
  double bounds[6];
  renderer->ComputeVisiblePropBounds(bounds);
  const int* view = renderer->GetSize();
  ASSERT_GT(view[0], 100);
  ASSERT_GT(view[1], 100);
  double low[2] = {1e300, 1e300}, high[2] = {-1e300, -1e300};
  for (int corner = 0; corner < 8; ++corner) {
    renderer->SetWorldPoint(bounds[corner & 1], bounds[2 + ((corner >> 1) & 1)], bounds[4 + ((corner >> 2) & 1)], 1.0);
    renderer->WorldToDisplay();
    const double* pixel = renderer->GetDisplayPoint();
    for (int axis = 0; axis < 2; ++axis) {
      low[axis] = std::min(low[axis], pixel[axis]);
      high[axis] = std::max(high[axis], pixel[axis]);
    }
  }
  const double width = (high[0] - low[0]) / view[0];
  const double height = (high[1] - low[1]) / view[1];
  EXPECT_GE(std::max(width, height), 0.6) << "the device fills " << width << " of the width, " << height
                                          << " of the height";
  EXPECT_GE(low[0], -1.0);
  EXPECT_GE(low[1], -1.0);
  EXPECT_LE(high[0], view[0] + 1.0);
  EXPECT_LE(high[1], view[1] + 1.0);
}

}  // namespace
