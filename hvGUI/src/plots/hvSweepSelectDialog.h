#pragma once
// The dialog "sweep point(s) selection" that the plot panel opens for "Custom...": it lists
// the sweep points that have results, each with its swept values, or the snapshots, and on
// Apply writes the chosen ones into the panel's selection. Modal inside its constructor;
// it destroys itself afterwards, so the caller creates it with new and never touches it.
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/listbox.h>

#include "plots/PlotSelectionRules.h"

class hvSweepSelectDialog : public wxDialog {
 public:
  wxListBox* listBox = nullptr;
  wxButton* cancelButton = nullptr;
  wxButton* applyButton = nullptr;
  ResultsReaderClass* reader = nullptr;
  PlotDataSelection* selection = nullptr;
  SweepRows rows;

  hvSweepSelectDialog(PlotDataSelection* selection, ResultsReaderClass* reader);

  void OnApply(wxCommandEvent& event);
};
