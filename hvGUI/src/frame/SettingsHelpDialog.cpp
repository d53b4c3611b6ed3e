/*
 * Looks up settings parameters and shows the answer as styled text in a modal window. Choosing a
 * syntax or pressing Enter in the setting field leads to ListSettings, which passes both inputs to
 * LookupSetting and hands the resulting runs to ShowRuns. The settings object is only pointed to,
 * so it must outlive the dialog.
 */
#include "frame/SettingsHelpDialog.h"

#include <wx/font.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "common/GuiText.h"
#include "common/GuiThread.h"
#include "syntax/hvSettingsClass.h"

// The constructor runs the whole dialog: it returns after the window is closed and Destroy has
// been called. Create it with new and do not use the pointer afterwards.
SettingsHelpDialog::SettingsHelpDialog(hvSettingsClass* settingsObject)
    : wxDialog(nullptr, wxID_ANY, "Settings parameter lookup", wxDefaultPosition, wxSize(700, 700),
               wxCAPTION | wxCLOSE_BOX | wxRESIZE_BORDER, "dialog"),
      settings(settingsObject) {
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  SetSizer(sizer);
  auto* grid = new wxFlexGridSizer(2, 2, 5, 5);
  grid->AddGrowableCol(1, 1);
  sizer->Add(grid, 0, wxEXPAND | wxALL, 5);
  grid->Add(new wxStaticText(this, wxID_ANY, "choose syntax: ", wxDefaultPosition, wxDefaultSize, 0, "staticText"), 0,
            wxALIGN_CENTER_VERTICAL, 0);
  syntaxChoice = new wxChoice(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0, nullptr, 0, wxDefaultValidator,
                              "choice");
  syntaxChoice->Append("generic");
  for (const std::string& name : settings->syntaxNames) syntaxChoice->Append(ToWx(name));
  syntaxChoice->SetSelection(0);
  grid->Add(syntaxChoice, 1, wxEXPAND, 0);
  grid->Add(new wxStaticText(this, wxID_ANY, "setting: ", wxDefaultPosition, wxDefaultSize, 0, "staticText"), 0,
            wxALIGN_CENTER_VERTICAL, 0);
  settingText = new wxTextCtrl(this, wxID_ANY, "", wxDefaultPosition, wxSize(50, -1), wxTE_PROCESS_ENTER,
                               wxDefaultValidator, "text");
  grid->Add(settingText, 1, wxEXPAND, 0);
  outputText = new wxTextCtrl(this, wxID_ANY, "", wxDefaultPosition, wxDefaultSize,
                              wxTE_MULTILINE | wxTE_READONLY | wxTE_RICH, wxDefaultValidator, "text");
  sizer->Add(outputText, 1, wxEXPAND | wxALL, 5);
  normalStyle = outputText->GetDefaultStyle();
  normalStyle.SetFontWeight(wxFONTWEIGHT_NORMAL);
  boldStyle = outputText->GetDefaultStyle();
  boldStyle.SetFontWeight(wxFONTWEIGHT_BOLD);
  syntaxChoice->Bind(wxEVT_CHOICE, &SettingsHelpDialog::OnSyntaxChoice, this);
  settingText->Bind(wxEVT_TEXT_ENTER, &SettingsHelpDialog::ListSettings, this);
  settingText->Clear();
  wxCommandEvent none;
  // Fills the output before the dialog appears, as a lookup with an empty setting.
  ListSettings(none);
  Layout();
  Centre(wxBOTH);
  RunModalDialog(*this);
  Destroy();
}

// A name typed for the previous syntax is dropped, so the new one starts with the empty lookup.
void SettingsHelpDialog::OnSyntaxChoice(wxCommandEvent& event) {
  settingText->Clear();
  ListSettings(event);
}

void SettingsHelpDialog::ListSettings(wxCommandEvent&) {
  const std::string syntax = ToUtf8(syntaxChoice->GetStringSelection());
  const SettingsLookupResult result = LookupSetting(*settings, syntax, ToUtf8(settingText->GetValue()));
  outputText->Clear();
  ShowRuns(result.runs);
  // The lookup may answer in another syntax than the chosen one. Selecting it from code raises no
  // choice event, so the typed setting is not cleared.
  if (result.syntax != syntax) syntaxChoice->SetStringSelection(ToWx(result.syntax));
  // Appending leaves the view at the end, so it is scrolled back to the top.
  outputText->ShowPosition(0);
}

// The default style applies to text appended after it, so it is set before each run.
void SettingsHelpDialog::ShowRuns(const std::vector<StyledRun>& runs) {
  for (const StyledRun& run : runs) {
    if (run.style == LookupStyle::Red) {
      wxTextAttr red = normalStyle;
      red.SetTextColour(wxColour(255, 0, 0));
      outputText->SetDefaultStyle(red);
    } else {
      outputText->SetDefaultStyle(run.style == LookupStyle::Bold ? boldStyle : normalStyle);
    }
    outputText->AppendText(ToWx(run.text));
  }
  // The next lookup starts in the control's own colours.
  outputText->SetDefaultStyle(normalStyle);
}
