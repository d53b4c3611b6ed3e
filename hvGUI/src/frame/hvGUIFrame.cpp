/*
 * Builds the main window and steers a simulation run from start request to results.
 * OnStartSimulation checks the settings file and has it read again on a worker; StartRun then runs
 * the simulation on another worker, and OnSimulationFinished unlocks the window and reads the
 * results. Menus and right panel are locked in between, so each path that starts no worker must
 * unlock them itself. Closing cancels the run and joins the workers before the windows they use
 * are destroyed.
 */
#include "frame/hvGUIFrame.h"

#include <algorithm>

#include <wx/app.h>
#include <wx/icon.h>
#include <wx/msgdlg.h>
#include <wx/statusbr.h>
#include <wx/utils.h>

#include "common/GuiThread.h"
#include "common/GuiVersion.h"
#include "common/MywxEvent.h"
#include "control/hvSimControlPanel.h"
#include "foundation/LoggerClass.h"
#include "frame/HelvarIcon.xpm"
#include "frame/hvViewPanels.h"
#include "syntax/hvSettingsClass.h"

namespace {

constexpr int kFrameWidth = 1280;
constexpr int kFrameHeight = 738;

// wxID_ANY lets wxWidgets choose the id, which is returned because the handlers are bound by it
// later.
int AppendItem(wxMenu* menu, const char* text) {
  wxMenuItem* item = menu->Append(wxID_ANY, text, "", wxITEM_NORMAL);
  return item->GetId();
}

}  // namespace

hvGUIFrame::hvGUIFrame()
    : wxFrame(nullptr, wxID_ANY, "", wxDefaultPosition, wxSize(kFrameWidth, kFrameHeight), wxDEFAULT_FRAME_STYLE,
              "frame") {
  EndGuiClosing();
  GlobalLogger.timestampPrefix = true;
  SetIcon(wxIcon(HelvarIcon_xpm));
  Centre(wxBOTH);
  SetMinSize(wxSize(kFrameWidth, kFrameHeight));
  SetTitle(wxString("Helvar3 v") + programVersionText);
  settings = std::make_shared<hvSettingsClass>();
  settings->Reset();
  // Must run before the menu Bind calls below, which use the item ids set here.
  BuildMenus();

  // Field 0 holds the current activity, field 1 the settings file and field 2 the results file.
  CreateStatusBar(3, wxSTB_DEFAULT_STYLE, 0, "status_line");
  SetStatusText("Ready", 0);
  SetStatusText("no settingsfile", 1);
  SetStatusText("no resultsfile", 2);

  mainSizer = new wxBoxSizer(wxVERTICAL);
  contentSizer = new wxBoxSizer(wxHORIZONTAL);
  controlPanel = new hvSimControlPanel(this);
  rightPanel = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER, "panel");
  // The split is one third to two thirds whatever the controls' natural widths.
  contentSizer->Add(controlPanel, 1, wxEXPAND | wxALL, 0)->SetMinSize(0, 0);
  contentSizer->Add(rightPanel, 2, wxEXPAND | wxALL, 0)->SetMinSize(0, 0);
  mainSizer->Add(contentSizer, 1, wxEXPAND | wxALL, 0);
  SetSizer(mainSizer);

  // Both views are children of rightPanel, so enabling or disabling that panel covers them
  // together.
  threeDPanel = new hvThreeDPanel(rightPanel);
  rightSizer = new wxBoxSizer(wxVERTICAL);
  // The 3-D view and the plots share the height equally whatever the plot controls' natural height.
  rightSizer->Add(threeDPanel, 1, wxEXPAND | wxALL, 10)->SetMinSize(0, 0);
  plotPanel = new hvPlotPanel(rightPanel);
  rightSizer->Add(plotPanel, 1, wxEXPAND | wxALL, 10)->SetMinSize(0, 0);
  rightPanel->SetSizer(rightSizer);

  // The requests share one event type and are told apart by id. Id 4 is bound on the control
  // panel, the others on the frame itself.
  controlPanel->Bind(MYWX_EVENT, &hvGUIFrame::OnSimulationFinished, this, 4);
  Bind(MYWX_EVENT, &hvGUIFrame::OnStatusText, this, 6);
  Bind(MYWX_EVENT, &hvGUIFrame::OnStartSimulation, this, 1);
  Bind(MYWX_EVENT, &hvGUIFrame::OnReconnectSimulation, this, 2);
  Bind(wxEVT_CLOSE_WINDOW, &hvGUIFrame::OnClose, this);
  Bind(wxEVT_MENU, &hvGUIFrame::OnOpenSettingsFile, this, openSettingsId);
  Bind(wxEVT_MENU, &hvGUIFrame::OnReloadSettingsFile, this, reloadSettingsId);
  Bind(wxEVT_MENU, &hvGUIFrame::OnOpenResultsFile, this, openResultsId);
  Bind(wxEVT_MENU, &hvGUIFrame::OnExportExcel, this, exportExcelId);
  Bind(wxEVT_MENU, &hvGUIFrame::OnExportGenericSettings, this, exportGenericId);
  Bind(wxEVT_MENU, &hvGUIFrame::OnExport3DView, this, export3DId);
  Bind(wxEVT_MENU, &hvGUIFrame::OnExportCurrentPlot, this, exportPlotId);
  Bind(wxEVT_MENU, &hvGUIFrame::OnSettingsLookup, this, settingsLookupId);
  Bind(wxEVT_MENU, &hvGUIFrame::OnCloudOptions, this, cloudOptionsId);
  Layout();
}

