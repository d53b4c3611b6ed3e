// The simulation control panel: its controls after construction, the log fed from worker
// threads in order and in colour, the cloud log callback, the enable rules, the settings
// hook and the Excel step.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <wx/colour.h>

#include "common/GuiText.h"
#include "common/MywxEvent.h"
#include "control/hvCloudPanel.h"
#include "hvGUI/frame/GuiFixtures.h"
#include "hvGUI/results/ResultsFixtures.h"
#include "support/TempFolder.h"
#include "syntax/hvSettingsClass.h"

namespace {

// The folder with the example settings files, given to the compiler as a macro.
const std::filesystem::path kExamples = HV_EXAMPLES;

using hvSimControlPanelTest = FrameFixture;

// Checks the panel before any settings are loaded and before going online, which is why Start, the
// choices and the cloud panel are disabled.
TEST_F(hvSimControlPanelTest, ControlsAfterConstructionHaveTheirLabelsTooltipsAndStates) {
  MakeFrame();
  hvSimControlPanel& panel = Panel();
  struct Expected {
    wxWindow* window;
    // Null for windows whose label is not checked, such as the choices.
    const char* label;
    const char* tooltip;
    bool enabled;
  };
  const Expected table[] = {
      {panel.startButton, "Start",
       "starts the simulation for the current settingsfile, either locally (if offline) or in the cloud (if "
       "subscribed and online)",
       false},
      {panel.cancelButton, "Cancel", "aborts the current simulation", false},
      {panel.disconnectButton, "Disconnect", "safely disconnects from a cloud-simulation without aborting it", false},
      {panel.coreVersionChoice, nullptr,
       "you can select a previous core version if e.g. the current version introduced a bug", false},
      {panel.solutionTypeChoice, nullptr, "overrides the solution type in the settingsfile", false},
      {panel.storeMapsCheck, "store maps and spatial",
       "forces storing of spatial and map results to the resultsfile; if disabled, this data may not be stored to "
       "save on filesize",
       true},
      {panel.appendSolutionTypeCheck, "append solution type", "appends the solution type to the name of the resultsfile",
       true},
      {panel.cpuChoice, nullptr, "set the number of CPUs for a parallel simulation", false},
      {panel.goOnlineButton, "Go Online", "", true},
      {panel.cloudPanel, nullptr, "", false},
  };
  for (const Expected& expected : table) {
    // Names the window's class in a failure message, since the checks in the loop look the same
    // for each row.
    SCOPED_TRACE(expected.window->GetClassInfo()->GetClassName());
    if (expected.label != nullptr) {
      EXPECT_EQ(expected.window->GetLabel(), expected.label);
    }
    EXPECT_EQ(expected.window->GetToolTipText(), expected.tooltip);
    EXPECT_EQ(expected.window->IsEnabled(), expected.enabled);
  }
  EXPECT_EQ(panel.coreVersionChoice->GetCount(), 1u);
  EXPECT_EQ(panel.coreVersionChoice->GetString(0), "2.5.2");
  EXPECT_EQ(panel.coreVersionChoice->GetSelection(), 0);
  // Empty at first, because the solution types come from the settings and are filled in by
  // SetSettings().
  EXPECT_EQ(panel.solutionTypeChoice->GetCount(), 0u);
  EXPECT_EQ(panel.cpuChoice->GetCount(), 1u);
  EXPECT_EQ(panel.cpuChoice->GetString(0), "1");
  EXPECT_EQ(panel.cpuChoice->GetSelection(), 0);
  EXPECT_FALSE(panel.storeMapsCheck->IsChecked());
  EXPECT_FALSE(panel.appendSolutionTypeCheck->IsChecked());
  EXPECT_EQ(panel.cloudPanel->GetName(), "panel");

  EXPECT_EQ(panel.statusText->GetLabel(), "Offline");
  EXPECT_EQ(panel.statusText->GetForegroundColour(), wxColour(255, 0, 0));
  EXPECT_EQ(panel.statusText->GetFont().GetWeight(), wxFONTWEIGHT_BOLD);
  EXPECT_EQ(panel.statusText->GetFont().GetPointSize(), 10);
  EXPECT_EQ(panel.controlTitle->GetLabel(), "Simulation Control");
  EXPECT_EQ(panel.logTitle->GetLabel(), "Simulation Log");
  EXPECT_TRUE(panel.log->GetValue().empty());
  EXPECT_TRUE(panel.log->IsMultiLine());
  EXPECT_FALSE(panel.log->IsEditable());
  // Control area and log area share the height equally; one pixel of difference is allowed for an
  // odd height.
  EXPECT_NEAR(panel.controlArea->GetSize().y, panel.logArea->GetSize().y, 1);
}

// The clear request has to keep its place among the posted lines: the 500 lines before it vanish
// and the 1000 after it stay, even though all come from another thread.
TEST_F(hvSimControlPanelTest, LogHoldsExactlyTheLinesPostedAfterTheClearInOrder) {
  MakeFrame();
  hvSimControlPanel& panel = Panel();
  std::wstring expected;
  for (int i = 0; i < 1000; ++i) expected += L"line " + std::to_wstring(i) + L"\n";
  std::thread worker([&] {
    for (int i = 0; i < 500; ++i) panel.PostLogText(L"old " + std::to_wstring(i) + L"\n");
    panel.PostClearLog();
    for (int i = 0; i < 1000; ++i) panel.PostLogText(L"line " + std::to_wstring(i) + L"\n");
  });
  // The GUI thread waits here without handling events, so posting must only queue the text. If it
  // waited for the GUI thread, this would never return.
  worker.join();
  // The last line shows that everything before it has been handled; the exact comparison below
  // then finds leftover, lost or swapped lines.
  ASSERT_TRUE(PumpUntil([&] { return panel.log->GetValue().EndsWith("line 999\n"); }));
  EXPECT_EQ(panel.log->GetValue().ToStdWstring(), expected);
}

// Lines of the two workers may mix in any way, but each worker's own numbers must rise without a
// gap and no line may be torn apart.
TEST_F(hvSimControlPanelTest, TwoWorkersPostingAtOnceKeepEachOnesOrder) {
  MakeFrame();
  hvSimControlPanel& panel = Panel();
  auto post = [&](wchar_t name) {
    for (int i = 0; i < 300; ++i) panel.PostLogText(std::wstring(1, name) + std::to_wstring(i) + L"\n");
  };
  std::thread a(post, L'a'), b(post, L'b');
  a.join();
  b.join();
  // 2 times 300 lines make 600, and the control counts the empty line after the last line break as
  // one more.
  ASSERT_TRUE(PumpUntil([&] { return panel.log->GetNumberOfLines() >= 601; }));
  // The number expected next from each worker, index 0 for 'a' and 1 for 'b'.
  std::vector<int> next(2, 0);
  const wxString text = panel.log->GetValue();
  size_t count = 0;
  for (const wxString& line : wxSplit(text, '\n')) {
    // Splitting the text leaves an empty piece after the final line break.
    if (line.empty()) continue;
    const int worker = line[0] == 'a' ? 0 : 1;
    long number = -1;
    // Fails if anything but a number follows the letter, as it would if two lines had been mixed
    // together.
    ASSERT_TRUE(line.Mid(1).ToLong(&number)) << line;
    EXPECT_EQ(number, next[worker]) << line;
    // Continues from the number found, so one lost line gives one failure and not one for each
    // line after it.
    next[worker] = static_cast<int>(number) + 1;
    ++count;
  }
  EXPECT_EQ(count, 600u);
  EXPECT_EQ(next, (std::vector<int>{300, 300}));
}

// The start of a posted text decides the colour of all of it. Only the first letter may be in
// either case, so "WARNING" stays plain, and so does "x error", where the word comes later.
TEST_F(hvSimControlPanelTest, LogTextIsColouredByItsStart) {
  MakeFrame();
  hvSimControlPanel& panel = Panel();
  const wxColour red(255, 0, 0), blue(0, 0, 255);
  struct ColourCase {
    std::wstring text;
    std::optional<wxColour> colour;  // none: the control's own
  };
  // The third entry holds both words: it starts with "error", so its "Warning" line has to be red
  // too.
  const std::vector<ColourCase> table = {
      {L"Error: x\n", red},        {L"error\n", red},       {L"error\nWarning\n", red},
      {L"Warning: x\n", blue},     {L"warning\n", blue},    {L"simulation disconnected\n", blue},
      {L"x error\n", std::nullopt}, {L"WARNING\n", std::nullopt}, {L"", std::nullopt},
  };
  for (const ColourCase& entry : table) {
    SCOPED_TRACE(ToUtf8(ToWx(entry.text)));
    panel.PostClearLog();
    panel.PostLogText(L"#");  // a marker in the default style, so that an empty text has a place
    panel.PostLogText(entry.text);
    // The text is posted and not written directly, so the styles can be read only after it has
    // arrived.
    ASSERT_TRUE(PumpUntil([&] { return panel.log->GetValue() == ToWx(L"#" + entry.text); }));
    wxTextAttr marker;
    ASSERT_TRUE(panel.log->GetStyle(0, marker));
    const long last = panel.log->GetLastPosition();
    // Starts at 1 to skip the marker. With an empty text the last position is 1 as well, so the
    // loop does not run and only the content is checked.
    for (long position = 1; position < last; ++position) {
      wxTextAttr style;
      ASSERT_TRUE(panel.log->GetStyle(position, style));
      // A style without a text colour of its own is drawn in the control's foreground colour, so
      // that one is compared instead.
      const wxColour shown = style.HasTextColour() ? style.GetTextColour() : panel.log->GetForegroundColour();
      if (entry.colour) {
        EXPECT_EQ(shown, *entry.colour) << "at " << position;
      } else {
        // The default colour depends on the desktop theme, so only the two signal colours are
        // ruled out.
        EXPECT_NE(shown, red);
        EXPECT_NE(shown, blue);
      }
    }
  }
}

// The callback runs on a worker thread and reports in two ways: text goes to the log, and the end
// of the simulation is sent as an event with a code.
TEST_F(hvSimControlPanelTest, CloudLogCallbackPostsNonEmptyLinesAndTheEndCode) {
  MakeFrame();
  hvSimControlPanel& panel = Panel();
  std::vector<int32_t> codes;
  // Listens only to events with id 3, the one the callback uses for the end code. The handler runs
  // on the GUI thread, so the list needs no lock.
  panel.Bind(MYWX_EVENT, [&](MywxEvent& event) { codes.push_back(event.code); }, 3);
  struct CloudCase {
    bool hasError, finished;
    // No value means that no event may be sent, as long as the simulation goes on without an
    // error.
    std::optional<int32_t> code;
  };
  // Finished without an error gives 0, finished with one gives -2, and an error before the end
  // gives -3.
  for (const CloudCase& entry : {CloudCase{false, true, 0}, CloudCase{true, true, -2}, CloudCase{true, false, -3},
                                 CloudCase{false, false, std::nullopt}}) {
    SCOPED_TRACE(std::to_string(entry.hasError) + std::to_string(entry.finished));
    codes.clear();
    panel.PostClearLog();
    bool emptyResult = false;
    std::thread worker([&] {
      const MessageList result = hvSimControlPanel::OnCloudLog(&panel, L"a\n\nb\n", entry.hasError, entry.finished);
      emptyResult = !result.hasError && !result.hasWarning && result.errors.empty() && result.warnings.empty();
      // Posted after the callback from the same thread, so once "end" is shown, the callback's own
      // posts have been handled. Without it, a missing event could not be told from a late one.
      panel.PostLogText(L"end\n");
    });
    worker.join();
    EXPECT_TRUE(emptyResult);
    ASSERT_TRUE(PumpUntil([&] { return panel.log->GetValue().EndsWith("end\n"); }));
    // The blank line between a and b in the input has been dropped.
    EXPECT_EQ(panel.log->GetValue(), "a\nb\nend\n");
    if (entry.code) {
      EXPECT_EQ(codes, std::vector<int32_t>{*entry.code});
    } else {
      EXPECT_TRUE(codes.empty());
    }
  }
}

// One combination of the three conditions that decide which controls are enabled.
struct EnableCase {
  bool online, running, settingsHeld;
};

class EnableTable : public FrameFixture, public ::testing::WithParamInterface<EnableCase> {};

// Start needs settings and no running simulation, Cancel needs a running one, and the remaining
// inputs are locked during a run. Disconnect follows the running state only while online.
TEST_P(EnableTable, SetRunningAppliesTheRulesAndOfflineLeavesDisconnect) {
  const EnableCase& c = GetParam();
  MakeFrame();
  hvSimControlPanel& panel = Panel();
  // Set directly and not through SetSettings(), which would enable controls itself and hide what
  // SetRunning() does.
  if (c.settingsHeld) panel.settings = frame->settings;
  panel.online = c.online;
  // Disconnect starts in the state it must keep offline after the call: the opposite of
  // what the online rule would give.
  const bool disconnectBefore = !c.running;
  panel.disconnectButton->Enable(disconnectBefore);
  panel.SetRunning(c.running);
  EXPECT_EQ(panel.startButton->IsEnabled(), !c.running && c.settingsHeld);
  EXPECT_EQ(panel.cancelButton->IsEnabled(), c.running);
  EXPECT_EQ(panel.disconnectButton->IsEnabled(), c.online ? c.running : disconnectBefore);
  for (wxWindow* window : std::initializer_list<wxWindow*>{panel.solutionTypeChoice, panel.coreVersionChoice,
                                                           panel.cpuChoice, panel.storeMapsCheck,
                                                           panel.appendSolutionTypeCheck, panel.goOnlineButton})
    EXPECT_EQ(window->IsEnabled(), !c.running) << window->GetClassInfo()->GetClassName();
}

// All eight combinations of the three flags are listed.
INSTANTIATE_TEST_SUITE_P(hvSimControlPanelTest, EnableTable,
                         ::testing::Values(EnableCase{false, false, false}, EnableCase{false, false, true},
                                           EnableCase{false, true, false}, EnableCase{false, true, true},
                                           EnableCase{true, false, false}, EnableCase{true, false, true},
                                           EnableCase{true, true, false}, EnableCase{true, true, true}),
                         [](const ::testing::TestParamInfo<EnableCase>& info) {
                           // Builds names such as "OnlineRunningWithoutSettings"; GoogleTest
                           // requires them to be unique and free of blanks.
                           return std::string(info.param.online ? "Online" : "Offline") +
                                  (info.param.running ? "Running" : "Idle") +
                                  (info.param.settingsHeld ? "WithSettings" : "WithoutSettings");
                         });

// Returns a new object on each call, so that tests can hand the panel different settings with the
// same content.
std::shared_ptr<hvSettingsClass> EvaluatedCell() {
  auto settings = std::make_shared<hvSettingsClass>();
  settings->Reset();
  MessageList messages = settings->ReadSettingsFromFile(kExamples / "cell-1D.txt");
  // Evaluates only what was read without an error, so that the message below shows the first
  // cause.
  if (!messages.hasError) messages.Merge(settings->Evaluate());
  // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a function
  // that returns one.
  EXPECT_FALSE(messages.hasError) << (messages.errors.empty() ? "" : messages.errors.front());
  return settings;
}

// The list is filled by the first SetSettings() and left alone by the next, so reloading settings
// does not undo the user's selection. Only ClearSettings() resets it.
TEST_F(hvSimControlPanelTest, SetSettingsFillsTheSolutionTypesOnceAndKeepsTheChoice) {
  MakeFrame();
  hvSimControlPanel& panel = Panel();
  auto settings = EvaluatedCell();
  const std::vector<std::string> options = settings->FindParameter("Solver.SolutionType")->options;
  panel.SetSettings(settings);
  // The 15 options of the parameter and the leading "as in settingsfile", which overrides nothing.
  ASSERT_EQ(panel.solutionTypeChoice->GetCount(), 16u);
  EXPECT_EQ(panel.solutionTypeChoice->GetString(0), "as in settingsfile");
  EXPECT_EQ(panel.solutionTypeChoice->GetString(1), "single JV-point");
  EXPECT_EQ(panel.solutionTypeChoice->GetString(15), "meshing only");
  // Option i stands at entry i + 1 because of that leading entry; code that turns a selection into
  // an option has to allow for the shift.
  for (size_t i = 0; i < options.size(); ++i)
    EXPECT_EQ(ToUtf8(panel.solutionTypeChoice->GetString(static_cast<unsigned>(i + 1))), options[i]);
  EXPECT_EQ(panel.solutionTypeChoice->GetSelection(), 0);
  for (wxWindow* window : std::initializer_list<wxWindow*>{panel.startButton, panel.solutionTypeChoice,
                                                           panel.storeMapsCheck, panel.appendSolutionTypeCheck})
    EXPECT_TRUE(window->IsEnabled());

  panel.solutionTypeChoice->SetSelection(4);
  // A different settings object, so the selection of entry 4 survives a real replacement and not
  // just a repeated call.
  panel.SetSettings(EvaluatedCell());
  EXPECT_EQ(panel.solutionTypeChoice->GetCount(), 16u);
  EXPECT_EQ(panel.solutionTypeChoice->GetSelection(), 4);

  panel.ClearSettings();
  EXPECT_EQ(panel.settings, nullptr);
  EXPECT_EQ(panel.solutionTypeChoice->GetCount(), 0u);
  EXPECT_FALSE(panel.solutionTypeChoice->IsEnabled());
  EXPECT_FALSE(panel.startButton->IsEnabled());
  panel.SetSettings(EvaluatedCell());
  EXPECT_EQ(panel.solutionTypeChoice->GetCount(), 16u);
  // The earlier selection of 4 is gone after clearing, and the newly filled list starts at its
  // first entry.
  EXPECT_EQ(panel.solutionTypeChoice->GetSelection(), 0);
}

// The panel shares ownership of its settings, so the frame can load other settings while the panel
// still works with the earlier ones.
TEST_F(hvSimControlPanelTest, SettingsGivenToThePanelOutliveTheFramesReference) {
  MakeFrame();
  // Observes the object without keeping it alive, so it expires exactly when the last owner lets
  // go.
  std::weak_ptr<hvSettingsClass> watched;
  {
    auto settings = EvaluatedCell();
    watched = settings;
    frame->settings = settings;
    Panel().SetSettings(settings);
  }
  // The local pointer has ended with its block, so after this replacement the panel holds the only
  // reference left.
  frame->settings = std::make_shared<hvSettingsClass>();  // the frame replaces its object
  ASSERT_FALSE(watched.expired());
  EXPECT_NE(watched.lock()->FindParameter("Solver.SolutionType"), nullptr);
  Panel().ClearSettings();
  // Expiry proves that the panel gives up its reference and that no other owner is left behind.
  EXPECT_TRUE(watched.expired());
}

// Runs the step once with a free target and once with a target that cannot be removed, and checks
// both the flag and the messages.
TEST_F(hvSimControlPanelTest, WriteExcelFileWritesTheWorkbookOfTheRunnersResults) {
  MakeFrame();
  TempFolder temp;
  const std::filesystem::path results = temp / "cell_results.h5";
  {
    // The inner block ends the fixture's life before the results file is read for the workbook.
    ResultsFixture fixture(results);
    fixture.Matrix("/Scalars/Voc", 1, 1, {0.7012});
    fixture.Text("/Scalars/Voc", "Group", "Main");
    fixture.Text("/Scalars/Voc", "Unit", "V");
    fixture.Int("/Scalars/Voc", "Index", 1);
  }
  Panel().runner.resultsPath = results;
  // Starts as true, so the check below shows that a successful call sets it to false.
  bool cannotDelete = true;
  MessageList messages;
  const std::filesystem::path workbook = temp / "cell_results.xlsx";
  Panel().WriteExcelFile(&cannotDelete, workbook, &messages);
  EXPECT_FALSE(messages.hasError) << (messages.errors.empty() ? "" : messages.errors.front());
  EXPECT_FALSE(cannotDelete);
  EXPECT_GT(std::filesystem::file_size(workbook), 0u);

  const std::filesystem::path blocked = temp / "blocked.xlsx";
  // A folder with content at the workbook's path cannot be deleted like a file, which brings about
  // the same error as a workbook held open by another application.
  std::filesystem::create_directories(blocked / "inside");
  MessageList blockedMessages;
  // The messages collect the results of several steps, so the new error has to be added without
  // losing this warning.
  blockedMessages.AddWarning("earlier step");
  Panel().WriteExcelFile(&cannotDelete, blocked, &blockedMessages);
  EXPECT_TRUE(cannotDelete);
  ASSERT_TRUE(blockedMessages.hasError);
  EXPECT_EQ(blockedMessages.errors,
            std::vector<std::string>{
                "cannot delete existing Excel file; file is likely opened in another application, please close it"});
  EXPECT_EQ(blockedMessages.warnings, std::vector<std::string>{"earlier step"});
}

}  // namespace
