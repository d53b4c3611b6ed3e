#pragma once
// Fixtures written through the HDF5 C API, as other tools write them (no "h5Version", any
// rank, variable-length texts), and a look at how the wrapper laid out what it stored.
#include <hdf5.h>

#include <filesystem>
#include <string>
#include <vector>

class RawHDF5File {
 public:
  // Creates a new file, or opens an existing one for writing.
  RawHDF5File(const std::filesystem::path& path, bool create)
      : id(create ? H5Fcreate(path.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT)
                  : H5Fopen(path.c_str(), H5F_ACC_RDWR, H5P_DEFAULT)) {}
  ~RawHDF5File() { Close(); }
  RawHDF5File(const RawHDF5File&) = delete;
  RawHDF5File& operator=(const RawHDF5File&) = delete;

  void Close() {
    if (id >= 0) H5Fclose(id);
    id = -1;
  }

  // A dataset of doubles of any rank (no extents: a scalar), values in storage order.
  void WriteDoubles(const std::string& path, const std::vector<hsize_t>& extents,
                    const std::vector<double>& values) {
    const hid_t space = extents.empty() ? H5Screate(H5S_SCALAR)
                                        : H5Screate_simple(static_cast<int>(extents.size()),
                                                           extents.data(), nullptr);
    const hid_t dataset = H5Dcreate2(id, path.c_str(), H5T_NATIVE_DOUBLE, space, H5P_DEFAULT,
                                     H5P_DEFAULT, H5P_DEFAULT);
    H5Dwrite(dataset, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, values.data());
    H5Dclose(dataset);
    H5Sclose(space);
  }

  // A one-dimensional dataset of variable-length UTF-8 texts; a null pointer stays NULL.
  void WriteVariableTexts(const std::string& path, const std::vector<const char*>& texts) {
    const hid_t type = VariableText();
    WriteTexts(path, type, texts.size(), texts.data());
    H5Tclose(type);
  }

  // A one-dimensional dataset of fixed-length texts of the given size, NUL-padded.
  void WriteFixedTexts(const std::string& path, size_t size, const std::string& packed) {
    const hid_t type = H5Tcopy(H5T_C_S1);
    H5Tset_size(type, size);
    H5Tset_strpad(type, H5T_STR_NULLPAD);
    WriteTexts(path, type, packed.size() / size, packed.data());
    H5Tclose(type);
  }

  // A scalar variable-length UTF-8 text attribute, as h5py writes a Python str.
  void WriteVariableTextAttribute(const std::string& object, const std::string& name,
                                  const char* text) {
    const hid_t space = H5Screate(H5S_SCALAR);
    const hid_t type = VariableText();
    const hid_t attribute = H5Acreate_by_name(id, object.c_str(), name.c_str(), type, space,
                                              H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
    H5Awrite(attribute, type, &text);
    H5Aclose(attribute);
    H5Tclose(type);
    H5Sclose(space);
  }

  // An int32 attribute of several elements.
  void WriteIntArrayAttribute(const std::string& object, const std::string& name,
                              const std::vector<int32_t>& values) {
    const hsize_t count = values.size();
    const hid_t space = H5Screate_simple(1, &count, nullptr);
    const hid_t attribute = H5Acreate_by_name(id, object.c_str(), name.c_str(), H5T_NATIVE_INT32,
                                              space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
    H5Awrite(attribute, H5T_NATIVE_INT32, values.data());
    H5Aclose(attribute);
    H5Sclose(space);
  }

  hid_t id;

 private:
  void WriteTexts(const std::string& path, hid_t type, hsize_t count, const void* data) {
    const hid_t space = H5Screate_simple(1, &count, nullptr);
    const hid_t dataset =
        H5Dcreate2(id, path.c_str(), type, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
    H5Dwrite(dataset, type, H5S_ALL, H5S_ALL, H5P_DEFAULT, data);
    H5Dclose(dataset);
    H5Sclose(space);
  }

  static hid_t VariableText() {
    const hid_t type = H5Tcopy(H5T_C_S1);
    H5Tset_size(type, H5T_VARIABLE);
    H5Tset_cset(type, H5T_CSET_UTF8);
    return type;
  }
};

// Layout, chunk shape and filters of a stored dataset.
struct DatasetStorage {
  H5D_layout_t layout = H5D_LAYOUT_ERROR;
  std::vector<hsize_t> extents;
  std::vector<hsize_t> chunk;
  bool shuffle = false;
  int deflateLevel = -1;  // -1: no deflate filter
};

inline DatasetStorage StorageOf(const std::filesystem::path& file, const std::string& path) {
  DatasetStorage storage;
  const hid_t fileId = H5Fopen(file.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
  const hid_t dataset = H5Dopen2(fileId, path.c_str(), H5P_DEFAULT);
  const hid_t space = H5Dget_space(dataset);
  const int rank = H5Sget_simple_extent_ndims(space);
  if (rank >= 0) {
    storage.extents.resize(static_cast<size_t>(rank) + 1);
    H5Sget_simple_extent_dims(space, storage.extents.data(), nullptr);
    storage.extents.resize(static_cast<size_t>(rank));
  }
  const hid_t properties = H5Dget_create_plist(dataset);
  storage.layout = H5Pget_layout(properties);
  if (storage.layout == H5D_CHUNKED && rank > 0) {
    storage.chunk.resize(static_cast<size_t>(rank));
    H5Pget_chunk(properties, rank, storage.chunk.data());
  }
  const int filters = H5Pget_nfilters(properties);
  for (int i = 0; i < filters; ++i) {
    unsigned flags = 0, values[4] = {0, 0, 0, 0};
    size_t valueCount = 4;
    const H5Z_filter_t filter = H5Pget_filter2(properties, static_cast<unsigned>(i), &flags,
                                               &valueCount, values, 0, nullptr, nullptr);
    if (filter == H5Z_FILTER_SHUFFLE) storage.shuffle = true;
    if (filter == H5Z_FILTER_DEFLATE && valueCount > 0)
      storage.deflateLevel = static_cast<int>(values[0]);
  }
  H5Pclose(properties);
  H5Sclose(space);
  H5Dclose(dataset);
  H5Fclose(fileId);
  return storage;
}
