// The cloud panel while online against the loopback service: rows coloured by state, the
// entry menus, unchanged replies that rebuild nothing, the lost connection after five failed
// refreshes, Delete All, and the copy of the entry a right-click took.
#include <gtest/gtest.h>

#include <wx/colour.h>

#include "hvGUI/control/CloudFrameFixture.h"

using nlohmann::json;

namespace {

// Core and program carry the same version, so going online brings up no version message and the
// box checks below see only the boxes of their own test.
const json kCurrentVersions = {{"coreVersions", {"2.5.2"}}, {"programVersion", "2.5.2"}};

using CloudPanelTest = CloudFrameTest;

// Counts the requests since the service started, so a test that wants to see new ones compares
// with an earlier count.
size_t CountOf(const LoopbackService& service, const std::string& target) { return service.RecordsOf(target).size(); }

TEST_F(CloudPanelTest, RowsCarryTheColoursOfTheirStatesAndUnchangedRepliesRebuildNothing) {
  // The position in this array is also the row number, the offset of the entry's id and the index
  // into the expected colours below.
  const char* states[] = {"RUNNING", "INITIATE", "WAITING", "FINISHED", "ERROR", "ABORTED", "CONNECTED", "PAUSED"};
  json list = json::array();
  for (int i = 0; i < 8; ++i)
    list.push_back(CloudEntry(1700000000000 + i, states[i], "/runs/cell" + std::to_string(i) + "_results.h5"));
  ASSERT_NO_FATAL_FAILURE(StartCloud({{"versions", kCurrentVersions}, {"list", list}}));
  GoOnline();
  hvCloudPanel& cloud = *Panel().cloudPanel;
  // The rows arrive through the refresh, so the events are pumped until all eight are there
  // instead of reading the list at once.
  ASSERT_TRUE(PumpUntil([&] { return cloud.list->GetItemCount() == 8; }))
      << cloud.CachedList().size() << " " << Panel().online << " " << testing::PrintToString(BoxTexts());
  // A null colour stands for a row without a colour of its own: RUNNING, CONNECTED and PAUSED, a
  // state that gets no special treatment.
  const wxColour expected[] = {wxNullColour,         wxColour(0, 0, 255), wxColour(0, 0, 255), wxColour(47, 79, 47),
                               wxColour(255, 0, 0),  wxColour(255, 0, 0), wxNullColour,        wxNullColour};
  for (long row = 0; row < 8; ++row) {
    SCOPED_TRACE(states[row]);
    EXPECT_EQ(cloud.list->GetItemText(row, 0), "cell" + std::to_string(row));
    EXPECT_EQ(cloud.list->GetItemText(row, 1), states[row]);
    const wxColour colour = cloud.list->GetItemTextColour(row);
    // For an uncoloured row the list may report either an invalid colour or its own foreground
    // colour, so both are accepted.
    if (expected[row].IsOk())
      EXPECT_EQ(colour, expected[row]);
    else
      EXPECT_TRUE(!colour.IsOk() || colour == cloud.list->GetForegroundColour()) << colour.GetAsString();
  }

  // A row the panel did not rebuild keeps what was written into it.
  cloud.list->SetItemText(0, "marker");
  // Three more list requests mean that at least two further replies were fetched with the same
  // content, and PumpEvents then lets any queued rebuild happen before the marker is checked.
  const size_t listsBefore = CountOf(*service, "HelvarRest/api/Commands/list");
  ASSERT_TRUE(PumpUntil([&] { return CountOf(*service, "HelvarRest/api/Commands/list") >= listsBefore + 3; }));
  PumpEvents();
  EXPECT_EQ(cloud.list->GetItemText(0), "marker");

  // A changed state rebuilds the rows.
  list[1]["status"] = "RUNNING";
  SetServiceOptions({{"list", list}});
  ASSERT_TRUE(PumpUntil([&] { return cloud.list->GetItemText(1, 1) == "RUNNING"; }));
  // Entry 0 did not change, so the loss of its marker shows that one changed state rebuilds all
  // rows and not only its own.
  EXPECT_EQ(cloud.list->GetItemText(0), "cell0");
}

TEST_F(CloudPanelTest, RightClicksOpenTheMenuOfTheEntryAndIgnoreRowsOutsideTheList) {
  // The menu title shows a local time. With UTC set, and read in by tzset, the id 1700000000000
  // taken as milliseconds gives 22:13:20 on every machine.
  setenv("TZ", "UTC", 1);
  tzset();
  json running = CloudEntry(1700000000000, "RUNNING", "/runs/alpha_results.h5");
  // These values reach the menu title scaled and rounded: 1500000 is shown as 1.5 GB, and the file
  // size 12.34 below as 12.3 MB.
  running["cpu"] = 2;
  running["ram"] = 1500000;
  json finished = CloudEntry(1700000000001, "FINISHED", "/runs/beta_results.h5");
  finished["fileSize"] = 12.34;
  ASSERT_NO_FATAL_FAILURE(StartCloud({{"versions", kCurrentVersions}, {"list", {running}}}));
  GoOnline();
  hvCloudPanel& cloud = *Panel().cloudPanel;
  ASSERT_TRUE(PumpUntil([&] { return cloud.list->GetItemCount() == 1; }));
  cloud.OpenMenuForRow(0);
  cloud.OpenMenuForRow(1);
  ASSERT_EQ(popups.size(), 1u) << "a row outside the list opens nothing";
  EXPECT_EQ(popups[0].title, "uses 2 CPU(s) and 1.5 GB RAM, running since:Tue Nov 14 22:13:20 2023\n");
  // The number before each item is its menu id, the value popupAnswer selects. Ids are reused
  // between states: 1 is Reconnect for a running entry but Download for a finished one.
  EXPECT_EQ(popups[0].items, (std::vector<std::string>{"1 Reconnect", "2 Abort"}));
  // Once the runner follows the entry's own id, Reconnect must disappear from its menu. The id
  // goes back to -1 right after, so that the later steps start without a followed run.
  Panel().runner.simulationId = 1700000000000;
  cloud.OpenMenuForRow(0);
  Panel().runner.simulationId = -1;
  ASSERT_EQ(popups.size(), 2u);
  EXPECT_EQ(popups[1].items, (std::vector<std::string>{"2 Abort"})) << "the followed run";

  SetServiceOptions({{"list", {running, finished}}});
  ASSERT_TRUE(PumpUntil([&] { return cloud.list->GetItemCount() == 2; }));
  cloud.OpenMenuForRow(1);
  ASSERT_EQ(popups.size(), 3u);
  EXPECT_EQ(popups[2].title, "results file size: 12.3 MB");
  EXPECT_EQ(popups[2].items, (std::vector<std::string>{"1 Download", "2 Delete", "3 Delete All"}));

  // Answering No deletes nothing, and the refresh goes on with "Ready".
  recorder.answer = wxNO;
  popupAnswer = 2;
  cloud.OpenMenuForRow(1);
  EXPECT_EQ(CountOf(*service, "HelvarRest/api/Commands/delete"), 0u);
  EXPECT_TRUE(cloud.RefreshRunning());
  // The status ends at "Ready" only after the menu action is over, and the wait is needed because
  // the text follows with the events.
  ASSERT_TRUE(PumpUntil([&] { return !StatusTexts().empty() && StatusTexts().back() == "Ready"; }));
  ASSERT_TRUE(PumpUntil([&] { return cloud.list->GetItemCount() == 2; })) << "the rows come back";
}

TEST_F(CloudPanelTest, DeleteAllDeletesEachListedEntryOnceFromTheLast) {
  const json list = {CloudEntry(101, "FINISHED", "/runs/first_results.h5"),
                     CloudEntry(102, "ERROR", "/runs/second_results.h5"),
                     CloudEntry(103, "ABORTED", "/runs/third_results.h5")};
  // The service keeps listing every entry after its delete.
  ASSERT_NO_FATAL_FAILURE(StartCloud({{"versions", kCurrentVersions}, {"list", list}}));
  GoOnline();
  hvCloudPanel& cloud = *Panel().cloudPanel;
  ASSERT_TRUE(PumpUntil([&] { return cloud.list->GetItemCount() == 3; }));
  recorder.answer = wxYES;
  popupAnswer = 3;
  // The click is on the first row, but Delete All covers the whole list whichever row it was
  // opened from.
  cloud.OpenMenuForRow(0);
  PumpEvents();
  const std::vector<json> deletes = service->RecordsOf("HelvarRest/api/Commands/delete");
  ASSERT_EQ(deletes.size(), 3u);
  // The entries are taken from a copy of the list, last one first: 103, 102, 101. As the service
  // goes on listing all three, a loop that ran until the list was empty would not end.
  EXPECT_EQ(deletes[0].at("decoded").at("queryId"), "103");
  EXPECT_EQ(deletes[1].at("decoded").at("queryId"), "102");
  EXPECT_EQ(deletes[2].at("decoded").at("queryId"), "101");
  std::vector<std::string> deleting;
  // Other texts reach the status bar as well, so only those that start with "Deleting" are
  // compared.
  for (const std::string& text : StatusTexts())
    if (text.rfind("Deleting", 0) == 0) deleting.push_back(text);
  EXPECT_EQ(deleting, (std::vector<std::string>{"Deleting cloud sim 1/3 : third...", "Deleting cloud sim 2/3 : second...",
                                                "Deleting cloud sim 3/3 : first..."}));
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Warning: are you sure you want to delete ALL listed cloud simulations?"});
  EXPECT_TRUE(cloud.RefreshRunning());
}

TEST_F(CloudPanelTest, ARefusedDeleteEndsDeleteAllWithOneBox) {
  const json list = {CloudEntry(101, "FINISHED", "/runs/first_results.h5"),
                     CloudEntry(102, "FINISHED", "/runs/second_results.h5"),
                     CloudEntry(103, "FINISHED", "/runs/third_results.h5")};
  // The service drops an entry once it is deleted and refuses the second delete request with
  // status 500.
  ASSERT_NO_FATAL_FAILURE(StartCloud(
      {{"versions", kCurrentVersions}, {"list", list}, {"delete_removes", true}, {"delete_refuse", {2}}}));
  GoOnline();
  hvCloudPanel& cloud = *Panel().cloudPanel;
  ASSERT_TRUE(PumpUntil([&] { return cloud.list->GetItemCount() == 3; }));
  recorder.answer = wxYES;
  popupAnswer = 3;
  cloud.OpenMenuForRow(2);
  // Going from the last entry, 103 is deleted, 102 is refused and 101 is no longer tried: two
  // requests, and two rows left.
  EXPECT_EQ(CountOf(*service, "HelvarRest/api/Commands/delete"), 2u);
  EXPECT_EQ(BoxTexts(), (std::vector<std::string>{
                            "Warning: are you sure you want to delete ALL listed cloud simulations?",
                            "Error: error handling cloud simulation: cloud connection problem:\nHTTP status 500: delete refused"}));
  ASSERT_TRUE(PumpUntil([&] { return cloud.list->GetItemCount() == 2; })) << "the first delete went through";
}

TEST_F(CloudPanelTest, FiveFailedRefreshesInARowTakeTheProgramOfflineOnce) {
  ASSERT_NO_FATAL_FAILURE(StartCloud({{"versions", kCurrentVersions}}));
  GoOnline();
  ASSERT_TRUE(Panel().online);
  hvCloudPanel& cloud = *Panel().cloudPanel;
  // The label keeps its dashes until the first usage reply is shown, so this wait makes sure a
  // refresh has succeeded before failures begin.
  ASSERT_TRUE(PumpUntil([&] { return cloud.cpuText->GetLabel() != "-(-) CPUs"; }));

  // Four failures and then successes: still online, no event.
  const size_t before = CountOf(*service, "HelvarRest/api/User/");
  SetServiceOptions({{"fail", {{"User/", 4}}}});
  // Seven further requests cover the four failures and leave room for successes after them, so the
  // run of failures is known to have ended.
  ASSERT_TRUE(PumpUntil([&] { return CountOf(*service, "HelvarRest/api/User/") >= before + 7; }));
  PumpEvents();
  EXPECT_TRUE(Panel().online);
  EXPECT_EQ(connectionLostEvents, 0);

  SetServiceOptions({{"fail", {{"User/", 5}}}});
  ASSERT_TRUE(PumpUntil([&] { return !Panel().online; }));
  // The loop ended itself: no further requests, no second event.
  const size_t after = CountOf(*service, "HelvarRest/api/User/");
  // The condition is never true, so this just pumps events for 300 ms and gives a refresh that was
  // still alive time to show itself.
  PumpUntil([] { return false; }, std::chrono::milliseconds(300));
  EXPECT_EQ(CountOf(*service, "HelvarRest/api/User/"), after);
  EXPECT_EQ(connectionLostEvents, 1);
  EXPECT_FALSE(Panel().runner.connected);
  EXPECT_EQ(Panel().statusText->GetLabel(), "Offline");
  // The box carries the reason of the failed refresh after the general text, here the status 500
  // the service was told to give.
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Error: cloud connection lost, check your internet connection and try "
                                                 "connecting again:\ncloud connection problem:\nHTTP status 500: worker down"});
}

TEST_F(CloudPanelTest, ALoginEndedUnderTheRefreshAsksNoPasswordAndCountsAsFailed) {
  ASSERT_NO_FATAL_FAILURE(StartCloud({{"versions", kCurrentVersions}}));
  GoOnline();
  ASSERT_TRUE(Panel().online);
  // The one dialog belongs to GoOnline; the count must still be 1 after the login is lost.
  EXPECT_EQ(passwordDialogs, 1);
  // The token is gone; the refresh thread must not wait for a dialog the GUI thread would show.
  Panel().runner.rest.Logout();
  ASSERT_TRUE(PumpUntil([&] { return !Panel().online; }));
  EXPECT_EQ(passwordDialogs, 1);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Error: cloud connection lost, check your internet connection and try "
                                                 "connecting again:\nthe cloud login has ended; please go online "
                                                 "again"});
}

}  // namespace
