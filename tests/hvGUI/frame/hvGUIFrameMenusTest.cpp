// The main frame's export and help commands: the workbook export with its curve-sheet
// question and its retry, the generic settings export and its read-back, the 3-D view and
// plot exports, the settings lookup dialog, and the Options menu during a run.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <fstream>
#include <sstream>

#include <wx/choice.h>
#include <wx/image.h>
#include <wx/statusbr.h>

#include "cmd/ResultsFixtureFile.h"
#include "cmd/WorkbookDump.h"
#include "common/GuiText.h"
#include "frame/MenuExportRules.h"
#include "frame/SettingsHelpDialog.h"
#include "frame/hvMaxSweepPointsDialog.h"
#include "frame/hvViewPanels.h"
#include "hvGUI/frame/GuiFixtures.h"
#include "support/TempFolder.h"
#include "syntax/hvSettingsClass.h"
#include "view3d/wxVTKRenderWindowInteractor.h"

namespace {

// The newline that ends a text adds no entry, while blank lines inside it stay as empty strings:
// "a;\n\nb;\n" gives "a;", "" and "b;". The comparison with GetGenericSettingsLines depends on
// both.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Expected twice in the retry test: inside the question that offers the retry, and again in the
// error shown after a cancel.
const std::string kBlocked =
    "cannot delete existing Excel file; file is likely opened in another application, please close it";

// Drives the frame's menu commands without a user. The file chooser takes its answers from a
// queue, a modal dialog is handed to a function the test supplies, and either one turning up
// unannounced fails the test.
class FrameMenusTest : public FrameFixture {
 protected:
  void SetUp() override {
    FrameFixture::SetUp();
    // Swapping in an empty set hands back the seams in force, so the two replaced below are added
    // to them and the others, such as the recording message box, stay as the base fixture left
    // them.
    GuiSeams seams = ReplaceGuiSeams(GuiSeams());
    seams.chooseFile = [this](wxWindow*, const FileChoice& choice) {
      choices.push_back(choice);
      // An unexpected chooser is reported and gets an empty path, since front() on an empty deque
      // is undefined. The request has already been recorded in choices by then.
      if (answers.empty()) {
        ADD_FAILURE() << "unexpected file chooser '" << choice.message << "'";
        return std::filesystem::path();
      }
      const std::filesystem::path path = answers.front();
      answers.pop_front();
      return path;
    };
    seams.runModalDialog = [this](wxDialog& dialog) {
      // Calling an empty std::function would throw into the menu handler, so a missing script is
      // reported as a failure and the dialog counts as cancelled.
      if (!dialogAnswer) {
        ADD_FAILURE() << "unexpected modal dialog";
        return static_cast<int>(wxID_CANCEL);
      }
      return dialogAnswer(dialog);
    };
    // Installed before the frame is built, so a chooser or dialog opened during its construction
    // would meet the script too.
    ReplaceGuiSeams(seams);
    MakeFrame();
  }
  void TearDown() override {
    CloseFrame();
    FrameFixture::TearDown();
  }
  // The event is processed before this returns, not queued, so a test can check boxes, files and
  // status right after the call.
  void Menu(int id) {
    wxCommandEvent event(wxEVT_MENU, id);
    frame->ProcessWindowEvent(event);
  }
  std::string Status(int field) { return ToUtf8(frame->GetStatusBar()->GetStatusText(field)); }
  std::vector<std::string> BoxTexts() {
    std::vector<std::string> texts;
    for (const RecordedBox& box : recorder.Boxes()) texts.push_back(box.text);
    return texts;
  }
  // The path is queued first because the menu handler asks the chooser while Menu is still
  // running. A failed ASSERT here leaves just this helper; the calling test goes on.
  void OpenResults(const std::filesystem::path& path) {
    answers.push_back(path);
    Menu(frame->openResultsId);
    ASSERT_TRUE(frame->resultsLoaded) << (BoxTexts().empty() ? "" : BoxTexts().front() + "|" + std::to_string(BoxTexts().front().size()));
  }
  void OpenSettings(const std::filesystem::path& path) {
    answers.push_back(path);
    Menu(frame->openSettingsId);
    // The load goes on after the menu handler has returned, so events are pumped until it has
    // stopped and the settings are valid. A load that ends with invalid settings therefore fails
    // by running out the wait.
    ASSERT_TRUE(PumpUntil([&] { return !frame->SettingsLoadRunning() && frame->settingsValid; }));
    PumpEvents();
  }
  // A results file with a sweep of nA x nB points, each with a curve.
  void WriteSweep(const std::filesystem::path& path, int nA, int nB) {
    ResultsFixture fixture(path);
    std::vector<double> thickness;
    for (int i = 0; i < nA; ++i) thickness.push_back(100.0 + 10.0 * i);
    std::vector<SweepValues> groupB;
    std::vector<double> model;
    for (int i = 0; i < nB; ++i) model.push_back(1.0 + i);
    // With nB == 1 there is no second sweep parameter, so group B stays empty although the result
    // matrices still get a B size of 1.
    if (nB > 1) groupB.push_back({"Mesh.Count", "int", "", model, {}});
    SweepWithSizes(fixture, {{"Device.Thickness", "double", "um", thickness, {}}}, groupB, nA, nB);
    fixture.Matrix("/Sweep/hasResults", nA, nB, std::vector<double>(static_cast<size_t>(nA * nB), 1.0));
    // The outer index is B and the inner one A: a 3 x 4 sweep has four rows of three values.
    std::vector<std::vector<double>> voc(nB, std::vector<double>(nA, 0.7));
    WriteScalarResult(fixture, "/Scalars/Voc", voc, {"Main", "open-circuit voltage", "V", 1});
    // Sweep indices in the curve paths count from 1 with A first, so the last curve of a 3 x 4
    // sweep is "/Curves/Sweep(3,4)/J".
    for (int ib = 1; ib <= nB; ++ib)
      for (int ia = 1; ia <= nA; ++ia)
        WriteCurveResult(fixture, "/Curves/Sweep(" + std::to_string(ia) + "," + std::to_string(ib) + ")/J",
                         {double(ia), double(ib), 0.5}, {"JV", "", "mA/cm2", 1});
  }
  // rfind with position 0 matches just at the start of the name, and the comparison adds 1 for a
  // sheet whose name begins with "Curves".
  static size_t CurveSheets(const WorkbookDump& dump) {
    size_t count = 0;
    for (const std::string& name : dump.SheetNames()) count += name.rfind("Curves", 0) == 0;
    return count;
  }

