// The main frame's loading and local runs: opening and reloading a settings file with its
// load report, loading errors, opening a results file, and local runs through the control
// panel with the real core and the fake core (streaming, cancel, Excel retry, failures).
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <sstream>

#include <wx/statusbr.h>

#include "cmd/WorkbookDump.h"
#include "common/GuiText.h"
#include "common/MywxEvent.h"
#include "device/DomainClass.h"
#include "foundation/HDF5FileClass.h"
#include "frame/hvViewPanels.h"
#include "hvGUI/frame/CellFrameFixture.h"
#include "hvGUI/results/ResultsFixtures.h"
#include "settings/SettingsRegistry.h"
#include "support/TempFolder.h"
#include "syntax/hvSettingsClass.h"
#include "view3d/GeomViewTree.h"

namespace {

// Both the unused-settings report and the cancel message frame their text with this line. The
// blank before the newline belongs to it, because the tests compare the log byte for byte.
const std::string kDash = "----------------------------------- \n";

// Reads in binary so that the bytes come back unchanged, which the damaged results file needs. A
// file that cannot be opened gives an empty string, so a search in the result fails instead of
// throwing.
std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Running and not a zombie: a process whose parent is gone may wait unreaped.
bool Alive(pid_t pid) {
  // The first three words of the stat file are the process id, the name in brackets and the state
  // letter. The split at blanks relies on a name without blanks, such as "(hvcore)". For a process
  // that is gone the file does not open, the first extraction fails and the answer is false.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string pidText, name, state;
  if (!(stat >> pidText >> name >> state)) return false;
  return state != "Z" && state != "X";
}

// Drives the main frame through the same menu and button events a user causes, then pumps the
// event loop until a condition holds or a limit passes. Run codes and status texts are recorded by
// handlers that OpenSettings binds, so tests that need them must start there and not with
// MakeFrame alone.
class FrameLoadingTest : public CellFrameFixture {
 protected:
  // The temporary stream closes at the end of the statement, so the lines are on disk when this
  // returns. Callers supply the line ends themselves.
  void Append(const std::string& lines) { std::ofstream(settingsPath, std::ios::app) << lines; }
  // The file chooser answers with the path; boxes stay with the recorder.
  static void AnswerChooser(const std::filesystem::path& path) {
    // ReplaceGuiSeams hands back the seams that were in force, so it is called once with defaults
    // to fetch them and again to install the changed copy. Building a fresh GuiSeams instead would
    // lose the recorder's message box.
    GuiSeams seams = ReplaceGuiSeams(GuiSeams());
    seams.chooseFile = [path](wxWindow*, const FileChoice&) { return path; };
    ReplaceGuiSeams(seams);
  }
  // The event is processed at once and not queued: when this returns, the handler has finished,
  // though a worker it started may still be running.
  void Menu(int id) {
    wxCommandEvent event(wxEVT_MENU, id);
    frame->ProcessWindowEvent(event);
  }
  // Command events travel from the button up through its parents, so a handler bound on the panel
  // for the button's id or object receives this one too.
  void Press(wxButton* button) {
    wxCommandEvent event(wxEVT_BUTTON, button->GetId());
    event.SetEventObject(button);
    button->ProcessWindowEvent(event);
  }
  // Field 0 holds the passing state or the last failure, field 1 the name of the loaded settings
  // file and field 2 that of the results file.
  std::string Status(int field) { return ToUtf8(frame->GetStatusBar()->GetStatusText(field)); }
  void OpenSettings() {
    MakeFrame();
    // Id 4 carries the code of a finished run. Dynamically bound handlers are tried latest first,
    // so this one sees the event early, and Skip passes it on to handlers bound before it.
    frame->controlPanel->Bind(MYWX_EVENT, [this](MywxEvent& event) {
      finishedCodes.push_back(event.code);
      event.Skip();
    }, 4);
    // Id 6 carries the status texts of a run. Here too Skip keeps the event going after the text
    // is noted.
    frame->Bind(MYWX_EVENT, [this](MywxEvent& event) {
      statusTexts.push_back(ToUtf8(event.text));
      event.Skip();
    }, 6);
    AnswerChooser(settingsPath);
    Menu(frame->openSettingsId);
    // This holds for a load that failed as well: it says that reading has ended, not that the
    // settings are valid. Tests of good files therefore ask LoadReported afterwards.
    EXPECT_TRUE(LoadEnded());
  }
  // Settings files are read on a worker; true once its result is shown.
  bool LoadEnded() {
    // The result is kept before the extra pumping, which handles events still queued when the load
    // ended, so that boxes and status texts are there when the caller looks.
    const bool ended = PumpUntil([&] { return !frame->SettingsLoadRunning(); }, std::chrono::milliseconds(120000));
    PumpEvents();
    return ended;
  }
  bool LoadReported() {
    // The mesh size is the last line of the load report and ends in "elements", so finding it
    // means the report is complete. The whole log is searched: a report left over from an earlier
    // load would satisfy this at once.
    return PumpUntil([&] { return Log().find("elements\n") != std::string::npos; });
  }
  // Starts a run and waits until the panel is idle again with a run-finished event.
  bool RunToEnd(std::chrono::milliseconds limit = std::chrono::milliseconds(120000)) {
    // The codes are not cleared here, so a test with several runs must empty finishedCodes before
    // each one, or an old code could end the wait too early.
    Press(Panel().startButton);
    // Both conditions are needed. The start button can still be enabled just after the press, and
    // the code is recorded before later handlers of the same event have had their turn to enable
    // the button again.
    return PumpUntil([&] { return !finishedCodes.empty() && Panel().startButton->IsEnabled(); }, limit);
  }
  void UseFakeCore(const std::string& script) {
    // The script travels inside the settings file, which is read anew before each run and named to
    // the core on its command line. Call this after OpenSettings, since the runner belongs to the
    // frame's control panel.
    Append(script);
    frame->controlPanel->runner.coreExecutable = HV_FAKE_CORE;
  }

  // The window still handles a menu event that arrives through its queue, within 1 s.
  bool AnswersAMenuEvent() {
    // A new id keeps the frame's other menu handlers from taking the event.
    const int id = wxWindow::NewControlId();
    // The handler stays bound after this method returns and may still run if the event comes after
    // the time limit, so it shares ownership of the flag instead of referring to a local.
    auto answered = std::make_shared<bool>(false);
    frame->Bind(wxEVT_MENU, [answered](wxCommandEvent&) { *answered = true; }, id);
    // QueueEvent takes ownership of the event, which must therefore be allocated with new. Being
    // queued, it is handled only if the event loop really turns.
    frame->GetEventHandler()->QueueEvent(new wxCommandEvent(wxEVT_MENU, id));
    return PumpUntil([answered] { return *answered; }, std::chrono::milliseconds(1000));
  }
  // A results file of the settings lines of cell-1D.txt, as hvcore stores them, read and
  // loaded by the frame without a box.
  std::filesystem::path LoadGoodResults() {
    const std::filesystem::path good = folder / "good_results.h5";
    WriteStoredSettings(good);
    AnswerChooser(good);
    // Results files are read within the menu handler itself, so the outcome can be checked right
    // away without pumping. The frame must exist before this method is called.
    Menu(frame->openResultsId);
    EXPECT_TRUE(recorder.Boxes().empty()) << recorder.Boxes().front().text;
    EXPECT_TRUE(frame->resultsLoaded);
    return good;
  }
  void WriteStoredSettings(const std::filesystem::path& path) {
    // getline drops the line ends, so each settings line becomes one text of the "/settings"
    // dataset, and a last line without a line end is kept as well.
    std::vector<std::string> lines;
    std::istringstream text(ReadText(settingsPath));
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    ResultsFixture fixture(path);
    fixture.Texts("/settings", lines);
  }
  // After a failed results load the earlier file is still the loaded one, and the status
  // line says which file failed.
  void ExpectEarlierResultsKept(const std::filesystem::path& good, const std::string& failed) {
    // The frame's own path and the reader's file name are checked apart, because a failed load
    // could restore one and leave the other pointing at the failed file. These are EXPECT checks
    // so that one run shows all the differences.
    EXPECT_TRUE(frame->resultsLoaded);
    EXPECT_EQ(frame->resultsFilePath, good);
    EXPECT_EQ(frame->resultsReader.fileName, good);
    EXPECT_EQ(Status(2), good.filename().string());
    EXPECT_EQ(Status(0), "'" + failed + "' could not be read; '" + good.filename().string() + "' stays loaded");
  }

