// The control panel's run workers: the start worker that hands the run with the panel's
// overrides to the job runner (a local core offline, a cloud simulation online), the output
// lines and end markers of the core, the finish worker with the download of cloud results,
// the Excel workbook and its retry, cancel and disconnect.
#include <charconv>
#include <chrono>
#include <thread>

#include <wx/msgdlg.h>

#include "common/GuiText.h"
#include "common/GuiThread.h"
#include "common/GuiVersion.h"
#include "common/MywxEvent.h"
#include "control/CloudRules.h"
#include "control/ControlPanelRules.h"
#include "control/hvCloudPanel.h"
#include "control/hvSimControlPanel.h"
#include "syntax/hvSettingsClass.h"

namespace {

const char* const kSeparator = "----------------------------------- \n";

void ShowErrorBox(const std::string& text) { ShowMessageBox(text, "Error", wxOK | wxCENTRE | wxICON_ERROR); }

std::string FirstError(const MessageList& messages) {
  return messages.errors.empty() ? std::string() : messages.errors.front();
}

// Strips one pair of single quotes: the five characters 'abc' give abc through substr(1, 3). The
// size check keeps a lone quote, which is both front and back, as it is.
std::string Unquoted(std::string text) {
  if (text.size() >= 2 && text.front() == '\'' && text.back() == '\'') text = text.substr(1, text.size() - 2);
  return text;
}

std::wstring Wide(const std::string& utf8) { return ToWx(utf8).ToStdWstring(); }

}  // namespace

// Starts nothing itself: the parent receives event 1, and RunSimulation later runs on a worker.
void hvSimControlPanel::OnStart(wxCommandEvent&) { PostMywxEvent(GetParent(), MywxEvent(MYWX_EVENT, 1)); }

// The code tells FinishRun how the run ended: 0 completed, -1 cancelled, -2 failed while
// computing, -3 no longer followed but still in the cloud, -5 never started properly.
void hvSimControlPanel::PostRunEnded(int32_t code) {
  MywxEvent event(MYWX_EVENT, 3);
  event.code = code;
  PostMywxEvent(this, event);
}

