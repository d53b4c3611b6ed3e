/*
 * Turns the user's choices of results group, sweep points, common plot and X, Y, Z data into plots
 * on notebook pages. The choices collect in one selection record, which the dialogs write through
 * a pointer and the rule functions read; the handlers mainly carry those rules' answers to the
 * controls. Choosing runs from group to sweep points to data, and a change early in that chain
 * resets what comes after it. Once plotReady is set, "New" or "Add" has the selection planned as a
 * list of steps, which DrawSteps runs on currentPlot, the plot of the selected tab. Programmatic
 * choices go through Pick so that they take the same path as a user's click.
 */
#include "plots/hvPlotPanel.h"

#include <wx/sizer.h>

#include "common/GuiControls.h"
#include "common/GuiText.h"
#include "common/GuiThread.h"
#include "plots/ModifyPlotDialog.h"
#include "plots/MyChartXYZ.h"
#include "plots/PlotBuildRules.h"
#include "plots/PlotSelectionRules.h"
#include "plots/hvPlotDataSelectDialog.h"
#include "plots/hvSweepSelectDialog.h"
#include "view3d/wxVTKRenderWindowInteractor.h"

namespace {

std::vector<std::string> ChoiceItems(const wxChoice& choice) {
  std::vector<std::string> items;
  for (unsigned i = 0; i < choice.GetCount(); ++i) items.push_back(ToUtf8(choice.GetString(i)));
  return items;
}

void Refill(wxChoice* choice, const std::vector<std::string>& items) {
  choice->Clear();
  for (const std::string& item : items) choice->Append(ToWx(item));
}

// The second argument of IsSameAs switches case sensitivity off.
bool EqualIgnoringCase(const std::string& a, const std::string& b) {
  return ToWx(a).IsSameAs(ToWx(b), false);
}

// Runs the steps on the plot in order, up to the first call that fails.
MessageList DrawSteps(PlotClass& plot, const std::vector<PlotStep>& steps) {
  MessageList messages;
  for (const PlotStep& step : steps) {
    using Kind = PlotStep::Kind;
    switch (step.kind) {
      case Kind::Line:
        messages.Merge(plot.AddLineSeries(step.x, step.y, step.name, step.xUnit, step.yUnit));
        break;
      case Kind::Scatter:
        messages.Merge(plot.AddScatterSeries(step.x, step.y, step.name, step.xUnit, step.yUnit));
        break;
      case Kind::Surface:
        // The flag has to be set before the surface is added. A plot that already has a 3D chart
        // is resampled first, and if that fails the new surface is not added. The flag is not
        // reset here, so it also holds for later steps on the same plot.
        if (step.smoothContour) {
          plot.smoothContour = true;
          if (plot.has3DChart) messages.Merge(plot.ResampleSurface());
          if (messages.hasError) return messages;
        }
        if (step.hasExtents)
          messages.Merge(plot.AddSurfacePlot(step.x, step.y, step.z, step.xExtent.min, step.xExtent.max,
                                             step.yExtent.min, step.yExtent.max, step.name, step.xUnit, step.yUnit,
                                             step.zUnit));
        else
          messages.Merge(plot.SetupSurface(step.x, step.y, step.z, step.name, step.xUnit, step.yUnit, step.zUnit));
        break;
      case Kind::Quiver:
        messages.Merge(plot.SetupQuiver(step.x, step.y, step.u, step.v, step.w, step.xExtent, step.yExtent, step.name,
                                        step.xUnit, step.yUnit, step.zUnit));
        break;
      case Kind::Pies:
        messages.Merge(plot.AddPieCharts(step.losses, step.name, step.pieSize));
        break;
      case Kind::XAxisTitle:
        plot.SetXAxisTitle(step.name);
        break;
      case Kind::YAxisTitle:
        plot.SetYAxisTitle(step.name);
        break;
      case Kind::Title:
        plot.SetTitle(step.name);
        break;
    }
    // A failed step returns before its styling, which would otherwise be applied to whatever the
    // plot held before. Steps already run stay in the plot; nothing is rolled back.
    if (messages.hasError) return messages;
    // Negative values mean "leave as it is", while 0 is a real value: colorIndex 0 sets a colour,
    // -1 does not. The setters take no series argument, so they must directly follow the step that
    // added the series.
    if (step.markerStyle >= 0) plot.SetMarkerStyle(step.markerStyle);
    if (step.colorIndex >= 0) plot.SetSeriesColor(step.colorIndex, step.alpha);
    if (step.lineWidth >= 0) plot.SetLineWidth(step.lineWidth);
    if (step.markerSize >= 0) plot.SetMarkerSize(step.markerSize);
    // Both log scales are switched off before equal axes are requested, since one common scale for
    // x and y presumes linear axes.
    if (step.equalAxes) {
      plot.SetLogX(false);
      plot.SetLogY(false);
      plot.SetAxisEqual(true);
    }
  }
  return messages;
}

void ShowFirstError(const MessageList& messages) {
  ShowMessageBox(messages.errors.empty() ? std::string("internal: a failure without a text") : messages.errors.front(),
                 "Error", wxOK | wxICON_ERROR | wxCENTRE);
}

}  // namespace

