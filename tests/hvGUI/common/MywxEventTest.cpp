// The worker-to-window event: its empty start, its deep copy through the queue, and its
// delivery in order from worker threads.
#include <gtest/gtest.h>

#include <optional>
#include <thread>

#include <wx/panel.h>

#include "common/MywxEvent.h"
#include "control/hvCloudPanel.h"
#include "hvGUI/frame/GuiFixtures.h"

namespace {

TEST(MywxEvent, NewEventHasEmptyTextsAndZeroCodeAndValue) {
  const MywxEvent event(MYWX_EVENT, 5);
  EXPECT_EQ(event.GetEventType(), MYWX_EVENT);
  EXPECT_EQ(event.GetId(), 5);
  EXPECT_TRUE(event.text.empty());
  EXPECT_TRUE(event.path.empty());
  EXPECT_EQ(event.code, 0);
  EXPECT_EQ(event.value, 0);
}

using MywxEventDelivery = FrameFixture;

TEST_F(MywxEventDelivery, CopyKeepsCodeAndPathAfterTheQueueDeletedThePostedEvent) {
  MakeFrame();
  std::optional<MywxEvent> copy;
  // The handler gets a reference to the queue's own clone, which is gone once the dispatch is
  // over, so it takes a copy for the checks below.
  Panel().Bind(MYWX_EVENT, [&](MywxEvent& event) { copy.emplace(event); }, 3);
  std::thread worker([&] {
    MywxEvent event(MYWX_EVENT, 3);
    event.code = -2;
    event.path = "/tmp/run/Zellé_results.h5";
    PostMywxEvent(&Panel(), event);
  });
  // Joining before the pump ends the life of the worker's local event, so the texts that arrive
  // can't lean on its memory.
  worker.join();
  ASSERT_TRUE(PumpUntil([&] { return copy.has_value(); }));
  PumpEvents();  // the queue has deleted its clone by now
  EXPECT_EQ(copy->code, -2);
  EXPECT_EQ(copy->path, std::filesystem::path("/tmp/run/Zellé_results.h5"));
}

TEST_F(MywxEventDelivery, ReattachPostedToTheCloudPanelReachesTheControlPanelUnchanged) {
  MakeFrame();
  std::optional<MywxEvent> received;
  Panel().Bind(MYWX_EVENT, [&](MywxEvent& event) { received.emplace(event); }, 2);
  MywxEvent event(MYWX_EVENT, 2);
  event.path = "/data/cells/ünit_results.h5";
  // This is 2^53 + 1, the first whole number a double can't hold; a detour through double would
  // bring back 9007199254740992.
  event.value = 9007199254740993;
  // Posted to the cloud panel but bound on the control panel: the event has to get from the child
  // window to its parent with id, path and value intact.
  PostMywxEvent(Panel().cloudPanel, event);
  ASSERT_TRUE(PumpUntil([&] { return received.has_value(); }));
  EXPECT_EQ(received->path, event.path);
  EXPECT_EQ(received->value, event.value);
  EXPECT_EQ(received->GetId(), 2);
}

}  // namespace
