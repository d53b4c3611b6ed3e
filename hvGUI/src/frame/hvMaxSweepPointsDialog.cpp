/*
 * Asks how many curve sheets to write and hands the answer back through the caller's int. The
 * constructor fills the choice from that int, runs the dialog modally and then destroys it, so the
 * caller can read the result as soon as construction returns.
 */
#include "frame/hvMaxSweepPointsDialog.h"

#include <charconv>

#include <wx/sizer.h>
#include <wx/stattext.h>

#include "common/GuiText.h"
#include "common/GuiThread.h"
#include "plots/PlotSelectionRules.h"

hvMaxSweepPointsDialog::hvMaxSweepPointsDialog(int* count)
    : wxDialog(nullptr, wxID_ANY, "set number of Curve Sheets to write", wxDefaultPosition, wxSize(500, 200),
               wxDEFAULT_DIALOG_STYLE),
      destination(count) {
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(new wxStaticText(this, wxID_ANY, CurveSheetText(*count)), 1, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
  countChoice = new wxChoice(this, wxID_ANY);
  for (int i = 1; i <= *count; ++i) countChoice->Append(std::to_string(i));
  // The entries start at 1 but the index at 0: with 12 points, index 11 selects "12", so Ok
  // without another choice keeps the full number.
  if (*count >= 1) countChoice->SetSelection(*count - 1);
  countChoice->SetToolTip("number of Curve Sheets in Excel File");
  sizer->Add(countChoice, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
  okButton = new wxButton(this, wxID_ANY, "Ok");
  sizer->Add(okButton, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
  SetSizer(sizer);
  // The text keeps its lines whole: the dialog grows beyond its first size when they need it.
  wxSize size = GetSize();
  size.IncTo(GetBestSize());
  SetSize(size);
  okButton->Bind(wxEVT_BUTTON, &hvMaxSweepPointsDialog::OnOK, this);
  Centre(wxBOTH);
  RunModalDialog(*this);
  Destroy();
}

void hvMaxSweepPointsDialog::OnOK(wxCommandEvent&) {
  const std::string text = ToUtf8(countChoice->GetStringSelection());
  int chosen = 0;
  // With nothing selected the text is empty and from_chars fails, so the caller's number stays.
  if (std::from_chars(text.data(), text.data() + text.size(), chosen).ec == std::errc()) *destination = chosen;
  Close();
}
