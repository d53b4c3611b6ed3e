#pragma once
// The "Plots" panel below the 3-D view: a column of controls that leads the user from the
// results group over sweep points or snapshots and a common plot or the X, Y and Z data to
// the plot type, and a notebook of numbered plot tabs, each a VTK panel with its own plot.
// The main frame hands it its results reader after every read and reads currentPlot for
// the plot export and the full-screen toggle.
#include <wx/aui/auibook.h>
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/panel.h>
#include <wx/stattext.h>

#include "foundation/MessageList.h"
#include "plots/PlotClass.h"
#include "plots/PlotDataSelection.h"
#include "view3d/hvVTKPanel.h"

class ResultsReaderClass;
struct DataButtons;

// One plot tab: the VTK panel and its plot, attached to the panel's scene.
class hvPlotPage : public hvVTKPanel {
 public:
  PlotClass plot;

  explicit hvPlotPage(wxWindow* parent);

  // Keeps equal axis scales at the new size.
  void OnPanelResize() override;
  // Fits the window back into the tab and recomputes the contour charts' geometry for the
  // window's new size.
  void OnViewToggled() override;
};

class hvPlotPanel : public wxPanel {
 public:
  PlotDataSelection selection;
  ResultsReaderClass* reader = nullptr;
  wxPanel* controlPanel = nullptr;
  PlotClass* currentPlot = nullptr;
  wxChoice* groupChoice = nullptr;
  wxChoice* commonPlotChoice = nullptr;
  wxChoice* sweepChoice = nullptr;
  wxChoice* plotTypeChoice = nullptr;
  wxButton* xButton = nullptr;
  wxButton* yButton = nullptr;
  wxButton* zButton = nullptr;
  wxButton* newButton = nullptr;
  wxButton* addButton = nullptr;
  wxButton* modifyButton = nullptr;
  wxStaticText* sweepLabel = nullptr;
  wxAuiNotebook* notebook = nullptr;
  int pageCounter = 0;
  bool plotReady = false;

  explicit hvPlotPanel(wxWindow* parent);

  // Fills the group choice from the reader's flags and selects the group to show; always
  // returns an empty list.
  MessageList SetResultsGroups(ResultsReaderClass* reader);
  // Draws the selection, or the chosen common plot, into the current plot, then redraws it
  // and offers the plot types of the selection. A failure shows its first error; series
  // drawn before it stay, and after a failure of the selected data nothing is redrawn.
  void PlotSelectedData();
  // Draws the chosen common plot into the current plot.
  void PlotCommon();
  void UpdatePlotTypes();
  // Sets the X, Y and Z buttons for the current group and sweep selection.
  void ResetDataSelection(bool force);

  void NewPlot(wxCommandEvent& event);
  void OnAddToPlot(wxCommandEvent& event);
  // Opens the modify-plot dialog on the current plot.
  void OnModify(wxCommandEvent& event);
  void OnPageChanged(wxAuiNotebookEvent& event);
  void OnPageClosed(wxAuiNotebookEvent& event);
  void OnResultsGroup(wxCommandEvent& event);
  void OnSweepPoints(wxCommandEvent& event);
  void OnCommonPlot(wxCommandEvent& event);
  void OnSelectX(wxCommandEvent& event);
  void OnSelectY(wxCommandEvent& event);
  void OnSelectZ(wxCommandEvent& event);
  void OnPlotType(wxCommandEvent& event);

 private:
  void ResetPlotReady();
  void ClearSweepSelection();
  void NeedData(wxButton* next);
  DataButtons ReadButtons() const;
  void WriteButtons(const DataButtons& buttons);
  // Sets the choice's entry and handles its event as if the user had picked it.
  void Pick(wxChoice* choice, int index);
  PlotClass* SelectedPlot() const;
};