// The plot is attached to the scene as soon as the page exists, before NewPlot runs any drawing
// step on it.
hvPlotPage::hvPlotPage(wxWindow* parent) : hvVTKPanel(parent) { plot.Attach(scene); }

void hvPlotPage::OnPanelResize() {
  plot.ApplyAxisEqual();
  Update();
  // Once the VTK window has taken the new size too, the legend follows the new data area.
  CallAfter([this] { plot.FitLegend(); });
}

void hvPlotPage::OnViewToggled() {
  // Back in its tab the window keeps the full-screen size until the page lays it out again;
  // a tab's size does not change, so nothing else would.
  if (interactorWindow->GetParent() == this) Layout();
  // Only a page with a 3D chart that has both a surface and a colour bar goes on; the pointers are
  // checked because the lines below use both. The geometry of both charts is updated before their
  // transforms are recalculated.
  if (!plot.hasPlot || !plot.has3DChart || plot.surfaceChart == nullptr || plot.colorBarChart == nullptr) return;
  plot.surfaceChart->UpdateGeometry();
  plot.colorBarChart->UpdateGeometry();
  plot.surfaceChart->RecalculateTransform();
  plot.colorBarChart->RecalculateTransform();
  plot.Redraw();
}

// Builds the control column on the left and the notebook on the right, in the proportion 1 to 2.
// The choices and buttons start disabled; SetResultsGroups opens the group choice, and the
// handlers open the others as the selection fills.
hvPlotPanel::hvPlotPanel(wxWindow* parent)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxBORDER_NONE, "panel") {
  auto* sizer = new wxBoxSizer(wxHORIZONTAL);
  SetSizer(sizer);
  notebook = new wxAuiNotebook(this, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                               wxAUI_NB_TOP | wxAUI_NB_CLOSE_ON_ACTIVE_TAB);
  notebook->Bind(wxEVT_AUINOTEBOOK_PAGE_CHANGED, &hvPlotPanel::OnPageChanged, this);
  notebook->Bind(wxEVT_AUINOTEBOOK_PAGE_CLOSED, &hvPlotPanel::OnPageClosed, this);
  controlPanel = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxBORDER_NONE, "panel");
  sizer->Add(controlPanel, 1, wxALL | wxEXPAND, 10);
  sizer->Add(notebook, 2, wxALL | wxEXPAND, 10);

  auto* column = new wxBoxSizer(wxVERTICAL);
  controlPanel->SetSizer(column);
  column->Add(BoldLabel(controlPanel, "Plots"), 0, wxLEFT | wxRIGHT | wxTOP | wxEXPAND, 5);

  auto* grid = new wxFlexGridSizer(2, 3, 3);
  // Takes the choice by reference to the member pointer, because the control is created in here
  // and the member must point to it afterwards. Label and choice are added as a pair to fill one
  // row of the two-column grid.
  const auto choiceRow = [&](wxStaticText* label, wxChoice*& choice, void (hvPlotPanel::*handler)(wxCommandEvent&)) {
    choice = new wxChoice(controlPanel, wxID_ANY);
    choice->Disable();
    choice->Bind(wxEVT_CHOICE, handler, this);
    grid->Add(label, 0, wxALL | wxEXPAND, 0);
    grid->Add(choice, 0, wxALL | wxEXPAND, 0);
  };
  groupChoice = new wxChoice(controlPanel, wxID_ANY);
  groupChoice->Disable();
  groupChoice->Bind(wxEVT_CHOICE, &hvPlotPanel::OnResultsGroup, this);
  grid->Add(new wxStaticText(controlPanel, wxID_ANY, "results group:"), 0, wxALL | wxEXPAND, 0);
  grid->Add(groupChoice, 0, wxALL | wxEXPAND, 0);
  sweepLabel = new wxStaticText(controlPanel, wxID_ANY, "sweep point(s):");
  choiceRow(sweepLabel, sweepChoice, &hvPlotPanel::OnSweepPoints);
  choiceRow(new wxStaticText(controlPanel, wxID_ANY, "common plots:"), commonPlotChoice, &hvPlotPanel::OnCommonPlot);
  grid->Add(new wxStaticText(controlPanel, wxID_ANY, "select data:"), 0, wxALL | wxEXPAND, 0);
  auto* xyz = new wxGridSizer(1, 3, 0, 5);
  const auto dataButton = [&](const char* label, void (hvPlotPanel::*handler)(wxCommandEvent&)) {
    auto* button = new wxButton(controlPanel, wxID_ANY, label, wxDefaultPosition, wxDefaultSize, wxBU_EXACTFIT);
    button->Disable();
    button->Bind(wxEVT_BUTTON, handler, this);
    xyz->Add(button, 0, wxALL | wxEXPAND | wxCENTRE, 0);
    return button;
  };
  xButton = dataButton("X", &hvPlotPanel::OnSelectX);
  yButton = dataButton("Y", &hvPlotPanel::OnSelectY);
  zButton = dataButton("Z", &hvPlotPanel::OnSelectZ);
  grid->Add(xyz, 0, wxALL | wxEXPAND | wxCENTRE, 0);
  choiceRow(new wxStaticText(controlPanel, wxID_ANY, "plot type:"), plotTypeChoice, &hvPlotPanel::OnPlotType);
  column->Add(grid, 0, wxALL | wxEXPAND, 5);

  auto* actions = new wxGridSizer(2, 2, 3, 3);
  const auto actionButton = [&](const char* label, const char* tip) {
    auto* button = new wxButton(controlPanel, wxID_ANY, label);
    button->SetToolTip(tip);
    button->Disable();
    actions->Add(button, 0, wxEXPAND, 0);
    return button;
  };
  newButton = actionButton("New", "creates a new plot from the selected data");
  addButton = actionButton("Add", "adds the selected data to the plot");
  modifyButton = actionButton("Modify...", "modifies the plot (axis limits, log scale, ...)");
  newButton->Bind(wxEVT_BUTTON, &hvPlotPanel::NewPlot, this);
  addButton->Bind(wxEVT_BUTTON, &hvPlotPanel::OnAddToPlot, this);
  modifyButton->Bind(wxEVT_BUTTON, &hvPlotPanel::OnModify, this);
  column->Add(actions, 0, wxLEFT | wxRIGHT | wxTOP | wxEXPAND, 5);
}

