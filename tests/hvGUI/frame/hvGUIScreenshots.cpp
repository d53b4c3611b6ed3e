// Pictures of the main window as a person sees it: after loading examples/cell-1D.txt, after
// its run, with the light JV curve plotted and with the loss pie. They are written to the
// folder HV_SCREENSHOTS names (a temporary one without it) and checked to hold the window.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/listbox.h>
#include <wx/image.h>
#include <wx/utils.h>

#include "common/GuiText.h"
#include "common/MywxEvent.h"
#include "frame/hvViewPanels.h"
#include "hvGUI/frame/CellFrameFixture.h"
#include "plots/hvPlotDataSelectDialog.h"
#include "plots/hvPlotPanel.h"
#include "support/TempFolder.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

// Walks the main window through a whole session and takes a picture after four stages. Picture
// copies the window's pixels from the X server's root window, saves them as PNG under pictures and
// reads the file back, so SetUp must have made that folder first. Choose, Press and PickData set a
// control and then send the event a person's action would cause. The stages build on one another:
// the plots need the loaded results, and those need the finished run.
class ScreenshotTest : public CellFrameFixture {
 protected:
  void SetUp() override {
    CellFrameFixture::SetUp();
    // PNG is not among the formats wxWidgets handles from the start, so without this both the
    // saving and the reading back in Picture would fail.
    wxInitAllImageHandlers();
    const char* named = std::getenv("HV_SCREENSHOTS");
    // An empty variable counts as an unset one; taken as it is, it would give an empty path.
    pictures = named != nullptr && *named != '\0' ? std::filesystem::path(named) : folder.path / "pictures";
    std::filesystem::create_directories(pictures);
  }
  // The frame's pixels as the screen shows them, written as PNG and read back.
  void Picture(const std::string& name) {
    // Refresh marks the window as dirty and Update paints it at once. The condition below never
    // holds, so the events are pumped for the full 400 ms and late drawing gets in.
    frame->Refresh();
    frame->Update();
    PumpUntil([] { return false; }, std::chrono::milliseconds(400));
    // The window's pixels as the X server shows them, after it handled every request.
    Display* display = wxGetX11Display();
    ASSERT_NE(display, nullptr);
    // False leaves the events already queued in place, so wxWidgets still receives them.
    XSync(display, False);
    // The pixels are read from the root window, so the rectangle is in screen coordinates and must
    // lie wholly on the screen. Another window on top would be in the picture too.
    const wxRect rect = frame->GetScreenRect();
    const wxSize size = rect.GetSize();
    XImage* shown = XGetImage(display, DefaultRootWindow(display), rect.x, rect.y, static_cast<unsigned>(size.x),
                              static_cast<unsigned>(size.y), AllPlanes, ZPixmap);
    ASSERT_NE(shown, nullptr);
    wxImage image(size);
    // Brings one colour of a pixel to 0..255 whatever the depth of the display. With the mask
    // 0xF800 the shift becomes 11 and the mask 31, so a full 31 gives 31 * 255 / 31 = 255; with
    // 0xFF0000 the shift is 16 and 0x33 stays 51. A mask of zero gives 0 instead of a division by
    // zero.
    auto channel = [](unsigned long pixel, unsigned long mask) {
      int shift = 0;
      while (mask != 0 && (mask & 1) == 0) {
        mask >>= 1;
        ++shift;
      }
      return static_cast<unsigned char>(mask == 0 ? 0 : ((pixel >> shift) & mask) * 255 / mask);
    };
    for (int y = 0; y < size.y; ++y)
      for (int x = 0; x < size.x; ++x) {
        const unsigned long pixel = XGetPixel(shown, x, y);
        image.SetRGB(x, y, channel(pixel, shown->red_mask), channel(pixel, shown->green_mask),
                     channel(pixel, shown->blue_mask));
      }
    // Freed before the assertions below, since a failing one returns from the method.
    XDestroyImage(shown);
    const std::filesystem::path file = pictures / (name + ".png");
    ASSERT_TRUE(image.SaveFile(ToWx(file.string()), wxBITMAP_TYPE_PNG)) << file;
    wxImage back(ToWx(file.string()), wxBITMAP_TYPE_PNG);
    ASSERT_TRUE(back.IsOk()) << file;
    EXPECT_EQ(back.GetSize(), size) << file;
  }
  // SetStringSelection sends no event by itself, so the choice's handler runs through the one
  // built here.
  void Choose(wxChoice* choice, const std::string& item) {
    ASSERT_TRUE(choice->SetStringSelection(ToWx(item))) << item;
    wxCommandEvent event(wxEVT_CHOICE, choice->GetId());
    event.SetEventObject(choice);
    event.SetInt(choice->GetSelection());
    choice->GetEventHandler()->ProcessEvent(event);
    PumpEvents();
  }
  // Static, so that the lambda in PickData can call it without capturing the fixture.
  static void Press(wxButton* button) {
    wxCommandEvent event(wxEVT_BUTTON, button->GetId());
    event.SetEventObject(button);
    button->ProcessWindowEvent(event);
    PumpEvents();
  }
  // Opens the data dialog of the axis and applies the one row of that name.
  void PickData(wxButton* button, const std::string& name) {
    GuiSeams seams = ReplaceGuiSeams(GuiSeams());
    // The name is captured by value because the replaced function stays installed after PickData
    // returns; the next call puts in its own.
    seams.runModalDialog = [name](wxDialog& shown) {
      auto& dialog = dynamic_cast<hvPlotDataSelectDialog&>(shown);
      std::string rows;
      for (unsigned i = 0; i < dialog.listBox->GetCount(); ++i) {
        // Collects the names passed so far; when none matches, the failure message lists them all.
        rows += "'" + ToUtf8(dialog.listBox->GetString(i)) + "' ";
        if (ToUtf8(dialog.listBox->GetString(i)) != name) continue;
        // Clears what the dialog had selected, so that the named row is the single one applied.
        dialog.listBox->DeselectAll();
        dialog.listBox->SetSelection(static_cast<int>(i));
        wxCommandEvent selected(wxEVT_LISTBOX, dialog.listBox->GetId());
        selected.SetEventObject(dialog.listBox);
        selected.SetInt(static_cast<int>(i));
        dialog.listBox->GetEventHandler()->ProcessEvent(selected);
        Press(dialog.applyButton);
        return static_cast<int>(wxID_OK);
      }
      // A fatal assertion cannot be used in a function that returns a value, so the failure is
      // added and the dialog is cancelled.
      ADD_FAILURE() << "no row '" << name << "' in " << rows;
      return static_cast<int>(wxID_CANCEL);
    };
    ReplaceGuiSeams(seams);
    Press(button);
  }
  // The quotes let a search for 'Curves' match a whole item and not a part of a longer one.
  static std::string Items(const wxChoice& choice) {
    std::string items;
    for (unsigned i = 0; i < choice.GetCount(); ++i) items += "'" + ToUtf8(choice.GetString(i)) + "' ";
    return items;
  }

