/*
 * Collects error and warning texts without duplicates and prints them through GlobalLogger. Each
 * add keeps three things in step: the vector, its counter and its flag. Merging goes through the
 * same add methods, so a text that reaches a list by several paths is stored once.
 */
#include "foundation/MessageList.h"

#include <algorithm>

#include "foundation/LoggerClass.h"

namespace {
// Searches the first count entries, so count must not exceed the list's size; changing a vector
// without its counter breaks this.
bool Contains(const std::vector<std::string>& list, int32_t count, const std::string& text) {
  return std::find(list.begin(), list.begin() + count, text) != list.begin() + count;
}
}  // namespace

void MessageList::AddError(const std::string& text) {
  if (Contains(errors, errorCount, text)) return;
  errors.push_back(text);
  ++errorCount;
  hasError = true;
}

void MessageList::AddWarning(const std::string& text) {
  if (Contains(warnings, warningCount, text)) return;
  warnings.push_back(text);
  ++warningCount;
  hasWarning = true;
}

void MessageList::MergeMessages(const MessageList& other) {
  for (int32_t i = 0; i < other.warningCount; ++i) AddWarning(other.warnings[i]);
  for (int32_t i = 0; i < other.errorCount; ++i) AddError(other.errors[i]);
}

void MessageList::Clear() {
  errors.clear();
  warnings.clear();
  errorCount = 0;
  warningCount = 0;
  hasError = false;
  hasWarning = false;
}

// Errors and hasError stay, so a failed status remains failed.
void MessageList::ClearWarnings() {
  warnings.clear();
  warningCount = 0;
  hasWarning = false;
}

void MessageList::PrintWarnings() const {
  if (!printEnabled) return;
  for (int32_t i = 0; i < warningCount; ++i) GlobalLogger.Print("Warning: " + warnings[i]);
}

void MessageList::Print() const {
  if (!printEnabled) return;
  // Warnings come first, so the errors end the output.
  PrintWarnings();
  for (int32_t i = 0; i < errorCount; ++i) GlobalLogger.Print("Error: " + errors[i]);
}

MessageList MessageListWithError(const std::string& text) {
  MessageList list;
  list.AddError(text);
  return list;
}