  // The settings file cell-1D.txt followed by the given number of unknown lines.
  std::filesystem::path WriteUnknownLines(const std::string& name, int count) {
    const std::filesystem::path path = folder / name;
    std::string text = ReadText(settingsPath);
    // 30 bytes is the length of the longest line the tests write: "Unknown.Key1799999 = 1799999;"
    // has 29 characters, and the line end makes 30. Reserving once avoids repeated copying of a
    // text of many megabytes.
    text.reserve(text.size() + 30 * static_cast<size_t>(count));
    for (int k = 0; k < count; ++k) text += "Unknown.Key" + std::to_string(k) + " = " + std::to_string(k) + ";\n";
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  // Queues the Open menu's event for the file and then a second menu event, as a user's
  // clicks arrive; the time from queuing until the second event was handled, and whether
  // the load was still running then.
  struct Answer {
    std::chrono::steady_clock::duration after{};
    bool loadRunning = false;
  };
  // Queued events are handled in order. If the Open handler read the file itself, the second event
  // would have to wait for the whole load, so its delay would be the load time and loadRunning
  // would be false.
  Answer OpenAndAskTheMenu(const std::filesystem::path& path) {
    AnswerChooser(path);
    const int id = wxWindow::NewControlId();
    // Shared with the handler, which stays bound to the frame after this method has returned.
    auto answer = std::make_shared<std::optional<Answer>>();
    const auto queued = std::chrono::steady_clock::now();
    frame->Bind(wxEVT_MENU, [this, answer, queued](wxCommandEvent&) {
      *answer = Answer{std::chrono::steady_clock::now() - queued, frame->SettingsLoadRunning()};
    }, id);
    frame->GetEventHandler()->QueueEvent(new wxCommandEvent(wxEVT_MENU, frame->openSettingsId));
    frame->GetEventHandler()->QueueEvent(new wxCommandEvent(wxEVT_MENU, id));
    EXPECT_TRUE(PumpUntil([answer] { return answer->has_value(); }, std::chrono::milliseconds(120000)));
    // Without an answer the delay is given as one hour, so a caller's comparison with one second
    // fails instead of passing on an empty value.
    return answer->value_or(Answer{std::chrono::hours(1), false});
  }

  // Grows by one for each run-finished event on the panel: 0 after a good run, -1 after a cancel
  // and other negative codes after failures. Nothing but the tests empties it.
  std::vector<int32_t> finishedCodes;
  // The texts in order of arrival, which lets a test compare the whole sequence and not just the
  // last text the status bar shows.
  std::vector<std::string> statusTexts;
};

TEST_F(FrameLoadingTest, OpeningASettingsFileReportsUnusedLinesWarningsAndMeshSize) {
  Append("Unknown.First = 1;\nUnknown.Second = 'two';\n");
  int64_t elements = -1;
  std::vector<std::string> warnings;
  {
    // The device is built here directly, without the frame, to learn the mesh size and warnings
    // the report has to show. The numbers are thus not fixed in the test, and a changed example
    // file does not break it.
    hvSettingsClass settings;
    settings.Reset();
    ASSERT_FALSE(settings.ReadSettingsFromFile(settingsPath).hasError);
    ASSERT_FALSE(settings.Evaluate().hasError);
    DomainClass domain;
    // Problems of the device become warnings, which the frame's report is expected to list in the
    // same order.
    domain.problemsAsWarnings = true;
    MessageList messages = domain.Initialize(settings.genericTree, nullptr);
    messages.Merge(domain.BuildMeshes());
    ASSERT_FALSE(messages.hasError);
    warnings = messages.warnings;
    elements = domain.GetNumberOfMeshElements();
  }
  ASSERT_GT(elements, 0);
  OpenSettings();
  ASSERT_TRUE(LoadReported()) << Log();
  std::string expected = "reading settingsfile: cell-1D.txt\n\n";
  expected += "Warning: the following settings are not used:\n" + kDash;
  expected += "Unknown.First = 1;\nUnknown.Second = 'two';\n";
  expected += kDash + "Warning: the above settings are not used\n\n";
  // The blank line after the warnings belongs to them: without a warning the mesh size follows
  // directly on the blank line that ends the unused-settings part.
  if (!warnings.empty()) {
    for (const std::string& warning : warnings) expected += "Warning: " + warning + "\n";
    expected += "\n";
  }
  expected += "mesh size: " + std::to_string(elements) + " elements\n";
  // The whole log is compared, so a missing, doubled or extra line fails the test as well.
  EXPECT_EQ(Log(), expected);
  EXPECT_EQ(Status(0), "Ready");
  EXPECT_EQ(Status(1), "cell-1D.txt");
  EXPECT_TRUE(frame->settingsValid);
  EXPECT_GT(frame->threeDPanel->tree->GetCount(), 0u);
  for (wxWindow* control : std::initializer_list<wxWindow*>{Panel().startButton, Panel().solutionTypeChoice,
                                                            Panel().storeMapsCheck, Panel().appendSolutionTypeCheck})
    EXPECT_TRUE(control->IsEnabled());
  EXPECT_TRUE(recorder.Boxes().empty());

  // The added word shows that a reload starts the log afresh: the log must equal the first report
  // again, neither extended by a second report nor still holding "stale".
  Panel().log->AppendText("stale");
  Menu(frame->reloadSettingsId);
  ASSERT_TRUE(LoadReported());
  EXPECT_EQ(Log(), expected);
}

TEST_F(FrameLoadingTest, SyntaxErrorShowsItsBoxAndReloadThenDoesNothing) {
  Append("Domain.Wz = = 3;\n");
  OpenSettings();
  PumpEvents();
  const std::vector<RecordedBox> boxes = recorder.Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  // rfind with start position 0 can match only at the beginning, so this is a test of the prefix.
  EXPECT_EQ(boxes[0].text.rfind("error in cell-1D.txt:\n", 0), 0u) << boxes[0].text;
  // The text has to go on after the heading, so a box without any actual error message fails here.
  EXPECT_GT(boxes[0].text.size(), std::string("error in cell-1D.txt:\n").size());
  EXPECT_EQ(boxes[0].caption, "Error");
  EXPECT_FALSE(frame->settingsValid);
  // inputFileMode is shared by the whole program, so a failed read that left it set would affect
  // whatever reads or creates settings next.
  EXPECT_FALSE(SettingsRegistry::inputFileMode);
  // With no valid settings there is nothing to reload: the log keeps this text and the count of
  // boxes stays at one.
  Panel().log->AppendText("kept");
  Menu(frame->reloadSettingsId);
  EXPECT_TRUE(LoadEnded());
  EXPECT_EQ(Log(), "kept");
  EXPECT_EQ(recorder.Boxes().size(), 1u);
}

TEST_F(FrameLoadingTest, ResultsFileThatIsNotHDF5ShowsTheOpeningErrorAndKeepsField2) {
  MakeFrame();
  const std::filesystem::path fake = folder / "broken_results.h5";
  std::ofstream(fake) << "not an HDF5 file\n";
  AnswerChooser(fake);
  Menu(frame->openResultsId);
  const std::vector<RecordedBox> boxes = recorder.Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  // The heading names just the file, while the message below it gives the full path.
  EXPECT_EQ(boxes[0].text, "error reading resultsfile broken_results.h5:\nproblem opening h5 file '" + fake.string() +
                               "'\n");
  EXPECT_EQ(Status(2), "no resultsfile");
  EXPECT_FALSE(frame->resultsLoaded);
  EXPECT_FALSE(SettingsRegistry::inputFileMode);
  // The registry's pointer is global as well and must not outlive the file it was set for, even
  // when opening fails.
  EXPECT_EQ(SettingsRegistry::inputFile, nullptr);
}

TEST_F(FrameLoadingTest, LocalRunOfTheCoreWritesResultsAndWorkbookAndReadsThem) {
  OpenSettings();
  ASSERT_TRUE(LoadReported());
  Panel().runner.coreExecutable = HV_CORE;
  // The choice and the two check boxes have to reach the core through the settings. That is
  // checked at the end on the "/settings" lines the results file holds.
  Panel().solutionTypeChoice->SetStringSelection("dark JV-curve");
  Panel().storeMapsCheck->SetValue(true);
  Panel().appendSolutionTypeCheck->SetValue(true);
  Press(Panel().startButton);
  // The run does not begin within the button handler, because the settings file is first read
  // again on a worker. The enabled cancel button marks the moment from which the locked controls
  // can be checked.
  ASSERT_TRUE(PumpUntil([&] { return Panel().cancelButton->IsEnabled(); }));
  EXPECT_FALSE(Panel().startButton->IsEnabled());
  EXPECT_FALSE(Panel().solutionTypeChoice->IsEnabled());
  EXPECT_FALSE(Panel().storeMapsCheck->IsEnabled());
  EXPECT_FALSE(frame->rightPanel->IsEnabled());
  EXPECT_FALSE(frame->GetMenuBar()->IsEnabledTop(0));
  // Options too: a cloud options change during a run would disconnect it.
  EXPECT_FALSE(frame->GetMenuBar()->IsEnabledTop(1));
  ASSERT_TRUE(PumpUntil([&] { return !finishedCodes.empty() && Panel().startButton->IsEnabled(); },
                        std::chrono::milliseconds(240000)))
      << Log();
  ASSERT_EQ(finishedCodes, std::vector<int32_t>{0}) << Log();
  EXPECT_TRUE(frame->GetMenuBar()->IsEnabledTop(1));
  // With the append box ticked the solution type becomes part of the file names. The other tests
  // leave it alone and get "cell-1D_results".
  const std::filesystem::path results = folder / "cell-1D_dark JV-curve_results.h5";
  EXPECT_TRUE(std::filesystem::exists(results));
  // Every curve of "/Curves" stands in the "Curves" sheet under its name, from row 4.
  const WorkbookDump dump(folder / "cell-1D_dark JV-curve_results.xlsx");
  ASSERT_TRUE(dump.ok) << dump.error;
  const WorkbookSheet& sheet = dump.Sheet("Curves");
  std::vector<std::string> curveNames;
  {
    HDF5FileClass file;
    ASSERT_FALSE(file.OpenReadOnly(results).hasError);
    ASSERT_FALSE(file.ListDatasetNames("/Curves", curveNames).hasError);
    ASSERT_FALSE(curveNames.empty());
    for (const std::string& name : curveNames) {
      SCOPED_TRACE(name);
      std::vector<double> values;
      ASSERT_FALSE(file.ReadVector("/Curves/" + name, values).hasError);
      std::string column;
      // The curve's column is found by its name in row 2. Single letters reach up to column Z, so
      // a curve beyond the 26th column would not be found and would fail the check below.
      for (char letter = 'A'; letter <= 'Z' && column.empty(); ++letter)
        if (sheet.Text(std::string(1, letter) + "2") == name) column = std::string(1, letter);
      ASSERT_FALSE(column.empty());
      ASSERT_FALSE(values.empty());
      // Value k stands in row 4 + k: ten values fill rows 4 to 13.
      for (size_t k = 0; k < values.size(); ++k)
        EXPECT_TRUE(SameNumber(sheet.Number(column + std::to_string(4 + k)), values[k])) << k;
      // The cell below the last value must be empty, which shows that no extra rows were written;
      // with ten values this is row 14.
      EXPECT_FALSE(sheet.Has(column + std::to_string(4 + values.size())));
    }
    file.Close();
  }
  EXPECT_TRUE(frame->resultsLoaded);
  EXPECT_EQ(Status(2), "cell-1D_dark JV-curve_results.h5");
  EXPECT_EQ(Status(0), "Ready");
  // The exact sequence matters: the workbook is written after the core has ended, and no other
  // text may come between.
  EXPECT_EQ(statusTexts, (std::vector<std::string>{"simulation running ...", "writing Excel file ..."}));
  EXPECT_FALSE(Log().empty());
  std::vector<std::string> lines;
  {
    HDF5FileClass file;
    ASSERT_FALSE(file.OpenReadOnly(results).hasError);
    ASSERT_FALSE(file.ReadStringVector("/settings", lines).hasError);
    file.Close();
  }
  // Looks for a stored line by its start after removing the blanks, so that spacing does not
  // matter: "SaveMaps = 1;" becomes "SaveMaps=1;" and matches. Blanks inside quotes go too, which
  // is why the expected solution type below is written 'darkJV-curve'.
  auto has = [&](const std::string& name, const std::string& value) {
    for (const std::string& line : lines) {
      std::string compact;
      for (char c : line)
        if (c != ' ') compact += c;
      if (compact.rfind(name + "=" + value, 0) == 0) return true;
    }
    return false;
  };
  EXPECT_TRUE(has("Solver.SolutionType", "'darkJV-curve'"));
  // The single check box for storing maps switches on both settings, SaveSpatial and SaveMaps.
  EXPECT_TRUE(has("SaveSpatial", "1"));
  EXPECT_TRUE(has("SaveMaps", "1"));
  EXPECT_TRUE(recorder.Boxes().empty());
}

TEST_F(FrameLoadingTest, CoreLinesStreamIntoTheLogWhileTheRunGoesOn) {
  OpenSettings();
  ASSERT_TRUE(LoadReported());
  // The sleep of 60 s separates the two lines. Seeing the first without the second shows that
  // output reaches the log while the core is alive, not in one piece after its end.
  UseFakeCore("%fake print first line\n%fake sleep 60000\n%fake print second line\n");
  Press(Panel().startButton);
  ASSERT_TRUE(PumpUntil([&] { return Log().find("first line") != std::string::npos; }));
  EXPECT_EQ(Log().find("second line"), std::string::npos);
  EXPECT_TRUE(Panel().cancelButton->IsEnabled());
  EXPECT_TRUE(Panel().runner.LocalRunActive());
}

TEST_F(FrameLoadingTest, CoreLinesReachTheLogInTheOrderTheCoreWroteThemNoneLost) {
  OpenSettings();
  ASSERT_TRUE(LoadReported());
  { ResultsFixture fixture(folder / "fixture.h5"); }
  // Many lines at once, some written in two pieces and some longer than one read of the pipe.
  constexpr int kLines = 3000;
  std::string script;
  std::string written;
  for (int k = 0; k < kLines; ++k) {
    const std::string number = std::to_string(k);
    // The line is sent in two parts, for example "core li" and then "ne 3" with the line end. The
    // log has to join them and must not show a line break at the seam.
    if (k % 7 == 3) {
      script += "%fake write core li\n%fake print ne " + number + "\n";
      written += "core line " + number + "\n";
    } else if (k % 500 == 250) {
      // Applies to k = 250, 750, 1250, 1750 and 2750. The number 2250 also has remainder 3 when
      // divided by 7 and so takes the branch above.
      script += "%fake write core line " + number + " \n%fake repeat 20000 x\n%fake print \n";
      written += "core line " + number + " " + std::string(20000, 'x') + "\n";
    } else {
      script += "%fake print core line " + number + "\n";
      written += "core line " + number + "\n";
    }
  }
  // The copied fixture file serves as the run's results file, without which the run could not end
  // with code 0.
  UseFakeCore(script + "%fake copy-results fixture.h5\n");
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(finishedCodes, std::vector<int32_t>{0});
  const std::string log = Log();
  const size_t first = log.find("core line 0\n");
  ASSERT_NE(first, std::string::npos) << log.substr(0, 2000);
  // Takes exactly as many bytes as the core wrote, starting at its first line, so that texts the
  // program itself logs before and after do not count.
  const std::string shown = log.substr(first, written.size());
  // The texts are compared as a plain condition, so a failure prints the first differing byte
  // instead of two texts of well over 100,000 characters. The cut-out is never longer than the
  // expected text, which keeps the mismatch search within bounds.
  EXPECT_TRUE(shown == written) << "the log differs from the core's output from byte "
                                << std::mismatch(shown.begin(), shown.end(), written.begin()).first - shown.begin();
  // A further core line behind the compared stretch would mean that output was shown twice.
  EXPECT_EQ(log.find("core line", first + written.size()), std::string::npos);
}

TEST_F(FrameLoadingTest, CancelEndsOnlyThisRunsCoreAndItsChild) {
  OpenSettings();
  ASSERT_TRUE(LoadReported());
  UseFakeCore("%fake print started\n%fake spawn-child child.pid\n%fake sleep 60000\n");
  // The time between asking the core to end and forcing it is shortened, so that the time limit
  // further down can be tight.
  Panel().runner.cancelGracePeriod = std::chrono::milliseconds(500);
  // An unrelated process of the core's name keeps running.
  const std::filesystem::path other = folder / "hvcore";
  std::filesystem::copy_file(HV_FAKE_CORE, other);
  std::ofstream(folder / "other.txt") << "%fake sleep 60000\n";
  const pid_t otherPid = fork();
  // Between fork and exec the child does nothing but change the folder, so that the relative name
  // other.txt is found. If exec fails, _exit leaves without running the test program's own exit
  // handlers a second time.
  if (otherPid == 0) {
    chdir(folder.path.c_str());
    execl(other.c_str(), "hvcore", "settingsfile=other.txt", static_cast<char*>(nullptr));
    _exit(127);
  }
  ASSERT_GT(otherPid, 0);
  Press(Panel().startButton);
  ASSERT_TRUE(PumpUntil([&] { return std::filesystem::exists(folder / "child.pid") && Log().find("started") != std::string::npos; }));
  pid_t child = 0;
  // The file can exist before its content is written, so it is read again until it gives a
  // positive number. A failed read leaves the number at 0.
  ASSERT_TRUE(PumpUntil([&] { return (std::ifstream(folder / "child.pid") >> child) && child > 0; }));

  // With the answer No the question must have no effect: the run goes on and no code is recorded.
  recorder.answer = wxNO;
  Press(Panel().cancelButton);
  PumpEvents();
  ASSERT_EQ(recorder.Boxes().size(), 1u);
  EXPECT_EQ(recorder.Boxes()[0].text, "are you sure you want to cancel this simulation / download?");
  EXPECT_EQ(recorder.Boxes()[0].caption, "Warning");
  EXPECT_TRUE(recorder.Boxes()[0].style & wxYES_NO);
  EXPECT_TRUE(Panel().runner.LocalRunActive());

  recorder.answer = wxYES;
  Press(Panel().cancelButton);
  // The limit of 2.5 s leaves room for the grace period of 0.5 s but is far below the core's sleep
  // of 60 s, so waiting for the core to end by itself would fail.
  ASSERT_TRUE(PumpUntil([&] { return !finishedCodes.empty() && Panel().startButton->IsEnabled(); },
                        std::chrono::milliseconds(1500 + 1000)));
  EXPECT_EQ(finishedCodes, std::vector<int32_t>{-1});
  // The child was started by the core and is not a child of this process, so waitpid cannot be
  // used on it. Its state is looked up by process id instead.
  EXPECT_TRUE(PumpUntil([&] { return !Alive(child); }, std::chrono::milliseconds(1000)));
  const std::string log = Log();
  // The cancel message has to be the very end of the log, so no later core output or error text
  // may follow it.
  const std::string tail = kDash + "Warning: simulation canceled \n" + kDash;
  ASSERT_GE(log.size(), tail.size());
  EXPECT_EQ(log.substr(log.size() - tail.size()), tail);
  EXPECT_NE(ReadText(UserConfigFolder() / "Helvar3Log.txt").find("simulation aborted by user"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(folder / "cell-1D_results.xlsx"));
  EXPECT_FALSE(frame->resultsLoaded);
  EXPECT_TRUE(Alive(otherPid));
  // The unrelated process is this test's own child: it is ended here, and waitpid collects it so
  // that no zombie stays behind.
  kill(otherPid, SIGKILL);
  waitpid(otherPid, nullptr, 0);
}

TEST_F(FrameLoadingTest, ClosingTheFrameDuringARunEndsTheCoreWithoutABox) {
  OpenSettings();
  ASSERT_TRUE(LoadReported());
  UseFakeCore("%fake print started\n%fake sleep 60000\n");
  Panel().runner.cancelGracePeriod = std::chrono::milliseconds(500);
  Press(Panel().startButton);
  ASSERT_TRUE(PumpUntil([&] { return Log().find("started") != std::string::npos; }));
  const auto begin = std::chrono::steady_clock::now();
  // The argument true forces the close, so the running simulation cannot veto it.
  frame->Close(true);
  PumpEvents();
  // The window is destroyed while events are handled, so the pointer is dropped and not used
  // again.
  frame = nullptr;
  // Five seconds cover the grace period and the clean-up, but not the 60 s the core would still
  // sleep.
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(5));
  EXPECT_TRUE(recorder.Boxes().empty());
}

TEST_F(FrameLoadingTest, BlockedWorkbookIsRetriedOnOkAndReportedOnCancel) {
  // Each answer gets its own frame and a restored settings file, so the second pass does not
  // depend on the first.
  for (const int answer : {wxOK, wxCANCEL}) {
    SCOPED_TRACE(answer);
    finishedCodes.clear();
    OpenSettings();
    ASSERT_TRUE(LoadReported());
    { ResultsFixture fixture(folder / "fixture.h5"); }
    UseFakeCore("%fake copy-results fixture.h5\n");
    const std::filesystem::path blocker = folder / "cell-1D_results.xlsx";
    // Clears what stands at the workbook's path from an earlier pass, which may be a real
    // workbook, before the blocking folder is created there.
    std::filesystem::remove_all(blocker);
    // A folder that is not empty cannot be removed like a file, so it stands in for a workbook
    // that another program holds open.
    std::filesystem::create_directories(blocker / "inside");
    const std::string blocked =
        "cannot delete existing Excel file; file is likely opened in another application, please close it";
    // Starts from the seams in force, so the file chooser's answer is kept and just the message
    // box is exchanged.
    GuiSeams seams = ReplaceGuiSeams(GuiSeams());
    std::vector<std::string> texts;
    seams.showMessageBox = [&](const std::string& text, const std::string&, long) {
      texts.push_back(text);
      // Pressing OK on the first box first clears the path, as a user would by closing the other
      // program. The retry then succeeds, and no second box may appear.
      if (texts.size() == 1 && answer == wxOK) std::filesystem::remove_all(blocker);
      return texts.size() == 1 ? answer : wxOK;
    };
    const GuiSeams recorderSeams = ReplaceGuiSeams(seams);
    ASSERT_TRUE(RunToEnd());
    // The replaced box refers to local variables of this pass, so the recorder's seams must be
    // back before the pass ends.
    ReplaceGuiSeams(recorderSeams);
    ASSERT_GE(texts.size(), 1u);
    EXPECT_EQ(texts[0], "Problem creating Excel file:\n" + blocked + "\nPress OK to retry");
    // A failed workbook does not make the run a failure: the code is 0 and the results are loaded
    // for both answers.
    EXPECT_EQ(finishedCodes, std::vector<int32_t>{0});
    EXPECT_TRUE(frame->resultsLoaded);
    if (answer == wxOK) {
      EXPECT_EQ(texts.size(), 1u);
      // An xlsx workbook is a zip archive, and those begin with the letters PK. This shows that a
      // real file took the folder's place.
      EXPECT_EQ(ReadText(blocker).substr(0, 2), "PK");
    } else {
      EXPECT_EQ(texts, (std::vector<std::string>{texts[0], "error creating Excel file: " + blocked}));
      std::filesystem::remove_all(blocker);
    }
    frame->Close(true);
    PumpEvents();
    frame = nullptr;
    // Removes the fake core's script again; otherwise the next pass would append a second copy to
    // it.
    std::ofstream(settingsPath, std::ios::trunc) << ReadText(std::string(HV_EXAMPLES) + "/cell-1D.txt");
  }
}

TEST_F(FrameLoadingTest, FailedRunsShowTheirTextAndCode) {
  // One way for a run to fail, with the box and the code it has to give. For the missing core the
  // box is left empty here, because its text contains a path known only at run time.
  struct Case {
    std::string name;
    std::string core;  // "" missing, "plain" a file that is not executable, else a fake script
    std::string box;
    int32_t code;
  };
  const Case cases[] = {
      {"missing core", "", "", -5},
      {"not executable", "plain", "error during simulation, see log output for details", -2},
      {"exit 255", "%fake exit 255\n", "error during simulation, see log output for details", -2},
      {"echoed marker", "%fake print PROZESSEND_SUCCESS was echoed\n%fake exit 255\n",
       "error during simulation, see log output for details", -2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    finishedCodes.clear();
    std::ofstream(settingsPath, std::ios::trunc) << ReadText(std::string(HV_EXAMPLES) + "/cell-1D.txt");
    // A recorder for each case, so that its last box belongs to this case. It must exist before
    // OpenSettings, because AnswerChooser changes the seams in force at that time.
    InteractionRecorder boxes;
    OpenSettings();
    ASSERT_TRUE(LoadReported());
    std::filesystem::path core = folder / "missing-core";
    if (c.core == "plain") {
      core = folder / "plain-core";
      // A newly created file has no execute permission, so the start itself fails, unlike the
      // missing file, which is noticed before any start.
      std::ofstream(core) << "not a program\n";
    } else if (!c.core.empty()) {
      Append(c.core);
      core = HV_FAKE_CORE;
    }
    Panel().runner.coreExecutable = core;
    std::string box = c.box;
    if (c.core.empty()) box = "the helvar3 core executable '" + core.string() + "' was not found, cannot run local simulation";
    ASSERT_TRUE(RunToEnd(std::chrono::milliseconds(20000)));
    PumpEvents();
    ASSERT_FALSE(boxes.Boxes().empty());
    EXPECT_EQ(boxes.Boxes().back().text, box);
    EXPECT_EQ(finishedCodes, std::vector<int32_t>{c.code});
    EXPECT_FALSE(std::filesystem::exists(folder / "cell-1D_results.xlsx"));
    if (c.core == "plain")
      EXPECT_NE(Log().find("error: problem starting local simulation, please report GUI bug"), std::string::npos);
    // Success is not read off the output: a core that prints this word and then exits with 255
    // still counts as failed, and its line is shown in the log like any other.
    if (c.name == "echoed marker") EXPECT_NE(Log().find("PROZESSEND_SUCCESS was echoed"), std::string::npos);
    frame->Close(true);
    PumpEvents();
    frame = nullptr;
  }
}

TEST_F(FrameLoadingTest, ResultsFileWithInvalidStoredSettingsKeepsTheViewAndReadsTheResults) {
  OpenSettings();
  ASSERT_TRUE(LoadReported());
  // Remembered so that the 3D view can be compared after the results file with unreadable settings
  // was opened.
  const size_t treeItems = frame->threeDPanel->tree->GetCount();
  ASSERT_GT(treeItems, 0u);
  const std::filesystem::path results = folder / "stored_results.h5";
  {
    ResultsFixture fixture(results);
    fixture.Texts("/settings", {"Domain.Wz = = 3;"});
  }
  AnswerChooser(results);
  Menu(frame->openResultsId);
  // Unlike a settings file opened by the user, stored settings with a syntax error raise no box,
  // since the results themselves can still be read.
  EXPECT_TRUE(recorder.Boxes().empty());
  EXPECT_TRUE(frame->resultsLoaded);
  EXPECT_EQ(Status(2), "stored_results.h5");
  EXPECT_EQ(Status(0), "Ready");
  EXPECT_EQ(frame->threeDPanel->tree->GetCount(), treeItems);
  EXPECT_FALSE(SettingsRegistry::inputFileMode);
  EXPECT_EQ(SettingsRegistry::inputFile, nullptr);
  // The panel keeps the settings it was given and still starts them.
  EXPECT_TRUE(frame->settingsValid);
  // From here on the frame and the panel refer to different settings: the frame has moved on with
  // the results file, while the panel keeps those it would run.
  EXPECT_NE(Panel().settings, frame->settings);
  EXPECT_TRUE(Panel().startButton->IsEnabled());
}

TEST_F(FrameLoadingTest, DisconnectWhileOfflineOnlyResetsThePanel) {
  OpenSettings();
  ASSERT_TRUE(LoadReported());
  // Puts the panel into its running state without starting anything, so disconnecting has no run
  // to end and must record no code.
  Panel().SetRunning(true);
  Press(Panel().disconnectButton);
  PumpEvents();
  EXPECT_TRUE(Panel().startButton->IsEnabled());
  EXPECT_FALSE(Panel().cancelButton->IsEnabled());
  EXPECT_TRUE(finishedCodes.empty());
  EXPECT_TRUE(recorder.Boxes().empty());
}

// A results file whose heap of variable-length texts (the stored settings) is damaged: the
// first text's recorded size is replaced by a random size of 1 to 256 MiB (fixed seed), far
// past the heap's end, on which the HDF5 library itself ends with a segmentation fault. The
// program lives on with a box naming the file, the earlier results file stays loaded, and the
// window answers at once.
TEST_F(FrameLoadingTest, DamagedResultsFileGivesABoxAndKeepsTheEarlierFile) {
  MakeFrame();
  const std::filesystem::path good = LoadGoodResults();
  const std::filesystem::path damaged = folder / "damaged_results.h5";
  WriteStoredSettings(damaged);
  {
    // The file is changed byte by byte from outside, since the library offers no way to write a
    // wrong size itself.
    std::string bytes = ReadText(damaged);
    // The collection: "GCOL", version, 3 reserved bytes, its 8-byte size; then per text its
    // 2-byte index, 2-byte count, 4 reserved bytes and the 8-byte size.
    const size_t heap = bytes.find("GCOL");
    ASSERT_NE(heap, std::string::npos);
    std::mt19937_64 random(80);
    uint64_t size = std::uniform_int_distribution<uint64_t>(uint64_t{1} << 20, uint64_t{1} << 28)(random);
    // The size field of the first text starts at byte 24 of the collection: 16 bytes of collection
    // header (4 + 1 + 3 + 8), then 8 bytes of index, count and reserved space. The number is
    // stored lowest byte first, so each turn writes the low 8 bits and shifts them out.
    for (size_t k = 0; k < 8; ++k, size >>= 8) bytes[heap + 24 + k] = static_cast<char>(size & 0xFF);
    std::ofstream(damaged, std::ios::binary | std::ios::trunc) << bytes;
  }
  AnswerChooser(damaged);
  Menu(frame->openResultsId);
  EXPECT_TRUE(Alive(getpid()));
  const std::vector<RecordedBox> boxes = recorder.Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "error in damaged_results.h5:\nthe results file 'damaged_results.h5' is damaged and can "
                           "not be read\n");
  EXPECT_EQ(boxes[0].caption, "Error");
  EXPECT_TRUE(AnswersAMenuEvent());
  ExpectEarlierResultsKept(good, "damaged_results.h5");
}

// Files of the expected layout whose datasets have the wrong shape or type, made with the
// HDF5 library: each gives a box naming the file and the dataset, and changes nothing.
TEST_F(FrameLoadingTest, ResultsFilesOfWrongShapesGiveABoxAndKeepTheEarlierFile) {
  MakeFrame();
  const std::filesystem::path good = LoadGoodResults();
  // Each case writes just enough of the layout to lead the reader to the one faulty object, such
  // as the isSweep flag together with the group counts.
  const struct {
    const char* name;
    std::function<void(ResultsFixture&)> fill;
    std::string fault;
  } cases[] = {
      {"text_for_number.h5",
       [](ResultsFixture& f) {
         f.Int("/", "isSweep", 1);
         f.Group("/Sweep");
         f.Int("/Sweep", "NGroups", 1);
         f.Int("/Sweep", "NGroupA", 1);
         f.Texts("/Sweep/GroupA(1)/Values", {"100", "150"});
         f.Text("/Sweep/GroupA(1)/Values", "Parameter", "Wz");
         f.Text("/Sweep/GroupA(1)/Values", "Type", "double");
       },
       "dataset '/Sweep/GroupA(1)/Values' holds texts where numbers belong; the results file is damaged"},
      {"group_for_dataset.h5",
       [](ResultsFixture& f) {
         f.Int("/", "isSnapshot", 1);
         f.Group("/SnapshotNames");
       },
       "'/SnapshotNames' is no dataset; the results file is damaged"},
      {"nz_negative.h5",
       [](ResultsFixture& f) {
         f.Int("/", "isSpatial", 1);
         f.Group("/Spatial");
         f.Int("/Spatial", "Nz", -7);
       },
       "attribute 'Nz' of '/Spatial' holds -7, which is no count; the results file is damaged"},
      {"nx_million.h5",
       [](ResultsFixture& f) {
         f.Int("/", "isSpatial", 1);
         f.Group("/Spatial");
         // The count promises a million values while the dataset below holds three. The mismatch
         // has to be reported before anything relies on the promised number.
         f.Int("/Spatial", "Nx", 1000000);
         f.Vector("/Spatial/X", {0, 1, 2});
       },
       "dataset '/Spatial/X' holds 3 values where 1000000 values belong; the results file is damaged"},
      {"has_results_matrix.h5",
       [](ResultsFixture& f) {
         f.Sweep({{"Wz", "double", "um", {100, 150}, {}}}, {}, 2, 1, {});
         // A 2 by 1 by 1 dataset holds as many values as a 2 by 1 matrix, so a check of the number
         // of values alone would let it pass; the rank is what is wrong.
         f.Check(f.file.Create3DDataset("/Sweep/hasResults", 2, 1, 1));
       },
       "dataset '/Sweep/hasResults' has rank 3 where rank 2 belongs; the results file is damaged"},
  };
  for (const auto& c : cases) {
    // The recorder collects over all cases, so each case is judged by the growth of the list,
    // which must be exactly one box.
    const size_t before = recorder.Boxes().size();
    const std::filesystem::path path = folder / c.name;
    {
      ResultsFixture fixture(path);
      c.fill(fixture);
    }
    AnswerChooser(path);
    Menu(frame->openResultsId);
    const std::vector<RecordedBox> boxes = recorder.Boxes();
    ASSERT_EQ(boxes.size(), before + 1) << c.name;
    EXPECT_EQ(boxes.back().text, "error in " + std::string(c.name) + ":\n" + c.fault + "\n");
    EXPECT_TRUE(AnswersAMenuEvent()) << c.name;
    // The good file must survive the whole series, so each case starts from the state the previous
    // failure left behind.
    ExpectEarlierResultsKept(good, c.name);
  }
}

// Settings files of raw bytes, of one 1 MB line and of many unknown lines: boxes hold safe
// text of at most 20 lines of at most 200 characters, the report of unused settings is
// bounded, and a failed load keeps the earlier settings file.
TEST_F(FrameLoadingTest, HostileSettingsFilesGiveSafeBoxesAndKeepTheEarlierSettings) {
  OpenSettings();
  ASSERT_TRUE(LoadReported());
  // Kept to show that the same settings are still in use after each failure, and not merely the
  // same file name.
  const auto earlierSettings = frame->settings;
  const struct {
    const char* name;
    std::string content;
  } cases[] = {
      {"random.txt",
       [] {
         // The output of this generator for a given seed is fixed by the C++ standard, so each run
         // of the test reads the same 4096 bytes.
         std::mt19937 random(80);
         std::string bytes(4096, '\0');
         for (char& byte : bytes) byte = static_cast<char>(random() & 0xFF);
         return bytes;
       }()},
      {"long_line.txt", std::string(1 << 20, 'q')},
      {"many_errors.txt",
       [] {
         std::string lines;
         // 60 faulty lines are three times what a box may show, so the list of errors has to be
         // cut.
         for (int k = 0; k < 60; ++k) lines += "Domain.Wz = = " + std::to_string(k) + ";\n";
         return lines;
       }()},
  };
  for (const auto& c : cases) {
    const size_t before = recorder.Boxes().size();
    const std::filesystem::path path = folder / c.name;
    std::ofstream(path, std::ios::binary) << c.content;
    AnswerChooser(path);
    Menu(frame->openSettingsId);
    ASSERT_TRUE(LoadEnded()) << c.name;
    const std::vector<RecordedBox> boxes = recorder.Boxes();
    ASSERT_EQ(boxes.size(), before + 1) << c.name;
    const std::string& text = boxes.back().text;
    EXPECT_EQ(text.rfind("error in " + std::string(c.name) + ":\n", 0), 0u) << text;
    // The 2 stands for the colon and the line end of the heading, so the box must hold text beyond
    // it.
    EXPECT_GT(text.size(), std::string("error in ").size() + std::string(c.name).size() + 2) << c.name;
    EXPECT_EQ(ToUtf8(ToWx(text)), text) << c.name;  // valid UTF-8 throughout
    // The heading counts as one of the 20 lines.
    size_t lines = 0;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line); ++lines) {
      // Measured in characters after conversion, not in bytes, so a character of several bytes
      // counts once.
      EXPECT_LE(ToWx(line).length(), 201u) << c.name;
      // The byte is taken as unsigned, so the parts of multi-byte characters, 0x80 and above,
      // pass. With a signed char they would be negative and look like control characters.
      for (unsigned char byte : line) EXPECT_TRUE(byte >= 0x20 || byte == '\t') << c.name;
    }
    EXPECT_LE(lines, 20u) << c.name;
    EXPECT_TRUE(AnswersAMenuEvent()) << c.name;
    EXPECT_TRUE(frame->settingsValid) << c.name;
    EXPECT_EQ(frame->settingsFilePath, settingsPath) << c.name;
    EXPECT_EQ(frame->settings, earlierSettings) << c.name;
    EXPECT_EQ(Status(1), "cell-1D.txt");
    EXPECT_EQ(Status(0), "'" + std::string(c.name) + "' could not be read; 'cell-1D.txt' stays loaded");
  }
}

