#pragma once
// The dialog "cloud options" of the Options menu: server, port, secure connection, proxy,
// user name and the remembered password, and the password change. The settings go to
// config.ini through the job runner, the password only to the credential store. Modal inside
// its constructor; it destroys itself afterwards.
#include <string>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dialog.h>
#include <wx/textctrl.h>

class SimulationRunnerClass;

class hvCloudOptionsDialog : public wxDialog {
 public:
  wxTextCtrl* serverField = nullptr;
  wxTextCtrl* portField = nullptr;
  wxCheckBox* secureCheck = nullptr;
  wxTextCtrl* proxyField = nullptr;
  wxCheckBox* proxyCheck = nullptr;
  wxTextCtrl* userField = nullptr;
  wxTextCtrl* passwordField = nullptr;
  wxCheckBox* rememberCheck = nullptr;
  wxButton* changeButton = nullptr;
  wxButton* okButton = nullptr;
  wxButton* cancelButton = nullptr;

  explicit hvCloudOptionsDialog(SimulationRunnerClass* runner);

  void OnOK(wxCommandEvent& event);
  void OnChangePassword(wxCommandEvent& event);
  void OnUseProxy(wxCommandEvent& event);
  void OnSecureConnection(wxCommandEvent& event);

 private:
  // Saves the fields; false (nothing saved) when the port is no integer.
  bool SaveFields();

  SimulationRunnerClass* runner_;
};
