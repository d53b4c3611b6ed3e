/*
 * Builds small wx controls and button rows for dialogs; the new windows belong to their parent and
 * the rows to the sizer they are added to, so callers delete neither.
 */
#include "common/GuiControls.h"

#include <algorithm>

std::vector<int> ListBoxSelections(const wxListBox& listBox) {
  wxArrayInt chosen;
  listBox.GetSelections(chosen);
  std::vector<int> rows(chosen.begin(), chosen.end());
  // The order in which GetSelections reports the rows is not relied upon.
  std::sort(rows.begin(), rows.end());
  return rows;
}

wxStaticText* BoldLabel(wxWindow* parent, const wxString& text) {
  auto* label = new wxStaticText(parent, wxID_ANY, text, wxDefaultPosition, wxDefaultSize, wxALIGN_CENTRE_HORIZONTAL);
  // GetFont returns a copy, so the bold weight shows only after SetFont.
  wxFont bold = label->GetFont();
  bold.SetWeight(wxFONTWEIGHT_BOLD);
  label->SetFont(bold);
  return label;
}

void AddCancelOkRow(wxWindow* dialog, wxSizer* sizer, wxButton*& cancel, wxButton*& ok) {
  auto* buttons = new wxGridSizer(1, 2, 5, 5);
  cancel = new wxButton(dialog, wxID_ANY, "Cancel");
  ok = new wxButton(dialog, wxID_ANY, "Ok");
  buttons->Add(cancel, 1, wxEXPAND);
  buttons->Add(ok, 1, wxEXPAND);
  sizer->Add(buttons, 0, wxEXPAND | wxALL, 5);
}

void AddCancelApplyRow(wxWindow* dialog, wxSizer* sizer, wxButton*& cancel, wxButton*& apply) {
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  cancel = new wxButton(dialog, wxID_ANY, "Cancel");
  apply = new wxButton(dialog, wxID_ANY, "Apply");
  row->Add(cancel, 1, wxEXPAND, 0);
  row->Add(apply, 1, wxEXPAND, 0);
  sizer->Add(row, 0, wxEXPAND | wxALL, 5);
  // Close sends a close event, so the dialog's own close handling still runs; the button is a
  // child of the dialog, which keeps the captured pointer valid.
  cancel->Bind(wxEVT_BUTTON, [dialog](wxCommandEvent&) { dialog->Close(); });
}