TEST_F(FrameLoadingTest, EachDeviceErrorAfterAGoodLoadKeepsItAndAStartThenRunsIt) {
  OpenSettings();
  ASSERT_TRUE(LoadReported());
  { ResultsFixture fixture(folder / "fixture.h5"); }
  UseFakeCore("%fake print core ran\n%fake copy-results fixture.h5\n");
  // Read after the script was appended, so the changed copies contain it too and differ from the
  // loaded file in a single line.
  const std::string good = ReadText(settingsPath);
  // Settings that read and evaluate, but describe no device that can be built.
  const struct {
    const char* name;
    const char* line;
    const char* replacement;
    const char* error;
  } cases[] = {
      {"twin_skins.txt", "SkinFeature(2).Name = 'back-surface field';", "SkinFeature(2).Name = 'emitter';",
       "skins must have unique names"},
      {"slashed_name.txt", "ContactFeature(1).Name = 'front contact';", "ContactFeature(1).Name = 'front/contact';",
       "a feature name must not contain a slash '/': front/contact"},
      {"no_solved_skin.txt", "Domain.DeviceType = 'semiconductor device';", "Domain.DeviceType = 'semiconductor skin';",
       "the skin solver requires the name of the SkinFeature to solve in 'Solver.Skin.Name', which is empty"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = good;
    // The line to replace must occur literally in the example file. If it does not, the case stops
    // here rather than loading unchanged settings.
    const size_t at = text.find(c.line);
    ASSERT_NE(at, std::string::npos);
    text.replace(at, std::string(c.line).size(), c.replacement);
    const std::filesystem::path path = folder / c.name;
    std::ofstream(path, std::ios::binary) << text;
    {
      // Confirms without the frame that the fault lies where the case claims: reading and
      // evaluating succeed, and the error arises when the device is set up or its meshes are
      // built.
      hvSettingsClass direct;
      direct.Reset();
      ASSERT_FALSE(direct.ReadSettingsFromFile(path).hasError);
      const MessageList evaluated = direct.Evaluate();
      ASSERT_FALSE(evaluated.hasError) << testing::PrintToString(evaluated.errors);
      DomainClass domain;
      domain.problemsAsWarnings = true;
      MessageList messages = domain.Initialize(direct.genericTree, nullptr);
      if (!messages.hasError) messages.Merge(domain.BuildMeshes());
      ASSERT_TRUE(messages.hasError) << "a device error";
      EXPECT_NE(messages.errors.front().find(c.error), std::string::npos) << messages.errors.front();
    }
    // Each run reads the loaded file anew, so the settings object is the last run's.
    const auto earlierSettings = frame->settings;
    const size_t before = recorder.Boxes().size();
    AnswerChooser(path);
    Menu(frame->openSettingsId);
    ASSERT_TRUE(LoadEnded());
    const std::vector<RecordedBox> boxes = recorder.Boxes();
    ASSERT_EQ(boxes.size(), before + 1);
    EXPECT_EQ(boxes.back().caption, "Error");
    EXPECT_EQ(boxes.back().text.rfind("error in " + std::string(c.name) + ":\n", 0), 0u) << boxes.back().text;
    EXPECT_NE(boxes.back().text.find(c.error), std::string::npos) << boxes.back().text;
    EXPECT_TRUE(frame->settingsValid);
    EXPECT_EQ(frame->settingsFilePath, settingsPath);
    EXPECT_EQ(frame->settings, earlierSettings);
    EXPECT_EQ(Status(1), "cell-1D.txt");
    EXPECT_EQ(Status(0), "'" + std::string(c.name) + "' could not be read; 'cell-1D.txt' stays loaded");
    EXPECT_TRUE(Panel().startButton->IsEnabled());

    // Start runs the file that stayed loaded, to its normal end.
    finishedCodes.clear();
    // Cleared by hand because the run of the previous case left it true; the check below then
    // shows that this run loaded its results.
    frame->resultsLoaded = false;
    Panel().log->Clear();
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(finishedCodes, std::vector<int32_t>{0});
    EXPECT_NE(Log().find("core ran\n"), std::string::npos) << Log();
    EXPECT_TRUE(frame->resultsLoaded);
    EXPECT_EQ(frame->resultsFilePath, folder / "cell-1D_results.h5");
    // The run after the failed load must add no box of its own.
    EXPECT_EQ(recorder.Boxes().size(), before + 1) << recorder.Boxes().back().text;
    EXPECT_TRUE(frame->settingsValid);
    EXPECT_EQ(frame->settingsFilePath, settingsPath);
  }
}

TEST_F(FrameLoadingTest, UnusedSettingsReportShowsAHundredLinesAndHowManyMore) {
  std::string unknown;
  for (int k = 0; k < 5000; ++k) unknown += "Unknown.Key" + std::to_string(k) + " = " + std::to_string(k) + ";\n";
  Append(unknown);
  OpenSettings();
  ASSERT_TRUE(LoadReported()) << Log();
  std::string shown;
  for (int k = 0; k < 100; ++k) shown += "Unknown.Key" + std::to_string(k) + " = " + std::to_string(k) + ";\n";
  const std::string log = Log();
  EXPECT_NE(log.find("Warning: the following settings are not used:\n" + kDash + shown +
                     "\xE2\x80\xA6 and 4900 more\n" + kDash + "Warning: the above settings are not used\n\n"),
            std::string::npos)
      << log.substr(0, 2000);
  // Keys count from 0, so the hundred lines end with Key99, and Key100 is the first that must be
  // absent.
  EXPECT_EQ(log.find("Unknown.Key100 "), std::string::npos);
  EXPECT_TRUE(AnswersAMenuEvent());
}

// A settings file of 550,000 unknown lines (15 MB) is read on a worker: the window
// handles a menu event queued behind the Open event within 1 s while the load runs, refuses
// a second load and a results file meanwhile with a status text, keeps the earlier settings
// until the new ones are ready, and then shows the bounded report.
TEST_F(FrameLoadingTest, LargeSettingsFileLoadsWhileTheWindowAnswers) {
  OpenSettings();
  ASSERT_TRUE(LoadReported());
  const auto earlierSettings = frame->settings;
  constexpr int kUnknown = 550000;
  // The lines have 18 to 28 bytes each and come to about 15.2 million bytes, which stays below the
  // limit of 16 MiB (16,777,216 bytes) for settings files.
  const std::filesystem::path large = WriteUnknownLines("large.txt", kUnknown);
  const Answer answer = OpenAndAskTheMenu(large);
  EXPECT_LT(answer.after, std::chrono::seconds(1));
  EXPECT_TRUE(answer.loadRunning);
  ASSERT_TRUE(frame->SettingsLoadRunning());
  EXPECT_EQ(Status(0), "reading settingsfile ...");
  EXPECT_EQ(frame->settings, earlierSettings);
  EXPECT_EQ(frame->settingsFilePath, settingsPath);
  const std::string refused = "'large.txt' is still being read, please wait until it is loaded";
  // Each refusal leaves the running load alone, so the three menu entries can be tried one after
  // another during the same load.
  for (const int id : {frame->openSettingsId, frame->reloadSettingsId, frame->openResultsId}) {
    Menu(id);
    EXPECT_EQ(Status(0), refused) << id;
  }
  // Starting a run would read the settings as well, so it is refused with the same text and
  // records no code.
  Press(Panel().startButton);
  PumpEvents();
  EXPECT_EQ(Status(0), refused);
  EXPECT_TRUE(finishedCodes.empty());
  EXPECT_TRUE(AnswersAMenuEvent());

  ASSERT_TRUE(LoadEnded());
  ASSERT_TRUE(LoadReported()) << Log().substr(0, 2000);
  EXPECT_TRUE(Alive(getpid()));
  EXPECT_TRUE(recorder.Boxes().empty());
  std::string shown;
  for (int k = 0; k < 100; ++k) shown += "Unknown.Key" + std::to_string(k) + " = " + std::to_string(k) + ";\n";
  EXPECT_NE(Log().find("Warning: the following settings are not used:\n" + kDash + shown + "\xE2\x80\xA6 and " +
                       std::to_string(kUnknown - 100) + " more\n" + kDash),
            std::string::npos)
      << Log().substr(0, 2000);
  EXPECT_EQ(Status(0), "Ready");
  EXPECT_EQ(Status(1), "large.txt");
  EXPECT_TRUE(frame->settingsValid);
  EXPECT_EQ(frame->settingsFilePath, large);
  EXPECT_NE(frame->settings, earlierSettings);
  // The panel must receive the new settings together with the frame, or a start would run the
  // earlier ones.
  EXPECT_EQ(Panel().settings, frame->settings);
  EXPECT_TRUE(frame->domain->initialised);
  EXPECT_GT(frame->threeDPanel->tree->GetCount(), 0u);
}

// A 50 MB settings file of 1.8 million unknown lines is past the size limit of settings
// files: it gives its box, the earlier settings stay, and the window answers meanwhile.
TEST_F(FrameLoadingTest, SettingsFileOfFiftyMegabytesGivesItsBoxWhileTheWindowAnswers) {
  OpenSettings();
  ASSERT_TRUE(LoadReported());
  // The added lines alone come to about 51.8 million bytes, which meets the size check below.
  const std::filesystem::path huge = WriteUnknownLines("huge.txt", 1800000);
  ASSERT_GT(std::filesystem::file_size(huge), 50000000u);
  // Whether the load was still running is not checked here, because a file over the limit can be
  // refused before the second event is handled.
  const Answer answer = OpenAndAskTheMenu(huge);
  EXPECT_LT(answer.after, std::chrono::seconds(1));
  ASSERT_TRUE(LoadEnded());
  EXPECT_TRUE(Alive(getpid()));
  const std::vector<RecordedBox> boxes = recorder.Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "error in huge.txt:\ninput file '" + huge.string() + "' is larger than 16 MiB\n");
  EXPECT_EQ(Status(0), "'huge.txt' could not be read; 'cell-1D.txt' stays loaded");
  EXPECT_EQ(Status(1), "cell-1D.txt");
  EXPECT_EQ(frame->settingsFilePath, settingsPath);
  EXPECT_TRUE(AnswersAMenuEvent());
}

