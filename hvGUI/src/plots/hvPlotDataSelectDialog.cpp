/*
 * Lets the user pick the datasets for one axis and writes the pick into the selection record
 * reached by pointer. The constructor lists the rows, builds the controls, marks the saved choice
 * and then runs the modal loop, so both handlers run before it returns. A change in the list is
 * checked against the last accepted rows, and Apply hands the final rows to ApplyDataRows. The
 * caller learns the outcome from the selection's applied flag, not from a return value.
 */
#include "plots/hvPlotDataSelectDialog.h"

#include <wx/msgdlg.h>
#include <wx/sizer.h>

#include "common/GuiControls.h"
#include "common/GuiText.h"
#include "common/GuiThread.h"
#include "foundation/LoggerClass.h"

namespace {

void ShowError(const std::string& text) { ShowMessageBox(text, "Error", wxOK | wxICON_ERROR); }

}  // namespace

hvPlotDataSelectDialog::hvPlotDataSelectDialog(char axisIn, PlotDataSelection* selectionIn, ResultsReaderClass* readerIn)
    : wxDialog(nullptr, wxID_ANY, std::string(1, axisIn) + " data selection", wxDefaultPosition, wxSize(400, 600),
               wxDEFAULT_DIALOG_STYLE),
      axis(axisIn),
      reader(readerIn),
      selection(selectionIn) {
  const MessageList listed = ListDataRows(axis, *selection, *reader, rows);
  if (listed.hasError) {
    ShowError(listed.errors.front());
    // The modal loop is never entered on this path. ListDataRows has cleared applied, so the panel
    // treats a failed listing like a cancelled dialog.
    Destroy();
    return;
  }
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  listBox = new wxListBox(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0, nullptr,
                          DataRowsMultiple(axis, *selection, *reader) ? wxLB_EXTENDED : wxLB_SINGLE);
  sizer->Add(listBox, 5, wxEXPAND | wxALL, 2);
  sizer->Add(BoldLabel(this, "Description:"), 0, wxEXPAND | wxALL, 5);
  descriptionText = new wxStaticText(this, wxID_ANY, "");
  sizer->Add(descriptionText, 1, wxEXPAND | wxALL, 5);
  if (rows.crossSectionRow) {
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(new wxStaticText(this, wxID_ANY, "cross section:"), 1, wxEXPAND | wxALL, 5);
    planeChoice = new wxChoice(this, wxID_ANY);
    for (const char* plane : {"XZ", "XY", "YZ"}) planeChoice->Append(plane);
    planeChoice->SetStringSelection(selection->plane);
    row->Add(planeChoice, 0, wxEXPAND | wxALL, 5);
    row->Add(new wxStaticText(this, wxID_ANY, "position [cm]:"), 1, wxEXPAND | wxALL, 5);
    positionText = new wxTextCtrl(this, wxID_ANY, FormatNumber(selection->sectionPosition), wxDefaultPosition,
                                  wxSize(50, -1), wxTE_PROCESS_ENTER);
    positionText->Bind(wxEVT_TEXT_ENTER, &hvPlotDataSelectDialog::OnApply, this);
    row->Add(positionText, 0, wxEXPAND | wxALL, 5);
    sizer->Add(row, 0, wxEXPAND | wxALL, 5);
  }
  // Headers are appended too, so a list position equals the index into rows.entries; the handlers
  // pass list positions on as row numbers without converting them.
  for (const DataEntry& entry : rows.entries) listBox->Append(ToWx(entry.name));
  lastAccepted = PreselectedDataRows(axis, rows, *selection);
  // SetSelection sends no list event, so OnListSelection does not run here and lastAccepted has to
  // be filled beforehand.
  for (int row : lastAccepted) listBox->SetSelection(row);
  AddCancelApplyRow(this, sizer, cancelButton, applyButton);
  SetSizer(sizer);
  listBox->Bind(wxEVT_LISTBOX, &hvPlotDataSelectDialog::OnListSelection, this);
  listBox->Bind(wxEVT_LISTBOX_DCLICK, &hvPlotDataSelectDialog::OnApply, this);
  applyButton->Bind(wxEVT_BUTTON, &hvPlotDataSelectDialog::OnApply, this);
  Centre(wxBOTH);
  RunModalDialog(*this);
  Destroy();
}

void hvPlotDataSelectDialog::OnListSelection(wxCommandEvent&) {
  const std::vector<int> chosen = ListBoxSelections(*listBox);
  const DataSelectionCheck check = CheckDataSelection(rows, chosen, lastAccepted, *reader);
  for (const std::string& box : check.boxes) ShowError(box);
  if (check.refused >= 0) {
    listBox->Deselect(check.refused);
    rejected = true;
  }
  // A selection that was not accepted leaves the old baseline: with {1, 2} accepted and {1, 2, 4}
  // turned down, the next check still compares with {1, 2}.
  if (check.accepted) lastAccepted = chosen;
  descriptionText->SetLabel(ToWx(check.description));
  Layout();
}

void hvPlotDataSelectDialog::OnApply(wxCommandEvent&) {
  // Both controls exist only when there is a cross-section row; otherwise ApplyDataRows gets two
  // empty texts.
  const std::string plane = planeChoice != nullptr ? ToUtf8(planeChoice->GetStringSelection()) : "";
  const std::string position = positionText != nullptr ? ToUtf8(positionText->GetValue()) : "";
  const MessageList applied =
      ApplyDataRows(axis, rows, ListBoxSelections(*listBox), plane, position, *selection, *reader);
  if (applied.hasError) {
    ShowError(applied.errors.front());
    return;
  }
  Close();
}
