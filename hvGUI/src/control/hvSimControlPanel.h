#pragma once
// The "Simulation Control" panel on the left of the main frame: run buttons and overrides,
// the online status with the cloud panel, and the Simulation Log into which every worker
// writes through PostLogText. It owns the job runner and the workers' threads; workers
// reach its controls only through posted events or InvokeOnGuiThread.
#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/panel.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/utils.h>

#include "cmd/SimulationRunnerClass.h"
#include "common/WorkerThreads.h"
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
  // Whether a local run or a followed cloud run is under way, until its finish work is done.
  bool Running() const { return running_; }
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
  // Reattaches to the cloud simulation of the event (value: id, path: its results path). GUI
  // thread, with every window disabled by the caller.
  void ReconnectSimulation(MywxEvent& event);

  // Going online and offline. Both run on the GUI thread; the frame calls OnGoOnline with an
  // empty event when the cloud options change while online.
  void OnGoOnline(wxCommandEvent& event);
  void OnConnectionLost(MywxEvent& event);
  // The cloud client's callbacks. The password request shows hvPasswordDialog on the GUI
  // thread (waiting there from other threads) and refuses on the cloud panel's refresh thread.
  static MessageList OnPasswordRequest(void* user, std::string& userName, std::string& password, bool& remember);
  // The update worker's body, started when the user accepts an offered update: windows
  // disabled, the update downloaded, checked and installed, the new program started and the
  // frame closed; any failure shows its error and leaves the panel offline.
  void RunUpdate();
  static MessageList OnTransferProgress(uint64_t user, double downloadTotal, double downloadNow, double uploadTotal,
                                        double uploadNow);

 private:
  void BuildControls();
  void OnLogText(MywxEvent& event);
  void OnClearLog(MywxEvent& event);
  void ForwardEvent(MywxEvent& event);
  void OnRunEnded(MywxEvent& event);
  void PostRunEnded(int32_t code);
  void WriteWorkbook(MessageList& messages);
  void GoOnline();
  void GoOffline();
  // The controls of the offline state: status, button, CPU and core version choices.
  void ShowOffline();
  // Ends a followed cloud run, the simulation going on in the cloud.
  void DisconnectRun();
  // The online steps of the finish worker for run codes -2 and -5.
  void KeepOrDeleteFailedRun(int32_t code);

  bool running_ = false;  // GUI thread
  // While the start worker creates a cloud run, a cancel only sets cancelRequested: the
  // transfer stops through the progress callback, or the worker aborts the new run itself,
  // so that never two threads use the cloud client for it at once.
  std::mutex startMutex_;
  bool cloudStartInProgress_ = false;
  // A lost connection reported while a cloud start is under way is handled once it is over:
  // the start holds the client's request lock, which going offline waits for.
  wxTimer lostConnectionRetry_;
  wxString lostConnectionText_;
  // Every window disabled while the update worker runs; made and dropped on the GUI thread.
  std::unique_ptr<wxWindowDisabler> updateDisabler_;
};
