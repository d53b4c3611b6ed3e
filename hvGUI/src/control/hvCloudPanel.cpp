/*
 * Polls the cloud service on a background thread and shows CPU and RAM use and the list of
 * simulations in the GUI. RefreshLoop calls RefreshOnce, which stores changed data under mutex_
 * and posts an event; the GUI handlers then take copies through StoredUsage and CachedList and
 * redraw. A right-click copies the entry, and OnMenuAction works on that copy with the loop
 * stopped, then starts the loop again. StartRefresh and StopRefresh belong to the GUI thread,
 * since refreshRunning_ and the list control have no lock.
 */
#include "control/hvCloudPanel.h"

#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/utils.h>

#include "cmd/SimulationRunnerClass.h"
#include "common/GuiText.h"
#include "common/GuiThread.h"
#include "common/MywxEvent.h"
#include "control/CloudRules.h"
#include "foundation/TextHelpers.h"

namespace {

// Each thread has its own copy, so a RefreshOnce called by DeleteOne or DeleteAll on the GUI
// thread still reads false.
thread_local bool refreshThread = false;

// Default ends in wxNullColour, whose IsOk() is false; RebuildList relies on this to leave such
// rows in the control's own colour.
wxColour ColourOf(CloudColour colour) {
  switch (colour) {
    case CloudColour::Blue: return wxTheColourDatabase->Find("BLUE");
    case CloudColour::DarkGreen: return wxTheColourDatabase->Find("DARK GREEN");
    case CloudColour::Red: return wxTheColourDatabase->Find("RED");
    case CloudColour::Default: break;
  }
  return wxNullColour;
}

std::string FirstError(const MessageList& messages) {
  return messages.errors.empty() ? std::string() : messages.errors.front();
}

}  // namespace

hvCloudPanel::hvCloudPanel(wxWindow* parent, SimulationRunnerClass& runner)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER, "panel"),
      runner_(runner) {
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  auto* usageRow = new wxBoxSizer(wxHORIZONTAL);
  usageRow->Add(new wxStaticText(this, wxID_ANY, "cloud usage:", wxDefaultPosition, wxDefaultSize, wxALIGN_LEFT), 1,
                wxEXPAND | wxALL, 3);
  cpuText = new wxStaticText(this, wxID_ANY, "-(-) CPUs", wxDefaultPosition, wxDefaultSize, wxALIGN_CENTRE_HORIZONTAL);
  cpuText->SetToolTip("currently used number of CPUs, your limit in parentheses");
  usageRow->Add(cpuText, 1, wxEXPAND | wxALL, 3);
  ramText = new wxStaticText(this, wxID_ANY, "-(-) GB", wxDefaultPosition, wxDefaultSize, wxALIGN_CENTRE_HORIZONTAL);
  ramText->SetToolTip("currently used GB of RAM, your limit in parentheses");
  usageRow->Add(ramText, 2, wxEXPAND | wxALL, 3);
  sizer->Add(usageRow, 0, wxEXPAND | wxALL, 5);
  list = new wxListCtrl(this, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                        wxLC_REPORT | wxLC_NO_HEADER | wxLC_SINGLE_SEL, wxDefaultValidator, "listCtrl");
  list->AppendColumn("name");
  list->AppendColumn("status");
  // A few rows at least; the list grows with the panel and scrolls beyond.
  list->SetMinSize(wxSize(-1, 80));
  sizer->Add(list, 1, wxEXPAND | wxALL, 5);
  SetSizer(sizer);

  Bind(wxEVT_SIZE, &hvCloudPanel::OnSize, this);
  Bind(MYWX_EVENT, &hvCloudPanel::OnUsageChanged, this, 7);
  Bind(MYWX_EVENT, &hvCloudPanel::OnListChanged, this, 9);
  list->Bind(wxEVT_LIST_ITEM_RIGHT_CLICK, &hvCloudPanel::OnContextMenu, this);
  Disable();
}

