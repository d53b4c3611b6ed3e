#pragma once
// Read-only look at a results file after the writers have closed it: values, shapes and
// attributes, each read through the file wrapper or, for shapes, the HDF5 C API.
#include <hdf5.h>
#include <hdf5_hl.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "foundation/HDF5FileClass.h"

// The root attributes that describe a run.
struct RunAttributes {
  std::string h5Version;
  std::string hvVersion;
  int32_t isSweep = 0;
  int32_t isOptim = 0;
  bool operator==(const RunAttributes&) const = default;
  friend std::ostream& operator<<(std::ostream& out, const RunAttributes& run) {
    return out << "h5Version " << run.h5Version << ", hvVersion " << run.hvVersion << ", isSweep "
               << run.isSweep << ", isOptim " << run.isOptim;
  }
};

class ResultsFileReader {
 public:
  explicit ResultsFileReader(const std::filesystem::path& path)
      : opened(!file.OpenReadOnly(path).hasError) {}

  bool Has(const std::string& path) { return file.PathExists(path); }
  bool HasAttribute(const std::string& path, const std::string& name) {
    return file.HasAttribute(path, name);
  }
  // Every value in storage order; empty when the dataset cannot be read.
  std::vector<double> Values(const std::string& path) {
    std::vector<double> values;
    file.ReadVector(path, values);
    return values;
  }
  std::vector<std::string> Texts(const std::string& path) {
    std::vector<std::string> texts;
    file.ReadStringVector(path, texts);
    return texts;
  }
  // Extents in HDF5 order; empty when the dataset is missing.
  std::vector<hsize_t> Shape(const std::string& path) {
    int rank = -1;
    if (!Has(path) || H5LTget_dataset_ndims(file.fileHandle, path.c_str(), &rank) < 0 || rank < 0)
      return {};
    std::vector<hsize_t> extents(static_cast<size_t>(rank) + 1, 0);
    H5T_class_t typeClass;
    size_t typeSize = 0;
    H5LTget_dataset_info(file.fileHandle, path.c_str(), extents.data(), &typeClass, &typeSize);
    extents.resize(static_cast<size_t>(rank));
    return extents;
  }
  std::string Text(const std::string& path, const std::string& name) {
    std::string text = "<missing>";
    file.ReadStringAttribute(path, name, text);
    return text;
  }
  int32_t Int(const std::string& path, const std::string& name) {
    int32_t value = -12345;
    file.ReadNumericAttribute(path, name, value);
    return value;
  }
  double Double(const std::string& path, const std::string& name) {
    double value = -12345.0;
    file.ReadDoubleAttribute(path, name, value);
    return value;
  }

  RunAttributes Run() {
    return {Text("/", "h5Version"), Text("/", "hvVersion"), Int("/", "isSweep"), Int("/", "isOptim")};
  }

  HDF5FileClass file;
  bool opened;
};
