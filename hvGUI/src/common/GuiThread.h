#pragma once
// How workers get work done on the GUI thread, and the one set of seams through which every
// blocking interaction of the desktop program (message boxes, modal dialogs, file choosers,
// popup menus) runs, so that tests replace them by recorders with scripted answers.
// Once the main frame has begun closing, pending and new calls return at once without
// running, and a box counts as answered with its default (No, Cancel, OK).
#include <filesystem>
#include <functional>
#include <string>

#include <wx/gdicmn.h>

class wxDialog;
class wxMenu;
class wxWindow;

// Runs the function on the GUI thread: at once when called there; from a worker it is
// queued and the worker waits for it. An exception of the function reaches the caller,
// never the event loop. False when the function did not run (closing, no application).
bool InvokeOnGuiThread(const std::function<void()>& function);

// Puts the helper into closing mode: waiting workers are released and nothing more runs.
void BeginGuiClosing();
// Leaves closing mode; a new main frame calls it.
void EndGuiClosing();
bool GuiClosing();

struct FileChoice {
  bool save = false;
  std::string message;
  std::string wildcard;
  std::string defaultName;
  std::filesystem::path defaultFolder;
};

// The interactions, each called on the GUI thread. The defaults show the real thing.
struct GuiSeams {
  // Returns wxYES, wxNO, wxOK or wxCANCEL.
  std::function<int(const std::string& text, const std::string& caption, long style)> showMessageBox;
  // Returns the dialog's modal end code.
  std::function<int(wxDialog& dialog)> runModalDialog;
  // Returns the chosen path, empty when cancelled.
  std::function<std::filesystem::path(wxWindow* parent, const FileChoice& choice)> chooseFile;
  // Returns the chosen item's id, wxID_NONE when none.
  std::function<int(wxWindow& window, wxMenu& menu, const wxPoint& position)> showPopupMenu;
};
GuiSeams DefaultGuiSeams();
// Replaces the seams (tests install recorders); returns the previous ones.
GuiSeams ReplaceGuiSeams(GuiSeams seams);

// The answer a box gets when it is not shown because the program is closing.
int DefaultBoxAnswer(long style);

// Each runs through InvokeOnGuiThread, so workers may call them. A box's text and caption
// are made safe first (SafeText, at most kSafeBoxLines lines).
int ShowMessageBox(const std::string& text, const std::string& caption, long style);
int RunModalDialog(wxDialog& dialog);
std::filesystem::path ChooseFile(wxWindow* parent, const FileChoice& choice);
int ShowPopupMenu(wxWindow& window, wxMenu& menu, const wxPoint& position);