// Joins without asking refreshRunning_: the loop uses members of this object, and destroying a
// std::thread that is still joinable would end the program.
hvCloudPanel::~hvCloudPanel() {
  stop_ = true;
  if (refreshThread_.joinable()) refreshThread_.join();
}

bool hvCloudPanel::OnRefreshThread() { return refreshThread; }

void hvCloudPanel::PostStatusText(const std::string& text) {
  MywxEvent event(MYWX_EVENT, 6);
  event.text = ToWx(text);
  PostMywxEvent(this, event);
}

std::vector<CloudSimulationRecord> hvCloudPanel::CachedList() {
  std::lock_guard lock(mutex_);
  return cached_;
}

CloudQuotaRecord hvCloudPanel::StoredUsage() {
  std::lock_guard lock(mutex_);
  return usage_;
}

// cpu and ram are read before the record is moved into the list. With 4 CPUs in use, a run of 8
// makes the stored usage 12 until a refresh brings the service's own figures.
void hvCloudPanel::AddRunningSimulation(CloudSimulationRecord record) {
  {
    std::lock_guard lock(mutex_);
    record.status = "CONNECTED";
    usage_.cpuCurrent += record.cpu;
    usage_.ramCurrent += record.ram;
    cached_.push_back(std::move(record));
  }
  // Posted after the lock is released, because the handlers take the same non-recursive mutex.
  PostMywxEvent(this, MywxEvent(MYWX_EVENT, 9));
  PostMywxEvent(this, MywxEvent(MYWX_EVENT, 7));
}

void hvCloudPanel::ClearUsage() {
  cpuText->SetLabel("-(-) CPUs");
  ramText->SetLabel("-(-) GB");
  cpuText->SetForegroundColour(wxNullColour);
  ramText->SetForegroundColour(wxNullColour);
  {
    std::lock_guard lock(mutex_);
    cached_.clear();
    usage_ = CloudQuotaRecord();
    usageStale_ = true;
  }
  // RebuildList locks mutex_ through CachedList, so the block above has to end first or this
  // thread would wait for itself.
  RebuildList();
  Layout();
  Update();
}

void hvCloudPanel::MarkConnected(int64_t id) {
  {
    std::lock_guard lock(mutex_);
    for (CloudSimulationRecord& entry : cached_)
      if (entry.id == id) entry.status = "CONNECTED";
  }
  RebuildList();
}

void hvCloudPanel::StartRefresh() {
  // Needed even when the loop has ended by itself after too many failures: its std::thread is
  // still joinable, and assigning over it would end the program.
  StopRefresh();
  // Cleared before the thread starts, or the loop could end without a single refresh.
  stop_ = false;
  refreshThread_ = std::thread([this] { RefreshLoop(); });
  refreshRunning_ = true;
}

// Waits for a request in progress, then for one wait step at most. Only the visible rows go;
// cached_ stays, so DeleteAll can still take its targets from it after the stop.
void hvCloudPanel::StopRefresh() {
  if (!refreshRunning_) return;
  stop_ = true;
  if (refreshThread_.joinable()) refreshThread_.join();
  refreshRunning_ = false;
  list->DeleteAllItems();
  std::lock_guard lock(mutex_);
  usageStale_ = true;
  listStale_ = true;
}

void hvCloudPanel::RefreshLoop() {
  refreshThread = true;
  // The defaults give 3000 / 100 = 30 steps. The inner max prevents a division by zero, the outer
  // one keeps at least one wait when the period is shorter than a step.
  const int steps = std::max<int>(1, static_cast<int>(refreshPeriod / std::max(waitStep, std::chrono::milliseconds(1))));
  while (!stop_) {
    RefreshOnce();
    for (int step = 0; step < steps && !stop_; ++step) {
      const auto until = std::chrono::steady_clock::now() + waitStep;
      std::this_thread::sleep_until(until);
    }
  }
  refreshThread = false;
}

