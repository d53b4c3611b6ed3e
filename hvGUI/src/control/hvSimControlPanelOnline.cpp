// Going online and offline: the login, the core-version and CPU choices from the account, the
// offer of a newer program, the cloud panel's refresh; the lost connection; the cloud
// client's password and transfer-progress callbacks; reattaching to a cloud simulation.
#include <wx/msgdlg.h>
#include <wx/sizer.h>

#include "cloud/CredentialStore.h"
#include "common/GuiText.h"
#include "common/GuiThread.h"
#include "common/GuiVersion.h"
#include "common/MywxEvent.h"
#include "control/CloudRules.h"
#include "control/hvCloudPanel.h"
#include "control/hvPasswordDialog.h"
#include "control/hvSimControlPanel.h"
#include "control/hvUpdateDialog.h"

namespace {

// The warning appears only above this count: 20 simulations pass silently, 21 show it. The message
// text spells the number out itself, so change both together.
constexpr int32_t kManySimulations = 20;

// Only the first collected error reaches the user; a list without errors gives an empty box text
// instead of reading from an empty vector.
void ShowErrorBox(const MessageList& messages) {
  const std::string text = messages.errors.empty() ? std::string() : messages.errors.front();
  ShowMessageBox(text, "Error", wxOK | wxCENTRE | wxICON_ERROR);
}

// The parent is laid out again because the new label can have another width, and the centred text
// would otherwise keep its old place.
void SetStatusLabel(wxStaticText* status, const char* label, const wxColour& colour) {
  status->SetForegroundColour(colour);
  status->SetLabel(label);
  status->SetWindowStyle(status->GetWindowStyle() | wxALIGN_CENTRE_HORIZONTAL);
  if (wxWindow* parent = status->GetParent()) parent->Layout();
}

}  // namespace

// The direction depends on the online flag alone and the event is not read, which is why an empty
// event will do.
void hvSimControlPanel::OnGoOnline(wxCommandEvent&) {
  if (online)
    GoOffline();
  else
    GoOnline();
}

// Resets controls only. The online flag, the client connection and the cloud panel stay as they
// are, so callers deal with those themselves. The single entries left in the two choices are what
// RunSimulation later reads for a local run: one CPU and the program's own version.
void hvSimControlPanel::ShowOffline() {
  SetStatusLabel(statusText, "Offline", wxTheColourDatabase->Find("RED"));
  goOnlineButton->SetLabel("Go Online");
  cpuChoice->Clear();
  cpuChoice->Append("1");
  cpuChoice->SetSelection(0);
  cpuChoice->Disable();
  coreVersionChoice->Clear();
  coreVersionChoice->Append(programVersionText);
  coreVersionChoice->SetSelection(0);
}

