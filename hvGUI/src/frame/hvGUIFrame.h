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

class wxCommandEvent;
class hvPlotPanel;
class hvSettingsClass;
class hvSimControlPanel;
class hvThreeDPanel;
class MywxEvent;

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
  // The device built from the current settings, shown in the 3-D view.
  DomainClass domain;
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

  // Loading (GUI thread). The settings object is replaced by every read, also a failed one.
  void OnOpenSettingsFile(wxCommandEvent& event);
  void OnReloadSettingsFile(wxCommandEvent& event);
  void ReadSettingsFile();
  // Reads, evaluates and shows the settings file; after a failure the earlier settings file,
  // its settings and its flag are back and status field 0 names the file that failed.
  void LoadSettings(const std::filesystem::path& path);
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
  void OnCloudOptions(wxCommandEvent& event);
  // An error box listing the errors under the caption's line; nothing without an error.
  static void ShowMessages(const MessageList& messages, const std::string& caption);

 private:
  void BuildMenus();
  void OnClose(wxCloseEvent& event);
  void EnableMenusAndPanel(bool enable);
};
