// Reading operations of the front ends: listing with details, extents, raw values and
// planes of three-dimensional maps.
#include "foundation/HDF5FileClass.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "foundation/HDF5FileInternals.h"

using namespace hdf5internal;

namespace {

// Answers queries about datasets in the open HDF5 file: their names and metadata, their extents
// and value kind, their values as doubles, and flat planes cut from three-dimensional data. The
// listing and the two double readers hand the file access to other methods of the class, while the
// extent and plane methods call the library themselves. Those check isOpen first, then hold a
// LibraryGuard for every library call, and turn exceptions into an error result. A plane is built
// by choosing one or two slices, reading each with ReadSlice and summing them by weight with
// AddSlice.
const std::string planeProblem = "problem reading hyperslab from 3d dataset in h5 file: ";

// The axis a plane text fixes, in storage order (e0, e1, e2); -1 for an unknown text.
int FixedAxis(const std::string& plane) {
  // Each text fixes the axis of its missing letter, so together the cases mean storage order Y, X,
  // Z. The match is exact: "xy" gives -1, which ReadPlane3D rejects before it touches the file.
  if (plane == "XY") return 2;
  if (plane == "XZ") return 0;
  if (plane == "YZ") return 1;
  return -1;
}

// Reads slice s of the fixed axis as native doubles, shaped by the two free axes.
bool ReadSlice(hid_t dataset, hid_t space, const hsize_t extents[3], int axis, hsize_t s,
               std::vector<double>& slice) {
  hsize_t start[3] = {0, 0, 0};
  hsize_t count[3] = {extents[0], extents[1], extents[2]};
  start[axis] = s;
  count[axis] = 1;
  // The product is checked for overflow before it sizes the buffer that H5Dread fills.
  const auto size = ElementCount({count[0], count[1], count[2]});
  if (!size) return false;
  slice.assign(*size, 0.0);
  // With a free axis of extent 0 there is nothing to read, and the empty slice counts as success.
  if (*size == 0) return true;
  ScopedId memorySpace(H5Screate_simple(3, count, nullptr), H5Sclose);
  // H5S_SELECT_SET replaces any earlier selection, so the caller can reuse one file dataspace for
  // both slices. The library converts the stored numbers to double during the read.
  return memorySpace.valid() &&
         H5Sselect_hyperslab(space, H5S_SELECT_SET, start, nullptr, count, nullptr) >= 0 &&
         H5Dread(dataset, H5T_NATIVE_DOUBLE, memorySpace.get(), space, H5P_DEFAULT, slice.data()) >=
             0;
}

// Adds weight x slice into the plane's rows (sized on first use).
void AddSlice(const std::vector<double>& slice, const hsize_t e[3], int axis, double weight,
              std::vector<std::vector<double>>& rows) {
  // Rows and columns of the plane, and the stride of each in the slice buffer.
  size_t rowCount = 0, columnCount = 0, rowStride = 0, columnStride = 0;
  if (axis == 2) {  // "XY": row a, column b at (a, b, s)
    rowCount = e[0], columnCount = e[1], rowStride = e[1], columnStride = 1;
  } else if (axis == 0) {  // "XZ": row c, column b at (s, b, c)
    // With extents (2, 3, 4) the slice holds 3 x 4 = 12 values, and row c = 1, column b = 2 is
    // found at 1 + 2 * 4 = 9.
    rowCount = e[2], columnCount = e[1], rowStride = 1, columnStride = e[2];
  } else {  // "YZ": row c, column a at (a, s, c)
    rowCount = e[2], columnCount = e[0], rowStride = 1, columnStride = e[2];
  }
  rows.resize(rowCount);
  for (size_t r = 0; r < rowCount; ++r) {
    // Resizing fills only new elements with 0, so a second slice of the same shape adds to the
    // sums left by the first. The caller must therefore start with empty rows.
    rows[r].resize(columnCount, 0.0);
    for (size_t c = 0; c < columnCount; ++c)
      rows[r][c] += weight * slice[r * rowStride + c * columnStride];
  }
}

}  // namespace

// Flattens the map from ListDatasets into four parallel lists, where one index describes one
// dataset. The order follows the group labels, then the records under each label. If the listing
// fails, the caller's lists stay as they were.
MessageList HDF5FileClass::ListDatasetDetails(const std::string& groupPath,
                                              std::vector<std::string>& names,
                                              std::vector<std::string>& units,
                                              std::vector<std::string>& descriptions,
                                              std::vector<std::string>& labels) {
  ResultMetadataMap map;
  std::vector<std::string> groupLabels;
  MessageList messages = ListDatasets(groupPath, map, groupLabels);
  if (messages.hasError) return messages;
  names.clear();
  units.clear();
  descriptions.clear();
  labels.clear();
  try {
    for (const std::string& label : groupLabels) {
      const auto found = map.find(label);
      // A label without records in the map adds no entry.
      if (found == map.end()) continue;
      for (const ResultMetadata& record : found->second) {
        names.push_back(record.name);
        units.push_back(record.unit);
        descriptions.push_back(record.description);
        labels.push_back(label);
      }
    }
  } catch (...) {
    messages.AddError("problem getting datasets of group " + groupPath);
  }
  return messages;
}

// Returns -1 when the wrapper is closed or the dataset cannot be examined.
int32_t HDF5FileClass::GetLargestExtent(const std::string& path) {
  if (!isOpen) return -1;
  try {
    LibraryGuard guard;
    std::vector<hsize_t> extents;
    if (ValidPath(path, true) == 0 || !DatasetExtents(fileHandle, path, extents)) return -1;
    // A scalar dataset has no extents but holds one element, hence 1.
    const hsize_t largest = extents.empty() ? 1 : *std::max_element(extents.begin(), extents.end());
    // Capped before narrowing: an extent of 3000000000 is returned as 2147483647 instead of
    // wrapping to a negative number, which would look like a failure.
    return static_cast<int32_t>(std::min<hsize_t>(largest, std::numeric_limits<int32_t>::max()));
  } catch (...) {
    return -1;
  }
}