// Fetches into locals without the lock, so a slow request does not block the GUI handlers. It runs
// on the loop's thread or, after a deletion, on the GUI thread with the loop joined, which is why
// failures_ needs no lock.
void hvCloudPanel::RefreshOnce() {
  MessageList messages;
  CloudQuotaRecord usage;
  std::vector<CloudSimulationRecord> fetched;
  if (!runner_.connected) {
    messages.AddError("the cloud login has ended; please go online again");
  } else {
    messages.Merge(runner_.rest.GetUserContingents(usage));
    if (!messages.hasError) messages.Merge(runner_.rest.GetSimulationList(fetched));
  }
  if (messages.hasError) {
    // Failures one to four return quietly and leave the old data in place; the fifth in a row ends
    // the loop and posts id 11. A success in between sets the count back to 0.
    if (++failures_ < kFailuresUntilLost) return;
    failures_ = 0;
    stop_ = true;
    MywxEvent lost(MYWX_EVENT, 11);
    lost.text = ToWx(messages.errors.back());
    PostMywxEvent(this, lost);
    return;
  }
  failures_ = 0;
  bool usageChanged = false;
  bool listChanged = false;
  {
    std::lock_guard lock(mutex_);
    // A stale mark forces the event even for equal data, because the screen may have been cleared
    // meanwhile.
    if (usageStale_ || !(usage == usage_)) {
      usage_ = usage;
      usageStale_ = false;
      usageChanged = true;
    }
    if (listStale_ || CloudListsDiffer(cached_, fetched)) {
      cached_ = std::move(fetched);
      listStale_ = false;
      listChanged = true;
    }
  }
  if (usageChanged) PostMywxEvent(this, MywxEvent(MYWX_EVENT, 7));
  if (listChanged) PostMywxEvent(this, MywxEvent(MYWX_EVENT, 9));
}

void hvCloudPanel::OnUsageChanged(MywxEvent&) {
  const UsageTexts texts = UsageTextsFor(StoredUsage());
  cpuText->SetLabel(ToWx(texts.cpu));
  cpuText->SetForegroundColour(texts.cpuRed ? ColourOf(CloudColour::Red) : wxNullColour);
  ramText->SetLabel(ToWx(texts.ram));
  ramText->SetForegroundColour(texts.ramRed ? ColourOf(CloudColour::Red) : wxNullColour);
  cpuText->SetWindowStyle(cpuText->GetWindowStyle() | wxALIGN_CENTRE_HORIZONTAL);
  ramText->SetWindowStyle(ramText->GetWindowStyle() | wxALIGN_CENTRE_HORIZONTAL);
  // New widths take effect only when the parent and the panel are laid out again.
  if (wxWindow* parent = GetParent()) {
    parent->Layout();
    parent->Refresh(true);
    parent->Update();
  }
  Hide();
  Show();
  Layout();
  Refresh(true);
  Update();
}

void hvCloudPanel::OnListChanged(MywxEvent&) { RebuildList(); }

// Draws all rows from one copy of the cache, so row i shows entry i; OpenMenuForRow uses the row
// number as an index into cached_.
void hvCloudPanel::RebuildList() {
  const std::vector<CloudSimulationRecord> entries = CachedList();
  list->DeleteAllItems();
  for (size_t i = 0; i < entries.size(); ++i) {
    const long row = list->InsertItem(static_cast<long>(i), ToWx(entries[i].displayName));
    list->SetItemData(row, static_cast<long>(i));
    list->SetItem(row, 1, ToWx(entries[i].status));
    const wxColour colour = ColourOf(RowColourFor(entries[i].status));
    if (colour.IsOk()) list->SetItemTextColour(row, colour);
  }
  Update();
}

void hvCloudPanel::OnSize(wxSizeEvent& event) {
  Layout();
  const int width = list->GetClientSize().GetWidth();
  // Integer division keeps both columns within the client width: 203 gives 162 + 40 = 202.
  list->SetColumnWidth(0, (4 * width) / 5);
  list->SetColumnWidth(1, width / 5);
  event.Skip();
}

