#pragma once
// The dialog "set number of Curve Sheets to write" of the workbook export of a file with
// many sweep points: the caller's int holds the number of points and, after Ok, the chosen
// number of curve sheets (unchanged when the window is closed otherwise). Modal inside its
// constructor; it destroys itself afterwards.
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/dialog.h>

class hvMaxSweepPointsDialog : public wxDialog {
 public:
  wxChoice* countChoice = nullptr;
  wxButton* okButton = nullptr;
  int* destination = nullptr;

  explicit hvMaxSweepPointsDialog(int* count);

  void OnOK(wxCommandEvent& event);
};