// Closing the window while a large settings file is read ends the load without a box or a
// crash, and a new window then loads a settings file as usual on the same thread.
TEST_F(FrameLoadingTest, ClosingTheWindowDuringASettingsLoadEndsIt) {
  OpenSettings();
  ASSERT_TRUE(LoadReported());
  const std::filesystem::path large = WriteUnknownLines("large.txt", 550000);
  AnswerChooser(large);
  Menu(frame->openSettingsId);
  // Makes sure the window really is closed in the middle of the load; a load that had already
  // ended would leave nothing to test.
  ASSERT_TRUE(frame->SettingsLoadRunning());
  CloseFrame();
  EXPECT_TRUE(Alive(getpid()));
  EXPECT_TRUE(recorder.Boxes().empty());
  // settingsPath still names the small example file, so the new window loads that one and not the
  // large file.
  OpenSettings();
  ASSERT_TRUE(LoadReported()) << Log();
  EXPECT_TRUE(frame->settingsValid);
  EXPECT_EQ(Status(1), "cell-1D.txt");
  EXPECT_TRUE(recorder.Boxes().empty());
}

// Before a run the settings file is read again, also on a worker: the window answers a menu
// event queued behind the start within 1 s while the large file is read, and the run starts.
TEST_F(FrameLoadingTest, RunOfALargeSettingsFileReadsItAgainWhileTheWindowAnswers) {
  // The script is appended first because WriteUnknownLines copies the settings file as it stands,
  // so the large file contains it too.
  Append("%fake print started\n%fake exit 255\n");
  const std::filesystem::path large = WriteUnknownLines("large.txt", 550000);
  // OpenSettings and the fixture's checks go by this path, so the large file becomes the one that
  // is loaded and run.
  settingsPath = large;
  OpenSettings();
  ASSERT_TRUE(LoadReported());
  Panel().runner.coreExecutable = HV_FAKE_CORE;
  const int id = wxWindow::NewControlId();
  // Its loadRunning value tells whether the second reading, the one before the run, was still
  // going on when the menu event was handled.
  std::optional<Answer> answer;
  const auto queued = std::chrono::steady_clock::now();
  frame->Bind(wxEVT_MENU, [&](wxCommandEvent&) {
    answer = Answer{std::chrono::steady_clock::now() - queued, frame->SettingsLoadRunning()};
  }, id);
  Press(Panel().startButton);
  frame->GetEventHandler()->QueueEvent(new wxCommandEvent(wxEVT_MENU, id));
  ASSERT_TRUE(PumpUntil([&] { return answer.has_value(); }, std::chrono::milliseconds(120000)));
  EXPECT_LT(answer->after, std::chrono::seconds(1));
  EXPECT_TRUE(answer->loadRunning);
  EXPECT_FALSE(frame->GetMenuBar()->IsEnabledTop(0));
  EXPECT_EQ(Status(0), "reading settingsfile ...");
  ASSERT_TRUE(PumpUntil([&] { return !finishedCodes.empty() && Panel().startButton->IsEnabled(); },
                        std::chrono::milliseconds(120000)));
  EXPECT_NE(Log().find("started"), std::string::npos);
  // The script ends with exit code 255, which the panel reports as -2. The test needs a run that
  // starts and ends, not a successful one.
  EXPECT_EQ(finishedCodes, std::vector<int32_t>{-2});
  EXPECT_TRUE(frame->settingsValid);
  // The second reading replaces the settings, and the frame and the panel must again share the
  // same ones afterwards.
  EXPECT_EQ(Panel().settings, frame->settings);
  EXPECT_TRUE(frame->GetMenuBar()->IsEnabledTop(0));
}

}  // namespace
