#pragma once
// The dialog that offers a newer program while going online: the offer text with the
// changelog, and OK ("update now") or Cancel. Built by its creator, which runs it modally and
// destroys it.
#include <string>

#include <wx/dialog.h>
#include <wx/textctrl.h>

class hvUpdateDialog : public wxDialog {
 public:
  wxTextCtrl* text = nullptr;

  hvUpdateDialog(wxWindow* parent, const std::string& title, const std::string& message);
};