// Takes over a newly read file, or null for none. The previous group name is still in the
// selection and is offered to ResultsGroupOffer, so the user can stay on the same group across
// files. With a null reader the group list stays empty, and the group, sweep and data handlers
// return at once.
MessageList hvPlotPanel::SetResultsGroups(ResultsReaderClass* readerIn) {
  reader = readerIn;
  groupChoice->Clear();
  groupChoice->Enable();
  if (reader == nullptr) return {};
  const GroupOffer offer = ResultsGroupOffer(*reader, selection.group);
  Refill(groupChoice, offer.groups);
  // Nothing is picked here, so OnResultsGroup does not run and selection.group keeps its earlier
  // name, which the next file can then match.
  if (offer.nothingToPlot) {
    groupChoice->SetSelection(0);
    groupChoice->Disable();
    plotTypeChoice->Clear();
    plotTypeChoice->Disable();
    sweepChoice->Clear();
    sweepChoice->Disable();
    xButton->Disable(), yButton->Disable(), zButton->Disable();
  } else {
    Pick(groupChoice, offer.selected);
  }
  sweepLabel->SetLabel(reader->isSnapshot ? "snapshot(s):" : "sweep point(s):");
  return {};
}

// wxChoice::SetSelection sends no event, so one is built by hand and processed at once: the bound
// handler has finished when Pick returns. An index of -1 still reaches the handler, only without a
// text.
void hvPlotPanel::Pick(wxChoice* choice, int index) {
  choice->SetSelection(index);
  wxCommandEvent event(wxEVT_CHOICE, choice->GetId());
  event.SetEventObject(choice);
  event.SetInt(index);
  if (index >= 0) event.SetString(choice->GetString(static_cast<unsigned>(index)));
  choice->GetEventHandler()->ProcessEvent(event);
}

