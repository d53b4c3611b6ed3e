#pragma once
// Every file the programs read by name is opened here: only a regular file (after following
// links) is read, and only up to a size limit that holds before the first byte is read and
// for as long as the file is read (a file that grows while it is read counts with its new
// size). A device such as /dev/zero, a named pipe, a socket or a folder is refused without
// waiting for it, so that a mistaken or hostile name can neither hang a run nor make it read
// without end.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <istream>
#include <memory>
#include <string>

#include "foundation/MessageList.h"

// Size limits in MiB: an input file of a setting (tables, images, imported optics, goal
// curves, HDF5 input files), a settings file, and a results file read back by a front end.
inline constexpr uint64_t inputFileLimitMiB = 256;
inline constexpr uint64_t settingsFileLimitMiB = 16;
inline constexpr uint64_t resultsFileLimitMiB = 4096;

class BoundedInputFile {
 public:
  BoundedInputFile();
  ~BoundedInputFile();
  BoundedInputFile(const BoundedInputFile&) = delete;
  BoundedInputFile& operator=(const BoundedInputFile&) = delete;

  // Opens the file for reading without waiting (a pipe without writer answers at once).
  // Errors: "input file '<path>' is not a regular file", "input file '<path>' is larger
  // than <limit> MiB", or the system's reason the file cannot be opened.
  MessageList Open(const std::filesystem::path& path, uint64_t limitMiB);
  bool IsOpen() const { return descriptor >= 0; }
  // The last Open failed because the system could not open the path at all (a missing
  // file, a missing permission), not because the file was refused; callers word that case
  // in their own terms.
  bool NotOpened() const { return notOpened; }
  void Close();

  // The file as a stream. Reading past the limit, reading from a file that has grown past
  // it, or a failed read sets the stream's badbit; Status() then holds the error.
  std::istream& Stream();
  // The error met while reading, empty while there is none.
  const MessageList& Status() const { return status; }

  // The whole file (from the current stream position of a fresh file: the start).
  MessageList ReadAll(std::string& text);
  // Up to size bytes from the offset; the count read (0 at the end), or -1 with Status()
  // set (the limit, a grown file or a failed read).
  int64_t ReadAt(void* buffer, size_t size, uint64_t offset);
  // The file's present size, or 0 when it cannot be told.
  uint64_t CurrentSize() const;

  const std::filesystem::path& Path() const { return path_; }

 private:
  class Buffer;
  // Checks the file's present size against the limit; false with Status() set.
  bool WithinLimit();
  void Fail(const std::string& text);
  void FailTooLarge();

  int descriptor = -1;
  bool notOpened = false;
  uint64_t limitBytes = 0;
  std::filesystem::path path_;
  MessageList status;
  std::unique_ptr<Buffer> buffer;
  std::unique_ptr<std::istream> stream;
};

// The same checks for a reader that opens the file by name itself (the HDF5 library): the
// file is opened without waiting, checked and closed again.
MessageList CheckInputFile(const std::filesystem::path& path, uint64_t limitMiB);
