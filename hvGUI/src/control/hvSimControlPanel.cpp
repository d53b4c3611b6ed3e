/*
 * Builds the panel that controls local and cloud simulations and links the runner to the GUI. The
 * runner calls static functions with this panel as user pointer; OnCloudLog turns what it gets
 * into events, and handlers bound in the constructor do the window work: id 5 adds log text, 12
 * clears the log, 3 ends a run. SetRunning derives what is enabled from its argument, online and
 * settings, so those two have to be up to date before the call. The destructor stops the timer,
 * the refresh and the workers before it detaches the callbacks.
 */
#include "control/hvSimControlPanel.h"

#include <wx/font.h>
#include <wx/scrolwin.h>
#include <wx/sizer.h>
#include <wx/wrapsizer.h>

#include "common/GuiText.h"
#include "common/GuiVersion.h"
#include "common/MywxEvent.h"
#include "control/ControlPanelRules.h"
#include "control/hvCloudPanel.h"
#include "syntax/hvSettingsClass.h"

namespace {

wxStaticText* BoldTitle(wxWindow* parent, const char* text) {
  auto* title = new wxStaticText(parent, wxID_ANY, text, wxDefaultPosition, wxDefaultSize, wxALIGN_CENTRE_HORIZONTAL);
  wxFont font = title->GetFont();
  font.SetWeight(wxFONTWEIGHT_BOLD);
  title->SetFont(font);
  return title;
}

wxButton* Button(wxWindow* parent, const char* label, const char* tooltip) {
  auto* button = new wxButton(parent, wxID_ANY, label);
  if (*tooltip != '\0') button->SetToolTip(tooltip);
  return button;
}

}  // namespace

hvSimControlPanel::hvSimControlPanel(wxWindow* parent)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER) {
  // Comes first, because the bindings below use the buttons and the cloud panel it creates.
  BuildControls();
  runner.logCallback = &hvSimControlPanel::OnCloudLog;
  // The callbacks are static and have no object, so the panel goes along as user pointer and
  // OnCloudLog casts it back.
  runner.logCallbackUser = this;
  runner.lineCallback = &hvSimControlPanel::OnCoreOutputLine;
  runner.lineCallbackUser = this;
  startButton->Bind(wxEVT_BUTTON, &hvSimControlPanel::OnStart, this);
  cancelButton->Bind(wxEVT_BUTTON, &hvSimControlPanel::OnCancel, this);
  disconnectButton->Bind(wxEVT_BUTTON, &hvSimControlPanel::OnDisconnect, this);
  Bind(MYWX_EVENT, &hvSimControlPanel::OnRunEnded, this, 3);
  Bind(MYWX_EVENT, &hvSimControlPanel::OnLogText, this, 5);
  Bind(MYWX_EVENT, &hvSimControlPanel::OnClearLog, this, 12);
  // Bound on the cloud panel itself, where ids 2 and 11 are posted, so they are taken there before
  // they could travel up through the parents.
  cloudPanel->Bind(MYWX_EVENT, &hvSimControlPanel::ForwardEvent, this, 2);
  cloudPanel->Bind(MYWX_EVENT, &hvSimControlPanel::OnConnectionLost, this, 11);
  goOnlineButton->Bind(wxEVT_BUTTON, &hvSimControlPanel::OnGoOnline, this);
  // SetOwner gives the timer its id, so it must come before the GetId() that ties the binding to
  // this timer.
  lostConnectionRetry_.SetOwner(this);
  // A tick replays the connection loss with the text kept in lostConnectionText_, calling the
  // handler directly instead of posting.
  Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
    MywxEvent lost(MYWX_EVENT, 11);
    lost.text = lostConnectionText_;
    OnConnectionLost(lost);
  }, lostConnectionRetry_.GetId());
  runner.rest.SetPasswordCallback(&hvSimControlPanel::OnPasswordRequest, this);
  // This callback takes its user value as a 64-bit integer, so the pointer is converted by way of
  // uintptr_t.
  runner.rest.SetProgressCallback(&hvSimControlPanel::OnTransferProgress,
                                  static_cast<uint64_t>(reinterpret_cast<uintptr_t>(this)));
}