// Withdraws the readiness to plot and empties the plot types. The emptied list also makes the next
// UpdatePlotTypes see a difference and refill the choice.
void hvPlotPanel::ResetPlotReady() {
  plotReady = false;
  newButton->Disable();
  addButton->Disable();
  plotTypeChoice->Clear();
  plotTypeChoice->Disable();
}

void hvPlotPanel::ClearSweepSelection() {
  selection.sweepPoints.clear();
  selection.sweepListSelections.clear();
}

// Brings the sweep choice, the common plots and the data buttons in line with the chosen group, in
// that order, because each stage uses what the one before left in the selection. It also runs when
// the same group is picked again after a new file; changed is then false and the data choices are
// not forcibly dropped.
void hvPlotPanel::OnResultsGroup(wxCommandEvent&) {
  if (reader == nullptr) return;
  const std::string group = ToUtf8(groupChoice->GetStringSelection());
  const bool changed = group != selection.group;
  if (changed) ResetPlotReady();
  selection.group = group;
  selection.groupKind = GroupKindOf(group, *reader, selection.groupKind);

  if (!SweepPointsOffered(group, *reader)) {
    sweepChoice->Clear();
    sweepChoice->Disable();
    ClearSweepSelection();
    selection.sweepPointLabels.clear();
    // A group without a sweep-point choice must not carry over points, labels or indices from the
    // group before.
    selection.sweepIndexA = selection.sweepIndexB = 0;
  } else if (!KeepSweepChoice(ToUtf8(sweepChoice->GetStringSelection()), changed, sweepChoice->IsEnabled(), selection,
                              *reader)) {
    sweepChoice->Clear();
    sweepChoice->Enable();
    ClearSweepSelection();
    selection.sweepPointLabels.clear();
    Refill(sweepChoice, SweepChoiceEntries(group));
    // Picking entry 0 runs OnSweepPoints before the next line. Where the list starts with "All"
    // this fills in the points; where it holds only "Custom...", as declared for "Maps", it
    // constructs the sweep dialog straight away.
    Pick(sweepChoice, 0);
  }

  // This must follow the sweep step, since the key can depend on the chosen point. The call also
  // sets isDetailed in the selection.
  const std::vector<std::string> plots = CommonPlotsFor(CommonPlotKey(group, selection, *reader));
  if (plots.empty()) {
    selection.commonPlot.clear();
    commonPlotChoice->Clear();
    commonPlotChoice->Disable();
    selection.title.clear();
    ResetDataSelection(changed);
    return;
  }
  commonPlotChoice->Enable();
  std::vector<std::string> items = {"none"};
  items.insert(items.end(), plots.begin(), plots.end());
  Refill(commonPlotChoice, items);
  // Three outcomes: -1 when the earlier common plot is not offered here, 0 for "none", and above 0
  // for a real plot. With the items "none", "A", "B" and an earlier "b", found becomes 2, because
  // case is ignored.
  int found = -1;
  for (size_t i = 0; i < items.size(); ++i)
    if (EqualIgnoringCase(items[i], selection.commonPlot)) {
      found = static_cast<int>(i);
      break;
    }
  if (found < 0) {
    commonPlotChoice->SetSelection(0);
    ResetPlotReady();
  } else {
    commonPlotChoice->SetSelection(found);
  }
  // A real common plot goes through OnCommonPlot, which closes the data buttons and makes the plot
  // ready. Otherwise the user selects data, so the title is cleared and the data buttons are
  // reset.
  if (found > 0) {
    Pick(commonPlotChoice, found);
  } else {
    selection.title.clear();
    ResetDataSelection(changed);
  }
}