  TempFolder folder;
  // Paths for the coming choosers, used up from the front; one must be queued before each command
  // that opens a chooser.
  std::deque<std::filesystem::path> answers;
  // The chooser requests in the order they came, kept so that tests can check message, default
  // name and wildcard.
  std::vector<FileChoice> choices;
  // Plays the user in a modal dialog. It gets the dialog without it being shown, and its return
  // value serves as the modal result.
  std::function<int(wxDialog&)> dialogAnswer;
};

TEST_F(FrameMenusTest, SweepAboveTenPointsAsksForTheNumberOfCurveSheets) {
  // 3 x 4 makes 12 points, just enough to pass the limit of ten and bring up the question.
  WriteSweep(folder.path / "sweep_results.h5", 3, 4);
  OpenResults(folder.path / "sweep_results.h5");
  std::vector<std::string> items;
  int selected = -1;
  std::string title;
  dialogAnswer = [&](wxDialog& dialog) {
    // A cast to a reference throws std::bad_cast if some other dialog turns up, so the script
    // can't go on with the wrong one.
    auto& sweep = dynamic_cast<hvMaxSweepPointsDialog&>(dialog);
    title = ToUtf8(dialog.GetTitle());
    for (unsigned i = 0; i < sweep.countChoice->GetCount(); ++i) items.push_back(ToUtf8(sweep.countChoice->GetString(i)));
    selected = sweep.countChoice->GetSelection();
    // Index 4 is the entry "5", which is why five curve sheets are expected in the workbook below.
    sweep.countChoice->SetSelection(4);
    wxCommandEvent press(wxEVT_BUTTON, sweep.okButton->GetId());
    sweep.OnOK(press);
    return static_cast<int>(wxID_OK);
  };
  answers.push_back(folder.path / "sweep.xlsx");
  Menu(frame->exportExcelId);
  EXPECT_EQ(title, "set number of Curve Sheets to write");
  ASSERT_EQ(items.size(), 12u);
  EXPECT_EQ(items.front(), "1");
  EXPECT_EQ(items.back(), "12");
  // The choice starts on its last entry, index 11 or "12", so accepting it unchanged asks for a
  // sheet for all twelve points.
  EXPECT_EQ(selected, 11);
  ASSERT_FALSE(choices.empty());
  EXPECT_EQ(choices.back().message, "Export Excel File");
  EXPECT_EQ(choices.back().defaultName, "sweep_results");
  EXPECT_EQ(choices.back().defaultFolder, folder.path);
  EXPECT_TRUE(choices.back().save);
  EXPECT_TRUE(BoxTexts().empty());
  const WorkbookDump dump(folder.path / "sweep.xlsx");
  ASSERT_TRUE(dump.ok) << dump.error;
  EXPECT_EQ(CurveSheets(dump), 5u);
  EXPECT_EQ(Status(0), "Ready");
}

TEST_F(FrameMenusTest, TenPointsOrNoSweepExportEveryCurveWithoutAsking) {
  // 2 x 5 is the largest sweep that isn't asked about and gets ten sheets. The 1 x 1 case stands
  // for a file without sweep or curves, so it expects none.
  const struct {
    int nA, nB;
    size_t sheets;
  } cases[] = {{2, 5, 10}, {1, 1, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.nA) + "x" + std::to_string(c.nB));
    const std::filesystem::path results = folder.path / ("r" + std::to_string(c.nA * c.nB) + ".h5");
    if (c.nA * c.nB > 1) {
      WriteSweep(results, c.nA, c.nB);
    } else {
      ResultsFixture fixture(results);
      WriteScalarResult(fixture, "/Scalars/Voc", {{0.7}}, {"Main", "open-circuit voltage", "V", 1});
    }
    OpenResults(results);
    const std::filesystem::path workbook = folder.path / (results.stem().string() + ".xlsx");
    answers.push_back(workbook);
    Menu(frame->exportExcelId);  // any dialog fails through the seam
    EXPECT_TRUE(BoxTexts().empty());
    const WorkbookDump dump(workbook);
    ASSERT_TRUE(dump.ok) << dump.error;
    EXPECT_EQ(CurveSheets(dump), c.sheets);
  }
}