hvSimControlPanel::~hvSimControlPanel() {
  // Stopped first, so that no retry fires while the panel is taken apart.
  lostConnectionRetry_.Stop();
  // Offline before the runner goes: the refresh is joined and the login forgotten.
  if (online) {
    wxCommandEvent none;
    OnGoOnline(none);
  }
  // Returns at once if no refresh is running. The cloud panel is a child window and outlives this
  // destructor body, so its thread, which uses the runner, has to be joined here.
  cloudPanel->StopRefresh();
  workers.JoinAll();
  // Detached only after the joins, so that no joined thread can still be reading these pointers
  // while they change.
  runner.rest.SetPasswordCallback(nullptr, nullptr);
  runner.rest.SetProgressCallback(nullptr, 0);
  runner.logCallback = nullptr;
  runner.lineCallback = nullptr;
}

void hvSimControlPanel::BuildControls() {
  // The control area scrolls when the window is too low for its controls, so that every
  // control keeps its best size and no text is cut.
  auto* scrolled = new wxScrolledWindow(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxVSCROLL);
  // The 0 turns off sideways scrolling; vertically one step is 10 pixels.
  scrolled->SetScrollRate(0, 10);
  controlArea = scrolled;
  logArea = new wxPanel(this);
  // A grid sizer gives both cells the same size, so controls and log each get half the height.
  auto* halves = new wxGridSizer(2, 1, 0, 0);
  halves->Add(controlArea, 1, wxEXPAND | wxALL, 10);
  halves->Add(logArea, 1, wxEXPAND | wxALL, 10);
  SetSizer(halves);

  auto* controls = new wxBoxSizer(wxVERTICAL);
  controlTitle = BoldTitle(controlArea, "Simulation Control");
  controls->Add(controlTitle, 0, wxEXPAND | wxALL, 5);

  // The buttons share the row but none gets less than its best width.
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  startButton = Button(controlArea, "Start",
                       "starts the simulation for the current settingsfile, either locally (if offline) or in the "
                       "cloud (if subscribed and online)");
  cancelButton = Button(controlArea, "Cancel", "aborts the current simulation");
  disconnectButton = Button(controlArea, "Disconnect", "safely disconnects from a cloud-simulation without aborting it");
  for (wxButton* button : {startButton, cancelButton, disconnectButton})
    buttons->Add(button, 1, wxEXPAND | (button != startButton ? wxLEFT : 0), 3);
  controls->Add(buttons, 0, wxEXPAND | wxALL, 5);

  // The run overrides: each choice right of its label, the labels in one column, so that a
  // narrow panel keeps every label and every entry whole.
  auto* choices = new wxFlexGridSizer(0, 2, 3, 6);
  choices->AddGrowableCol(1, 1);
  auto addChoice = [&](const char* label, wxChoice* choice) {
    choices->Add(new wxStaticText(controlArea, wxID_ANY, label), 0, wxALIGN_CENTRE_VERTICAL | wxALIGN_RIGHT);
    choices->Add(choice, 1, wxEXPAND);
  };
  coreVersionChoice = new wxChoice(controlArea, wxID_ANY);
  coreVersionChoice->Append(programVersionText);
  coreVersionChoice->SetSelection(0);
  coreVersionChoice->SetToolTip("you can select a previous core version if e.g. the current version introduced a bug");
  addChoice("core version:", coreVersionChoice);
  // Left without entries here; SetSettings fills it and takes a count below two as the sign to do
  // so.
  solutionTypeChoice = new wxChoice(controlArea, wxID_ANY);
  solutionTypeChoice->SetToolTip("overrides the solution type in the settingsfile");
  addChoice("  solution type:", solutionTypeChoice);
  cpuChoice = new wxChoice(controlArea, wxID_ANY);
  cpuChoice->Append("1");
  cpuChoice->SetSelection(0);
  cpuChoice->SetToolTip("set the number of CPUs for a parallel simulation");
  addChoice("number of CPUs:", cpuChoice);
  controls->Add(choices, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 7);

  // The check boxes side by side where the width allows, else one under the other.
  auto* options = new wxWrapSizer(wxHORIZONTAL);
  storeMapsCheck = new wxCheckBox(controlArea, wxID_ANY, "store maps and spatial");
  storeMapsCheck->SetToolTip(
      "forces storing of spatial and map results to the resultsfile; if disabled, this data may not be stored to "
      "save on filesize");
  appendSolutionTypeCheck = new wxCheckBox(controlArea, wxID_ANY, "append solution type");
  appendSolutionTypeCheck->SetToolTip("appends the solution type to the name of the resultsfile");
  options->Add(storeMapsCheck, 0, wxRIGHT | wxTOP, 6);
  options->Add(appendSolutionTypeCheck, 0, wxRIGHT | wxTOP, 6);
  controls->Add(options, 0, wxEXPAND | wxLEFT | wxRIGHT, 7);
  controls->AddSpacer(8);

  auto* onlineRow = new wxGridSizer(1, 2, 3, 3);
  goOnlineButton = new wxButton(controlArea, wxID_ANY, "Go Online");
  onlineRow->Add(goOnlineButton, 0, wxEXPAND, 0);
  statusText = new wxStaticText(controlArea, wxID_ANY, "Offline", wxDefaultPosition, wxDefaultSize,
                                wxALIGN_CENTRE_HORIZONTAL);
  wxFont statusFont = statusText->GetFont();
  statusFont.SetWeight(wxFONTWEIGHT_BOLD);
  statusFont.SetPointSize(10);
  statusText->SetFont(statusFont);
  statusText->SetForegroundColour(wxColour(255, 0, 0));
  onlineRow->Add(statusText, 0, wxALIGN_CENTRE_HORIZONTAL, 0);
  controls->Add(onlineRow, 0, wxEXPAND | wxALL, 5);

  cloudPanel = new hvCloudPanel(controlArea, runner);
  controls->Add(cloudPanel, 1, wxEXPAND, 0);
  controlArea->SetSizer(controls);

  auto* logSizer = new wxBoxSizer(wxVERTICAL);
  logTitle = BoldTitle(logArea, "Simulation Log");
  logSizer->Add(logTitle, 0, wxEXPAND | wxALL, 5);
  // wxTE_RICH lets OnLogText colour single pieces on Windows; wxHSCROLL keeps long lines
  // unwrapped.
  log = new wxTextCtrl(logArea, wxID_ANY, "", wxDefaultPosition, wxDefaultSize,
                       wxTE_MULTILINE | wxTE_READONLY | wxTE_RICH | wxHSCROLL);
  logSizer->Add(log, 1, wxEXPAND | wxALL, 5);
  logArea->SetSizer(logSizer);

  // These stay grey until SetSettings or SetRunning enables them.
  for (wxWindow* control : std::initializer_list<wxWindow*>{startButton, cancelButton, disconnectButton,
                                                            coreVersionChoice, solutionTypeChoice, cpuChoice})
    control->Disable();
}

