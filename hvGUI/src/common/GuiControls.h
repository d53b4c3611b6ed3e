#pragma once
// Small control builders shared by the plot panel and its dialogs.
#include <vector>

#include <wx/button.h>
#include <wx/listbox.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

// The chosen rows of a list box, ascending.
std::vector<int> ListBoxSelections(const wxListBox& listBox);
// A bold static text, centred horizontally.
wxStaticText* BoldLabel(wxWindow* parent, const wxString& text);
// The dialogs' bottom row of "Cancel" (which closes the dialog) and "Apply", added to the
// sizer; the caller binds "Apply".
void AddCancelApplyRow(wxWindow* dialog, wxSizer* sizer, wxButton*& cancel, wxButton*& apply);
// The account dialogs' bottom row of two equal buttons, "Cancel" then "Ok"; the caller binds both.
void AddCancelOkRow(wxWindow* dialog, wxSizer* sizer, wxButton*& cancel, wxButton*& ok);
