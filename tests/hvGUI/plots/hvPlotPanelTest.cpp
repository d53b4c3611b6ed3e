// The plot panel in the shown main frame, with its sweep-point, data and curve-sheet
// dialogs answered by scripts in place of their modal loops: the flow from results group
// to plot types, the dialogs' rows and refusals, the numbered tabs, the "Add" rule and the
// contour tab after full screen.
#include <gtest/gtest.h>

#include <deque>

#include <vtkAxis.h>
#include <vtkChartXY.h>
#include <vtkActor2DCollection.h>
#include <vtkPen.h>
#include <vtkPieChartActor.h>
#include <vtkRenderer.h>
#include <vtkPlotPoints.h>
#include <wx/checkbox.h>

#include "common/GuiControls.h"
#include "common/GuiText.h"
#include "frame/hvMaxSweepPointsDialog.h"
#include "hvGUI/plots/PlotBuildFixtures.h"
#include "hvGUI/view3d/VtkFixtures.h"
#include "plots/ModifyPlotDialog.h"
#include "plots/hvPlotDataSelectDialog.h"
#include "plots/hvPlotPanel.h"
#include "plots/hvSweepSelectDialog.h"

namespace {

using Strings = std::vector<std::string>;
using Script = std::function<void(wxDialog&)>;

// Gives the control's entries in display order as UTF-8, so that a test compares the whole list,
// order and count included, in one expectation.
Strings Items(const wxItemContainerImmutable& control) {
  Strings items;
  for (unsigned i = 0; i < control.GetCount(); ++i) items.push_back(ToUtf8(control.GetString(i)));
  return items;
}

// Hands the event to the button's handler directly, so whatever the click starts, a scripted
// dialog included, is finished on return. The enabled state is not looked at, which is why the
// tests check IsEnabled() on their own.
void Click(wxButton* button) {
  wxCommandEvent event(wxEVT_BUTTON, button->GetId());
  event.SetEventObject(button);
  button->GetEventHandler()->ProcessEvent(event);
}

// Setting the selection from code sends no event in wxWidgets, so the event a user's choice would
// cause is built and sent here. An item that is not in the list ends only this helper; the calling
// test carries on with the failure recorded.
void Choose(wxChoice* choice, const std::string& item) {
  ASSERT_TRUE(choice->SetStringSelection(ToWx(item))) << item;
  wxCommandEvent event(wxEVT_CHOICE, choice->GetId());
  event.SetEventObject(choice);
  event.SetInt(choice->GetSelection());
  choice->GetEventHandler()->ProcessEvent(event);
}

// Selects the row as a click does and lets the dialog check it.
void SelectRow(wxListBox* list, int row) {
  // In a list box with extended selection this adds the row to those already selected, as
  // Ctrl+click would. Callers that want just their own rows deselect the others first.
  list->SetSelection(row);
  wxCommandEvent event(wxEVT_LISTBOX, list->GetId());
  event.SetEventObject(list);
  event.SetInt(row);
  list->GetEventHandler()->ProcessEvent(event);
}

// The piece labels of the first n slices of the detailed pie (the one with a title) or of
// the group pie.
Strings PieLabels(const PlotClass& plot, bool detailed, int n) {
  // Walks through the renderer's 2D actors and tells the two pies apart by whether their title is
  // visible. An empty result means that no pie of the wanted sort was in the scene.
  Strings labels;
  vtkActor2DCollection* actors = plot.scene->renderer->GetActors2D();
  actors->InitTraversal();
  while (vtkActor2D* actor = actors->GetNextActor2D()) {
    auto* pie = vtkPieChartActor::SafeDownCast(actor);
    if (pie == nullptr || (pie->GetTitleVisibility() != 0) != detailed) continue;
    // The labels are read by index without asking the actor for its number of slices, so n must
    // not be larger than the pie that was drawn.
    for (int i = 0; i < n; ++i) labels.push_back(pie->GetPieceLabel(i));
  }
  return labels;
}

// Curves without sweep: V, J and P of three values, Jshort of two.
void CurvesFile(ResultsFixture& f) {
  // The flag is what makes the panel offer the "Curves" group; the datasets below carry value,
  // unit, description, group and order. Their units and lengths are chosen so that some pairs fit
  // together and others do not.
  f.Int("/", "isCurves", 1);
  f.Listed("/Curves/V", {0, 0.3, 0.6}, "V", "voltage", "", 1);
  f.Listed("/Curves/J", {30, 29, 0}, "mA/cm2", "current density", "", 2);
  f.Listed("/Curves/Jdark", {0, 0, 1}, "mA/cm2", "dark current density", "", 3);
  f.Listed("/Curves/P", {0, 8.7, 0}, "mW/cm2", "power density", "", 4);
  // Has the unit of V but not that of J, so it can be picked as Y data and still not be added to a
  // tab drawn in mA/cm2.
  f.Listed("/Curves/U", {0, 0.3, 0.6}, "V", "other voltage", "", 5);
  // Two values against the three of V: once X is V, the Y dialog does not list this dataset.
  f.Listed("/Curves/Jshort", {1, 2}, "mA/cm2", "short", "", 6);
}

// Runs the real panel in a real frame but swaps the two blocking GUI calls, message boxes and
// modal dialogs, for recorders. A test queues one script per expected dialog before the click that
// opens it; the replaced modal call takes the scripts in order, so nothing waits for a user.
// Titles and message texts are kept for the expectations.
class hvPlotPanelTest : public VtkPanelFixture {
 protected:
  void SetUp() override {
    VtkPanelFixture::SetUp();
    GuiSeams seams;
    // Records the text and answers OK at once; the caption and style are ignored.
    seams.showMessageBox = [this](const std::string& text, const std::string&, long) {
      boxes.push_back(text);
      return wxOK;
    };
    seams.runModalDialog = [this](wxDialog& dialog) {
      // A dialog nobody scripted fails the test and is answered with Cancel, so the run goes on
      // instead of stopping in a modal loop.
      if (scripts.empty()) {
        ADD_FAILURE() << "unexpected dialog '" << ToUtf8(dialog.GetTitle()) << "'";
        return static_cast<int>(wxID_CANCEL);
      }
      titles.push_back(ToUtf8(dialog.GetTitle()));
      // The script is copied and taken off the queue before it runs, so a dialog opened from
      // within it would get the next script and not the same one again.
      Script script = scripts.front();
      scripts.pop_front();
      script(dialog);
      // The result is OK even if the script pressed Cancel. Whether a choice counts must therefore
      // come from what the dialog's own button handlers store, which the tests read as
      // selection.applied.
      return static_cast<int>(wxID_OK);
    };
    // The earlier seams are kept so that TearDown can put them back for the tests that follow.
    previous = ReplaceGuiSeams(seams);
  }
  void TearDown() override {
    // A script left over means that an expected dialog never opened; without this check, the
    // expectations inside it would be skipped unnoticed.
    EXPECT_TRUE(scripts.empty()) << scripts.size() << " dialog(s) not opened";
    // The replaced calls capture this fixture, so they have to be taken out before it is
    // destroyed.
    ReplaceGuiSeams(previous);
    VtkPanelFixture::TearDown();
  }
  hvPlotPanel& Plots() { return *frame->plotPanel; }
  // Writes and closes the file, reads it into the fixture's reader and gives the panel the
  // reader's address. A second call in the same test reuses the reader and the panel, as when a
  // user opens another file. A frame must exist already.
  void Load(const std::string& name, const Fill& fill) {
    const MessageList read = reader.Read(WriteResults(folder / (name + ".h5"), fill));
    ASSERT_FALSE(read.hasError) << read.errors.front();
    EXPECT_FALSE(Plots().SetResultsGroups(&reader).hasError);
  }
  // Opens the data dialog of the axis, picks just the named rows and presses Apply.
  void PickData(wxButton* button, const Strings& names) {
    // Queued first and run only by the click at the end of this method, when the panel opens the
    // dialog. A name that is not listed leaves the script before Apply is pressed.
    scripts.push_back([names](wxDialog& d) {
      auto& dialog = dynamic_cast<hvPlotDataSelectDialog&>(d);
      const Strings rows = Items(*dialog.listBox);
      dialog.listBox->DeselectAll();  // the rows chosen last time come preselected
      for (const std::string& name : names) {
        const auto found = std::find(rows.begin(), rows.end(), name);
        ASSERT_NE(found, rows.end()) << name;
        SelectRow(dialog.listBox, static_cast<int>(found - rows.begin()));
      }
      Click(dialog.applyButton);
    });
    Click(button);
  }
  Strings Captions() {
    Strings captions;
    for (size_t i = 0; i < Plots().notebook->GetPageCount(); ++i)
      captions.push_back(ToUtf8(Plots().notebook->GetPageText(i)));
    return captions;
  }
  // DeletePage() removes the page without the notification that the tab's close button brings, so
  // the event is sent afterwards. The panel then sees what it sees after a user's close: the page
  // is already gone.
  void ClosePage(size_t index) {
    Plots().notebook->DeletePage(index);
    wxAuiNotebookEvent closed(wxEVT_AUINOTEBOOK_PAGE_CLOSED, Plots().notebook->GetId());
    closed.SetEventObject(Plots().notebook);
    Plots().notebook->GetEventHandler()->ProcessEvent(closed);
  }
  void MakeFrameWithPlots() {
    MakeFrame();
    wxTheApp->SetTopWindow(frame);
  }
  // The curves file in a fresh panel, which shows its first group; then "Curves" and X = V.
  hvPlotPanel& CurvesWithX() {
    MakeFrameWithPlots();
    Load("curves", CurvesFile);
    // Without a sweep in the file, the panel starts on "Losses"; a file with sweep data starts on
    // "Sweep" instead.
    EXPECT_EQ(Plots().groupChoice->GetStringSelection(), "Losses");
    Choose(Plots().groupChoice, "Curves");
    PickData(Plots().xButton, {"V"});
    return Plots();
  }

