#pragma once
// The modal "Settings parameter lookup" dialog of the Help menu: a syntax choice and a
// setting name, and the styled description that LookupSetting builds for them. Modal inside
// its constructor on the caller's settings object; it destroys itself afterwards.
#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/textctrl.h>

#include "frame/SettingsLookupRules.h"

class hvSettingsClass;

class SettingsHelpDialog : public wxDialog {
 public:
  hvSettingsClass* settings = nullptr;  // borrowed
  wxTextCtrl* settingText = nullptr;
  wxTextCtrl* outputText = nullptr;
  wxChoice* syntaxChoice = nullptr;
  wxTextAttr normalStyle;
  wxTextAttr boldStyle;

  explicit SettingsHelpDialog(hvSettingsClass* settingsObject);
  ~SettingsHelpDialog() override = default;

  void OnSyntaxChoice(wxCommandEvent& event);
  void ListSettings(wxCommandEvent& event);
  // Appends the runs to the output in their styles.
  void ShowRuns(const std::vector<StyledRun>& runs);
};
