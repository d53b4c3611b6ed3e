/*
 * Shows the rows that ListSweepRows offers, marks the ones already selected, and has
 * ApplySweepRows write the marked rows back on Apply or a double click. Control stays inside the
 * constructor until the dialog closes.
 */
#include "plots/hvSweepSelectDialog.h"

#include "common/GuiControls.h"
#include "common/GuiText.h"
#include "common/GuiThread.h"

hvSweepSelectDialog::hvSweepSelectDialog(PlotDataSelection* selectionIn, ResultsReaderClass* readerIn)
    : wxDialog(nullptr, wxID_ANY, "sweep point(s) selection", wxDefaultPosition, wxSize(350, 300),
               wxDEFAULT_DIALOG_STYLE),
      reader(readerIn),
      selection(selectionIn) {
  // Cleared before the dialog runs, so closing it without OnApply leaves the flag false.
  selection->applied = false;
  rows = ListSweepRows(*selection, *reader);
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  listBox = new wxListBox(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0, nullptr,
                          wxLB_HSCROLL | (SweepRowsMultiple(*selection) ? wxLB_EXTENDED : wxLB_SINGLE));
  for (const std::string& text : rows.texts) listBox->Append(ToWx(text));
  for (int row : PreselectedSweepRows(rows, *selection)) listBox->SetSelection(row);
  sizer->Add(listBox, 1, wxEXPAND, 0);
  // Must run before the Bind below, since applyButton is null until this call sets it.
  AddCancelApplyRow(this, sizer, cancelButton, applyButton);
  SetSizer(sizer);
  applyButton->Bind(wxEVT_BUTTON, &hvSweepSelectDialog::OnApply, this);
  listBox->Bind(wxEVT_LISTBOX_DCLICK, &hvSweepSelectDialog::OnApply, this);
  Centre(wxBOTH);
  RunModalDialog(*this);
  Destroy();
}

void hvSweepSelectDialog::OnApply(wxCommandEvent&) {
  ApplySweepRows(rows, ListBoxSelections(*listBox), *selection);
  Close();
}