void hvPlotPanel::OnSweepPoints(wxCommandEvent&) {
  if (reader == nullptr) return;
  // The dialog writes the points and labels into the selection itself, so nothing is cleared
  // beforehand on this branch.
  if (sweepChoice->GetStringSelection() == "Custom...") {
    new hvSweepSelectDialog(&selection, reader);
  } else {
    ClearSweepSelection();
    selection.sweepPointLabels.clear();
    selection.sweepPoints = AllSweepPoints(selection.group, *reader);
  }
  // Forced, because datasets chosen for the earlier sweep points need not belong to the new ones.
  // This also happens when the custom dialog was cancelled.
  ResetDataSelection(true);
}

// A common plot brings its own data, so the X, Y and Z buttons close and "New" opens at once.
// "none" gives control back to the data buttons through a forced reset.
void hvPlotPanel::OnCommonPlot(wxCommandEvent&) {
  selection.commonPlot = ToUtf8(commonPlotChoice->GetStringSelection());
  if (selection.commonPlot == "none") {
    selection.title.clear();
    ResetDataSelection(true);
    return;
  }
  selection.title = selection.commonPlot;
  xButton->SetLabel("X"), yButton->SetLabel("Y"), zButton->SetLabel("Z");
  xButton->Disable(), yButton->Disable(), zButton->Disable();
  plotReady = true;
  newButton->Enable();
  // "Add" and the plot type stay closed, as a common plot is started on its own page.
  addButton->Disable();
  plotTypeChoice->Disable();
}

// Marks the next axis to choose with an exclamation mark and withdraws readiness, because the data
// set is incomplete until that choice is made. A button other than yButton gets "Z!".
void hvPlotPanel::NeedData(wxButton* next) {
  next->Enable();
  next->SetLabel(next == yButton ? "Y!" : "Z!");
  plotReady = false;
  newButton->Disable();
  addButton->Disable();
  plotTypeChoice->Clear();
  plotTypeChoice->Disable();
}

void hvPlotPanel::OnSelectX(wxCommandEvent&) {
  if (reader == nullptr) return;
  new hvPlotDataSelectDialog('X', &selection, reader);
  // The dialog is modal inside its constructor, so applied already holds the result here. A
  // cancelled dialog leaves buttons and readiness untouched.
  if (!selection.applied) return;
  xButton->SetLabel("X");
  NeedData(yButton);
  yButton->SetFocus();
  // A new X calls for a new Y, and Z opens again only after that, which keeps the order X, Y, Z.
  zButton->Disable();
}

