/*
 * Shows the connection settings held by the job runner, lets the user edit them and writes them
 * back. The constructor builds the controls, fills them from the runner, binds the handlers and
 * then blocks until the dialog closes. OK and the password change both go through SaveFields, so
 * both store the settings in the same way. Passwords pass through local strings that are wiped
 * after use.
 */
#include "control/hvCloudOptionsDialog.h"

#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/statline.h>
#include <wx/stattext.h>

#include "cloud/CredentialStore.h"
#include "cmd/SimulationRunnerClass.h"
#include "common/GuiControls.h"
#include "common/GuiText.h"
#include "common/GuiThread.h"
#include "control/CloudRules.h"
#include "control/hvPWChangeDialog.h"
#include "foundation/TextHelpers.h"

namespace {

void ErrorBox(const std::string& text) { ShowMessageBox(text, "Error", wxOK | wxCENTRE | wxICON_ERROR); }

std::string PortFieldText(const SimulationRunnerClass& runner) {
  // With no port configured the field shows 0 and not the port the runner would report.
  if (!runner.config.HasKey("Cloud Settings", "server port")) return "0";
  return std::to_string(runner.GetServerPort());
}

}  // namespace

hvCloudOptionsDialog::hvCloudOptionsDialog(SimulationRunnerClass* runner)
    : wxDialog(nullptr, wxID_ANY, "cloud options", wxDefaultPosition, wxSize(473, 343), wxDEFAULT_DIALOG_STYLE),
      runner_(runner) {
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->AddSpacer(10);
  // The grid fills row by row, so each row must add exactly three cells; the stretch spacers stand
  // in for the empty ones. A missing cell would shift everything after it.
  auto* grid = new wxFlexGridSizer(6, 3, 5, 5);
  grid->AddGrowableCol(1);
  const auto label = [&](const char* text) {
    grid->Add(new wxStaticText(this, wxID_ANY, text), 0, wxALIGN_CENTRE_VERTICAL);
  };
  const auto field = [&](long style) {
    auto* text = new wxTextCtrl(this, wxID_ANY, "", wxDefaultPosition, wxSize(200, -1), style);
    grid->Add(text, 1, wxEXPAND);
    return text;
  };
  label("server address:");
  serverField = field(0);
  grid->AddStretchSpacer();
  label("server port:");
  portField = field(0);
  secureCheck = new wxCheckBox(this, wxID_ANY, "secure connection");
  grid->Add(secureCheck, 0, wxALIGN_CENTRE_VERTICAL);
  label("proxy address:");
  proxyField = field(0);
  proxyCheck = new wxCheckBox(this, wxID_ANY, "use proxy");
  grid->Add(proxyCheck, 0, wxALIGN_CENTRE_VERTICAL);
  label("username:");
  userField = field(0);
  grid->AddStretchSpacer();
  label("password:");
  passwordField = field(wxTE_PASSWORD);
  rememberCheck = new wxCheckBox(this, wxID_ANY, "remember password");
  rememberCheck->SetToolTip(kRememberPasswordTip);
  grid->Add(rememberCheck, 0, wxALIGN_CENTRE_VERTICAL);
  grid->AddStretchSpacer();
  grid->AddStretchSpacer();
  changeButton = new wxButton(this, wxID_ANY, "change password");
  grid->Add(changeButton, 0);
  sizer->Add(grid, 0, wxEXPAND | wxALL, 5);
  sizer->AddSpacer(5);
  sizer->Add(new wxStaticLine(this), 0, wxEXPAND);
  AddCancelOkRow(this, sizer, cancelButton, okButton);
  SetSizer(sizer);

  serverField->ChangeValue(ToWx(runner_->GetServerAddress()));
  portField->ChangeValue(PortFieldText(*runner_));
  secureCheck->SetValue(runner_->GetUseHttps());
  proxyField->ChangeValue(ToWx(runner_->GetProxyAddress()));
  proxyCheck->SetValue(runner_->GetUseProxy());
  // Setting a check box from code sends no event, so OnUseProxy does not run here and the field's
  // state has to be set by hand.
  proxyField->Enable(proxyCheck->GetValue());
  userField->ChangeValue(ToWx(runner_->GetUsername()));
  const bool remember = runner_->GetRememberPassword();
  // The store is read only when the user chose to be remembered; otherwise the field starts empty.
  if (remember) {
    std::string stored = runner_->rest.ReadStoredPassword(runner_->GetUsername());
    passwordField->ChangeValue(ToWx(stored));
    WipeSecret(stored);
  }
  rememberCheck->SetValue(remember);

  okButton->Bind(wxEVT_BUTTON, &hvCloudOptionsDialog::OnOK, this);
  // Cancel saves nothing itself, but settings already stored by "change password" stay stored.
  cancelButton->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Close(); });
  changeButton->Bind(wxEVT_BUTTON, &hvCloudOptionsDialog::OnChangePassword, this);
  proxyCheck->Bind(wxEVT_CHECKBOX, &hvCloudOptionsDialog::OnUseProxy, this);
  secureCheck->Bind(wxEVT_CHECKBOX, &hvCloudOptionsDialog::OnSecureConnection, this);
  Centre(wxBOTH);
  // Returns only once the dialog has closed. Destroy then queues the window for deletion, which
  // lets the constructor finish. The dialog must therefore be created with new, and the caller
  // must not keep the pointer.
  RunModalDialog(*this);
  passwordField->ChangeValue("");
  Destroy();
}

