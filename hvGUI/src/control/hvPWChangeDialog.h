#pragma once
// The dialog "change password" of the cloud options: it checks the current password by a
// login with it and sends the new one to the cloud service. Modal inside its constructor;
// after a completed change the new password is in the caller's text. It destroys itself
// afterwards.
#include <string>

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/textctrl.h>

class SimulationRunnerClass;

class hvPWChangeDialog : public wxDialog {
 public:
  wxTextCtrl* currentField = nullptr;
  wxTextCtrl* newField = nullptr;
  wxTextCtrl* confirmField = nullptr;
  wxButton* okButton = nullptr;
  wxButton* cancelButton = nullptr;

  hvPWChangeDialog(SimulationRunnerClass* runner, std::string* newPassword);

  void OnOK(wxCommandEvent& event);

 private:
  SimulationRunnerClass* runner_;
  std::string* newPassword_;
};