void hvPlotPanel::OnSelectY(wxCommandEvent&) {
  if (reader == nullptr) return;
  new hvPlotDataSelectDialog('Y', &selection, reader);
  if (!selection.applied) return;
  yButton->SetLabel("Y");
  // Kinds 1 and 3 need a third dataset before anything can be plotted; for other kinds the
  // selection is complete after Y.
  if (selection.groupKind == 1 || selection.groupKind == 3) {
    NeedData(zButton);
  } else {
    zButton->Disable();
    UpdatePlotTypes();
  }
}

void hvPlotPanel::OnSelectZ(wxCommandEvent&) {
  if (reader == nullptr) return;
  new hvPlotDataSelectDialog('Z', &selection, reader);
  if (!selection.applied) return;
  zButton->SetLabel("Z");
  UpdatePlotTypes();
}

// Marks the selection as ready and works out anew which plot types fit and whether "Add" may open.
// "Add" is closed first because OnPlotType, reached through Pick at the end, only ever opens it.
void hvPlotPanel::UpdatePlotTypes() {
  newButton->Enable();
  addButton->Disable();
  plotReady = true;
  const std::vector<std::string> types = PlotTypesFor(selection);
  // The list is refilled only when it differs, so a type the user picked survives a change of tab.
  // With a single type the choice shows it but stays disabled.
  if (types != ChoiceItems(*plotTypeChoice)) {
    Refill(plotTypeChoice, types);
    if (!types.empty()) plotTypeChoice->SetSelection(0);
    plotTypeChoice->Enable(types.size() > 1);
  }
  Pick(plotTypeChoice, plotTypeChoice->GetSelection());
}

// Describes the selected tab for AddAllowed and opens "Add" if the rule agrees. Without a current
// plot the kind and units keep their defaults, 0 and empty.
void hvPlotPanel::OnPlotType(wxCommandEvent&) {
  PlotPageView page;
  page.pageCounter = pageCounter;
  const int selected = notebook->GetSelection();
  page.hasCaption = selected != wxNOT_FOUND && !notebook->GetPageText(static_cast<size_t>(selected)).empty();
  if (currentPlot != nullptr) {
    page.plotKind = currentPlot->plotKind;
    page.xUnit = currentPlot->xUnit;
    page.yUnit = currentPlot->yUnit;
  }
  if (AddAllowed(selection, plotReady, ToUtf8(plotTypeChoice->GetStringSelection()), page)) addButton->Enable();
}

// Together with WriteButtons this copies the button states into a plain record and back, so that
// the rule function can change them without knowing any control.
DataButtons hvPlotPanel::ReadButtons() const {
  DataButtons b;
  b.xEnabled = xButton->IsEnabled(), b.yEnabled = yButton->IsEnabled(), b.zEnabled = zButton->IsEnabled();
  b.xLabel = ToUtf8(xButton->GetLabel()), b.yLabel = ToUtf8(yButton->GetLabel()), b.zLabel = ToUtf8(zButton->GetLabel());
  b.newEnabled = newButton->IsEnabled(), b.addEnabled = addButton->IsEnabled();
  return b;
}

void hvPlotPanel::WriteButtons(const DataButtons& b) {
  xButton->Enable(b.xEnabled), yButton->Enable(b.yEnabled), zButton->Enable(b.zEnabled);
  xButton->SetLabel(ToWx(b.xLabel));
  yButton->SetLabel(ToWx(b.yLabel));
  zButton->SetLabel(ToWx(b.zLabel));
  newButton->Enable(b.newEnabled), addButton->Enable(b.addEnabled);
}

// The leading :: in the call is needed: without it the name would resolve to this member, which
// hides the free function from PlotSelectionRules.h.
void hvPlotPanel::ResetDataSelection(bool force) {
  DataButtons buttons = ReadButtons();
  ::ResetDataSelection(selection, buttons, reader, force);
  WriteButtons(buttons);
}

