#pragma once
// A shown main frame with the interaction recorder in place, destroyed after the test.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "cmd/SimulationRunnerClass.h"
#include "control/hvSimControlPanel.h"
#include "frame/hvGUIFrame.h"
#include "common/GuiText.h"
#include "hvGUI/common/GuiTestHarness.h"
#include "support/TempFolder.h"

class FrameFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    wxTheApp->SetExitOnFrameDelete(false);
    // The runner reads config.ini when the panel is built; tests write theirs before.
    std::filesystem::remove_all(UserConfigFolder());
  }
  void TearDown() override {
    if (frame != nullptr) {
      frame->Destroy();
      PumpEvents();
    }
  }
  // Closes the frame as the user does, the workers joined, so a test can build another.
  void CloseFrame() {
    if (frame == nullptr) return;
    frame->Close(true);
    PumpEvents();
    frame = nullptr;
  }
  static std::string ReadFileText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  void MakeFrame() {
    frame = new hvGUIFrame;
    frame->Show();
    PumpUntil([&] { return frame->IsShownOnScreen(); });
    PumpEvents();
  }
  static void WriteConfig(const std::string& text) {
    std::filesystem::create_directories(UserConfigFolder());
    std::ofstream(UserConfigFolder() / "config.ini", std::ios::binary) << text;
  }
  hvSimControlPanel& Panel() { return *frame->controlPanel; }

  InteractionRecorder recorder;
  hvGUIFrame* frame = nullptr;
};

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
