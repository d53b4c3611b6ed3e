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
#include "hvGUI/common/GuiTestHarness.h"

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