void hvPlotPanel::PlotSelectedData() {
  if (currentPlot == nullptr) return;
  const bool common = !selection.commonPlot.empty() && selection.commonPlot != "none";
  if (common) {
    PlotCommon();
  } else if (reader != nullptr) {
    const PlotPlan plan = PlanSelectedData(selection, ToUtf8(plotTypeChoice->GetStringSelection()), *reader);
    // The planned steps are drawn before the plan's own errors are looked at, so whatever was
    // planned up to an error still reaches the plot. A drawing error takes precedence in the
    // message, and either kind skips the redraw and the update below.
    const MessageList drawn = DrawSteps(*currentPlot, plan.steps);
    if (drawn.hasError || plan.messages.hasError) {
      ShowFirstError(drawn.hasError ? drawn : plan.messages);
      return;
    }
  }
  currentPlot->Redraw();
  // Drawing may have changed the plot's kind and units, so the "Add" rule is evaluated again.
  UpdatePlotTypes();
}

// Shows errors itself and returns nothing, so PlotSelectedData goes on to redraw and update the
// types even after a failure here.
void hvPlotPanel::PlotCommon() {
  if (currentPlot == nullptr || reader == nullptr) return;
  const PlotPlan plan = PlanCommonPlot(selection, *reader);
  const MessageList drawn = DrawSteps(*currentPlot, plan.steps);
  if (drawn.hasError || plan.messages.hasError) ShowFirstError(drawn.hasError ? drawn : plan.messages);
}

void hvPlotPanel::OnModify(wxCommandEvent&) {
  if (currentPlot == nullptr) return;
  // The dialog applies each change to the plot at once and destroys itself when closed.
  new ModifyPlotDialog(currentPlot);
  currentPlot->Redraw();
}

// Returns a pointer into the page, which owns the plot; it is valid only as long as that page
// exists. Null when no tab is selected or the page is of another type.
PlotClass* hvPlotPanel::SelectedPlot() const {
  const int selected = notebook->GetSelection();
  if (selected == wxNOT_FOUND) return nullptr;
  auto* page = dynamic_cast<hvPlotPage*>(notebook->GetPage(static_cast<size_t>(selected)));
  return page != nullptr ? &page->plot : nullptr;
}

void hvPlotPanel::NewPlot(wxCommandEvent&) {
  // The counter does not go down when a tab is closed: after "Plot 1" and "Plot 2", closing one
  // makes the next page "Plot 3". It restarts only when the last tab is gone.
  ++pageCounter;
  auto* page = new hvPlotPage(notebook);
  notebook->AddPage(page, "Plot " + std::to_string(pageCounter), true);
  // currentPlot must point to the new page before PlotSelectedData runs, or the data would go into
  // the previously shown plot.
  currentPlot = SelectedPlot();
  PlotSelectedData();
  // The new page gets its size from the notebook's next layout.
  page->CallAfter([page] { page->plot.FitLegend(); });
  if (selection.group != "Losses") modifyButton->Enable();
}

// Takes the same path as "New" without creating a page: the steps run on the current plot, next to
// what it already shows.
void hvPlotPanel::OnAddToPlot(wxCommandEvent&) { PlotSelectedData(); }

// The units and kind of the newly shown plot decide about "Add", so a ready selection is checked
// against it again.
void hvPlotPanel::OnPageChanged(wxAuiNotebookEvent&) {
  currentPlot = SelectedPlot();
  if (currentPlot != nullptr) currentPlot->Redraw();
  if (plotReady) UpdatePlotTypes();
}

// The closed page took its plot with it, so currentPlot is replaced before UpdatePlotTypes reads
// it through OnPlotType. With no page left, the numbering starts over at "Plot 1" and "Modify..."
// closes.
void hvPlotPanel::OnPageClosed(wxAuiNotebookEvent&) {
  if (notebook->GetPageCount() == 0) {
    pageCounter = 0;
    modifyButton->Disable();
    currentPlot = nullptr;
  } else {
    currentPlot = SelectedPlot();
  }
  if (plotReady) UpdatePlotTypes();
  // Closing a tab never leaves "Add" open, not even for a tab now shown that would take the
  // selection: the user picks the tab to add to.
  addButton->Disable();
}