TEST_F(FrameMenusTest, ExportsWithoutTheirInputAreRefused) {
  Menu(frame->exportExcelId);
  Menu(frame->exportGenericId);
  Menu(frame->export3DId);
  Menu(frame->exportPlotId);
  // Nothing has been opened, so four commands give four boxes in menu order. The 3-D view export
  // is refused for want of a settings file.
  EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"no resultsfile open", "no settingsfile open",
                                                  "no settingsfile open", "no plot to export"}));
  for (const RecordedBox& box : recorder.Boxes()) {
    EXPECT_EQ(box.caption, "Error");
    EXPECT_TRUE(box.style & wxICON_ERROR);
  }
  // The refusal comes before the file chooser, so the user isn't asked for a name that can't be
  // used.
  EXPECT_TRUE(choices.empty());
  EXPECT_EQ(Status(0), "Ready");
}

TEST_F(FrameMenusTest, BlockedWorkbookIsRetriedOnOkAndAbortedOnCancel) {
  WriteSweep(folder.path / "cell_results.h5", 2, 1);
  OpenResults(folder.path / "cell_results.h5");
  const std::filesystem::path blocker = folder.path / "cell.xlsx";
  for (const int answer : {wxOK, wxCANCEL}) {
    SCOPED_TRACE(answer);
    // A folder in the workbook's place acts as the file that can't be deleted: removing a
    // directory by a plain delete fails while it has something in it.
    std::filesystem::create_directories(blocker / "inside");
    std::vector<std::string> texts;
    GuiSeams seams = ReplaceGuiSeams(GuiSeams());
    GuiSeams scripted = seams;
    scripted.showMessageBox = [&](const std::string& text, const std::string&, long) {
      texts.push_back(text);
      // The blocker goes away while the question is still open, so the retry after OK finds the
      // path free. On cancel it stays.
      if (texts.size() == 1 && answer == wxOK) std::filesystem::remove_all(blocker);
      // The first box gets the scripted answer; later ones, such as the error after a cancel, are
      // just acknowledged.
      return texts.size() == 1 ? answer : wxOK;
    };
    ReplaceGuiSeams(scripted);
    answers.push_back(blocker);
    Menu(frame->exportExcelId);
    // The scripted box refers to locals of this loop round, so the earlier seams must be back
    // before the round ends.
    ReplaceGuiSeams(seams);
    ASSERT_GE(texts.size(), 1u);
    EXPECT_EQ(texts[0], "Problem creating Excel file:\n" + kBlocked + "\nPress OK to retry");
    if (answer == wxOK) {
      EXPECT_EQ(texts.size(), 1u);
      const WorkbookDump dump(blocker);
      EXPECT_TRUE(dump.ok) << dump.error;
      // The workbook is now a plain file at this path. Left there, it would make
      // create_directories fail in the next round.
      std::filesystem::remove_all(blocker);
    } else {
      // Cancel gives one more box with the final error. The first text was checked above, so it is
      // compared with itself here.
      EXPECT_EQ(texts, (std::vector<std::string>{texts[0], "error creating Excel file: " + kBlocked}));
      EXPECT_TRUE(std::filesystem::is_directory(blocker / "inside"));
      std::filesystem::remove_all(blocker);
    }
    EXPECT_EQ(Status(0), "Ready");
  }
}

