/*
 * Asks for a username and password in a modal dialog run from the constructor, and writes the
 * answer through the caller's pointers. OK, Cancel and the close box all lead to the close event;
 * the first of them sets answered_, so a later one neither writes the texts again nor adds a
 * second error. The pointers have to stay valid until the constructor returns, and the dialog must
 * be made with new because it destroys itself.
 */
#include "control/hvPasswordDialog.h"

#include <wx/sizer.h>
#include <wx/stattext.h>

#include "common/GuiControls.h"
#include "common/GuiText.h"
#include "common/GuiThread.h"
#include "control/CloudRules.h"

hvPasswordDialog::hvPasswordDialog(std::string* userName, std::string* password, bool* remember, bool offerRemember,
                                   MessageList* messages)
    : wxDialog(nullptr, wxID_ANY, "enter username and password", wxDefaultPosition, wxSize(300, 180),
               wxDEFAULT_DIALOG_STYLE),
      messages_(messages),
      password_(password),
      userName_(userName),
      remember_(remember) {
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  auto* grid = new wxFlexGridSizer(2, 2, 5, 5);
  grid->AddGrowableCol(1);
  grid->Add(new wxStaticText(this, wxID_ANY, "username:"), 0, wxALIGN_CENTRE_VERTICAL);
  userField = new wxTextCtrl(this, wxID_ANY, ToWx(*userName), wxDefaultPosition, wxDefaultSize, wxTE_PROCESS_ENTER);
  grid->Add(userField, 1, wxEXPAND);
  grid->Add(new wxStaticText(this, wxID_ANY, "password:"), 0, wxALIGN_CENTRE_VERTICAL);
  passwordField = new wxTextCtrl(this, wxID_ANY, "", wxDefaultPosition, wxDefaultSize,
                                 wxTE_PASSWORD | wxTE_PROCESS_ENTER);
  grid->Add(passwordField, 1, wxEXPAND);
  sizer->Add(grid, 0, wxEXPAND | wxALL, 5);
  // Without the offer rememberCheck stays null, and OnOK leaves the caller's flag untouched.
  if (offerRemember) {
    rememberCheck = new wxCheckBox(this, wxID_ANY, "remember password");
    rememberCheck->SetToolTip(kRememberPasswordTip);
    sizer->Add(rememberCheck, 0, wxALL, 5);
  }
  AddCancelOkRow(this, sizer, cancelButton, okButton);
  SetSizer(sizer);

  okButton->Bind(wxEVT_BUTTON, &hvPasswordDialog::OnOK, this);
  cancelButton->Bind(wxEVT_BUTTON, &hvPasswordDialog::OnCancel, this);
  userField->Bind(wxEVT_TEXT_ENTER, &hvPasswordDialog::OnOK, this);
  passwordField->Bind(wxEVT_TEXT_ENTER, &hvPasswordDialog::OnOK, this);
  Bind(wxEVT_CLOSE_WINDOW, &hvPasswordDialog::OnClose, this);
  Centre(wxBOTH);
  RunModalDialog(*this);
  // The field's copy of the password goes with the window; ours is cleared now.
  passwordField->ChangeValue("");
  Destroy();
}

void hvPasswordDialog::OnOK(wxCommandEvent&) {
  if (answered_) return;
  // Set before Close(), because closing raises OnClose, which would otherwise add the Cancel error
  // to a valid answer.
  answered_ = true;
  *userName_ = ToUtf8(userField->GetValue());
  *password_ = ToUtf8(passwordField->GetValue());
  if (rememberCheck != nullptr) *remember_ = rememberCheck->GetValue();
  // An empty entry is reported but closes the dialog all the same. The caller's texts are already
  // overwritten by then, so the caller has to go by the message list.
  if (userName_->empty() || password_->empty()) messages_->AddError("username / password can not be empty");
  Close();
}

void hvPasswordDialog::OnCancel(wxCommandEvent&) {
  if (answered_) return;
  answered_ = true;
  messages_->AddError("please provide username and password to connect");
  Close();
}

void hvPasswordDialog::OnClose(wxCloseEvent& event) {
  // The close box counts as Cancel, so no login goes out with an empty password.
  if (!answered_) {
    answered_ = true;
    messages_->AddError("please provide username and password to connect");
  }
  // Passes the event on to the default handling, without which the dialog would not close.
  event.Skip();
}