hvGUIFrame::~hvGUIFrame() {
  // The close handler has joined the workers already unless the frame is destroyed directly.
  BeginGuiClosing();
  if (controlPanel != nullptr) {
    // Cancelling comes first, as the join would otherwise wait for the run to end by itself. The
    // join precedes the resets and the destruction of the child windows, which the workers may
    // still be using.
    controlPanel->CancelLocalRun();
    controlPanel->workers.JoinAll();
  }
  settings.reset();
  busyCursor.reset();
}

// The order of the top menus matters: OnStartSimulation disables File and Options by their
// positions 0 and 1.
void hvGUIFrame::BuildMenus() {
  auto* fileMenu = new wxMenu;
  openSettingsId = AppendItem(fileMenu, "Open settingsfile ...");
  reloadSettingsId = AppendItem(fileMenu, "Reload settingsfile\tF5");
  openResultsId = AppendItem(fileMenu, "Open resultsfile ...");
  fileMenu->AppendSeparator();
  exportMenu = new wxMenu;
  exportExcelId = AppendItem(exportMenu, "Export Excel resultsfile ...");
  exportGenericId = AppendItem(exportMenu, "Export generic settingsfile ...");
  export3DId = AppendItem(exportMenu, "Export 3D view ...");
  exportPlotId = AppendItem(exportMenu, "Export current plot ...");
  fileMenu->AppendSubMenu(exportMenu, "&Export");
  auto* optionsMenu = new wxMenu;
  cloudOptionsId = AppendItem(optionsMenu, "Cloud ...");
  auto* helpMenu = new wxMenu;
  settingsLookupId = AppendItem(helpMenu, "Settings lookup ...");
  menuBar = new wxMenuBar;
  menuBar->Append(fileMenu, "&File");
  menuBar->Append(optionsMenu, "&Options");
  menuBar->Append(helpMenu, "&Help");
  SetMenuBar(menuBar);
}

void hvGUIFrame::SetStatus(const wxString& text, int field) {
  if (GetStatusBar() != nullptr) SetStatusText(text, field);
}

// Covers the right panel and each top menu; the control panel keeps its state, so it can still be
// used during a run.
void hvGUIFrame::EnableMenusAndPanel(bool enable) {
  rightPanel->Enable(enable);
  for (size_t i = 0; i < menuBar->GetMenuCount(); ++i) menuBar->EnableTop(i, enable);
}

// Unlocks the window whatever the outcome. Only code 0 leads to reading results; another code
// leaves the loaded ones alone.
void hvGUIFrame::OnSimulationFinished(MywxEvent& event) {
  EnableMenusAndPanel(true);
  if (event.code == 0) {
    bool notify = false;
    if (controlPanel->runner.config.GetBool("GUI Settings", "notify simulation end", notify) && notify)
      ShowMessageBox("simulation finished", "finished", wxOK | wxCENTRE | wxICON_INFORMATION);
    // Set before the call because ReadResultsFile takes its path from this member.
    resultsFilePath = event.path;
    ReadResultsFile();
  }
  SetStatus("Ready");
}