TEST_F(FrameMenusTest, GenericExportStartsWithTheSyntaxLineAndReadsBackInTheGenericSyntax) {
  const std::filesystem::path settingsPath = folder.path / "front-rear-unit-cell.txt";
  std::filesystem::copy_file(std::string(HV_EXAMPLES) + "/front-rear-unit-cell.txt", settingsPath);
  OpenSettings(settingsPath);
  const std::filesystem::path exported = folder.path / "generic.m";
  answers.push_back(exported);
  Menu(frame->exportGenericId);
  EXPECT_TRUE(BoxTexts().empty());
  ASSERT_FALSE(choices.empty());
  EXPECT_EQ(choices.back().message, "Export generic syntax settingsfile");
  EXPECT_EQ(choices.back().wildcard, ".m file|*.m");
  const std::string text = ReadFileText(exported);
  EXPECT_EQ(text.find('\r'), std::string::npos);
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');
  const std::vector<std::string> lines = Lines(text);
  // Keeps the checks below from passing on a nearly empty export, and makes front() valid.
  ASSERT_GT(lines.size(), 10u);
  EXPECT_EQ(lines.front(), "Syntax = 'generic';");
  // Blank lines separate the top-level groups; every other line is one setting with a value.
  for (const std::string& line : lines) {
    if (line.empty()) continue;
    EXPECT_EQ(line.back(), ';') << line;
    EXPECT_EQ(line.find("[NOT ASSIGNED]"), std::string::npos) << line;
  }
  // The exported file itself reads back: the run uses every line of it and exports exactly
  // the same lines again.
  hvSettingsClass again;
  again.Reset();
  MessageList messages = again.ReadSettingsFromFile(exported);
  // Evaluate runs just when the file was read without error; its own messages are merged so that
  // one check covers both steps.
  if (!messages.hasError) messages.Merge(again.Evaluate());
  ASSERT_FALSE(messages.hasError) << messages.errors.front();
  EXPECT_EQ(again.GetUnusedSettings(), std::vector<std::string>{});
  EXPECT_EQ(again.GetGenericSettingsLines(), lines);
}

TEST_F(FrameMenusTest, GenericExportToAnUnwritableFolderShowsAnError) {
  const std::filesystem::path settingsPath = folder.path / "front-rear-unit-cell.txt";
  std::filesystem::copy_file(std::string(HV_EXAMPLES) + "/front-rear-unit-cell.txt", settingsPath);
  OpenSettings(settingsPath);
  // The folder "missing" is never created, so the file can't be opened for writing.
  const std::filesystem::path target = folder.path / "missing" / "generic.m";
  answers.push_back(target);
  Menu(frame->exportGenericId);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{GenericExportError(target)});
  EXPECT_FALSE(std::filesystem::exists(target));
}