// Logs in step by step on the GUI thread: connect, compare versions, offer an update, fill the
// choices from the account, and only then raise the online flag and start the refresh. A failed
// connect needs no undoing; a failed version or account query goes through the fail helper.
void hvSimControlPanel::GoOnline() {
  MessageList messages = runner.Connect();
  if (messages.hasError) {
    ShowErrorBox(messages);
    return;
  }
  // Offline always means disconnected, so a failure from here on disconnects again.
  const auto fail = [this](const MessageList& failed) {
    runner.Disconnect();
    ShowOffline();
    ShowErrorBox(failed);
  };
  std::vector<std::string> versions;
  std::string newest;
  bool upToDate = true;
  messages.Merge(runner.GetVersionInfo(versions, newest, upToDate));
  if (messages.hasError) {
    fail(messages);
    return;
  }
  if (!upToDate) {
    const std::string host = runner.GetWebHost();
    const std::string page = ChangelogPageAddress(host);
    std::string changelog;
    // A changelog that cannot be fetched does not stop the offer: its error stays out of messages,
    // and a substitute text built from the page address is shown.
    const MessageList fetched = runner.rest.GetChangelog(host, changelog);
    const std::string shown = fetched.hasError ? ChangelogSubstitute(page) : ShortenChangelog(changelog, page);
    auto* offer = new hvUpdateDialog(this, "Update Now?", UpdateOfferText(newest, WebAddress(host), shown));
    const int answer = RunModalDialog(*offer);
    offer->Destroy();
    // Any other answer declines the offer, and the login goes on with the present program.
    if (answer == wxID_OK) {
      // The worker uses the client on its own; the panel is offline until the program ends.
      runner.Disconnect();
      ShowOffline();
      if (!workers.Start([this] { RunUpdate(); })) ShowErrorBox(MessageListWithError("cannot start the update"));
      return;
    }
  }

  // The list can end up empty, either because the account reports no versions or because none of
  // them is a valid choice. RunSimulation then reads an empty core version and refuses the cloud
  // run with an error.
  const std::vector<std::string> choices = CoreVersionChoices(versions, programVersionText);
  coreVersionChoice->Clear();
  if (!versions.empty()) {
    for (const std::string& version : choices) coreVersionChoice->Append(ToWx(version));
    coreVersionChoice->Enable();
    if (!choices.empty()) coreVersionChoice->SetSelection(0);
  }
  SetStatusLabel(statusText, "Online", wxTheColourDatabase->Find("DARK GREEN"));
  goOnlineButton->SetLabel("Go Offline");

  CloudQuotaRecord quota;
  messages.Merge(runner.GetAccountInfo(quota));
  if (messages.hasError) {
    fail(messages);
    return;
  }
  const std::vector<std::string> cpus = CpuChoices(quota.cpuMax);
  if (!cpus.empty()) {
    cpuChoice->Enable();
    cpuChoice->Clear();
    for (const std::string& cpu : cpus) cpuChoice->Append(cpu);
    cpuChoice->SetSelection(0);
  }
  // Raised only after the version and account queries have succeeded, because workers read this
  // flag to choose between a local and a cloud run.
  online = true;
  cloudPanel->Enable();

  int32_t count = 0;
  messages.Merge(runner.rest.GetSimulationListSize(count));
  if (messages.hasError) {
    ShowErrorBox(messages);
    return;
  }
  if (count > kManySimulations)
    ShowMessageBox(
        "you have more than 20 not-yet-downloaded or aborted simulations in the cloud; please consider clearing those "
        "simulations by downloading / deleting (right-click in the cloud-simulations list), because a very long "
        "list may lead to GUI performance problems",
        "too many cloud simulations", wxOK | wxCENTRE | wxICON_WARNING);
  cloudPanel->StartRefresh();
}

// Leaves the online state on the GUI thread. A followed run is detached first, while the client is
// still connected, and goes on in the cloud. Its finished event is merely posted, so the running
// state is dropped here directly.
void hvSimControlPanel::GoOffline() {
  if (running_) {
    DisconnectRun();
    SetRunning(false);
  }
  SetStatusLabel(statusText, "Offline", wxTheColourDatabase->Find("RED"));
  goOnlineButton->SetLabel("Go Online");
  cloudPanel->Disable();
  online = false;
  // The refresh stops first, so that none of its requests logs in again halfway.
  cloudPanel->StopRefresh();
  runner.Disconnect();
  cloudPanel->ClearUsage();
  ShowOffline();
  // Without settings there is nothing to run, so the button keeps its state.
  if (settings != nullptr) startButton->Enable();
}

// Returning when already offline makes repeated reports of the same loss harmless. During a cloud
// start the text is stored and the timer set to 100 ms, so the GUI thread never blocks on the
// start. An event without text goes offline without a message.
void hvSimControlPanel::OnConnectionLost(MywxEvent& event) {
  if (!online) return;
  {
    std::lock_guard lock(startMutex_);
    if (cloudStartInProgress_) {
      lostConnectionText_ = event.text;
      lostConnectionRetry_.StartOnce(100);
      return;
    }
  }
  GoOffline();
  if (!event.text.empty())
    ShowMessageBox("cloud connection lost, check your internet connection and try connecting again:\n" +
                       ToUtf8(event.text),
                   "Error", wxOK | wxCENTRE | wxICON_ERROR);
}

