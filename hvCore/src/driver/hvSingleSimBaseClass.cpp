/*
 * Passes engine set-up to Initialize and returns the messages it gives.
 */
#include "driver/hvSingleSimBaseClass.h"

MessageList hvSingleSimBaseClass::InitFromSettings(ParameterClass& settings) {
  MessageList messages;
  messages.Merge(Initialize(settings, nullptr));
  return messages;
}