TEST_F(FrameMenusTest, ThreeDViewExportWritesAPngOfTheWindowSize) {
  const std::filesystem::path settingsPath = folder.path / "front-rear-unit-cell.txt";
  std::filesystem::copy_file(std::string(HV_EXAMPLES) + "/front-rear-unit-cell.txt", settingsPath);
  OpenSettings(settingsPath);
  const wxSize size = frame->threeDPanel->vtkPanel->interactorWindow->GetClientSize();
  answers.push_back(folder.path / "view.png");
  Menu(frame->export3DId);
  // front() is evaluated just when the expectation fails, that is when there is a box, so the
  // empty list of a good run does no harm.
  EXPECT_TRUE(BoxTexts().empty()) << BoxTexts().front();
  ASSERT_FALSE(choices.empty());
  EXPECT_EQ(choices.back().wildcard, kViewExportWildcard);
  // The handler is added just when none is registered yet; wxImage owns it from then on.
  if (wxImage::FindHandler(wxBITMAP_TYPE_PNG) == nullptr) wxImage::AddHandler(new wxPNGHandler);
  wxImage image;
  ASSERT_TRUE(image.LoadFile(ToWx((folder.path / "view.png").string()), wxBITMAP_TYPE_PNG));
  EXPECT_EQ(image.GetWidth(), size.x);
  EXPECT_EQ(image.GetHeight(), size.y);
  const unsigned char* pixels = image.GetData();
  bool differs = false;
  // The data holds three bytes per pixel, so i = 3 is the second pixel. The search stops at the
  // first one that differs from pixel 0; a picture of one colour, such as an unrendered window,
  // fails.
  for (int i = 3; i < image.GetWidth() * image.GetHeight() * 3 && !differs; i += 3)
    differs = pixels[i] != pixels[0] || pixels[i + 1] != pixels[1] || pixels[i + 2] != pixels[2];
  EXPECT_TRUE(differs);
}

TEST_F(FrameMenusTest, SettingsLookupUsesAPrivateObject) {
  const std::filesystem::path settingsPath = folder.path / "front-rear-unit-cell.txt";
  std::filesystem::copy_file(std::string(HV_EXAMPLES) + "/front-rear-unit-cell.txt", settingsPath);
  OpenSettings(settingsPath);
  // Tree pointer and syntax index of the frame's own settings, noted before the dialog switches
  // syntax so that any change leaking out of it shows up at the end.
  const ParameterClass* activeBefore = frame->settings->activeTree;
  const int32_t indexBefore = frame->settings->syntaxIndex;
  std::string listing, described, syntaxAfter, disabled;
  dialogAnswer = [&](wxDialog& dialog) {
    auto& help = dynamic_cast<SettingsHelpDialog&>(dialog);
    EXPECT_EQ(ToUtf8(dialog.GetTitle()), "Settings parameter lookup");
    EXPECT_EQ(help.syntaxChoice->GetCount(), 4u);
    // Read before anything is chosen, so this is what the dialog lists by itself when it opens.
    listing = ToUtf8(help.outputText->GetValue());
    help.syntaxChoice->SetStringSelection("IBC");
    wxCommandEvent choose(wxEVT_CHOICE, help.syntaxChoice->GetId());
    // Setting the selection from code sends no choice event, so the handler is called by hand. The
    // same goes for the Enter key below.
    help.OnSyntaxChoice(choose);
    // A whole assignment is typed in, while the answer is expected to name the parameter alone,
    // without the value.
    help.settingText->SetValue("Solver.SolutionType = 'x';");
    wxCommandEvent enter(wxEVT_TEXT_ENTER, help.settingText->GetId());
    help.ListSettings(enter);
    described = ToUtf8(help.outputText->GetValue());
    syntaxAfter = ToUtf8(help.syntaxChoice->GetStringSelection());
    return static_cast<int>(wxID_OK);
  };
  Menu(frame->settingsLookupId);
  EXPECT_EQ(listing.rfind("'generic' syntax settings:\n\nparameters:\n", 0), 0u) << listing;
  EXPECT_NE(described.find("Solver.SolutionType\n\n"), std::string::npos) << described;
  EXPECT_FALSE(syntaxAfter.empty());
  EXPECT_EQ(frame->settings->activeTree, activeBefore);
  EXPECT_EQ(frame->settings->syntaxIndex, indexBefore);
}

}  // namespace