// disconnect and cloudList are optional values: unset leaves the control as it is, and for the
// list it also means that the refresh is neither started nor stopped.
void hvSimControlPanel::SetRunning(bool running) {
  const RunningEnables enables = EnablesForRunning(running, online, settings != nullptr);
  cancelButton->Enable(enables.cancel);
  startButton->Enable(enables.start);
  for (wxWindow* choice : std::initializer_list<wxWindow*>{solutionTypeChoice, coreVersionChoice, cpuChoice})
    choice->Enable(enables.choices);
  storeMapsCheck->Enable(enables.checkBoxes);
  appendSolutionTypeCheck->Enable(enables.checkBoxes);
  goOnlineButton->Enable(enables.goOnline);
  if (enables.disconnect) disconnectButton->Enable(*enables.disconnect);
  // While a run goes on the refresh waits, so that the run's own requests come first.
  if (enables.cloudList) {
    cloudPanel->Enable(*enables.cloudList);
    if (*enables.cloudList)
      cloudPanel->StartRefresh();
    else
      cloudPanel->StopRefresh();
  }
  running_ = running;
}

void hvSimControlPanel::SetSettings(std::shared_ptr<hvSettingsClass> newSettings) {
  settings = std::move(newSettings);
  std::vector<std::string> options;
  if (settings != nullptr)
    if (ParameterClass* solutionType = settings->FindParameter("Solver.SolutionType")) options = solutionType->options;
  // Filled only while it holds at most one entry, so a later call keeps the user's selection.
  // Three options give four entries, option k at index k + 1; the count of 4 then skips this block
  // until ClearSettings empties the choice.
  if (solutionTypeChoice->GetCount() < 2) {
    solutionTypeChoice->Clear();
    solutionTypeChoice->Append("as in settingsfile");
    for (const std::string& option : options) solutionTypeChoice->Append(ToWx(option));
    solutionTypeChoice->SetSelection(0);
  }
  startButton->Enable();
  solutionTypeChoice->Enable();
  storeMapsCheck->Enable();
  appendSolutionTypeCheck->Enable();
}

