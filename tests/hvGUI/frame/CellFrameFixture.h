#pragma once
// The main frame with its own copy of examples/cell-1D.txt, for the window tests whose
// programs know the examples folder.
#include <filesystem>
#include <string>

#include "common/GuiText.h"
#include "hvGUI/frame/GuiFixtures.h"
#include "support/TempFolder.h"

// A frame that opens its own copy of examples/cell-1D.txt through the Open menu.
class CellFrameFixture : public FrameFixture {
 protected:
  void SetUp() override {
    FrameFixture::SetUp();
    settingsPath = folder / "cell-1D.txt";
    std::filesystem::copy_file(std::string(HV_EXAMPLES) + "/cell-1D.txt", settingsPath);
  }
  void TearDown() override {
    CloseFrame();
    FrameFixture::TearDown();
  }
  std::string Log() { return ToUtf8(Panel().log->GetValue()); }
  // Opens the copy as the menu does, the file chooser answering with it; true when the
  // log reports the mesh.
  bool LoadCell() {
    GuiSeams seams = ReplaceGuiSeams(GuiSeams());
    seams.chooseFile = [this](wxWindow*, const FileChoice&) { return settingsPath; };
    ReplaceGuiSeams(seams);
    wxCommandEvent event(wxEVT_MENU, frame->openSettingsId);
    frame->ProcessWindowEvent(event);
    const bool loaded = PumpUntil([&] { return Log().find("elements\n") != std::string::npos; });
    PumpEvents();
    return loaded;
  }

  TempFolder folder;
  std::filesystem::path settingsPath;
};