void hvGUIFrame::OnStatusText(MywxEvent& event) { SetStatus(event.text); }

void hvGUIFrame::OnStartSimulation(MywxEvent&) {
  if (RefusedWhileLoading()) return;
  // With an error code the check does not throw; a query that fails returns false and is handled
  // like a missing file.
  std::error_code failed;
  if (!std::filesystem::exists(settingsFilePath, failed)) {
    ShowMessageBox("settingsfile '" + settingsFilePath.string() +
                       "' was moved or deleted, please load another settingsfile",
                   "Error", wxOK | wxCENTRE | wxICON_ERROR);
    controlPanel->ClearSettings();
    settingsValid = false;
    SetStatus("no settingsfile", 1);
    SetStatus("Ready");
    return;
  }
  // File and Options: a cloud options change would disconnect the run's log stream. They stay
  // off while the settings file is read again on a worker, and the run starts when it was read.
  rightPanel->Disable();
  menuBar->EnableTop(0, false);
  menuBar->EnableTop(1, false);
  // When no worker starts, no later step would unlock the window, so it is done here. Otherwise
  // FinishRunRead either unlocks it or goes on to StartRun.
  if (!StartSettingsLoad(settingsFilePath, true)) EnableMenusAndPanel(true);
}

void hvGUIFrame::StartRun() {
  wxWindowDisabler disabler;
  SetStatus("preparing to start simulation ...");
  hvSimControlPanel* panel = controlPanel;
  // After a successful start the menus stay off until OnSimulationFinished; a refused start sends
  // no such event.
  if (!panel->workers.Start([panel] { panel->RunSimulation(); })) EnableMenusAndPanel(true);
}

void hvGUIFrame::OnReconnectSimulation(MywxEvent& event) {
  EnableMenusAndPanel(false);
  {
    wxWindowDisabler disabler;
    controlPanel->ReconnectSimulation(event);
  }
  // A failed reattach comes back through the run-finished event, which enables them again.
}

// The frame's own full-screen state decides the direction, so the same call enters and leaves.
// Parent and slot are remembered on entry and used on return.
void hvGUIFrame::ToggleFullScreen(wxWindow* view, wxSizer* homeSizer) {
  if (view == nullptr || homeSizer == nullptr) return;
  if (!IsFullScreen()) {
    fullScreenHomeParent = view->GetParent();
    fullScreenHomeIndex = 0;
    for (wxSizerItem* item : homeSizer->GetChildren()) {
      if (item->GetWindow() == view) break;
      ++fullScreenHomeIndex;
    }
    homeSizer->Detach(view);
    mainSizer->Show(contentSizer, false, false);
    // The view has to leave its parent, since the content area that holds that parent has just
    // been hidden.
    view->Reparent(this);
    mainSizer->Add(view, 1, wxEXPAND | wxALL, 0);
    ShowFullScreen(true, wxFULLSCREEN_ALL);
    mainSizer->Layout();
    return;
  }
  mainSizer->Detach(view);
  view->Reparent(fullScreenHomeParent != nullptr ? fullScreenHomeParent : this);
  // The index is clamped because Insert accepts no position beyond the item count. A view from
  // slot 1 of two goes back to slot 1, as one item remained after the detach.
  homeSizer->Insert(std::min(fullScreenHomeIndex, homeSizer->GetItemCount()), view, 1, wxEXPAND | wxALL, 0);
  fullScreenHomeParent = nullptr;
  mainSizer->Show(contentSizer, true, false);
  ShowFullScreen(false, wxFULLSCREEN_ALL);
  mainSizer->Layout();
}

void hvGUIFrame::RequestFrameClose() {
  // Queued, never waited for: a worker calling this returns before the close handler joins it.
  CallAfter([this] { Close(true); });
}

void hvGUIFrame::OnClose(wxCloseEvent& event) {
  // The closing flag goes first: a worker's hand-over to the GUI thread is then dropped, while
  // this thread is blocked in JoinAll.
  BeginGuiClosing();
  controlPanel->CancelLocalRun();
  controlPanel->workers.JoinAll();
  event.Skip();  // the default handling destroys the frame
}