// Posts event 4 itself, the one FinishRun sends at its end, with the code of a cancelled run. No
// run-ended event is posted here, so this path asks for no download or workbook.
void hvSimControlPanel::DisconnectRun() {
  runner.DetachCloudRun();
  const std::wstring separator = L"----------------------------------- \n";
  PostLogText(separator);
  PostLogText(L"simulation disconnected (still running in the cloud) \n");
  PostLogText(separator);
  MywxEvent finished(MYWX_EVENT, 4);
  finished.code = -1;
  PostMywxEvent(this, finished);
}

// Asks for the login data through local copies, so a refused or failed dialog leaves the caller's
// user name, password and remember choice unchanged. The dialog fills these locals through
// pointers, which is why they have to outlive the call on the GUI thread.
MessageList hvSimControlPanel::OnPasswordRequest(void* user, std::string& userName, std::string& password,
                                                 bool& remember) {
  auto* panel = static_cast<hvSimControlPanel*>(user);
  // The refresh thread is joined by the GUI thread, so it must never wait for a dialog there.
  if (hvCloudPanel::OnRefreshThread())
    return MessageListWithError("the cloud login has ended; please go online again");
  MessageList messages;
  std::string name = userName;
  std::string entered;
  bool rememberChoice = remember;
  const bool shown = InvokeOnGuiThread([&] { new hvPasswordDialog(&name, &entered, &rememberChoice, true, &messages); });
  if (!shown) messages.AddError("please provide username and password to connect");
  if (!messages.hasError) {
    userName = name;
    password = entered;
    remember = rememberChoice;
    messages.Merge(panel->runner.SetUsername(name));
    messages.Merge(panel->runner.SetRememberPassword(rememberChoice));
  }
  // Reached after success and failure alike, so the local copy of the password does not linger in
  // memory.
  WipeSecret(entered);
  return messages;
}

// The panel's address travels as an integer in user. Returning an error is how a cancel stops a
// transfer, so cancelRequested must be cleared before a new one begins. When no progress text
// results, the status line keeps its last content.
MessageList hvSimControlPanel::OnTransferProgress(uint64_t user, double downloadTotal, double downloadNow,
                                                  double uploadTotal, double uploadNow) {
  auto* panel = reinterpret_cast<hvSimControlPanel*>(static_cast<uintptr_t>(user));
  if (panel->cancelRequested) return MessageListWithError("data transfer interrupted by user");
  if (const std::optional<std::string> text = TransferProgressText(
          downloadTotal, downloadNow, uploadTotal, uploadNow, panel->runner.fileSizeMB, TransferLabel()))
    panel->PostStatusText(*text);
  return MessageList();
}

// The running state is entered only once the reattachment has succeeded. A failure posts event 3
// with code -3, as PostRunEnded would, before the error box opens.
void hvSimControlPanel::ReconnectSimulation(MywxEvent& event) {
  PostClearLog();
  // An earlier cancel must not interrupt this run's transfers.
  cancelRequested = false;
  // The log websocket holds the client's request lock for the whole run, so a refresh still
  // running (the menu action restarted it) would wait for it and block its join.
  cloudPanel->StopRefresh();
  const MessageList messages = runner.ReconnectCloudSimulation(event.value, event.path.wstring());
  if (messages.hasError) {
    MywxEvent ended(MYWX_EVENT, 3);
    ended.code = -3;
    PostMywxEvent(this, ended);
    ShowErrorBox(messages);
    return;
  }
  SetRunning(true);
  PostStatusText("simulation running ...");
  cloudPanel->MarkConnected(event.value);
}