  TempFolder folder;
  // Stays a member because the panel is given its address and reads datasets from it long after
  // Load() has returned.
  ResultsReaderClass reader;
  // First in, first out: the order of pushing is the order in which the dialogs must open.
  std::deque<Script> scripts;
  // Titles of the scripted dialogs in the order they opened; an unexpected dialog is not entered.
  Strings titles;
  Strings boxes;
  GuiSeams previous;
};

// For a two-group sweep the axes X and Y are fixed by the sweep values of groups A and B, so their
// buttons are off and only Z is left to choose. Choosing it completes the selection and brings up
// the plot types.
TEST_F(hvPlotPanelTest, SweepFileShowsItsGroupsAndTheTwoGroupFlowEndsInThreePlotTypes) {
  MakeFrameWithPlots();
  Load("sweep", SweepWithResults);
  hvPlotPanel& p = Plots();
  EXPECT_EQ(Items(*p.groupChoice), (Strings{"Losses", "Curves", "Maps", "Spatial", "Sweep"}));
  EXPECT_EQ(p.groupChoice->GetStringSelection(), "Sweep");
  EXPECT_EQ(p.sweepLabel->GetLabel(), "sweep point(s):");
  EXPECT_EQ(p.selection.groupKind, 1);
  EXPECT_FALSE(p.sweepChoice->IsEnabled());
  EXPECT_EQ(p.selection.xPaths, Strings{"/Sweep/GroupA(1)/Values"});
  EXPECT_EQ(p.selection.yPaths, Strings{"/Sweep/GroupB(1)/Values"});
  EXPECT_FALSE(p.xButton->IsEnabled());
  EXPECT_FALSE(p.yButton->IsEnabled());
  EXPECT_TRUE(p.zButton->IsEnabled());
  // The exclamation mark shows that the axis still needs data; it goes away once a dataset has
  // been applied.
  EXPECT_EQ(p.zButton->GetLabel(), "Z!");

  scripts.push_back([](wxDialog& d) {
    auto& dialog = dynamic_cast<hvPlotDataSelectDialog&>(d);
    // Both scalars hold six values, one for each of the 3 x 2 points, including the one without
    // results.
    EXPECT_EQ(Items(*dialog.listBox), (Strings{"Voc", "Jsc"}));
    EXPECT_TRUE(dialog.listBox->HasFlag(wxLB_SINGLE));
    SelectRow(dialog.listBox, 0);
    EXPECT_EQ(dialog.descriptionText->GetLabel(), "open-circuit voltage");
    Click(dialog.applyButton);
  });
  Click(p.zButton);
  EXPECT_EQ(titles, Strings{"Z data selection"});
  EXPECT_EQ(p.selection.zPath, "/Scalars/Voc");
  EXPECT_EQ(p.zButton->GetLabel(), "Z");
  EXPECT_EQ(Items(*p.plotTypeChoice), (Strings{"Line", "Scatter", "Contour"}));
  EXPECT_TRUE(p.plotTypeChoice->IsEnabled());
  EXPECT_TRUE(p.newButton->IsEnabled());
  // There is no tab yet, so there is nothing that the data could be added to, while "New" is
  // already possible.
  EXPECT_FALSE(p.addButton->IsEnabled());
  EXPECT_TRUE(p.plotReady);
}

// Curves can be drawn for many sweep points at once, so "All" is preset. A map belongs to a single
// point, so choosing "Maps" opens the point dialog straight away and "All" is not offered.
TEST_F(hvPlotPanelTest, MapsOpenTheSweepDialogAtOnceAndReopeningKeepsTheRow) {
  MakeFrameWithPlots();
  Load("sweep", SweepWithResults);
  hvPlotPanel& p = Plots();
  Choose(p.groupChoice, "Curves");
  EXPECT_EQ(Items(*p.sweepChoice), (Strings{"All", "Custom..."}));
  EXPECT_EQ(p.sweepChoice->GetStringSelection(), "All");
  // Group A runs fastest and point (2,1), which has no results, is left out, which gives five
  // paths for six grid points.
  EXPECT_EQ(p.selection.sweepPoints, (Strings{"/Curves/Sweep(1,1)", "/Curves/Sweep(3,1)", "/Curves/Sweep(1,2)",
                                              "/Curves/Sweep(2,2)", "/Curves/Sweep(3,2)"}));
  EXPECT_TRUE(p.xButton->IsEnabled());
  EXPECT_EQ(p.xButton->GetLabel(), "X!");

  scripts.push_back([](wxDialog& d) {
    auto& dialog = dynamic_cast<hvSweepSelectDialog&>(d);
    // Each row shows the one-based indices and then the values of both groups with their units; T
    // has no unit, so its number stands alone.
    EXPECT_EQ(Items(*dialog.listBox), (Strings{"(1,1): 0.01 cm, 300", "(3,1): 0.02 cm, 300", "(1,2): 0.01 cm, 350",
                                               "(2,2): 0.015 cm, 350", "(3,2): 0.02 cm, 350"}));
    EXPECT_TRUE(dialog.listBox->HasFlag(wxLB_SINGLE));
    dialog.listBox->SetSelection(4);
    Click(dialog.applyButton);
  });
  Choose(p.groupChoice, "Maps");
  EXPECT_EQ(titles, Strings{"sweep point(s) selection"});
  EXPECT_EQ(Items(*p.sweepChoice), Strings{"Custom..."});
  EXPECT_TRUE(p.selection.applied);
  EXPECT_EQ(p.selection.sweepPoints, Strings{"/Maps/Sweep(3,2)"});
  // The stored indices are zero-based: row 4 is point (3,2), which gives 2 for A and 1 for B. They
  // cannot be worked out from the row number alone, because the missing point (2,1) shifts the
  // later rows up by one.
  EXPECT_EQ(p.selection.sweepIndexA, 2);
  EXPECT_EQ(p.selection.sweepIndexB, 1);
  EXPECT_FALSE(p.xButton->IsEnabled());  // maps leave only Z
  EXPECT_TRUE(p.zButton->IsEnabled());

  scripts.push_back([](wxDialog& d) {
    auto& dialog = dynamic_cast<hvSweepSelectDialog&>(d);
    // The dialog is built anew each time, so the earlier choice has to be carried over from the
    // panel's selection.
    EXPECT_TRUE(dialog.listBox->IsSelected(4));
    EXPECT_FALSE(dialog.listBox->IsSelected(0));
    Click(dialog.cancelButton);
  });
  Choose(p.sweepChoice, "Custom...");
  // Cancel only clears the applied mark; the point chosen before stays in use.
  EXPECT_FALSE(p.selection.applied);
  EXPECT_EQ(p.selection.sweepPoints, Strings{"/Maps/Sweep(3,2)"});

  scripts.push_back([](wxDialog& d) {
    auto& dialog = dynamic_cast<hvPlotDataSelectDialog&>(d);
    // Datasets are listed under a header for their group. The mesh datasets in the same folder of
    // the file do not appear, as they are not quantities to be drawn.
    ASSERT_EQ(Items(*dialog.listBox), (Strings{"===== maps =====", "rearJ", "frontJ"}));
    SelectRow(dialog.listBox, 1);
    EXPECT_EQ(dialog.descriptionText->GetLabel(), "rear current");
    SelectRow(dialog.listBox, 0);  // a header is no dataset
    EXPECT_FALSE(dialog.listBox->IsSelected(0));
    EXPECT_EQ(dialog.descriptionText->GetLabel(), "");
    SelectRow(dialog.listBox, 1);
    Click(dialog.applyButton);
  });
  Click(p.zButton);
  EXPECT_EQ(p.selection.zPath, "/Maps/Sweep(3,2)/rearJ");
  EXPECT_TRUE(p.selection.hasExtents);
  // With a single possible type, it is selected at once and the control is disabled, since there
  // is nothing to choose.
  EXPECT_EQ(Items(*p.plotTypeChoice), Strings{"Contour"});
  EXPECT_EQ(p.plotTypeChoice->GetSelection(), 0);
  EXPECT_FALSE(p.plotTypeChoice->IsEnabled());
}

// Snapshots take the place of sweep points: the label changes and the dialog lists their names.
// The second half loads a file with nothing to plot into the same panel, to show that label and
// controls do not keep the state of the first file.
TEST_F(hvPlotPanelTest, SnapshotAndEmptyFilesSetLabelAndChoices) {
  MakeFrameWithPlots();
  Load("snapshots", [](ResultsFixture& f) {
    f.Int("/", "isCurves", 1);
    f.Int("/", "isSpatial", 1);
    f.Int("/", "isSnapshot", 1);
    f.Texts("/SnapshotNames", {"t1", "t2"});
  });
  hvPlotPanel& p = Plots();
  EXPECT_EQ(p.sweepLabel->GetLabel(), "snapshot(s):");
  // Curves need no snapshot to be chosen, so the point control is off here; "Spatial" does need
  // one and opens the dialog.
  EXPECT_EQ(p.groupChoice->GetStringSelection(), "Curves");
  EXPECT_FALSE(p.sweepChoice->IsEnabled());

  scripts.push_back([](wxDialog& d) {
    auto& dialog = dynamic_cast<hvSweepSelectDialog&>(d);
    EXPECT_EQ(Items(*dialog.listBox), (Strings{"t1", "t2"}));
    dialog.listBox->SetSelection(1);
    Click(dialog.applyButton);
  });
  Choose(p.groupChoice, "Spatial");
  EXPECT_EQ(p.selection.sweepPoints, Strings{"/Spatial/t2"});
  // The index is the zero-based row, so "t2" gives 1, while the path uses the snapshot's name.
  EXPECT_EQ(p.selection.sweepPointIndices, std::vector<int>{1});

  // This flag alone brings no group that can be plotted, so a placeholder entry fills the disabled
  // control.
  Load("nothing", [](ResultsFixture& f) { f.Int("/", "isDetailed", 1); });
  EXPECT_EQ(Items(*p.groupChoice), Strings{"(Nothing to Plot)"});
  EXPECT_FALSE(p.groupChoice->IsEnabled());
  EXPECT_FALSE(p.sweepChoice->IsEnabled());
  EXPECT_EQ(p.sweepLabel->GetLabel(), "sweep point(s):");
}

TEST_F(hvPlotPanelTest, DataDialogRefusesMixedRowsAndApplyNeedsARow) {
  hvPlotPanel& p = CurvesWithX();
  EXPECT_EQ(p.selection.xPaths, Strings{"/Curves/V"});
  EXPECT_EQ(p.yButton->GetLabel(), "Y!");

  scripts.push_back([this](wxDialog& d) {
    auto& dialog = dynamic_cast<hvPlotDataSelectDialog&>(d);
    // V is missing because it is already the X data, and Jshort because its two values cannot be
    // paired with three.
    EXPECT_EQ(Items(*dialog.listBox), (Strings{"J", "Jdark", "P", "U"}));
    EXPECT_TRUE(dialog.listBox->HasFlag(wxLB_EXTENDED));
    // Apply without a row gives a message, and the dialog goes on taking input, as the next steps
    // show.
    Click(dialog.applyButton);
    EXPECT_EQ(boxes, Strings{"no data selected"});
    SelectRow(dialog.listBox, 0);
    // P in mW/cm2 does not go with J in mA/cm2. The row just added is taken back and the earlier
    // one stays, so the list never keeps a mixed selection here.
    SelectRow(dialog.listBox, 2);
    EXPECT_EQ(boxes.back(), "multiple selected data is not compatible: different units");
    EXPECT_EQ(ListBoxSelections(*dialog.listBox), std::vector<int>{0});
    EXPECT_EQ(dialog.descriptionText->GetLabel(), "");
    SelectRow(dialog.listBox, 1);
    EXPECT_EQ(dialog.descriptionText->GetLabel(), "dark current density");
    Click(dialog.applyButton);
  });
  Click(p.yButton);
  // One message for the empty Apply and one for the units; the second Apply added none.
  EXPECT_EQ(boxes.size(), 2u);
  EXPECT_EQ(p.selection.yPaths, (Strings{"/Curves/J", "/Curves/Jdark"}));
  EXPECT_EQ(Items(*p.plotTypeChoice), (Strings{"Line", "Scatter"}));

  scripts.push_back([](wxDialog& d) { Click(dynamic_cast<hvPlotDataSelectDialog&>(d).cancelButton); });
  Click(p.yButton);
  EXPECT_FALSE(p.selection.applied);
  EXPECT_EQ(p.selection.yPaths, (Strings{"/Curves/J", "/Curves/Jdark"}));
  EXPECT_EQ(p.yButton->GetLabel(), "Y");
}

// Tab numbers come from a running count and not from the number of open tabs. The "Add" rule
// compares the selection's units with those of the tab that is showing, so it has to be worked out
// again when either of them changes.
TEST_F(hvPlotPanelTest, TabsAreNumberedUntilAllAreClosedAndAddFollowsUnits) {
  hvPlotPanel& p = CurvesWithX();
  PickData(p.yButton, {"J"});
  for (int i = 0; i < 3; ++i) Click(p.newButton);
  EXPECT_EQ(Captions(), (Strings{"Plot 1", "Plot 2", "Plot 3"}));
  EXPECT_TRUE(p.modifyButton->IsEnabled());
  // Closing the middle tab renames none of the others, and the next one becomes "Plot 4" although
  // only two are open.
  ClosePage(1);
  EXPECT_EQ(Captions(), (Strings{"Plot 1", "Plot 3"}));
  Click(p.newButton);
  EXPECT_EQ(Captions(), (Strings{"Plot 1", "Plot 3", "Plot 4"}));

  // "New" drew the tab's line in V and mA/cm2: a selection in the same units may be added.
  ASSERT_NE(p.currentPlot, nullptr);
  EXPECT_EQ(p.currentPlot->seriesNames, Strings{"J"});
  EXPECT_EQ(p.currentPlot->xUnit, "V");
  EXPECT_EQ(p.currentPlot->yUnit, "mA/cm2");
  // Called directly so that "Add" is judged against the units of the tab that has just been drawn.
  p.UpdatePlotTypes();
  EXPECT_TRUE(p.addButton->IsEnabled());
  // U is in V while the tab's Y axis is in mA/cm2, so only the X units agree and "Add" goes off.
  PickData(p.yButton, {"U"});
  EXPECT_FALSE(p.addButton->IsEnabled());
  PickData(p.yButton, {"Jdark"});
  EXPECT_TRUE(p.addButton->IsEnabled());
  dynamic_cast<hvPlotPage*>(p.notebook->GetPage(0))->plot.Reset();
  // Unlike the choice controls, wxAuiNotebook sends its page change events for a selection made
  // from code, so the panel follows without a hand-made event.
  p.notebook->SetSelection(0);  // a tab without series
  EXPECT_EQ(p.currentPlot, &dynamic_cast<hvPlotPage*>(p.notebook->GetPage(0))->plot);
  EXPECT_FALSE(p.addButton->IsEnabled());
  p.notebook->SetSelection(2);
  EXPECT_TRUE(p.addButton->IsEnabled());
  ClosePage(2);
  EXPECT_FALSE(p.addButton->IsEnabled());

  while (p.notebook->GetPageCount() > 0) ClosePage(0);
  // The plot belongs to its page, so the pointer must not outlive the last tab.
  EXPECT_EQ(p.currentPlot, nullptr);
  EXPECT_FALSE(p.modifyButton->IsEnabled());
  EXPECT_FALSE(p.addButton->IsEnabled());
  Click(p.newButton);
  // With no tab left, the count starts again at 1.
  EXPECT_EQ(Captions(), Strings{"Plot 1"});
}

// A losses plot is a ready-made one: the common plot says what is drawn, so no axis data and no
// plot type are asked for. The file holds no loss datasets; the test looks only at the controls
// and at the tab being opened.
TEST_F(hvPlotPanelTest, LossesDisableTheDataButtonsAndANewLossesTabLeavesModify) {
  MakeFrameWithPlots();
  Load("curves", CurvesFile);
  hvPlotPanel& p = Plots();
  Choose(p.groupChoice, "Losses");
  EXPECT_EQ(Items(*p.commonPlotChoice), (Strings{"none", "PLA", "PLA w/o optics", "CLA", "CLA avoidable"}));
  EXPECT_FALSE(p.xButton->IsEnabled());
  EXPECT_FALSE(p.zButton->IsEnabled());
  Choose(p.commonPlotChoice, "CLA");
  EXPECT_TRUE(p.newButton->IsEnabled());
  EXPECT_FALSE(p.plotTypeChoice->IsEnabled());
  EXPECT_EQ(p.selection.title, "CLA");
  Click(p.newButton);
  EXPECT_EQ(Captions(), Strings{"Plot 1"});
  EXPECT_FALSE(p.modifyButton->IsEnabled());
  // Back to the curves, the common plot is not among theirs.
  Choose(p.groupChoice, "Curves");
  EXPECT_FALSE(p.commonPlotChoice->IsEnabled());
  EXPECT_TRUE(p.xButton->IsEnabled());
  EXPECT_EQ(p.xButton->GetLabel(), "X!");
}

// The dialog runs its modal call inside the constructor, so the answer is already in the integer
// when the new expression returns. The integer goes in as the largest count and comes out as the
// chosen one.
TEST_F(hvPlotPanelTest, CurveSheetDialogOffersOneToNAndKeepsNWhenClosed) {
  MakeFrameWithPlots();
  scripts.push_back([](wxDialog& d) {
    auto& dialog = dynamic_cast<hvMaxSweepPointsDialog&>(d);
    EXPECT_EQ(dialog.countChoice->GetCount(), 11u);
    EXPECT_EQ(dialog.countChoice->GetString(0), "1");
    // The incoming 11 gives the entries 1 to 11 and is also the preset one.
    EXPECT_EQ(dialog.countChoice->GetStringSelection(), "11");
    EXPECT_EQ(dialog.countChoice->GetToolTipText(), "number of Curve Sheets in Excel File");
    dialog.countChoice->SetStringSelection("3");
    Click(dialog.okButton);
  });
  int sheets = 11;
  new hvMaxSweepPointsDialog(&sheets);
  EXPECT_EQ(sheets, 3);
  // Closed without OK, the dialog leaves the integer as it came in.
  scripts.push_back([](wxDialog& d) { d.Close(); });
  sheets = 11;
  new hvMaxSweepPointsDialog(&sheets);
  EXPECT_EQ(sheets, 11);
  EXPECT_EQ(titles, (Strings{"set number of Curve Sheets to write", "set number of Curve Sheets to write"}));
}

// A contour's layout depends on the size of its window, so it has to be worked out again both on
// entering and on leaving full screen. The geometry is compared before, during and after.
TEST_F(hvPlotPanelTest, ContourTabIsRedrawnForItsSizeAfterFullScreen) {
  MakeFrameWithPlots();
  hvPlotPanel& p = Plots();
  Click(p.newButton);
  auto* page = dynamic_cast<hvPlotPage*>(p.notebook->GetPage(0));
  ASSERT_NE(page, nullptr);
  // The window must have been drawn once before its size and the chart's geometry mean anything.
  ASSERT_TRUE(WaitForRender(*page));
  const std::vector<double> x = {0, 1, 2, 3}, y = {0, 1, 2};
  // One row per y value and one column per x value, so three rows of four.
  const std::vector<std::vector<double>> z = {{0, 1, 2, 3}, {1, 2, 3, 4}, {2, 3, 4, 5}};
  ASSERT_FALSE(p.currentPlot->SetupSurface(x, y, z, "J", "cm", "cm", "mA/cm2").hasError);
  RenderNow(*page);
  const wxSize home = page->interactorWindow->GetClientSize();
  const vtkRectf before = p.currentPlot->surfaceChart->GetGeometry();
  // Set up after the drawing at the home size, so that the wait at the end is for a new drawing at
  // that size and not for this one.
  RenderWatch renders(page->interactorWindow->GetRenderWindow());

  SendMouse(*page->interactorWindow, wxEVT_LEFT_DCLICK, 10, 10);
  ASSERT_TRUE(frame->IsFullScreen());
  ASSERT_TRUE(PumpUntil([&] { return renders.DrewAtSize(frame->GetClientSize()); }));
  const vtkRectf full = p.currentPlot->surfaceChart->GetGeometry();
  EXPECT_GT(full.GetWidth(), before.GetWidth());

  SendMouse(*page->interactorWindow, wxEVT_LEFT_DCLICK, 10, 10);
  ASSERT_FALSE(frame->IsFullScreen());
  // Both conditions are needed: the window may have its old size again before the contour has been
  // drawn for it.
  ASSERT_TRUE(PumpUntil([&] { return renders.DrewAtSize(home) && page->interactorWindow->GetClientSize() == home; }));
  const vtkRectf after = p.currentPlot->surfaceChart->GetGeometry();
  EXPECT_FLOAT_EQ(after.GetX(), before.GetX());
  EXPECT_FLOAT_EQ(after.GetY(), before.GetY());
  EXPECT_FLOAT_EQ(after.GetWidth(), before.GetWidth());
  EXPECT_FLOAT_EQ(after.GetHeight(), before.GetHeight());
}

TEST_F(hvPlotPanelTest, ModifyOpensOnTheCurrentPlotAndItsChangesStay) {
  hvPlotPanel& p = CurvesWithX();
  PickData(p.yButton, {"J"});
  Click(p.newButton);
  Click(p.newButton);
  // Goes back to the first tab so that the current plot is not simply the one made last.
  p.notebook->SetSelection(0);
  PlotClass* shown = p.currentPlot;
  ASSERT_NE(shown, nullptr);
  ASSERT_TRUE(shown->legendOn);
  PlotClass* opened = nullptr;
  // Captures by reference, which works because the script runs within the click on "Modify" below,
  // while the locals still exist.
  scripts.push_back([&](wxDialog& d) {
    auto& dialog = dynamic_cast<ModifyPlotDialog&>(d);
    opened = dialog.plot;
    // SetValue() sends no event, so the tick is reported by hand. No closing button is pressed
    // afterwards: the change takes effect as soon as the box is handled.
    dialog.legendBox->SetValue(false);
    wxCommandEvent ticked(wxEVT_CHECKBOX, dialog.legendBox->GetId());
    ticked.SetEventObject(dialog.legendBox);
    ticked.SetInt(0);
    dialog.legendBox->GetEventHandler()->ProcessEvent(ticked);
  });
  Click(p.modifyButton);
  EXPECT_EQ(titles.back(), "modify current plot");
  EXPECT_EQ(opened, shown);
  EXPECT_FALSE(shown->legendOn);
  // The second tab was made from the same selection but has its own plot, so its legend must still
  // be on.
  EXPECT_TRUE(dynamic_cast<hvPlotPage*>(p.notebook->GetPage(1))->plot.legendOn);
}

// Group A becomes the X axis and each value of group B a line of its own, named by value and unit;
// the title names the quantity that varies between the lines.
TEST_F(hvPlotPanelTest, TwoGroupSweepGivesOneLinePerGroupBValue) {
  MakeFrameWithPlots();
  Load("voc", [](ResultsFixture& f) { VocSweep(f, {"T", "double", "K", {300, 350}, {}}); });
  hvPlotPanel& p = Plots();
  ASSERT_EQ(p.groupChoice->GetStringSelection(), "Sweep");
  PickData(p.zButton, {"Voc"});
  ASSERT_EQ(p.plotTypeChoice->GetStringSelection(), "Line");
  Click(p.newButton);
  ASSERT_NE(p.currentPlot, nullptr);
  EXPECT_TRUE(boxes.empty()) << boxes.front();
  EXPECT_EQ(p.currentPlot->seriesNames, (Strings{"300 K", "350 K"}));
  EXPECT_EQ(p.currentPlot->plotTitle, "Variation of T");
  ASSERT_EQ(p.currentPlot->yData.size(), 2u);
  // Index 1 is the line for 350 K, holding the scalar's values at the three points of group A.
  EXPECT_EQ(p.currentPlot->yData[1], (std::vector<double>{0.58, 0.59, 0.60}));
  EXPECT_EQ(p.currentPlot->xData[1], (std::vector<double>{0.01, 0.015, 0.02}));
  EXPECT_EQ(p.currentPlot->chart->GetAxis(vtkAxis::BOTTOM)->GetTitle(), "Wz [cm]");
  EXPECT_EQ(p.currentPlot->chart->GetAxis(vtkAxis::LEFT)->GetTitle(), "open-circuit voltage [V]");
}

TEST_F(hvPlotPanelTest, BandDiagramTabShowsTheFourLinesOverDepthInMicrometres) {
  MakeFrameWithPlots();
  Load("bands", TwoDetailedLayers);
  hvPlotPanel& p = Plots();
  Choose(p.groupChoice, "Spatial");
  ASSERT_EQ(Items(*p.commonPlotChoice), (Strings{"none", "band diagram"}));
  Choose(p.commonPlotChoice, "band diagram");
  Click(p.newButton);
  ASSERT_NE(p.currentPlot, nullptr);
  EXPECT_TRUE(boxes.empty()) << boxes.front();
  EXPECT_EQ(p.currentPlot->seriesNames, (Strings{"conduction band edge", "electron quasi-Fermi potential",
                                                 "hole quasi-Fermi potential", "valence band edge"}));
  ASSERT_EQ(p.currentPlot->chart->GetNumberOfPlots(), 4);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(p.currentPlot->chart->GetPlot(i)->GetWidth(), 2.0f) << i;
  // 180 um is the same depth as 0.018 cm; the tolerance leaves room for rounding in the
  // conversion.
  EXPECT_NEAR(p.currentPlot->xData[0].back(), 180, 1e-9);
  EXPECT_EQ(p.currentPlot->chart->GetAxis(vtkAxis::BOTTOM)->GetTitle(), "Z [um]");
  // The four lines share this axis, so the name in front of the unit is empty and only the space
  // that separates them remains.
  EXPECT_EQ(p.currentPlot->chart->GetAxis(vtkAxis::LEFT)->GetTitle(), " [eV]");
  EXPECT_EQ(p.currentPlot->plotTitle, "band diagram");
}

TEST_F(hvPlotPanelTest, SweepCurvesOfOnePointShareItsColourAndEveryScatterSeriesShowsMarkers) {
  MakeFrameWithPlots();
  Load("curves", SweepCurves);
  hvPlotPanel& p = Plots();
  Choose(p.groupChoice, "Curves");
  ASSERT_EQ(p.selection.sweepPoints, (Strings{"/Curves/Sweep(1,1)", "/Curves/Sweep(2,1)"}));
  PickData(p.xButton, {"V"});
  PickData(p.yButton, {"Jterm", "Jintern"});
  // The sweep point is the outer order and the Y dataset the inner one; the opacities, colours and
  // marker styles below are checked by this order.
  const Strings four = {"Sweep(1,1)/Jterm", "Sweep(1,1)/Jintern", "Sweep(2,1)/Jterm", "Sweep(2,1)/Jintern"};

  Click(p.newButton);
  ASSERT_NE(p.currentPlot, nullptr);
  EXPECT_EQ(p.currentPlot->seriesNames, four);
  ASSERT_EQ(p.currentPlot->chart->GetNumberOfPlots(), 4);
  // The first curve of a point is drawn at 153 of 255, which is 60 percent, and the second one
  // fully opaque, so two curves of one colour can still be told apart.
  const int opacity[] = {153, 255, 153, 255};
  unsigned char first[3], own[3];
  p.currentPlot->chart->GetPlot(0)->GetColor(first);
  for (int i = 0; i < 4; ++i) {
    vtkPlot* series = p.currentPlot->chart->GetPlot(i);
    EXPECT_EQ(series->GetPen()->GetOpacity(), opacity[i]) << i;
    series->GetColor(own);
    // Series 0 and 1 belong to the first point and must have its colour; series 2 and 3 must
    // differ from it in at least one channel.
    EXPECT_EQ(own[0] == first[0] && own[1] == first[1] && own[2] == first[2], i < 2) << i;
  }

  Choose(p.plotTypeChoice, "Scatter");
  Click(p.newButton);
  ASSERT_EQ(p.currentPlot->chart->GetNumberOfPlots(), 4);
  // The style follows the dataset within a point, so it repeats for the second point, where the
  // colour makes the difference.
  const int styles[] = {1, 2, 1, 2};
  for (int i = 0; i < 4; ++i) {
    auto* points = vtkPlotPoints::SafeDownCast(p.currentPlot->chart->GetPlot(i));
    ASSERT_NE(points, nullptr);
    EXPECT_EQ(points->GetMarkerStyle(), styles[i]) << i;
    EXPECT_NE(points->GetMarkerStyle(), vtkPlotPoints::NONE) << i;
  }
  EXPECT_TRUE(boxes.empty());
}

TEST_F(hvPlotPanelTest, AFailingSelectionShowsItsErrorAndDrawsNothing) {
  MakeFrameWithPlots();
  Load("curves", SweepCurves);
  hvPlotPanel& p = Plots();
  Choose(p.groupChoice, "Curves");
  PickData(p.xButton, {"V"});
  PickData(p.yButton, {"J"});
  // Picking J gave one path for each of the two sweep points. A third one put in by hand makes
  // three Y series for two X datasets, which cannot be paired. The name is added as well, to keep
  // both lists equally long.
  p.selection.yPaths.push_back("/Curves/Sweep(1,1)/Jterm");
  p.selection.yNames.push_back("Jterm");
  Click(p.newButton);
  EXPECT_EQ(boxes, Strings{"cannot pair '3' Y series with '2' X datasets, please select the X and Y data again"});
  // The tab is opened before the data is checked, so it exists but stays empty.
  ASSERT_NE(p.currentPlot, nullptr);
  EXPECT_TRUE(p.currentPlot->seriesNames.empty());
  EXPECT_FALSE(p.currentPlot->hasPlot);
}

TEST_F(hvPlotPanelTest, ScatterPointsOfEverySeriesOfTheSweepPointsAppearOnScreen) {
  // Each series at its own height: points (1,1) at 10 and 20, (2,1) at 30 and 40 mA/cm2.
  MakeFrameWithPlots();
  Load("points", [](ResultsFixture& f) {
    f.Sweep({{"Wz", "double", "cm", {0.01, 0.015}, {}}}, {}, 2, 1, {1, 1});
    f.Int("/", "isCurves", 1);
    double level = 10;
    for (const std::string point : {"Sweep(1,1)", "Sweep(2,1)"}) {
      const std::string g = "/Curves/" + point;
      f.Listed(g + "/V", {0.2, 0.4}, "V", "voltage", "JV", 1);
      f.Listed(g + "/Jterm", {level, level}, "mA/cm2", "terminal current density", "JV", 2);
      f.Listed(g + "/Jintern", {level + 10, level + 10}, "mA/cm2", "internal current density", "JV", 3);
      // The first point has its series at 10 and 20, the second at 30 and 40, so no marker can
      // hide another.
      level += 20;
    }
  });
  hvPlotPanel& p = Plots();
  Choose(p.groupChoice, "Curves");
  PickData(p.xButton, {"V"});
  PickData(p.yButton, {"Jterm", "Jintern"});
  Choose(p.plotTypeChoice, "Scatter");
  Click(p.newButton);
  auto* page = dynamic_cast<hvPlotPage*>(p.notebook->GetPage(0));
  ASSERT_NE(page, nullptr);
  ASSERT_TRUE(WaitForRender(*page));
  PlotClass& plot = page->plot;
  // The legend shows the same colours and could cover markers or be taken for one.
  plot.SetLegendVisible(false);
  plot.Redraw();
  PumpEvents();
  TempFolder pictures;
  ASSERT_FALSE(page->scene.ExportView((pictures / "tab").string(), ".png").hasError);
  const ImageFile image = ReadImage(pictures / "tab.png");
  vtkAxis* bottom = plot.chart->GetAxis(vtkAxis::BOTTOM);
  vtkAxis* left = plot.chart->GetAxis(vtkAxis::LEFT);
  // Turns a data point into a picture position: its fraction of the axis range is laid between the
  // pixel ends of the axis. At the middle of the range, u is 0.5 and the pixel lies halfway
  // between the two ends.
  const auto pixelOf = [&](double x, double y) {
    const double u = (x - bottom->GetUnscaledMinimum()) / (bottom->GetUnscaledMaximum() - bottom->GetUnscaledMinimum());
    const double v = (y - left->GetUnscaledMinimum()) / (left->GetUnscaledMaximum() - left->GetUnscaledMinimum());
    const long px = std::lround(bottom->GetPoint1()[0] + u * (bottom->GetPoint2()[0] - bottom->GetPoint1()[0]));
    const long py = std::lround(left->GetPoint1()[1] + v * (left->GetPoint2()[1] - left->GetPoint1()[1]));
    // The chart counts pixels from the bottom and the picture counts rows from the top, so the
    // height is turned round: pixel 0 becomes the last row, height - 1.
    return std::pair<int, int>{static_cast<int>(px), image.height - 1 - static_cast<int>(py)};
  };
  // The palette's first two colours, one per sweep point.
  const Rgb colours[2] = {{27, 158, 119}, {217, 95, 2}};
  // Looks through a square of 9 x 9 pixels, which allows for rounding and for marker shapes that
  // leave their centre pixel empty.
  const auto markedNear = [&](std::pair<int, int> at, const Rgb& c) {
    for (int dy = -4; dy <= 4; ++dy)
      for (int dx = -4; dx <= 4; ++dx)
        if (Near(image.At(at.first + dx, at.second + dy), c.r, c.g, c.b, 20)) return true;
    return false;
  };
  const double levels[4] = {10, 20, 30, 40};
  // Series 0 and 1 take the first colour and 2 and 3 the second, since i / 2 is the number of the
  // sweep point.
  for (int i = 0; i < 4; ++i)
    for (double v : {0.2, 0.4})
      EXPECT_TRUE(markedNear(pixelOf(v, levels[i]), colours[i / 2])) << "series " << i << " at " << v << " V";
  // Halfway between the two voltages and between the levels 20 and 30 there is no marker, which
  // shows that the search does not find the colour everywhere.
  EXPECT_FALSE(markedNear(pixelOf(0.3, 25), colours[0])) << "no marker between the points";
}

TEST_F(hvPlotPanelTest, MapContourIsDrawnWithEqualAxesTwiceAsWideAsHigh) {
  MakeFrameWithPlots();
  Load("map", RearMap);
  hvPlotPanel& p = Plots();
  Choose(p.groupChoice, "Maps");
  PickData(p.zButton, {"rearJ"});
  ASSERT_EQ(p.plotTypeChoice->GetStringSelection(), "Contour");
  Click(p.newButton);
  auto* page = dynamic_cast<hvPlotPage*>(p.notebook->GetPage(0));
  ASSERT_NE(page, nullptr);
  ASSERT_TRUE(WaitForRender(*page));
  PlotClass& plot = page->plot;
  EXPECT_TRUE(boxes.empty()) << boxes.front();
  ASSERT_TRUE(plot.has3DChart);
  EXPECT_TRUE(plot.axisEqual);
  EXPECT_FALSE(plot.logX);
  EXPECT_FALSE(plot.logY);
  // The axis ends are read in pixels below, so the chart must have been laid out and drawn for its
  // present size.
  plot.Redraw();
  RenderNow(*page);
  vtkAxis* x = plot.surfaceChart->GetAxis(0);
  vtkAxis* y = plot.surfaceChart->GetAxis(1);
  const double width = x->GetPoint2()[0] - x->GetPoint1()[0];
  const double height = y->GetPoint2()[1] - y->GetPoint1()[1];
  // Stops here if the axis has no height, before the division.
  ASSERT_GT(height, 0);
  EXPECT_NEAR(width / height, 2.0, 0.02);
}

TEST_F(hvPlotPanelTest, LossPiesShowTheirSlicesAndAFailureKeepsWhatWasDrawn) {
  MakeFrameWithPlots();
  Load("losses", [](ResultsFixture& f) {
    PowerLosses(f, 1, 1, 0, 0);
    CurrentLosses(f);
  });
  hvPlotPanel& p = Plots();
  Choose(p.groupChoice, "Losses");
  Choose(p.commonPlotChoice, "PLA");
  Click(p.newButton);
  ASSERT_NE(p.currentPlot, nullptr);
  EXPECT_TRUE(boxes.empty()) << boxes.front();
  // The group pie is drawn last, over the detailed one.
  EXPECT_EQ(p.currentPlot->plotKind, 4);
  EXPECT_EQ(PieLabels(*p.currentPlot, true, 5),
            (Strings{"bulk SRH 4", "bulk Auger 2", "grid shading 5", "Rext 3", "Aext 0.5"}));
  // The groups sum up the detailed slices: bulk is 4 + 2 = 6 and optics is 5 + 3 + 0.5 = 8.5,
  // together the 14.5 of the title.
  EXPECT_EQ(PieLabels(*p.currentPlot, false, 2), (Strings{"bulk 6", "optics 8.5"}));
  EXPECT_EQ(p.currentPlot->plotTitle, "electro-optical power losses [mW/cm2] 14.5");

  Choose(p.commonPlotChoice, "PLA w/o optics");
  Click(p.newButton);
  // Without the optics slices only the bulk ones remain, 4 + 2 = 6.
  EXPECT_EQ(p.currentPlot->plotTitle, "electrical power losses [mW/cm2] 6");
  EXPECT_EQ(p.currentPlot->seriesNames, (Strings{"bulk SRH", "bulk Auger"}));

  Choose(p.commonPlotChoice, "CLA");
  Click(p.newButton);
  EXPECT_EQ(p.currentPlot->plotTitle, "current losses [mA/cm2] 3");
  EXPECT_EQ(p.currentPlot->seriesNames, (Strings{"grid shading", "Resc"}));

  Choose(p.commonPlotChoice, "CLA avoidable");
  Click(p.newButton);
  EXPECT_EQ(p.currentPlot->plotTitle, "CLA with avoidable light-trapping losses only [mA/cm2] 2.8");

  // The current losses lack a point of another sweep: the box shows the reader's error, the
  // tab keeps its pie and the plot types are updated all the same.
  p.selection.sweepIndexA = 1;
  // "Add" draws into the tab that is showing, so a failure there could damage an existing pie,
  // which "New" could not show.
  Click(p.addButton);
  ASSERT_EQ(boxes.size(), 1u);
  // Looking backwards from position 0 can only match at the start, so this checks that the message
  // begins with the dataset's path.
  EXPECT_EQ(boxes.front().rfind("dataset '/CLA/", 0), 0u) << boxes.front();
  EXPECT_EQ(p.currentPlot->plotTitle, "CLA with avoidable light-trapping losses only [mA/cm2] 2.8");
  EXPECT_TRUE(p.newButton->IsEnabled());
}

}  // namespace
