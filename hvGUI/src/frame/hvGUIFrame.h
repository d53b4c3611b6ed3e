#pragma once
// The desktop program's one main window: menus, the three-field status line, the control
// panel on the left and the 3-D and plot panels on the right. It holds the current settings
// object and the settings and results paths, handles the worker-to-window events meant for
// it and, when closed, stops and joins every worker before its window tree goes.
#include <filesystem>
#include <memory>

#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/panel.h>
#include <wx/sizer.h>

#include "common/MainFrameRequests.h"
#include "device/DomainClass.h"
#include "foundation/MessageList.h"
#include "results/ResultsReaderClass.h"

class wxBusyCursor;
class wxCommandEvent;
class hvPlotPanel;
class hvSettingsClass;
class hvSimControlPanel;
class hvThreeDPanel;
class MywxEvent;
class WorkerThreads;

class hvGUIFrame : public wxFrame, public MainFrameRequests {
 public:
  std::filesystem::path settingsFilePath;
  std::filesystem::path resultsFilePath;
  wxWindow* fullScreenHomeParent = nullptr;
  size_t fullScreenHomeIndex = 0;
  wxBoxSizer* mainSizer = nullptr;
  wxBoxSizer* contentSizer = nullptr;
  wxPanel* rightPanel = nullptr;
  wxMenuBar* menuBar = nullptr;
  wxMenu* exportMenu = nullptr;
  hvThreeDPanel* threeDPanel = nullptr;
  hvPlotPanel* plotPanel = nullptr;
  wxBoxSizer* rightSizer = nullptr;
  hvSimControlPanel* controlPanel = nullptr;
  // Never null; shared with the control panel, which keeps the settings it was given.
  std::shared_ptr<hvSettingsClass> settings;
  bool settingsValid = false;
  bool resultsLoaded = false;
  // The device built from the current settings, shown in the 3-D view; never null. A load
  // builds a new one and puts it here only when it succeeded, so the view's device stays.
  std::unique_ptr<DomainClass> domain = std::make_unique<DomainClass>();
  // The open results file's contents for the plot panel.
  ResultsReaderClass resultsReader;
  // Menu item ids, for the handlers that later bind them.
  int openSettingsId = 0, reloadSettingsId = 0, openResultsId = 0;
  int exportExcelId = 0, exportGenericId = 0, export3DId = 0, exportPlotId = 0;
  int cloudOptionsId = 0, settingsLookupId = 0;

  hvGUIFrame();
  ~hvGUIFrame() override;

  // Moves the view window alone into full screen and back, restoring its parent and slot.
  void ToggleFullScreen(wxWindow* view, wxSizer* homeSizer) override;
  // Asks the frame to close without waiting for it; callable from any thread.
  void RequestFrameClose() override;
  // Sets a status-line field on the GUI thread.
  void SetStatus(const wxString& text, int field = 0);

  void OnSimulationFinished(MywxEvent& event);
  void OnStatusText(MywxEvent& event);
  // Start request: re-reads the settings file and starts the run worker.
  void OnStartSimulation(MywxEvent& event);
  // Reattach request of the cloud panel: the control panel follows the simulation again while
  // every window is disabled.
  void OnReconnectSimulation(MywxEvent& event);

  // Loading (GUI thread).
  void OnOpenSettingsFile(wxCommandEvent& event);
  void OnReloadSettingsFile(wxCommandEvent& event);
  // Starts reading, evaluating and building the device of the settings file on a worker
  // and returns at once; the window answers meanwhile. When the worker is done, the result
  // is shown on the GUI thread: after a failure the earlier settings file, its settings,
  // device and flag stay and status field 0 names the file that failed.
  void LoadSettings(const std::filesystem::path& path);
  // Whether a settings file is being read on a worker.
  bool SettingsLoadRunning() const { return settingsLoad != nullptr; }
  void OnOpenResultsFile(wxCommandEvent& event);
  // False after an error box. The file is checked in a child process first, so a file that
  // fails there leaves the reader, the plots and the 3-D view as they were.
  bool ReadResultsFile();
  // File > Export, Help (GUI thread); each refuses with an error box when its input is missing.
  void OnExportExcel(wxCommandEvent& event);
  void OnExportGenericSettings(wxCommandEvent& event);
  void OnExport3DView(wxCommandEvent& event);
  void OnExportCurrentPlot(wxCommandEvent& event);
  void OnSettingsLookup(wxCommandEvent& event);
  // Options > "Cloud ...": the cloud options dialog; an online panel goes offline afterwards.
  // Refused with a status text while a run goes on.
  void OnCloudOptions(wxCommandEvent& event);
  // An error box listing the errors under the caption's line; nothing without an error.
  static void ShowMessages(const MessageList& messages, const std::string& caption);

 private:
  struct SettingsLoad;
  // The load in progress, shared with its worker; null when none runs.
  std::shared_ptr<SettingsLoad> settingsLoad;
  std::unique_ptr<wxBusyCursor> busyCursor;
  // While a settings file is read, other loads and runs are refused with a status text.
  bool RefusedWhileLoading();
  // Starts reading the file on a worker; false (with a status text) when no worker starts.
  // For a run only the settings are read and evaluated: the settings object is then replaced
  // also by a failed read, and the run starts after a good one.
  bool StartSettingsLoad(const std::filesystem::path& path, bool forRun);
  // The worker's part: reads, evaluates and, unless for a run, builds the device and meshes.
  static void BuildSettingsLoad(SettingsLoad& load, const WorkerThreads& workers);
  void StartRun();
  // Shows the finished load's result (GUI thread).
  void FinishSettingsLoad(SettingsLoad& load);
  void FinishRunRead(SettingsLoad& load, const std::string& caption);
  void BuildMenus();
  void OnClose(wxCloseEvent& event);
  void EnableMenusAndPanel(bool enable);
};