void hvCloudOptionsDialog::OnSecureConnection(wxCommandEvent&) {
  // Replaces whatever port was typed: 8080 becomes 443 on ticking the box and 80 on unticking it.
  portField->ChangeValue(secureCheck->GetValue() ? "443" : "80");
}

void hvCloudOptionsDialog::OnUseProxy(wxCommandEvent&) { proxyField->Enable(proxyCheck->GetValue()); }

bool hvCloudOptionsDialog::SaveFields() {
  // The port is read before anything is stored, so a bad one leaves all settings as they were.
  const std::optional<int32_t> port = ReadLeadingInt32(ToUtf8(portField->GetValue()));
  if (!port) {
    ErrorBox("server port must be a integer number");
    return false;
  }
  MessageList messages = runner_->SetServerConfig(ToUtf8(serverField->GetValue()), *port, secureCheck->GetValue());
  messages.Merge(runner_->SetProxyConfig(ToUtf8(proxyField->GetValue()), proxyCheck->GetValue()));
  messages.Merge(runner_->SetUsername(ToUtf8(userField->GetValue())));
  messages.Merge(runner_->SetRememberPassword(rememberCheck->GetValue()));
  std::string password = ToUtf8(passwordField->GetValue());
  // An unticked box, or an empty field, leaves no remembered password behind: an empty one
  // would make every later login fail instead of asking.
  if (rememberCheck->GetValue() && !password.empty())
    runner_->RememberPassword(password);
  else
    runner_->ForgetPassword();
  WipeSecret(password);
  // Only the first error is shown, and the result is still true: OK closes the dialog even when
  // the runner reported a problem.
  if (messages.hasError && !messages.errors.empty()) ErrorBox(messages.errors.front());
  return true;
}

void hvCloudOptionsDialog::OnOK(wxCommandEvent&) {
  if (SaveFields()) Close();
}

void hvCloudOptionsDialog::OnChangePassword(wxCommandEvent&) {
  // The password dialog is given only the runner, so the server and user typed here must be stored
  // there first.
  if (!SaveFields()) return;
  std::string changed;
  // Relies on this constructor blocking until its dialog is over, because it fills the local
  // string that is read next. An empty string means that no password was changed.
  new hvPWChangeDialog(runner_, &changed);
  if (changed.empty()) return;
  ShowMessageBox("password change successfull", "Success", wxOK | wxCENTRE | wxICON_INFORMATION);
  // OK later stores what this field holds, so leaving the old password in it would overwrite the
  // remembered new one.
  passwordField->ChangeValue(ToWx(changed));
  if (rememberCheck->GetValue()) runner_->RememberPassword(changed);
  WipeSecret(changed);
}
