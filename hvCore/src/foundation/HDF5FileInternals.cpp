#include "foundation/HDF5FileInternals.h"

#include <atomic>
#include <cstdlib>
#include <map>
#include <utility>

#include "foundation/TextHelpers.h"

namespace hdf5internal {

namespace {

std::once_flag libraryStarted;
bool libraryThreadSafe = false;
bool libraryEnded = false;
std::atomic<bool> libraryStartedOnce = false;

std::recursive_mutex& LibraryMutex() {
  static std::recursive_mutex mutex;
  return mutex;
}

// Guarded by the library mutex (or, in a thread-safe library, by its own).
std::mutex brokenMutex;
std::map<std::string, std::string>& BrokenFiles() {
  static auto* files = new std::map<std::string, std::string>();
  return *files;
}

thread_local std::string lastSystemReason;

// A failure of the system under the library (a write, a read, an open) carries the text
// "errno = <n>" in the description of the driver's entry of the error stack.
herr_t FindSystemReason(unsigned, const H5E_error2_t* entry, void* found) {
  if (entry == nullptr || entry->desc == nullptr) return 0;
  const char* errnoText = std::strstr(entry->desc, "errno = ");
  if (errnoText == nullptr) return 0;
  const int number = std::atoi(errnoText + 8);
  if (number > 0) *static_cast<std::string*>(found) = std::strerror(number);
  return 0;
}

// Called by the library, in place of printing, whenever one of its calls fails.
herr_t RecordFailure(hid_t stack, void*) {
  std::string reason;
  H5Ewalk2(stack, H5E_WALK_DOWNWARD, FindSystemReason, &reason);
  if (!reason.empty()) lastSystemReason = reason;
  return 0;
}

void EndAtExit() { HDF5FileClass::EndLibrary(); }

void StartLibrary() {
  // The library is ended by EndLibrary (also at exit), never by its own exit handler,
  // which would close a half-closed file again.
  H5dont_atexit();
  H5check();
  H5Eset_auto2(H5E_DEFAULT, RecordFailure, nullptr);
  H5open();
  hbool_t threadSafe = 0;
  if (H5is_library_threadsafe(&threadSafe) >= 0) libraryThreadSafe = threadSafe != 0;
  std::atexit(EndAtExit);
  libraryStartedOnce = true;
}

}  // namespace

LibraryGuard::LibraryGuard() {
  std::call_once(libraryStarted, StartLibrary);
  if (!libraryThreadSafe) lock = std::unique_lock<std::recursive_mutex>(LibraryMutex());
  thread_local bool recording = false;
  if (!recording) {
    H5Eset_auto2(H5E_DEFAULT, RecordFailure, nullptr);
    recording = true;
  }
}

std::string TakeSystemReason() { return std::exchange(lastSystemReason, std::string()); }

std::string WriteFailureText(HDF5FileClass& file, const std::string& text) {
  const std::string reason = TakeSystemReason();
  if (reason.empty()) return text;
  file.systemFailure = true;
  return "error writing file '" + (file.folder / file.fileName).string() + "': " + reason;
}

void MarkBroken(const std::filesystem::path& path, const std::string& text) {
  std::lock_guard<std::mutex> lock(brokenMutex);
  BrokenFiles()[path.lexically_normal().string()] = text;
}

std::optional<std::string> BrokenFileText(const std::filesystem::path& path) {
  std::lock_guard<std::mutex> lock(brokenMutex);
  const auto found = BrokenFiles().find(path.lexically_normal().string());
  if (found == BrokenFiles().end()) return std::nullopt;
  return found->second;
}

void CloseObjectsOf(hid_t file) {
  const unsigned kinds = H5F_OBJ_DATASET | H5F_OBJ_GROUP | H5F_OBJ_DATATYPE | H5F_OBJ_ATTR | H5F_OBJ_LOCAL;
  const ssize_t count = H5Fget_obj_count(file, kinds);
  if (count <= 0) return;
  std::vector<hid_t> objects(static_cast<size_t>(count));
  const ssize_t listed = H5Fget_obj_ids(file, kinds, objects.size(), objects.data());
  for (ssize_t i = 0; i < listed; ++i) {
    const hid_t object = objects[static_cast<size_t>(i)];
    if (H5Iget_type(object) == H5I_ATTR)
      H5Aclose(object);
    else
      H5Oclose(object);
  }
}

}  // namespace hdf5internal