  std::filesystem::path pictures;
};

TEST_F(ScreenshotTest, WindowAfterLoadRunJVCurveAndLossPie) {
  MakeFrame();
  frame->SetSize(1280, 738);
  std::vector<int32_t> finished;
  // Skip passes the event on, so the program's own handling of a finished run still takes place.
  frame->controlPanel->Bind(MYWX_EVENT, [&](MywxEvent& event) {
    finished.push_back(event.code);
    event.Skip();
  }, 4);
  ASSERT_TRUE(LoadCell()) << Log();
  Picture("1-after-load");

  wxCommandEvent start(wxEVT_BUTTON, Panel().startButton->GetId());
  start.SetEventObject(Panel().startButton);
  Panel().startButton->ProcessWindowEvent(start);
  // A finish code alone is not enough: the start button must be enabled again as well. The run
  // gets up to four minutes.
  ASSERT_TRUE(PumpUntil([&] { return !finished.empty() && Panel().startButton->IsEnabled(); },
                        std::chrono::milliseconds(240000)))
      << Log();
  ASSERT_TRUE(PumpUntil([&] { return frame->resultsLoaded; }));
  Picture("2-after-run");

  hvPlotPanel& plots = *frame->plotPanel;
  const std::string groups = Items(*plots.groupChoice);
  ASSERT_NE(groups.find("'Curves'"), std::string::npos) << groups;
  Choose(plots.groupChoice, "Curves");
  PickData(plots.xButton, "Vterm");
  PickData(plots.yButton, "Jterm");
  Press(plots.newButton);
  // Gives the new plot half a second of events to be drawn before its picture is taken.
  PumpUntil([] { return false; }, std::chrono::milliseconds(500));
  Picture("3-light-JV-curve");

  ASSERT_NE(groups.find("'Losses'"), std::string::npos) << groups;
  Choose(plots.groupChoice, "Losses");
  Choose(plots.commonPlotChoice, "PLA");
  Press(plots.newButton);
  PumpUntil([] { return false; }, std::chrono::milliseconds(500));
  Picture("4-loss-pie");
}

}  // namespace
