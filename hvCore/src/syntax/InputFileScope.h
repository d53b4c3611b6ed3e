#pragma once
// Holds the settings object's HDF5 input file open for one operation that applies settings
// lines (evaluation, a sweep point, an optimiser step): it is opened at the start when an input
// file is in use and closed on every way out, errors included, so that no later operation
// finds the wrapper still open.
#include <filesystem>

#include "foundation/HDF5FileClass.h"
#include "foundation/MessageList.h"

class InputFileScope {
 public:
  explicit InputFileScope(HDF5FileClass& file) : file_(file) {}
  InputFileScope(const InputFileScope&) = delete;
  InputFileScope& operator=(const InputFileScope&) = delete;
  ~InputFileScope() {
    try {
      file_.Close();
    } catch (...) {
    }
  }

  // Opens the file read-only when it is in use; otherwise does nothing.
  MessageList Open(const std::filesystem::path& path, bool inUse) {
    return inUse ? file_.OpenReadOnly(path) : MessageList();
  }
  // Closes the file where the operation wants the close's messages; nothing happens when it
  // is not open.
  MessageList Close() { return file_.Close(); }

 private:
  HDF5FileClass& file_;
};