void hvCloudPanel::OnContextMenu(wxListEvent& event) { OpenMenuForRow(event.GetIndex()); }

void hvCloudPanel::OpenMenuForRow(long row) {
  size_t count = 0;
  {
    std::lock_guard lock(mutex_);
    // The refresh thread may have replaced the list since the rows were drawn, so the check and
    // the copy share one lock. A row of -1 or past the end also makes OnMenuAction return at once.
    menuEntryValid_ = row >= 0 && static_cast<size_t>(row) < cached_.size();
    if (!menuEntryValid_) return;
    menuEntry_ = cached_[static_cast<size_t>(row)];
    count = cached_.size();
  }
  const CloudEntryMenu content = CloudMenuFor(menuEntry_, runner_.simulationId, count);
  wxMenu menu;
  if (!content.title.empty()) menu.SetTitle(ToWx(content.title));
  for (const CloudMenuItem& item : content.items) menu.Append(item.id, ToWx(item.label));
  const int chosen = ShowPopupMenu(*this, menu, ScreenToClient(wxGetMousePosition()));
  if (chosen != wxID_NONE) OnMenuAction(chosen);
}

void hvCloudPanel::OnMenuAction(int commandId) {
  if (!menuEntryValid_) return;
  const CloudSimulationRecord entry = menuEntry_;
  // Joined first so that the RefreshOnce calls after a deletion do not run beside the loop; it
  // starts again below whatever the outcome, also after a No.
  StopRefresh();
  MessageList messages;
  {
    wxWindowDisabler disabler;
    if (commandId == 1) {
      MywxEvent reattach(MYWX_EVENT, 2);
      reattach.value = entry.id;
      reattach.path = std::filesystem::path(WideToUtf8(entry.resultsPath));
      PostMywxEvent(this, reattach);
    } else if (commandId == 2) {
      if (ShowMessageBox("are you sure you want to delete '" + entry.displayName + "' from the cloud?", "Warning",
                         wxYES_NO | wxCENTRE | wxICON_QUESTION) == wxYES)
        DeleteOne(entry, messages);
    } else if (commandId == 3) {
      if (ShowMessageBox("are you sure you want to delete ALL listed cloud simulations?", "Warning",
                         wxYES_NO | wxCENTRE | wxICON_QUESTION) == wxYES)
        DeleteAll(messages);
    }
  }
  if (messages.hasError)
    ShowMessageBox("error handling cloud simulation: " + FirstError(messages), "Error",
                   wxOK | wxCENTRE | wxICON_ERROR);
  StartRefresh();
  PostStatusText("Ready");
}

void hvCloudPanel::DeleteOne(const CloudSimulationRecord& entry, MessageList& messages) {
  PostStatusText("Deleting cloud sim: " + entry.displayName + "...");
  messages.Merge(runner_.DeleteCloudSimulation(entry.id));
  // Fetches at once, so the deleted entry need not wait for the loop to leave the list.
  if (!messages.hasError) RefreshOnce();
}

void hvCloudPanel::DeleteAll(MessageList& messages) {
  // What is deleted is fixed now: a service that keeps listing an entry gets no second request
  // for it, and the local record of a run just started (no id yet) is left alone.
  std::vector<CloudSimulationRecord> targets;
  for (const CloudSimulationRecord& entry : CachedList())
    if (entry.id > 0) targets.push_back(entry);
  const size_t n = targets.size();
  for (size_t i = 1; i <= n; ++i) {
    // Goes from the last entry to the first while the text counts upwards: with n = 3, step 1
    // takes index 2 and step 3 index 0.
    const CloudSimulationRecord& entry = targets[n - i];
    PostStatusText("Deleting cloud sim " + std::to_string(i) + "/" + std::to_string(n) + " : " + entry.displayName +
                   "...");
    messages.Merge(runner_.DeleteCloudSimulation(entry.id));
    // The first failed request ends the series; OnMenuAction shows its error.
    if (messages.hasError) return;
    RefreshOnce();
  }
}
