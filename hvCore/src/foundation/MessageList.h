#pragma once
// The status value returned by nearly every operation of the system: the errors and
// warnings that travel up to the top level, which prints them. Callers merge each
// callee's list into their own and stop as soon as hasError is set.
#include <cstdint>
#include <string>
#include <vector>

class MessageList {
 public:
  std::vector<std::string> errors;
  std::vector<std::string> warnings;
  bool hasError = false;
  bool hasWarning = false;
  bool printEnabled = true;
  int32_t errorCount = 0;
  int32_t warningCount = 0;

  // Appends the text unless an identical text (same bytes) is already present.
  void AddError(const std::string& text);
  void AddWarning(const std::string& text);

  // Adds the other list's warnings, then its errors, in their order, skipping duplicates.
  // printEnabled of the receiver is kept.
  void Merge(const MessageList& other) {
    if (other.warningCount != 0 || other.errorCount != 0) MergeMessages(other);
  }

  void Clear();
  void ClearWarnings();

  // One logger line "Warning: <text>" per warning, then "Error: <text>" per error.
  // Nothing is written while printEnabled is false; the list is never emptied.
  void Print() const;
  void PrintWarnings() const;

 private:
  void MergeMessages(const MessageList& other);
};

// A new list that holds the text as its one error.
MessageList MessageListWithError(const std::string& text);
