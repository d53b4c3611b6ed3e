/*
 * Lays out a read-only, scrollable message above OK and Cancel; showing it modally and destroying
 * it is left to the caller.
 */
#include "control/hvUpdateDialog.h"

#include <wx/sizer.h>

#include "common/GuiText.h"

hvUpdateDialog::hvUpdateDialog(wxWindow* parent, const std::string& title, const std::string& message)
    : wxDialog(parent, wxID_ANY, ToWx(title), wxDefaultPosition, wxSize(600, 600), wxDEFAULT_DIALOG_STYLE, "dialog") {
  text = new wxTextCtrl(this, wxID_ANY, ToWx(message), wxDefaultPosition, wxDefaultSize,
                        wxTE_MULTILINE | wxTE_READONLY | wxTE_RICH2 | wxHSCROLL, wxDefaultValidator, "text");
  text->SetMinSize(wxSize(650, 400));
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(text, 1, wxEXPAND | wxALL, 10);
  sizer->Add(CreateStdDialogButtonSizer(wxOK | wxCANCEL), 0, wxALIGN_CENTRE | wxBOTTOM, 10);
  SetSizer(sizer);
  // Replaces the 600 by 600 size: the text's minimum, borders and buttons now decide.
  Fit();
}