// Runs on the start worker. It copies the overrides from the controls, enters the running state,
// hands the run to the runner and returns while the run goes on. Failures end in PostRunEnded, so
// the finish worker cleans up after them too.
void hvSimControlPanel::RunSimulation() {
  MessageList messages;
  PostClearLog();
  std::string solutionType, coreVersion, cpuText;
  bool storeMaps = false, appendType = false;
  // The run holds its own reference: a load meanwhile replaces the frame's and the panel's.
  std::shared_ptr<hvSettingsClass> runSettings;
  // One visit to the GUI thread reads all controls, so the values belong together. If the call
  // could not run, nothing has been started and there is nothing to undo.
  const bool read = InvokeOnGuiThread([&] {
    solutionType = ToUtf8(solutionTypeChoice->GetStringSelection());
    storeMaps = storeMapsCheck->GetValue();
    appendType = appendSolutionTypeCheck->GetValue();
    coreVersion = ToUtf8(coreVersionChoice->GetStringSelection());
    cpuText = ToUtf8(cpuChoice->GetStringSelection());
    runSettings = settings;
  });
  if (!read) return;
  if (runSettings == nullptr) {
    PostRunEnded(-5);
    ShowErrorBox("internal: a run was started without settings");
    return;
  }
  std::string settingsType;
  if (ParameterClass* type = runSettings->FindParameter("Solver.SolutionType")) settingsType = Unquoted(type->textValue);
  const RunRequest request =
      BuildRunRequest(solutionType, storeMaps, appendType, runSettings->resultsFilePath, settingsType);

  bool cloudRun = false;
  // Whether this is a cloud run is decided once, together with the running state, and kept in
  // cloudRun for the rest of the start. Clearing the cancel request and marking the cloud start
  // under one lock means a cancel sees both or neither. Disconnect stays disabled until there is a
  // run to detach.
  InvokeOnGuiThread([&] {
    std::lock_guard lock(startMutex_);
    cancelRequested = false;
    SetRunning(true);
    cloudRun = online;
    cloudStartInProgress_ = cloudRun;
    if (cloudRun) disconnectButton->Disable();
  });
  int32_t cpuCount = 1;
  // A text that is empty or not a number leaves the count at 1, while "8" gives 8.
  std::from_chars(cpuText.data(), cpuText.data() + cpuText.size(), cpuCount);
  runner.cpus = cpuCount;
  // Forgets the id of an earlier run. Otherwise a start that fails before creating anything would
  // let KeepOrDeleteFailedRun delete that older simulation.
  runner.createdSimulationId = -1;
  if (cloudRun && coreVersion.empty())
    messages.AddError(std::string("the cloud service offers no core version up to ") + programVersionText +
                      "; please update the program");
  else
    messages.Merge(runner.StartSimulation(*runSettings, request.overrides, request.resultsName, coreVersion, false));
  bool cancelled = false;
  {
    // Ending the start and reading the cancel request under the same lock leaves no gap: an
    // earlier online cancel is seen here, a later one finds the flag down and aborts the run in
    // OnCancel.
    std::lock_guard lock(startMutex_);
    cloudStartInProgress_ = false;
    cancelled = cancelRequested;
  }
  if (messages.hasError) {
    InvokeOnGuiThread([&] { SetRunning(false); });
    PostRunEnded(cancelled ? -1 : -5);
    ShowErrorBox(FirstError(messages));
    return;
  }
  if (cloudRun) {
    // A cancel that came while the run was created ends it now.
    if (cancelled) {
      bool stopped = false;
      const MessageList aborted = runner.Abort(stopped);
      if (aborted.hasError) {
        ShowErrorBox(FirstError(aborted));
        PostRunEnded(-3);
      } else {
        PostRunEnded(-1);
      }
      return;
    }
    cloudPanel->AddRunningSimulation(StartedRunRecord(cpuCount, runner.requiredRam, runner.resultsPath));
    InvokeOnGuiThread([&] { disconnectButton->Enable(); });
  }
  PostStatusText("simulation running ...");
}

// Ordinary lines go to the log. A marker line is not logged itself; its code ends the run.
void hvSimControlPanel::OnCoreOutputLine(std::wstring line, void* user) {
  auto* panel = static_cast<hvSimControlPanel*>(user);
  const std::optional<int32_t> code = CoreMarkerCode(line);
  if (!code) {
    panel->PostLogText(line);
    return;
  }
  if (line == L"PROZESSEND_NOTSTARTED") panel->PostLogText(L"error: problem starting local simulation, please report GUI bug");
  panel->PostRunEnded(*code);
}

// The finish work sleeps, downloads and waits for the GUI thread, so it needs a worker. The code
// is copied because the event does not outlive this handler.
void hvSimControlPanel::OnRunEnded(MywxEvent& event) {
  const int32_t code = event.code;
  workers.Start([this, code] { FinishRun(code); });
}

// WriteExcelFile reports through retry whether another attempt makes sense, so the loop ends when
// it clears the flag or the user declines. Errors are cleared only before a new attempt, so the
// last ones remain for the final box. Results in run.abc give the workbook run.xlsx.
void hvSimControlPanel::WriteWorkbook(MessageList& messages) {
  PostStatusText("writing Excel file ...");
  // A short pause lets the core's last write to the results file settle.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  std::filesystem::path workbook = runner.resultsPath;
  workbook.replace_extension(".xlsx");
  bool retry = true;
  while (retry) {
    WriteExcelFile(&retry, workbook, &messages);
    if (!retry) break;
    const int answer = ShowMessageBox("Problem creating Excel file:\n" + FirstError(messages) + "\nPress OK to retry",
                                      "Error", wxOK | wxCANCEL | wxCENTRE | wxICON_ERROR);
    if (answer != wxOK) break;
    messages.Clear();
  }
  if (messages.hasError) ShowErrorBox("error creating Excel file: " + FirstError(messages));
}

