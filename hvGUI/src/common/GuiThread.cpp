/*
 * Carries a function from a worker to the GUI thread and its outcome back, and runs message boxes,
 * modal dialogs, file choosers and popup menus that way. InvokeOnGuiThread queues a call with a
 * shared record, and the worker sleeps on callDone until the call is done or closing releases it.
 * callMutex guards the closing flag and the records; seamsMutex guards the replaceable
 * interactions. The wrappers at the end copy the seams, set a fallback answer and then invoke.
 */
#include "common/GuiThread.h"

#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <utility>

#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/filedlg.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/thread.h>
#include <wx/window.h>

#include "common/GuiText.h"
#include "common/SafeText.h"

namespace {

// Held by shared_ptr from both the waiting worker and the queued lambda, so it outlives whichever
// finishes first; its fields are touched only under callMutex.
struct PendingCall {
  bool started = false;  // the GUI thread has begun running it; the caller must wait
  bool done = false;
  bool ran = false;
  std::exception_ptr failure;
};

std::mutex callMutex;
std::condition_variable callDone;
bool closing = false;

std::mutex seamsMutex;
GuiSeams& Seams() {
  static GuiSeams seams = DefaultGuiSeams();
  return seams;
}
// Returns a copy so that seamsMutex is not held while a modal box blocks.
GuiSeams CurrentSeams() {
  std::lock_guard lock(seamsMutex);
  return Seams();
}

}  // namespace

bool InvokeOnGuiThread(const std::function<void()>& function) {
  if (wxTheApp == nullptr || GuiClosing()) return false;
  // Queuing from the GUI thread and then waiting would deadlock, as the event loop could not reach
  // the call.
  if (wxThread::IsMain()) {
    function();
    return true;
  }
  auto call = std::make_shared<PendingCall>();
  wxTheApp->CallAfter([call, function] {
    {
      std::lock_guard lock(callMutex);
      // A done flag already set means the caller gave up; the check holds even if EndGuiClosing
      // has since cleared closing.
      if (closing || call->done) {
        call->done = true;
        callDone.notify_all();
        return;
      }
      call->started = true;
    }
    bool ran = true;
    std::exception_ptr failure;
    try {
      // Runs without callMutex, which is not recursive, so the function may itself call
      // InvokeOnGuiThread or GuiClosing.
      function();
    } catch (...) {
      failure = std::current_exception();
    }
    // The exception is handed over, not shared: from here on only the waiting caller holds
    // it, and it ends on the caller's thread once the caller has read it.
    std::lock_guard lock(callMutex);
    call->done = true;
    call->ran = ran;
    call->failure = std::move(failure);
    callDone.notify_all();
  });
  std::unique_lock lock(callMutex);
  // A call that has started is waited for, since it uses the caller's references.
  callDone.wait(lock, [&] { return call->done || (closing && !call->started); });
  call->done = true;  // closing before it started: the queued call will not run
  const bool ran = call->ran;
  std::exception_ptr failure = std::move(call->failure);
  lock.unlock();
  if (failure) std::rethrow_exception(failure);
  return ran;
}

void BeginGuiClosing() {
  std::lock_guard lock(callMutex);
  closing = true;
  // Wakes all waiters, since each tests its own record; one whose call has started goes back to
  // waiting.
  callDone.notify_all();
}

void EndGuiClosing() {
  std::lock_guard lock(callMutex);
  closing = false;
}

bool GuiClosing() {
  std::lock_guard lock(callMutex);
  return closing;
}

GuiSeams DefaultGuiSeams() {
  GuiSeams seams;
  seams.showMessageBox = [](const std::string& text, const std::string& caption, long style) {
    return wxMessageBox(ToWx(text), ToWx(caption), style | wxCENTRE);
  };
  seams.runModalDialog = [](wxDialog& dialog) { return dialog.ShowModal(); };
  seams.chooseFile = [](wxWindow* parent, const FileChoice& choice) {
    const long style = choice.save ? (wxFD_SAVE | wxFD_OVERWRITE_PROMPT) : (wxFD_OPEN | wxFD_FILE_MUST_EXIST);
    wxFileDialog dialog(parent, ToWx(choice.message), ToWx(choice.defaultFolder.string()),
                        ToWx(choice.defaultName), ToWx(choice.wildcard), style);
    if (dialog.ShowModal() != wxID_OK) return std::filesystem::path();
    return std::filesystem::path(ToUtf8(dialog.GetPath()));
  };
  seams.showPopupMenu = [](wxWindow& window, wxMenu& menu, const wxPoint& position) {
    return window.GetPopupMenuSelectionFromUser(menu, position);
  };
  return seams;
}

GuiSeams ReplaceGuiSeams(GuiSeams seams) {
  std::lock_guard lock(seamsMutex);
  std::swap(Seams(), seams);
  return seams;
}

int DefaultBoxAnswer(long style) {
  // Tested first, so a box with Yes, No and Cancel defaults to wxNO.
  if (style & wxYES_NO) return wxNO;
  if (style & wxCANCEL) return wxCANCEL;
  return wxOK;
}

int ShowMessageBox(const std::string& text, const std::string& caption, long style) {
  // Stays the answer if InvokeOnGuiThread returns false without running the lambda.
  int answer = DefaultBoxAnswer(style);
  const GuiSeams seams = CurrentSeams();
  // Box texts quote files and settings lines: raw bytes or a huge line would spoil the box.
  const std::string safe = SafeText(text, kSafeBoxLines);
  const std::string safeCaption = SafeLine(caption);
  InvokeOnGuiThread([&] { answer = seams.showMessageBox(safe, safeCaption, style); });
  return answer;
}

int RunModalDialog(wxDialog& dialog) {
  int answer = wxID_CANCEL;
  const GuiSeams seams = CurrentSeams();
  InvokeOnGuiThread([&] { answer = seams.runModalDialog(dialog); });
  return answer;
}

std::filesystem::path ChooseFile(wxWindow* parent, const FileChoice& choice) {
  std::filesystem::path chosen;
  const GuiSeams seams = CurrentSeams();
  InvokeOnGuiThread([&] { chosen = seams.chooseFile(parent, choice); });
  return chosen;
}

int ShowPopupMenu(wxWindow& window, wxMenu& menu, const wxPoint& position) {
  int item = wxID_NONE;
  const GuiSeams seams = CurrentSeams();
  InvokeOnGuiThread([&] { item = seams.showPopupMenu(window, menu, position); });
  return item;
}