bool HDF5FileClass::GetDatasetShape(const std::string& path, std::vector<uint64_t>& extents,
                                    ValueKind& kind) {
  if (!isOpen) return false;
  try {
    LibraryGuard guard;
    if (ValidPath(path, true) == 0) return false;
    H5O_info_t info;
    // Groups and named types also have valid paths, so the object type is checked before the
    // dataset calls.
    if (H5Oget_info_by_name2(fileHandle, path.c_str(), &info, H5O_INFO_BASIC, H5P_DEFAULT) < 0 ||
        info.type != H5O_TYPE_DATASET)
      return false;
    std::vector<hsize_t> dims;
    if (!DatasetExtents(fileHandle, path, dims)) return false;
    // The type class needs a second query, as DatasetExtents does not pass it on. The extra
    // element keeps the buffer non-empty for rank 0.
    std::vector<hsize_t> scratch(dims.size() + 1, 0);
    H5T_class_t typeClass = H5T_NO_CLASS;
    size_t typeSize = 0;
    if (H5LTget_dataset_info(fileHandle, path.c_str(), scratch.data(), &typeClass, &typeSize) < 0)
      return false;
    // The outputs are set only after every library call has succeeded.
    extents.assign(dims.begin(), dims.end());
    kind = typeClass == H5T_INTEGER || typeClass == H5T_FLOAT ? ValueKind::number
           : typeClass == H5T_STRING                          ? ValueKind::text
                                                              : ValueKind::other;
    return true;
  } catch (...) {
    return false;
  }
}

MessageList HDF5FileClass::ReadDoubleData(const std::string& path, std::vector<double>& values) {
  return ReadDoubles(path, values, false, NotPresent(path), ProblemReadingDataset(path));
}

MessageList HDF5FileClass::ReadDoubleDataInGroup(const std::string& path,
                                                 std::vector<double>& values) {
  // Differs from ReadDoubleData in the flag given to ReadDoubles and in the text for a missing
  // dataset.
  return ReadDoubles(path, values, true, DoesNotExist(path), ProblemReadingDataset(path));
}

MessageList HDF5FileClass::ReadPlane3D(const std::string& path, const std::string& plane,
                                       double position, std::vector<std::vector<double>>& rows) {
  MessageList messages;
  if (!isOpen) {
    messages.AddError(NoFileForReading());
    return messages;
  }
  rows.clear();
  const int axis = FixedAxis(plane);
  // NaN would pass the test for negative values, so finiteness is checked separately.
  if (axis < 0 || !std::isfinite(position) || position < 0) {
    messages.AddError(planeProblem + "invalid plane or position");
    return messages;
  }
  const std::string failure = "problem reading hyperslab from 3d dataset '" + path + "' in h5 file";
  try {
    LibraryGuard guard;
    if (ValidPath(path, true) == 0) {
      messages.AddError(planeProblem + "dataset '" + path + "' does not exist");
      return messages;
    }
    std::vector<hsize_t> extents;
    if (!DatasetExtents(fileHandle, path, extents)) {
      messages.AddError(failure);
      return messages;
    }
    if (extents.size() != 3) {
      messages.AddError(planeProblem + "dataset '" + path + "' is not a 3D dataset");
      return messages;
    }
    const hsize_t e[3] = {extents[0], extents[1], extents[2]};
    // Computed as a double so that an extent of 0 gives -1 rather than wrapping around; every
    // position is then refused below.
    const double last = static_cast<double>(e[axis]) - 1;

    // One slice for a whole position or from the last slice on, else two weighted ones.
    const double k = std::floor(position);
    const double f = position - k;
    std::vector<std::pair<double, double>> slices;  // (slice, weight)
    // Position 2.25 takes slice 2 with weight 0.75 and slice 3 with 0.25. With six slices, 5.5
    // lies past the last one and uses slice 5 alone, so k + 1 never runs past the end.
    if (f == 0 || position >= last)
      slices = {{k, 1.0}};
    else
      slices = {{k, 1 - f}, {k + 1, f}};

    ScopedId dataset(H5Dopen2(fileHandle, path.c_str(), H5P_DEFAULT), H5Dclose);
    ScopedId space(dataset.valid() ? H5Dget_space(dataset.get()) : -1, H5Sclose);
    if (!space.valid()) {
      messages.AddError(failure);
      return messages;
    }
    std::vector<std::vector<double>> result;
    std::vector<double> slice;
    for (const auto& [s, weight] : slices) {
      // With six slices, position 6 is refused here, while 5.99 still gives slice 5.
      if (s > last) {
        messages.AddError(planeProblem + "index is larger than size");
        return messages;
      }
      if (!ReadSlice(dataset.get(), space.get(), e, axis, static_cast<hsize_t>(s), slice)) {
        messages.AddError(failure);
        return messages;
      }
      AddSlice(slice, e, axis, weight, result);
    }
    space.Release();
    // Closed explicitly because the destructor of ScopedId drops the result, and a failed close
    // has to be reported.
    if (!dataset.Release()) {
      messages.AddError("problem writing hyperslab to 3d dataset '" + path + "' in h5 file");
      return messages;
    }
    // Handed over only when complete, so a failure between two slices leaves the caller with empty
    // rows, not a partly weighted plane.
    rows = std::move(result);
  } catch (...) {
    messages.AddError(failure);
  }
  return messages;
}
