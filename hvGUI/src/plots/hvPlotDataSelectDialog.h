#pragma once
// The dialog "X data selection", "Y data selection" or "Z data selection" of the plot
// panel: it lists the datasets that suit the axis under group headers, shows the picked
// one's description, refuses Y rows of mixed units or lengths and on Apply writes the choice
// (with mesh axes, extents and cross section for maps and fields) into the panel's
// selection. Modal inside its constructor; it destroys itself afterwards.
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/listbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "plots/PlotSelectionRules.h"

class hvPlotDataSelectDialog : public wxDialog {
 public:
  char axis = 'X';
  wxListBox* listBox = nullptr;
  wxChoice* planeChoice = nullptr;     // three-dimensional spatial Z data only
  wxTextCtrl* positionText = nullptr;  // likewise
  wxStaticText* descriptionText = nullptr;
  wxButton* cancelButton = nullptr;
  wxButton* applyButton = nullptr;
  DataRows rows;
  ResultsReaderClass* reader = nullptr;
  PlotDataSelection* selection = nullptr;
  bool rejected = false;
  std::vector<int> lastAccepted;

  hvPlotDataSelectDialog(char axis, PlotDataSelection* selection, ResultsReaderClass* reader);

  void OnListSelection(wxCommandEvent& event);
  void OnApply(wxCommandEvent& event);
};
