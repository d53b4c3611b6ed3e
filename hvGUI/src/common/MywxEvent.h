#pragma once
// The one event by which workers and panels of the desktop program report to its windows:
// the id says what it means (1 start request, 2 reattach, 3 run ended, 4 run over, 5 log
// line, 6 status text, 7 usage changed, 9 list changed, 11 connection lost, 12 clear log).
// Workers post heap clones with wxQueueEvent; the handler runs on the GUI thread.
#include <cstdint>
#include <filesystem>

#include <wx/event.h>
#include <wx/string.h>

class MywxEvent;
wxDECLARE_EVENT(MYWX_EVENT, MywxEvent);

class MywxEvent : public wxCommandEvent {
 public:
  wxString text;
  std::filesystem::path path;
  int32_t code = 0;
  int64_t value = 0;

  MywxEvent(wxEventType type = MYWX_EVENT, int id = 0) : wxCommandEvent(type, id) {}
  MywxEvent(const MywxEvent& other) = default;
  wxEvent* Clone() const override { return new MywxEvent(*this); }
};

// Queues a heap copy of the event for the window; safe from any thread.
void PostMywxEvent(wxEvtHandler* destination, const MywxEvent& event);
