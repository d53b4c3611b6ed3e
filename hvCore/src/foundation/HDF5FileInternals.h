#pragma once
// Pieces shared by the source files of HDF5FileClass: the guard every library call runs
// under, identifiers closed at scope end, and readers that size their buffers from what
// the file really holds. Only the wrapper's own sources include this header.
#include <hdf5.h>
#include <hdf5_hl.h>

#include <cstdint>
#include <cstring>
#include <mutex>
#include <filesystem>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "foundation/HDF5FileClass.h"

static_assert(std::is_same_v<hid_t, int64_t>, "HDF5FileClass stores hid_t as int64_t");

namespace hdf5internal {

// Checks the library against its headers and starts it once per process; switches the
// library's error printing off for the calling thread (error stacks are per thread in a
// thread-safe build); and, when the library is not thread-safe, holds one process-wide
// recursive lock for the guard's lifetime.
class LibraryGuard {
 public:
  LibraryGuard();

 private:
  std::unique_lock<std::recursive_mutex> lock;
};

// The system's reason (such as "No space left on device") behind the last failed library
// call of this thread, taken once: empty when none was met since the last take.
std::string TakeSystemReason();

// The error of a failed write: with a system reason, one text naming the file and the
// reason (the same text for every write and the close of that file, so it is reported
// once); otherwise the operation's own text.
std::string WriteFailureText(HDF5FileClass& file, const std::string& text);

// A file whose close failed stays half closed inside the library: closing it again,
// opening it again or ending the library would crash there. Such files are remembered with
// their failure text, and refused from then on.
void MarkBroken(const std::filesystem::path& path, const std::string& text);
std::optional<std::string> BrokenFileText(const std::filesystem::path& path);

// Closes every object (dataset, group, named type, attribute) still open in the file.
void CloseObjectsOf(hid_t file);

// Attributes on open objects as the high-level library's single writes make them; an existing
// attribute of the name is replaced, unless the object is fresh (made by the caller just now,
// so without attributes). One writer keeps its text type and spaces for all its attributes.
class AttributeWriter {
 public:
  AttributeWriter() = default;
  ~AttributeWriter();
  AttributeWriter(const AttributeWriter&) = delete;
  AttributeWriter& operator=(const AttributeWriter&) = delete;
  bool Write(hid_t object, const HDF5FileClass::AttributeValue& attribute, bool fresh);

 private:
  hid_t textType_ = -1, scalarSpace_ = -1, oneSpace_ = -1;
};

// Closes an identifier at scope end unless it was released or is invalid.
class ScopedId {
 public:
  ScopedId(hid_t id, herr_t (*close)(hid_t)) : id(id), close(close) {}
  ~ScopedId() { Release(); }
  ScopedId(const ScopedId&) = delete;
  ScopedId& operator=(const ScopedId&) = delete;
  hid_t get() const { return id; }
  bool valid() const { return id >= 0; }
  // Closes now; false when the close failed.
  bool Release() {
    const hid_t held = id;
    id = -1;
    return held < 0 || close(held) >= 0;
  }

