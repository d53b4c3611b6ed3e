#pragma once
// The dialog "enter username and password" that the control panel's password callback shows
// when a login needs a password that is not remembered. Modal inside its constructor; the
// entries come back through the caller's texts and flag, a refusal as an error in the
// caller's message list. It destroys itself afterwards.
#include <string>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dialog.h>
#include <wx/textctrl.h>

#include "foundation/MessageList.h"

class hvPasswordDialog : public wxDialog {
 public:
  wxTextCtrl* userField = nullptr;
  wxTextCtrl* passwordField = nullptr;
  wxCheckBox* rememberCheck = nullptr;  // only when remembering is offered
  wxButton* okButton = nullptr;
  wxButton* cancelButton = nullptr;

  hvPasswordDialog(std::string* userName, std::string* password, bool* remember, bool offerRemember,
                   MessageList* messages);

  void OnOK(wxCommandEvent& event);
  void OnCancel(wxCommandEvent& event);

 private:
  void OnClose(wxCloseEvent& event);

  MessageList* messages_;
  std::string* password_;
  std::string* userName_;
  bool* remember_;
  bool answered_ = false;
};
