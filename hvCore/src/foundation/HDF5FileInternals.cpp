#include "foundation/HDF5FileInternals.h"

#include "foundation/TextHelpers.h"

namespace hdf5internal {

namespace {

std::once_flag libraryStarted;
bool libraryThreadSafe = false;

std::recursive_mutex& LibraryMutex() {
  static std::recursive_mutex mutex;
  return mutex;
}

void StartLibrary() {
  H5check();
  H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
  H5open();
  hbool_t threadSafe = 0;
  if (H5is_library_threadsafe(&threadSafe) >= 0) libraryThreadSafe = threadSafe != 0;
}

}  // namespace

LibraryGuard::LibraryGuard() {
  std::call_once(libraryStarted, StartLibrary);
  if (!libraryThreadSafe) lock = std::unique_lock<std::recursive_mutex>(LibraryMutex());
  thread_local bool printingOff = false;
  if (!printingOff) {
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
    printingOff = true;
  }
}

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
