// The update worker of the control panel: downloads, checks and installs the program update
// through the job runner, then starts the new program detached and closes the frame. On any
// failure the old program keeps running, with the error shown and the panel offline.
#include <wx/msgdlg.h>
#include <wx/utils.h>

#include "cmd/ChildProcess.h"
#include "cmd/ProgramUpdate.h"
#include "common/GuiThread.h"
#include "common/MainFrameRequests.h"
#include "control/CloudRules.h"
#include "control/hvSimControlPanel.h"

void hvSimControlPanel::RunUpdate() {
  cancelRequested = false;
  InvokeOnGuiThread([this] { updateDisabler_ = std::make_unique<wxWindowDisabler>(); });
  PostStatusText("Updating ...");
  SetTransferLabel("update");
  MessageList messages = runner.DownloadUpdate();
  SetTransferLabel("");
  if (!messages.hasError) {
    const std::filesystem::path program = runner.programDirectory / kUpdatedProgramName;
    std::string error;
    if (StartDetachedProgram(program, error)) {
      // The windows stay disabled while the frame closes.
      InvokeOnGuiThread([this] {
        if (auto* frame = dynamic_cast<MainFrameRequests*>(wxGetTopLevelParent(this))) frame->RequestFrameClose();
      });
      return;
    }
    messages.AddError("the updated program '" + program.string() + "' could not be started: " + error +
                      "; please start it yourself");
  }
  runner.Disconnect();
  PostStatusText("Ready");
  ShowMessageBox(messages.errors.front(), "Error", wxOK | wxCENTRE | wxICON_ERROR);
  InvokeOnGuiThread([this] {
    updateDisabler_.reset();
    ShowOffline();
  });
}
