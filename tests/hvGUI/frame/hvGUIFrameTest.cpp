// The main frame: its window, menus, status line and layout; status texts from workers;
// the end of a run with and without the notification box; the full-screen toggle; and a
// close while workers still post and ask.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include <wx/accel.h>
#include <wx/menu.h>
#include <wx/statusbr.h>
#include <wx/weakref.h>

#include "common/GuiText.h"
#include "common/MywxEvent.h"
#include "control/hvCloudPanel.h"
#include "foundation/LoggerClass.h"
#include "frame/hvViewPanels.h"
#include "hvGUI/frame/GuiFixtures.h"
#include "hvGUI/results/ResultsFixtures.h"
#include "support/TempFolder.h"

namespace {

using hvGUIFrameTest = FrameFixture;

TEST_F(hvGUIFrameTest, WindowHasTitleMinimumSizeCentredPlaceAndIcon) {
  MakeFrame();
  EXPECT_EQ(frame->GetTitle(), "Helvar3 v2.5.2");
  EXPECT_EQ(frame->GetName(), "frame");
  EXPECT_EQ(frame->GetMinSize(), wxSize(1280, 738));
  // Asks for less than the minimum in both directions; the frame must stay at 1280 x 738 or more.
  frame->SetSize(1000, 600);
  PumpEvents();
  EXPECT_GE(frame->GetSize().x, 1280);
  EXPECT_GE(frame->GetSize().y, 738);
  const wxPoint corner = frame->GetPosition();
  // These corners fit a display of 1920 x 1080: (1920 - 1280) / 2 = 320 and (1080 - 738) / 2 =
  // 171. On a display of another size the centred frame would sit elsewhere.
  EXPECT_NEAR(corner.x, 320, 2);
  EXPECT_NEAR(corner.y, 171, 2);
  EXPECT_TRUE(frame->GetIcon().IsOk());
}

TEST_F(hvGUIFrameTest, StatusLineHasThreeFieldsWithTheirStartTexts) {
  MakeFrame();
  wxStatusBar* status = frame->GetStatusBar();
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(status->GetName(), "status_line");
  ASSERT_EQ(status->GetFieldsCount(), 3);
  EXPECT_EQ(status->GetStatusText(0), "Ready");
  EXPECT_EQ(status->GetStatusText(1), "no settingsfile");
  EXPECT_EQ(status->GetStatusText(2), "no resultsfile");
}

// Separators become "-" so that their place in the order is checked too. The labels keep their
// accelerator part, hence "\tF5" in the expected text.
std::vector<wxString> ItemTexts(wxMenu* menu) {
  std::vector<wxString> texts;
  for (wxMenuItem* item : menu->GetMenuItems())
    texts.push_back(item->IsSeparator() ? wxString("-") : item->GetItemLabel());
  return texts;
}

TEST_F(hvGUIFrameTest, MenusHoldTheirItemsInOrderWithExportAsSubmenuAndF5) {
  MakeFrame();
  wxMenuBar* bar = frame->GetMenuBar();
  ASSERT_NE(bar, nullptr);
  ASSERT_EQ(bar->GetMenuCount(), 3u);
  EXPECT_EQ(bar->GetMenuLabel(0), "&File");
  EXPECT_EQ(bar->GetMenuLabel(1), "&Options");
  EXPECT_EQ(bar->GetMenuLabel(2), "&Help");
  EXPECT_EQ(ItemTexts(bar->GetMenu(0)), (std::vector<wxString>{"Open settingsfile ...", "Reload settingsfile\tF5",
                                                                "Open resultsfile ...", "-", "&Export"}));
  // Positions count the separator, so the Export entry after it is at 4, not 3.
  wxMenuItem* exportItem = bar->GetMenu(0)->FindItemByPosition(4);
  ASSERT_TRUE(exportItem->IsSubMenu());
  EXPECT_EQ(ItemTexts(exportItem->GetSubMenu()),
            (std::vector<wxString>{"Export Excel resultsfile ...", "Export generic settingsfile ...",
                                   "Export 3D view ...", "Export current plot ..."}));
  EXPECT_EQ(ItemTexts(bar->GetMenu(1)), (std::vector<wxString>{"Cloud ..."}));
  EXPECT_EQ(ItemTexts(bar->GetMenu(2)), (std::vector<wxString>{"Settings lookup ..."}));
  // GetAccel returns a new object that the caller must delete, or null when the item has no
  // accelerator.
  std::unique_ptr<wxAcceleratorEntry> accelerator(bar->GetMenu(0)->FindItemByPosition(1)->GetAccel());
  ASSERT_NE(accelerator, nullptr);
  EXPECT_EQ(accelerator->GetKeyCode(), WXK_F5);
  EXPECT_EQ(accelerator->GetFlags(), wxACCEL_NORMAL);
}

TEST_F(hvGUIFrameTest, ControlPanelTakesAThirdAndTheRightPanelsShareTheHeight) {
  MakeFrame();
  const int clientWidth = frame->GetClientSize().x;
  EXPECT_NEAR(Panel().GetSize().x, clientWidth / 3.0, 2) << "client width " << clientWidth;
  EXPECT_EQ(frame->rightPanel->GetName(), "panel");
  EXPECT_EQ(frame->threeDPanel->GetParent(), frame->rightPanel);
  EXPECT_EQ(frame->plotPanel->GetParent(), frame->rightPanel);
  EXPECT_NEAR(frame->threeDPanel->GetSize().y, frame->plotPanel->GetSize().y, 1);
  EXPECT_EQ(frame->threeDPanel->GetPosition(), wxPoint(10, 10));
  // The panel starts 10 pixels in from the left and is 20 narrower than its parent, which leaves
  // 10 on the right as well.
  EXPECT_EQ(frame->threeDPanel->GetSize().x, frame->rightPanel->GetClientSize().x - 20);
  EXPECT_TRUE(GlobalLogger.timestampPrefix);
}

TEST_F(hvGUIFrameTest, StatusTextFromAWorkerShowsExactlyInFieldZeroAndEmptyEmptiesIt) {
  MakeFrame();
  const std::string text = "Zellé läuft ✓";
  // The worker is joined before any event is pumped, so PostStatusText must queue the text and
  // return. If it waited for the GUI thread, this join would hang.
  std::thread([&] { Panel().PostStatusText(text); }).join();
  ASSERT_TRUE(PumpUntil([&] { return frame->GetStatusBar()->GetStatusText(0) != "Ready"; }));
  EXPECT_EQ(ToUtf8(frame->GetStatusBar()->GetStatusText(0)), text);
  // An empty text must clear the field, not be dropped as if there were nothing to show.
  std::thread([&] { Panel().PostStatusText(""); }).join();
  ASSERT_TRUE(PumpUntil([&] { return frame->GetStatusBar()->GetStatusText(0).empty(); }));
}

TEST_F(hvGUIFrameTest, CloudPanelStatusTextReachesTheStatusLineThroughTheControlPanel) {
  MakeFrame();
  Panel().cloudPanel->PostStatusText("refreshing cloud simulations ...");
  EXPECT_TRUE(PumpUntil(
      [&] { return frame->GetStatusBar()->GetStatusText(0) == "refreshing cloud simulations ..."; }));
}

// One way for a run to end, with what the frame is expected to do about it.
struct RunOverCase {
  const char* name;
  const char* config;  // extra config.ini text
  // End code carried by the event: the cases use 0 for success, -1 for cancelled and -2 for
  // failed.
  int32_t code;
  size_t boxes;
  // Whether the frame takes over the results file named by the event or keeps the previous one.
  bool resultsTaken;
};

class RunOver : public FrameFixture, public ::testing::WithParamInterface<RunOverCase> {};

TEST_P(RunOver, NotifiesOnlyASuccessWithTheKeyAndEnablesEverythingAgain) {
  const RunOverCase& run = GetParam();
  // The configuration is written before the frame is made, so it is in place for whatever the
  // frame reads at its start. Without extra text nothing is written, which is the case of the
  // missing key.
  if (*run.config != '\0') WriteConfig(run.config);
  MakeFrame();
  // Puts the window by hand into the locked state of a run, so that the checks at the end show the
  // event unlocking it.
  frame->rightPanel->Disable();
  for (size_t i = 0; i < frame->GetMenuBar()->GetMenuCount(); ++i) frame->GetMenuBar()->EnableTop(i, false);
  // Replaces the initial "Ready"; otherwise the wait below would be met at once, before the event
  // was handled.
  frame->SetStatus("preparing to start simulation ...");
  // A path the event doesn't name, so that a kept old path and a newly taken one can be told
  // apart.
  frame->resultsFilePath = "/old/previous_results.h5";
  // A success reads the results file it names, so it must be one.
  TempFolder runs;
  const std::filesystem::path results = runs / "cell_results.h5";
  { ResultsFixture fixture(results); }
  MywxEvent event(MYWX_EVENT, 4);
  event.code = run.code;
  event.path = results;
  PostMywxEvent(&Panel(), event);
  ASSERT_TRUE(PumpUntil([&] { return frame->GetStatusBar()->GetStatusText(0) == "Ready"; }));
  const std::vector<RecordedBox> boxes = recorder.Boxes();
  // Stops the test on a wrong count, so boxes[0] below is read just when it exists.
  ASSERT_EQ(boxes.size(), run.boxes);
  if (run.boxes == 1) {
    EXPECT_EQ(boxes[0].text, "simulation finished");
    EXPECT_EQ(boxes[0].caption, "finished");
    EXPECT_TRUE(boxes[0].style & wxICON_INFORMATION);
    EXPECT_TRUE(boxes[0].style & wxOK);
  }
  EXPECT_EQ(frame->resultsFilePath, run.resultsTaken ? results : std::filesystem::path("/old/previous_results.h5"));
  EXPECT_EQ(frame->resultsLoaded, run.resultsTaken);
  EXPECT_TRUE(frame->rightPanel->IsEnabled());
  for (size_t i = 0; i < frame->GetMenuBar()->GetMenuCount(); ++i) EXPECT_TRUE(frame->GetMenuBar()->IsEnabledTop(i));
}

INSTANTIATE_TEST_SUITE_P(
    hvGUIFrameTest, RunOver,
    ::testing::Values(RunOverCase{"SuccessWithNotify", "[GUI Settings]\nnotify simulation end=true\n", 0, 1, true},
                      RunOverCase{"SuccessWithoutKey", "", 0, 0, true},
                      RunOverCase{"SuccessWithNotifyFalse", "[GUI Settings]\nnotify simulation end=false\n", 0, 0,
                                  true},
                      RunOverCase{"CancelledWithNotify", "[GUI Settings]\nnotify simulation end=true\n", -1, 0, false},
                      RunOverCase{"Failed", "", -2, 0, false}),
    [](const ::testing::TestParamInfo<RunOverCase>& info) { return std::string(info.param.name); });

TEST_F(hvGUIFrameTest, TwoFullScreenTogglesRestoreParentSlotAndContent) {
  MakeFrame();
  wxPanel* host = frame->threeDPanel;
  // The view goes between two other panels, so a return to the end of the sizer instead of its old
  // slot would be noticed.
  auto* hostSizer = new wxBoxSizer(wxVERTICAL);
  auto* before = new wxPanel(host);
  auto* view = new wxPanel(host);
  auto* after = new wxPanel(host);
  for (wxWindow* window : {static_cast<wxWindow*>(before), static_cast<wxWindow*>(view), static_cast<wxWindow*>(after)})
    hostSizer->Add(window, 1, wxEXPAND | wxALL, 0);
  host->SetSizer(hostSizer);
  host->Layout();

  // Going full screen moves the view out of its host: the frame becomes its parent, the main sizer
  // holds it, and the normal content is hidden.
  frame->ToggleFullScreen(view, hostSizer);
  PumpEvents();
  EXPECT_TRUE(frame->IsFullScreen());
  EXPECT_EQ(view->GetParent(), frame);
  EXPECT_FALSE(frame->mainSizer->IsShown(frame->contentSizer));
  EXPECT_NE(frame->mainSizer->GetItem(view), nullptr);
  EXPECT_EQ(hostSizer->GetItem(view), nullptr);

  frame->ToggleFullScreen(view, hostSizer);
  PumpEvents();
  EXPECT_FALSE(frame->IsFullScreen());
  EXPECT_EQ(view->GetParent(), host);
  EXPECT_TRUE(frame->mainSizer->IsShown(frame->contentSizer));
  EXPECT_EQ(frame->mainSizer->GetItem(view), nullptr);
  ASSERT_EQ(hostSizer->GetItemCount(), 3u);
  // Index 1 of three is the middle slot again; a count of three alone wouldn't prove the order.
  EXPECT_EQ(hostSizer->GetItem(size_t{1})->GetWindow(), view);
}

TEST_F(hvGUIFrameTest, WorkerGetsBoxAnswerAndRunningStateDoneOnTheGuiThread) {
  MakeFrame();
  recorder.answer = wxYES;
  std::atomic<int> answer{0};
  std::atomic<bool> done{false};
  // Both calls need the GUI thread to handle them while this worker waits. The test must therefore
  // pump until done is set and join after that; joining first would block both threads.
  std::thread worker([&] {
    answer = ShowMessageBox("continue?", "Warning", wxYES_NO | wxICON_WARNING);
    InvokeOnGuiThread([&] { Panel().SetRunning(true); });
    done = true;
  });
  EXPECT_TRUE(PumpUntil([&] { return done.load(); }));
  worker.join();
  EXPECT_EQ(answer, wxYES);
  const std::vector<RecordedBox> boxes = recorder.Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_TRUE(boxes[0].onGuiThread);
  EXPECT_TRUE(Panel().cancelButton->IsEnabled());
}

TEST_F(hvGUIFrameTest, ExceptionOfAGuiThreadCallReachesTheWaitingWorker) {
  MakeFrame();
  std::atomic<bool> caught{false};
  std::thread worker([&] {
    try {
      // The exception is thrown while the GUI thread runs the call, yet must come out here in the
      // waiting worker with its type and text kept.
      InvokeOnGuiThread([] { throw std::runtime_error("from the GUI thread"); });
    } catch (const std::runtime_error& error) {
      caught = std::string(error.what()) == "from the GUI thread";
    }
  });
  // The result of the wait isn't checked here; the flag is, once the worker has been joined.
  PumpUntil([&] { return caught.load(); }, std::chrono::milliseconds(5000));
  worker.join();
  EXPECT_TRUE(caught);
}

TEST_F(hvGUIFrameTest, CloseWhileWorkersPostAndAskJoinsThemAndAnswersTheLateBoxNo) {
  MakeFrame();
  recorder.answer = wxYES;
  std::atomic<int> handled{0};
  // Counts the log lines as they are handled on the GUI thread. Skip passes the event on, so the
  // panel's own handler still gets it.
  Panel().Bind(MYWX_EVENT, [&](MywxEvent& event) {
    ++handled;
    event.Skip();
  }, 5);
  std::atomic<bool> posterJoined{false}, askerJoined{false}, posting{false}, closeBegun{false};
  std::atomic<int> lateAnswer{0}, pumps{0};
  hvSimControlPanel* panel = &Panel();
  panel->workers.Start([&, panel] {
    // Until the close begins, one line at a time, each after the GUI thread has come back from
    // its pump: a pump handles events until the queue is empty, so lines kept in flight without
    // end would never let it return. From then on a few lines in flight, so that the queue never
    // outgrows the GUI thread.
    int posted = 0, postedAtPump = -1;
    while (!panel->workers.StopRequested()) {
      // Once the close has begun, up to 20 lines may be under way: with 30 handled, posting goes
      // on until 50 have been posted.
      const bool post = closeBegun.load() ? posted - handled.load() < 20
                                          : pumps.load() != postedAtPump && posted == handled.load();
      if (post) {
        postedAtPump = pumps.load();
        panel->PostLogText(L"line\n");
        ++posted;
        posting = true;
      } else {
        std::this_thread::yield();
      }
    }
    posterJoined = true;
  });
  panel->workers.Start([&] {
    // Asks once closing has begun.
    while (!GuiClosing()) std::this_thread::yield();
    // The recorder would answer yes, so a no can come just from the closing state. A box that
    // waited for the GUI thread here would deadlock with the close, which is joining this worker.
    lateAnswer = ShowMessageBox("overwrite?", "Warning", wxYES_NO);
    askerJoined = true;
  });
  ASSERT_TRUE(PumpUntil([&] {
    // Counts the rounds of the wait; a new count is what lets the poster send its next line.
    ++pumps;
    return posting.load() && handled.load() > 0;
  }));
  // Set before Close, since Close blocks this thread while it joins the workers and the poster
  // should be sending in bulk by then.
  closeBegun = true;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(frame->Close(true));
  // A bound on the time shows that the close doesn't sit waiting on a worker that in turn waits
  // for the GUI thread.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  // The close handler has joined both before the frame's window tree goes at idle time.
  EXPECT_TRUE(posterJoined);
  EXPECT_TRUE(askerJoined);
  EXPECT_EQ(panel->workers.Count(), 0u);
  EXPECT_EQ(lateAnswer, wxNO);
  EXPECT_TRUE(recorder.Boxes().empty());
  frame = nullptr;  // destroyed by the close
  PumpEvents();
  // The first pump lets the idle-time destruction happen; after it, a second pump must not deliver
  // any further line to the handler.
  const int handledAtDestruction = handled;
  PumpEvents();
  EXPECT_EQ(handled, handledAtDestruction);
}

TEST_F(hvGUIFrameTest, WorkerRequestingTheCloseReturnsAndTheFrameThenClosesAndJoinsIt) {
  MakeFrame();
  std::atomic<bool> workerReturned{false};
  // The worker gets its own copy of the pointer, because frame is set to null below while the
  // worker may still be running.
  hvGUIFrame* closing = frame;
  Panel().workers.Start([&, closing] {
    // Must return without waiting for the close: the close joins this worker, so the two would
    // otherwise wait for each other.
    closing->RequestFrameClose();
    workerReturned = true;
  });
  // The weak reference turns null when the window is destroyed, so the wait can see the end of the
  // frame without touching a dead pointer.
  wxWeakRef<hvGUIFrame> watched(frame);
  frame = nullptr;  // the close destroys it
  EXPECT_TRUE(PumpUntil([&] { return !watched; }));
  EXPECT_TRUE(workerReturned);
  EXPECT_TRUE(GuiClosing());
}

}  // namespace
