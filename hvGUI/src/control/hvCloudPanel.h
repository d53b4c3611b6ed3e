#pragma once
// The cloud panel of the simulation control panel: the user's cloud usage and simulations,
// refreshed on a thread of its own every refreshPeriod while online, coloured by state, with a
// right-click menu per entry to reattach, download, show the log, abort or delete. The
// refresh thread touches no window: it stores what it fetched under one mutex and posts ids
// 7 (usage), 9 (list) and, after five failures in a row, 11 (connection lost).
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <wx/listctrl.h>
#include <wx/panel.h>
#include <wx/stattext.h>

#include "cloud/CloudRecords.h"
#include "foundation/MessageList.h"

class SimulationRunnerClass;
class MywxEvent;

class hvCloudPanel : public wxPanel {
 public:
  static constexpr int kFailuresUntilLost = 5;
  wxStaticText* cpuText = nullptr;
  wxStaticText* ramText = nullptr;
  wxListCtrl* list = nullptr;
  // Time between two refreshes, waited in steps so that a stop takes effect quickly.
  std::chrono::milliseconds refreshPeriod{3000};
  std::chrono::milliseconds waitStep{100};

  hvCloudPanel(wxWindow* parent, SimulationRunnerClass& runner);
  // Stops the refresh, should the owner not have done it.
  ~hvCloudPanel() override;

  // A cloud run this program has just started: listed as "CONNECTED", its CPUs and RAM added
  // to the usage shown. From any thread while the refresh is stopped.
  void AddRunningSimulation(CloudSimulationRecord record);
  // Going offline: usage texts back to "-(-)", the list emptied. GUI thread.
  void ClearUsage();
  // After a reattach: every entry of the id shows "CONNECTED". GUI thread.
  void MarkConnected(int64_t id);

  // Joins a running refresh first, so exactly one refresh thread runs afterwards.
  void StartRefresh();
  // Joins the refresh thread; the rows are cleared and the next refresh shows list and usage
  // again even when nothing changed.
  void StopRefresh();
  bool RefreshRunning() const { return refreshRunning_; }
  // One refresh: usage, then the list; failures counted as above.
  void RefreshOnce();

  // Posts id 6 with the UTF-8 text to the panel itself; no binding here takes it, so it
  // travels up to the main frame. Safe from any thread.
  void PostStatusText(const std::string& text);

  // Copies of what the panel holds, taken under its mutex.
  std::vector<CloudSimulationRecord> CachedList();
  CloudQuotaRecord StoredUsage();

  // The popup of list row `row` (ignored outside the cached list), and the action of a menu
  // command id on the entry copied at that right-click.
  void OpenMenuForRow(long row);
  void OnMenuAction(int commandId);

  // True while RefreshLoop runs on the calling thread; the password callback asks no one there.
  static bool OnRefreshThread();

 private:
  void OnSize(wxSizeEvent& event);
  void OnUsageChanged(MywxEvent& event);
  void OnListChanged(MywxEvent& event);
  void OnContextMenu(wxListEvent& event);
  void RefreshLoop();
  void RebuildList();
  void DeleteOne(const CloudSimulationRecord& entry, MessageList& messages);
  void DeleteAll(MessageList& messages);

  SimulationRunnerClass& runner_;
  std::atomic<bool> stop_{false};
  bool refreshRunning_ = false;
  std::thread refreshThread_;
  std::mutex mutex_;  // guards cached_, usage_ and the stale marks
  std::vector<CloudSimulationRecord> cached_;
  CloudQuotaRecord usage_;
  bool usageStale_ = true;
  bool listStale_ = false;
  int failures_ = 0;  // refresh thread, or the GUI thread while the loop is stopped
  CloudSimulationRecord menuEntry_;
  bool menuEntryValid_ = false;
};