void HDF5FileClass::EndLibrary() {
  using namespace hdf5internal;
  std::unique_lock<std::recursive_mutex> lock(LibraryMutex());
  if (libraryEnded) return;
  libraryEnded = true;
  {
    std::lock_guard<std::mutex> brokenLock(brokenMutex);
    // A half-closed file cannot be closed again, so the library cannot end either: it is
    // left as it is to the end of the process, with nothing more written.
    if (!BrokenFiles().empty()) return;
  }
  H5close();
}

void HDF5FileClass::EndLibraryBeforeQuickExit() {
  using namespace hdf5internal;
  {
    std::unique_lock<std::recursive_mutex> lock(LibraryMutex());
    // A library never started, or already ended, holds nothing; H5Fget_obj_count would
    // start it.
    if (libraryEnded || !libraryStartedOnce) return;
    if (H5Fget_obj_count(H5F_OBJ_ALL, H5F_OBJ_ALL) == 0) return;
  }
  EndLibrary();
}

namespace hdf5internal {

std::optional<size_t> ElementCount(const std::vector<hsize_t>& extents) {
  size_t count = 1;
  for (const hsize_t extent : extents) {
    if (__builtin_mul_overflow(count, static_cast<size_t>(extent), &count)) return std::nullopt;
  }
  return count;
}

bool DatasetExtents(hid_t location, const std::string& path, std::vector<hsize_t>& extents) {
  int rank = -1;
  if (H5LTget_dataset_ndims(location, path.c_str(), &rank) < 0) return false;
  if (rank < 0 || rank > H5S_MAX_RANK) return false;
  std::vector<hsize_t> dims(static_cast<size_t>(rank) + 1, 0);
  H5T_class_t typeClass = H5T_NO_CLASS;
  size_t typeSize = 0;
  if (H5LTget_dataset_info(location, path.c_str(), dims.data(), &typeClass, &typeSize) < 0)
    return false;
  dims.resize(static_cast<size_t>(rank));
  extents = std::move(dims);
  return true;
}

bool ReadAllDoubles(hid_t location, const std::string& path, std::vector<double>& values,
                    std::vector<hsize_t>& extents) {
  std::vector<hsize_t> dims;
  if (!DatasetExtents(location, path, dims)) return false;
  const auto count = ElementCount(dims);
  if (!count || *count > values.max_size()) return false;
  std::vector<double> buffer(*count);
  if (*count > 0 && H5LTread_dataset_double(location, path.c_str(), buffer.data()) < 0)
    return false;
  values = std::move(buffer);
  extents = std::move(dims);
  return true;
}

namespace {

// An attribute opened together with its type and dataspace.
struct OpenedAttribute {
  OpenedAttribute(hid_t location, const std::string& objectPath, const std::string& name)
      : attribute(
            H5Aopen_by_name(location, objectPath.c_str(), name.c_str(), H5P_DEFAULT, H5P_DEFAULT),
            H5Aclose),
        type(attribute.valid() ? H5Aget_type(attribute.get()) : -1, H5Tclose),
        space(attribute.valid() ? H5Aget_space(attribute.get()) : -1, H5Sclose) {}
  // Opened, and holding exactly one element.
  bool IsSingle() const { return type.valid() && space.valid() && ElementCountOf() == 1; }
  hssize_t ElementCountOf() const { return H5Sget_simple_extent_npoints(space.get()); }

  ScopedId attribute, type, space;
};

}  // namespace

bool ReadTextAttribute(hid_t location, const std::string& objectPath, const std::string& name,
                       std::string& text) {
  const OpenedAttribute opened(location, objectPath, name);
  if (!opened.IsSingle()) return false;
  std::vector<std::string> texts;
  const auto read = [&](hid_t memoryType, void* buffer) {
    return H5Aread(opened.attribute.get(), memoryType, buffer);
  };
  if (!ReadStringElements(opened.type.get(), opened.space.get(), read, texts)) return false;
  text = texts.front();
  return true;
}

bool ReadOneNumber(hid_t location, const std::string& objectPath, const std::string& name,
                   hid_t memoryType, void* value) {
  const OpenedAttribute opened(location, objectPath, name);
  if (!opened.IsSingle()) return false;
  const H5T_class_t typeClass = H5Tget_class(opened.type.get());
  if (typeClass != H5T_INTEGER && typeClass != H5T_FLOAT) return false;
  return H5Aread(opened.attribute.get(), memoryType, value) >= 0;
}

std::string LeafName(const std::string& path) {
  std::string trimmed = path;
  TrimCharLeft(trimmed, '/');
  return SplitString(trimmed, "/").back();
}

}  // namespace hdf5internal