void hvSimControlPanel::ClearSettings() {
  settings.reset();
  startButton->Disable();
  // Has to be emptied, or the next SetSettings would keep the solution types of the old settings.
  solutionTypeChoice->Clear();
  solutionTypeChoice->Disable();
}

void hvSimControlPanel::PostLogText(const std::wstring& text) {
  MywxEvent event(MYWX_EVENT, 5);
  event.text = ToWx(text);
  PostMywxEvent(this, event);
}

void hvSimControlPanel::PostClearLog() { PostMywxEvent(this, MywxEvent(MYWX_EVENT, 12)); }

// Goes straight to the parent, unlike log text and clearing, which this panel handles itself.
void hvSimControlPanel::PostStatusText(const std::string& text) {
  MywxEvent event(MYWX_EVENT, 6);
  event.text = ToWx(text);
  PostMywxEvent(GetParent(), event);
}

// Both pointers may be null. cannotDelete is written whether or not the export succeeded, and new
// messages are added to those the caller already has.
void hvSimControlPanel::WriteExcelFile(bool* cannotDelete, const std::filesystem::path& workbook,
                                       MessageList* messages) {
  bool blocked = false;
  MessageList result = runner.ExportResultsToExcel(blocked, workbook, 21);
  if (cannotDelete != nullptr) *cannotDelete = blocked;
  if (messages != nullptr) messages->Merge(result);
}

void hvSimControlPanel::CancelLocalRun() {
  if (runner.LocalRunActive()) runner.CancelLocalRun();
}

// Works only by posting, so the runner need not call it on the GUI thread. The end event is posted
// after the text pieces, to put the last log text ahead of OnRunEnded; without an end code none is
// posted. The empty result reports no error to the runner.
MessageList hvSimControlPanel::OnCloudLog(void* user, std::wstring text, bool hasError, bool finished) {
  auto* panel = static_cast<hvSimControlPanel*>(user);
  for (const std::wstring& piece : SplitCloudLog(text)) panel->PostLogText(piece);
  if (const std::optional<int32_t> code = CloudLogEndCode(hasError, finished)) {
    MywxEvent event(MYWX_EVENT, 3);
    event.code = *code;
    PostMywxEvent(panel, event);
  }
  return MessageList();
}

void hvSimControlPanel::OnLogText(MywxEvent& event) {
  wxTextAttr style;
  // One event gets one colour, so text of mixed colours has to arrive in separate events, as the
  // pieces from OnCloudLog do.
  switch (LogColourFor(event.text.ToStdWstring())) {
    case LogColour::Red: style.SetTextColour(wxColour(255, 0, 0)); break;
    case LogColour::Blue: style.SetTextColour(wxColour(0, 0, 255)); break;
    case LogColour::Default: break;
  }
  // A style with nothing set resets the control's default, so plain text after a red piece does
  // not come out red.
  log->SetDefaultStyle(style);
  log->AppendText(event.text);
  log->Update();
}

void hvSimControlPanel::OnClearLog(MywxEvent&) { log->Clear(); }

// Takes the cloud panel's reattach request, id 2, and posts it again from this panel. The event is
// not skipped, so the original goes no further.
void hvSimControlPanel::ForwardEvent(MywxEvent& event) { PostMywxEvent(this, event); }
