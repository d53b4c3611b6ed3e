#pragma once
// The window tests' harness: a wx application with a running event loop on the test's main
// thread, HOME and XDG_CONFIG_HOME in a temporary folder, toolkit assertions turned into test
// failures, and a recorder in place of every blocking interaction (boxes answer as scripted).
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/msgdlg.h>

#include "common/GuiThread.h"

// Runs the event loop until the condition holds or the time is up; true when it held.
inline bool PumpUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds limit = std::chrono::milliseconds(10000)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (true) {
    if (wxEventLoopBase* loop = wxEventLoopBase::GetActive()) loop->YieldFor(wxEVT_CATEGORY_ALL);
    wxTheApp->ProcessPendingEvents();
    wxTheApp->ProcessIdle();
    if (condition()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Handles whatever is queued now.
inline void PumpEvents() {
  PumpUntil([] { return true; });
}

struct RecordedBox {
  std::string text;
  std::string caption;
  long style = 0;
  bool onGuiThread = false;
};

// Records every box and answers with the scripted answer; the other seams fail the test.
class InteractionRecorder {
 public:
  int answer = wxOK;

  InteractionRecorder() {
    GuiSeams seams;
    seams.showMessageBox = [this](const std::string& text, const std::string& caption, long style) {
      std::lock_guard lock(mutex_);
      boxes_.push_back({text, caption, style, wxThread::IsMain()});
      return answer;
    };
    seams.runModalDialog = [](wxDialog&) {
      ADD_FAILURE() << "unexpected modal dialog";
      return wxID_CANCEL;
    };
    seams.chooseFile = [](wxWindow*, const FileChoice&) {
      ADD_FAILURE() << "unexpected file chooser";
      return std::filesystem::path();
    };
    seams.showPopupMenu = [](wxWindow&, wxMenu&, const wxPoint&) {
      ADD_FAILURE() << "unexpected popup menu";
      return static_cast<int>(wxID_NONE);
    };
    previous_ = ReplaceGuiSeams(seams);
  }
  ~InteractionRecorder() { ReplaceGuiSeams(previous_); }
  std::vector<RecordedBox> Boxes() {
    std::lock_guard lock(mutex_);
    return boxes_;
  }

 private:
  std::mutex mutex_;
  std::vector<RecordedBox> boxes_;
  GuiSeams previous_;
};