 private:
  hid_t id;
  herr_t (*close)(hid_t);
};

// Product of the extents; empty when it overflows size_t.
std::optional<size_t> ElementCount(const std::vector<hsize_t>& extents);

// The dataset's extents, the array sized by H5LTget_dataset_ndims (rank 0 gives none).
bool DatasetExtents(hid_t location, const std::string& path, std::vector<hsize_t>& extents);

// Every value of the dataset as doubles in storage order, sized from its own extents.
bool ReadAllDoubles(hid_t location, const std::string& path, std::vector<double>& values,
                    std::vector<hsize_t>& extents);

// Every element of a string attribute or dataset of the given file type and dataspace,
// fixed-length (each whole, up to its first NUL) or variable-length (a NULL element gives
// an empty text). read(memoryType, buffer) performs H5Aread or H5Dread.
template <typename Read>
bool ReadStringElements(hid_t fileType, hid_t space, Read read, std::vector<std::string>& texts);

// Reads an attribute of one text element; false for anything else. The text changes only
// on success.
bool ReadTextAttribute(hid_t location, const std::string& objectPath, const std::string& name,
                       std::string& text);

// Reads an attribute of exactly one element through the given memory type.
bool ReadOneNumber(hid_t location, const std::string& objectPath, const std::string& name,
                   hid_t memoryType, void* value);

// The last element of an in-file path: the name of the dataset inside its group.
std::string LeafName(const std::string& path);

// Texts shared by several operations.
inline std::string NoFileForWriting() { return "problem writing data to h5 file: no h5 file open"; }
inline std::string NoFileForReading() {
  return "problem reading data from h5 file: no h5 file open";
}
inline std::string NotPresent(const std::string& path) {
  return "dataset '" + path + "' not present in h5 file";
}
inline std::string DoesNotExist(const std::string& path) {
  return "dataset '" + path + "' does not exist in h5 file";
}
inline std::string ProblemReadingDataset(const std::string& path) {
  return "problem reading dataset '" + path + "' from h5 file";
}
inline std::string ProblemWritingDataset(const std::string& path) {
  return "problem writing dataset '" + path + "' to h5 file";
}

// The frame of most operations: a closed wrapper reports closedText, a path that does not
// exist missingText, and a failure of the operation (false or thrown) failureText.
template <typename Operation>
MessageList GuardedOperation(HDF5FileClass& file, const std::string& closedText,
                             const std::string& path, const std::string& missingText,
                             const std::string& failureText, Operation operation) {
  MessageList messages;
  if (!file.isOpen) {
    messages.AddError(closedText);
    return messages;
  }
  try {
    LibraryGuard guard;
    TakeSystemReason();
    if (H5LTpath_valid(file.fileHandle, path.c_str(), 1) == 0) {
      messages.AddError(missingText);
      return messages;
    }
    if (operation()) return messages;
  } catch (...) {
  }
  messages.AddError(closedText == NoFileForWriting() ? WriteFailureText(file, failureText) : failureText);
  return messages;
}

template <typename Read>
bool ReadStringElements(hid_t fileType, hid_t space, Read read, std::vector<std::string>& texts) {
  if (H5Tget_class(fileType) != H5T_STRING) return false;
  const hssize_t points = H5Sget_simple_extent_npoints(space);
  if (points < 0) return false;
  const size_t count = static_cast<size_t>(points);
  std::vector<std::string> result;
  result.reserve(count);
  const htri_t variable = H5Tis_variable_str(fileType);
  if (variable < 0) return false;

  if (variable > 0) {
    ScopedId memoryType(H5Tcopy(H5T_C_S1), H5Tclose);
    if (!memoryType.valid() || H5Tset_size(memoryType.get(), H5T_VARIABLE) < 0 ||
        H5Tset_cset(memoryType.get(), H5Tget_cset(fileType)) < 0)
      return false;
    std::vector<char*> pointers(count, nullptr);
    if (count > 0 && read(memoryType.get(), pointers.data()) < 0) return false;
    bool copied = true;
    try {
      for (const char* text : pointers) result.emplace_back(text != nullptr ? text : "");
    } catch (...) {
      copied = false;
    }
    if (count > 0) H5Dvlen_reclaim(memoryType.get(), space, H5P_DEFAULT, pointers.data());
    if (copied) texts = std::move(result);
    return copied;
  }

  const size_t size = H5Tget_size(fileType);
  size_t bytes = 0;
  if (size == 0 || __builtin_mul_overflow(size, count, &bytes)) return false;
  std::vector<char> buffer(bytes, '\0');
  if (count > 0 && read(fileType, buffer.data()) < 0) return false;
  for (size_t i = 0; i < count; ++i) {
    const char* element = buffer.data() + i * size;
    result.emplace_back(element, strnlen(element, size));
  }
  texts = std::move(result);
  return true;
}

}  // namespace hdf5internal
