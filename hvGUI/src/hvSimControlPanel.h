#pragma once
// The "Simulation Control" panel on the left of the main frame: run buttons and overrides,
// the online status with the cloud panel, and the Simulation Log into which every worker
// writes through PostLogText. It owns the job runner and the workers' threads; workers
// reach its controls only through posted events or InvokeOnGuiThread.
#include <atomic>
#include <filesystem>
#include <memory>
#include <string>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/panel.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "WorkerThreads.h"
#include "cmd/SimulationRunnerClass.h"
#include "foundation/MessageList.h"

class hvCloudPanel;
class hvSettingsClass;
class MywxEvent;

class hvSimControlPanel : public wxPanel {
 public:
  std::atomic<bool> cancelRequested{false};
  wxPanel* logArea = nullptr;
  wxPanel* controlArea = nullptr;
  // Shared with the frame, so the settings last given stay alive while held here.
  std::shared_ptr<hvSettingsClass> settings;
  wxButton* startButton = nullptr;
  wxButton* cancelButton = nullptr;
  wxButton* disconnectButton = nullptr;
  wxButton* goOnlineButton = nullptr;
  wxCheckBox* storeMapsCheck = nullptr;
  wxCheckBox* appendSolutionTypeCheck = nullptr;
  wxChoice* solutionTypeChoice = nullptr;
  wxChoice* coreVersionChoice = nullptr;
  wxChoice* cpuChoice = nullptr;
  wxStaticText* controlTitle = nullptr;
  wxStaticText* logTitle = nullptr;
  wxTextCtrl* log = nullptr;
  std::atomic<bool> online{false};
  SimulationRunnerClass runner;
  wxStaticText* statusText = nullptr;
  hvCloudPanel* cloudPanel = nullptr;
  // Joined by the frame's close handler before the window tree goes.
  WorkerThreads workers;

  explicit hvSimControlPanel(wxWindow* parent);
  ~hvSimControlPanel() override;

  // Enable rules of a running or idle panel; on the GUI thread (workers use the helper).
  void SetRunning(bool running);
  // Keeps a reference to the evaluated settings and prepares the solution type choice.
  void SetSettings(std::shared_ptr<hvSettingsClass> newSettings);
  void ClearSettings();

  // Safe from any thread.
  void PostLogText(const std::wstring& text);
  void PostClearLog();
  // UTF-8 text for field 0 of the main frame's status line.
  void PostStatusText(const std::string& text);

  // The Excel step of the after-run work: the workbook of the runner's current results file.
  void WriteExcelFile(bool* cannotDelete, const std::filesystem::path& workbook, MessageList* messages);

  // Ends a local run (closing the frame); the workers see it through their end marker.
  void CancelLocalRun();

  // The job runner's cloud-log callback (user: the panel).
  static MessageList OnCloudLog(void* user, std::wstring text, bool hasError, bool finished);

  // Run workers. RunSimulation is the start worker's body (the frame starts it), FinishRun
  // the finish worker's; both reach controls only through InvokeOnGuiThread.
  void RunSimulation();
  // The job runner's output-line callback (user: the panel).
  static void OnCoreOutputLine(std::wstring line, void* user);
  void FinishRun(int32_t code);
  void OnStart(wxCommandEvent& event);
  void OnCancel(wxCommandEvent& event);
  void OnDisconnect(wxCommandEvent& event);

 private:
  void BuildControls();
  void OnLogText(MywxEvent& event);
  void OnClearLog(MywxEvent& event);
  void ForwardEvent(MywxEvent& event);
  void OnRunEnded(MywxEvent& event);
  void PostRunEnded(int32_t code);
  void WriteWorkbook(MessageList& messages);
};