// Code -2 with a known simulation downloads what there is and never reaches the delete call below.
// Code -5 deletes by the id the start created.
void hvSimControlPanel::KeepOrDeleteFailedRun(int32_t code) {
  if (code == -2 && runner.simulationId > 0) {
    // What the run computed before its error is fetched; the cloud copy goes only then.
    const MessageList downloaded = runner.DownloadResults();
    if (downloaded.hasError)
      PostLogText(Wide("Warning: the cloud simulation is kept, its results could not be downloaded: " +
                       FirstError(downloaded) + "\n"));
    else
      PostLogText(Wide("Warning: the results computed before the error are in '" +
                       runner.resultsPath.filename().string() + "'\n"));
    return;
  }
  // A failed start deletes the simulation its create made, even one never followed.
  const int64_t id = code == -5 ? runner.createdSimulationId : runner.simulationId.load();
  // RunSimulation presets the created id to -1, so a start that created nothing ends here.
  if (id <= 0) return;
  const MessageList deleted = runner.DeleteCloudSimulation(id);
  if (deleted.hasError) ShowErrorBox("error deleting cloud simulation: " + FirstError(deleted));
}

// Runs on the finish worker. The code selects the download, workbook, log lines or cloud cleanup,
// and may change on the way. Event 4 then carries the final code, and the running state is dropped
// last.
void hvSimControlPanel::FinishRun(int32_t code) {
  MessageList messages;
  MywxEvent finished(MYWX_EVENT, 4);
  const bool cloudRun = online;
  if (cloudRun) {
    // The websocket is joined before the log file is closed, so its thread has ended by then.
    runner.rest.JoinWebsocket();
    if (runner.runLog.is_open()) runner.runLog.close();
  }
  switch (code) {
    case 0:
      finished.path = runner.resultsPath;
      if (cloudRun) {
        PostStatusText("downloading results ...");
        messages.Merge(runner.DownloadResults());
        if (messages.hasError) {
          // Changing the code does not enter the -2 case: the switch is left, no cleanup is
          // called, and only the finished event reports the failure.
          code = -2;
          ShowErrorBox("error downloading results: " + FirstError(messages));
          break;
        }
      }
      // A workbook that cannot be written shows its own error but leaves the run's code at 0.
      WriteWorkbook(messages);
      break;
    case -1:
      PostLogText(Wide(kSeparator));
      PostLogText(L"Warning: simulation canceled \n");
      PostLogText(Wide(kSeparator));
      break;
    case -2:
      if (cloudRun) KeepOrDeleteFailedRun(code);
      ShowErrorBox("error during simulation, see log output for details");
      break;
    case -3:
      PostLogText(Wide(kSeparator));
      PostLogText(L"simulation disconnected (still present in the cloud) \n");
      PostLogText(Wide(kSeparator));
      ShowErrorBox("simulation was disconnected due to a cloud connection problem, but is still present in the cloud");
      break;
    case -5:
      if (cloudRun) KeepOrDeleteFailedRun(code);
      break;
    default: break;
  }
  finished.code = code;
  PostMywxEvent(this, finished);
  InvokeOnGuiThread([&] { SetRunning(false); });
}

// Offline, the abort is enough, since the core's end marker brings the run-ended event. Online,
// this handler posts that event itself, unless a start is under way, in which case RunSimulation
// picks up the request.
void hvSimControlPanel::OnCancel(wxCommandEvent&) {
  if (ShowMessageBox("are you sure you want to cancel this simulation / download?", "Warning",
                     wxYES_NO | wxICON_QUESTION) != wxYES)
    return;
  if (online) {
    std::lock_guard lock(startMutex_);
    cancelRequested = true;
    if (cloudStartInProgress_) return;
  }
  bool stopped = false;
  const MessageList aborted = runner.Abort(stopped);
  if (!online) return;
  if (aborted.hasError) {
    // The run is no longer followed but still in the cloud: the panel leaves the running state.
    ShowErrorBox(FirstError(aborted));
    PostRunEnded(-3);
    return;
  }
  if (stopped) PostRunEnded(-1);
}

void hvSimControlPanel::OnDisconnect(wxCommandEvent&) {
  if (online) DisconnectRun();
  SetRunning(false);
}
