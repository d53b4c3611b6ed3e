/*
 * Changes the cloud password in one modal pass: the constructor builds the fields, runs the dialog
 * and returns only when it has closed. OnOK compares the new entries, logs in afresh with the
 * current password as proof, and sends the new one; the caller's string is written only after the
 * service has accepted it. A refusal shows an error box and leaves the dialog open for another
 * try.
 */
#include "control/hvPWChangeDialog.h"

#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "cloud/CredentialStore.h"
#include "cmd/SimulationRunnerClass.h"
#include "common/GuiControls.h"
#include "common/GuiText.h"
#include "common/GuiThread.h"

namespace {

void ErrorBox(const std::string& text) { ShowMessageBox(text, "Error", wxOK | wxCENTRE | wxICON_ERROR); }

// A field's text for the time of one use; wiped on every way out.
struct FieldSecret {
  explicit FieldSecret(const wxTextCtrl* field) : text(ToUtf8(field->GetValue())) {}
  ~FieldSecret() { WipeSecret(text); }
  // Copying is disabled so that no second string with the secret arises unnoticed.
  FieldSecret(const FieldSecret&) = delete;
  FieldSecret& operator=(const FieldSecret&) = delete;
  std::string text;
};

}  // namespace

hvPWChangeDialog::hvPWChangeDialog(SimulationRunnerClass* runner, std::string* newPassword)
    : wxDialog(nullptr, wxID_ANY, "change password", wxDefaultPosition, wxSize(300, 200), wxDEFAULT_DIALOG_STYLE),
      runner_(runner),
      newPassword_(newPassword) {
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  auto* grid = new wxFlexGridSizer(3, 2, 5, 5);
  grid->AddGrowableCol(1);
  const auto field = [&](const char* label) {
    grid->Add(new wxStaticText(this, wxID_ANY, label), 0, wxALIGN_CENTRE_VERTICAL);
    auto* text =
        new wxTextCtrl(this, wxID_ANY, "", wxDefaultPosition, wxSize(200, -1), wxTE_PASSWORD | wxTE_PROCESS_ENTER);
    grid->Add(text, 1, wxEXPAND);
    // Enter in a field acts like OK; the event comes only because of wxTE_PROCESS_ENTER above.
    text->Bind(wxEVT_TEXT_ENTER, &hvPWChangeDialog::OnOK, this);
    return text;
  };
  currentField = field("current password:");
  newField = field("new password:");
  confirmField = field("confirm new password:");
  sizer->Add(grid, 0, wxEXPAND | wxALL, 5);
  AddCancelOkRow(this, sizer, cancelButton, okButton);
  SetSizer(sizer);
  okButton->Bind(wxEVT_BUTTON, &hvPWChangeDialog::OnOK, this);
  cancelButton->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Close(); });
  Centre(wxBOTH);
  RunModalDialog(*this);
  for (wxTextCtrl* text : {currentField, newField, confirmField}) text->ChangeValue("");
  // Destroy() deletes the dialog, so it has to be created with new, and the caller must not use
  // the pointer afterwards.
  Destroy();
}

void hvPWChangeDialog::OnOK(wxCommandEvent&) {
  FieldSecret current(currentField), changed(newField), confirmed(confirmField);
  if (changed.text != confirmed.text) {
    ErrorBox("the new password entries are not identical");
    return;
  }
  // An empty password would change the account while the options still show the old one.
  if (changed.text.empty()) {
    ErrorBox("the new password can not be empty");
    return;
  }
  // Read before Disconnect ends the present session; only a fresh login tests the typed current
  // password. After a successful change, a user who was offline before is taken offline again.
  const bool wasConnected = runner_->connected;
  runner_->Disconnect();
  MessageList messages = runner_->ConnectWithPassword(current.text);
  if (messages.hasError) {
    ErrorBox(messages.errors.empty() ? std::string("internal: login failed without a message") : messages.errors.front());
    return;
  }
  messages.Merge(runner_->rest.ResetPassword(runner_->userRecord, changed.text));
  if (messages.hasError) {
    ErrorBox(messages.errors.empty() ? std::string("internal: reset failed without a message") : messages.errors.front());
    return;
  }
  if (!wasConnected) runner_->Disconnect();
  *newPassword_ = changed.text;
  Close();
}
