/*
 * Queues a clone of a report event for its receiver, dropping events that have no destination.
 */
#include "common/MywxEvent.h"

wxDEFINE_EVENT(MYWX_EVENT, MywxEvent);

void PostMywxEvent(wxEvtHandler* destination, const MywxEvent& event) {
  if (destination != nullptr) wxQueueEvent(destination, event.Clone());
}
