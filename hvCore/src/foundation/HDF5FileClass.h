#pragma once
// The one gateway of the system to HDF5 files: the results file, the HDF5 input file, the
// optical-data file, the packed cloud input and the front ends' results reading. One
// wrapper holds at most one open file; every operation that can fail returns a MessageList.
//
// File conventions: in-file paths are '/'-separated and absolute. Files made by CreateFile
// carry the root text attribute "h5Version" = "1.0"; files without it are foreign (written
// by other tools or by earlier versions, with matrix extents stored the other way round).
// Datasets carry the metadata attributes "Group", "Description", "Unit" (texts) and
// "Index" (int32 display order). Matrices are (rows, columns) and boxes (z, y, x) in
// storage order, the last extent varying fastest; operation arguments give the column
// (or x) extent first.
//
// Sizes declared by a file are never trusted: buffers are sized from the dataset's own
// rank and extents, with overflow checks, and attributes must hold exactly one element.
// The working directory is never changed; HDF5 receives the full UTF-8 path. When the
// HDF5 library is not thread-safe, the wrappers of a process serialise their library calls.
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "foundation/BoundedInputFile.h"
#include "foundation/MessageList.h"

class ImageDataClass;

// One dataset of a listed results group.
struct ResultMetadata {
  std::string name;
  std::string description;
  std::string unit;
};

// Group label ("Group" attribute) to the datasets listed under it.
using ResultMetadataMap = std::map<std::string, std::vector<ResultMetadata>>;

class HDF5FileClass {
 public:
  // HDF5 identifiers (hid_t); meaningful only while isOpen is set.
  int64_t fileHandle = 0;
  // The group made current by the last OpenGroupOf; the file handle when the path had no
  // group part.
  int64_t currentGroup = 0;
  bool isOpen = false;
  // Set by OpenReadOnly, cleared by CreateFile and OpenReadWrite; kept after Close so that
  // Reopen opens in the same mode.
  bool readOnly = false;
  // Set while a writer holds the file open across several writes that would otherwise each
  // reopen and close it (ResultsFileSession): Reopen and Close then leave the open file as it
  // is, and the holder clears the flag before its own close. Opening or creating a file
  // through the object ends the hold.
  bool heldOpen = false;
  // Set once a write or the close failed for a reason of the system (a full disk): later
  // writes would fail the same way.
  bool systemFailure = false;
  // The size limit of the last read-only open, for Reopen.
  uint64_t readLimitMiB = inputFileLimitMiB;
  // Result of the last ListDatasets: records per label, and the dataset names in name order.
  ResultMetadataMap metadataMap;
  std::vector<std::string> datasetNames;
  // Bare file name and absolute folder of the last path given to SetWorkingPath.
  std::filesystem::path fileName;
  std::filesystem::path folder;

  HDF5FileClass() = default;
  ~HDF5FileClass();
  HDF5FileClass(const HDF5FileClass&) = delete;
  HDF5FileClass& operator=(const HDF5FileClass&) = delete;

  // --- Files ---
  // Creates (truncating an existing file) and writes "h5Version" = "1.0" at "/".
  MessageList CreateFile(const std::filesystem::path& path);
  // Up to 100 immediate attempts each (a file may still be held by a finishing writer).
  // A file opened read-only must be a regular file of at most limitMiB (BoundedInputFile).
  MessageList OpenReadOnly(const std::filesystem::path& path,
                           uint64_t limitMiB = inputFileLimitMiB);
  MessageList OpenReadWrite(const std::filesystem::path& path);
  // Opens folder / fileName again in the mode of the last open.
  MessageList Reopen();
  // Open for writing, and at the file that path names (relative to the working folder).
  bool IsOpenForWritingAt(const std::filesystem::path& path) const;
  MessageList Close();
  // Ends the library once, before the process exits (also run at exit). A file whose close
  // failed is never closed again: the library is then left as it is.
  static void EndLibrary();
  // For a process about to end without its exit handlers: ends the library as EndLibrary does
  // where it still holds an open file or object, whose closing writes what remains; with
  // nothing open, nothing remains to be written and the library is left to the process's end.
  static void EndLibraryBeforeQuickExit();
  // Fills folder and fileName; reports a folder that does not exist or a path without a
  // file-name part. Never changes the working directory.
  MessageList SetWorkingPath(const std::filesystem::path& path);

  // --- Groups and paths ---
  // Makes the group part of a dataset path current, creating what is missing. Never
  // reports: a failure surfaces in the dataset call that follows.
  MessageList OpenGroupOf(const std::string& datasetPath);
  // Creates every group of the path (which may end in '/').
  MessageList CreateGroups(const std::string& groupPath);
  // True also on a library error (e.g. on a closed wrapper).
  bool PathExists(const std::string& path);
  // False when the path leads nowhere; true also on an error of the attribute check.
  bool HasAttribute(const std::string& path, const std::string& name);

  // --- Attributes (an existing attribute is replaced) ---
  MessageList WriteStringAttribute(const std::string& path, const std::string& name,
                                   const std::string& text);
  MessageList WriteIntAttribute(const std::string& path, const std::string& name, int32_t value);
  MessageList WriteDoubleAttribute(const std::string& path, const std::string& name, double value);
  // Text and int attributes of one object, written in order as the single writes above write
  // them, with the object looked up and opened once. Stops at the first attribute that
  // cannot be written, with that attribute's error.
  struct AttributeValue {
    const char* name;
    const std::string* text;  // a text attribute, or null for the number
    int32_t number = 0;
  };
  MessageList WriteAttributes(const std::string& path, std::initializer_list<AttributeValue> attributes);
  // A new dataset of doubles below one group, with its attributes: a (rows, columns)
  // matrix, or a vector when columns is 0.
  struct NewDataset {
    std::string name;
    std::span<const double> values;
    int32_t rows = 0;
    int32_t columns = 0;
    std::vector<AttributeValue> attributes;
  };
  // Writes new datasets with their attributes into the group (created where missing) as
  // Write2DDataset, WriteVector and WriteAttributes write them one by one, but with the group
  // opened once and the attributes written on the open dataset. Returns how many were
  // written, from the first: it stops, reporting nothing, before a dataset whose name is
  // taken or holds a '/', that is too large for compact storage or that cannot be written,
  // and leaves that one to the single writes, which word their own errors.
  size_t WriteNewDatasets(const std::string& groupPath, std::span<const NewDataset> datasets);
  // Fixed- or variable-length text of one element; the out text changes only on success.
  MessageList ReadStringAttribute(const std::string& path, const std::string& name,
                                  std::string& text);
  // One-element numeric attribute read as int32 / as double.
  MessageList ReadNumericAttribute(const std::string& path, const std::string& name,
                                   int32_t& value);
  MessageList ReadDoubleAttribute(const std::string& path, const std::string& name, double& value);
  // 0 on any failure, nothing reported.
  void ReadIntAttributeOrZero(const std::string& path, const std::string& name, int32_t& value);

  // --- File version ---
  // The file's "h5Version" major.minor is greater than the given one. False without the
  // attribute or when a part is no number; a missing minor part counts as 0.
  bool IsVersionNewerThan(const std::string& version);
  // The file's "h5Version" is at least the given one (VersionAtLeast); false without it.
  bool IsVersionAtLeast(const std::string& version);

  // --- Listing of a results group ---
  // Datasets directly inside the group (hard links, in name order) with their
  // "Group", "Description" and "Unit" texts, per label. Within a label, records without
  // "Index" come first, then those with one by ascending Index. The group list holds the
  // labels in the order of their datasets by ascending (Index, name); labels without an
  // indexed dataset are left out, and without any Index the list is one empty label.
  MessageList ListDatasets(const std::string& groupPath, ResultMetadataMap& outMap,
                           std::vector<std::string>& outGroups);
  // Dataset names label by label in the order above.
  MessageList ListDatasetNames(const std::string& groupPath, std::vector<std::string>& names);
  // The same order as four parallel lists, emptied first.
  MessageList ListDatasetDetails(const std::string& groupPath, std::vector<std::string>& names,
                                 std::vector<std::string>& units,
                                 std::vector<std::string>& descriptions,
                                 std::vector<std::string>& labels);
  // Names of all datasets directly inside the group, in name order, whatever their attributes.
  MessageList GetDatasetNames(const std::string& groupPath, std::vector<std::string>& names);
  // Used by the listing callback.
  void AddMetadata(const std::string& name, const std::string& label,
                   const std::string& description, const std::string& unit);

  // --- Writing datasets ---
  // Storage: matrices of fewer than 2000 values compact, boxes and larger matrices
  // contiguous, and above 10,000 values chunked (all extents whole but the first, which is
  // cut into floor(n / 100,000) pieces above 100,000 values) with shuffle and deflate 5.
  MessageList Create2DDataset(const std::string& path, int32_t columns, int32_t rows);
  MessageList Create3DDataset(const std::string& path, int32_t x, int32_t y, int32_t z);
  // values holds rows x columns doubles row after row. An existing dataset must have
  // exactly these extents; it is then overwritten.
  MessageList Write2DDataset(const std::string& path, int32_t columns, int32_t rows,
                             std::span<const double> values);
  MessageList WriteImageData(const std::string& path, const ImageDataClass& image);
  // Never replaces an existing dataset. Fewer than 2000 values compact, else contiguous.
  MessageList WriteVector(const std::string& path, std::span<const double> values);
  MessageList WriteStringVector(const std::string& path, const std::vector<std::string>& texts);
  // Writes a vector whether or not the path exists: an existing one-dimensional double
  // dataset of the same length is overwritten in place and keeps its attributes; any other
  // dataset there is deleted (attributes included) and written anew as WriteVector does.
  MessageList ReplaceVector(const std::string& path, std::span<const double> values);
  // Unlinks a dataset; groups are refused. The file does not shrink.
  MessageList DeleteDataset(const std::string& path);
  // Writes a block into an existing dataset; ends are exclusive, values in storage order.
  MessageList WriteHyperslab2D(const std::string& path, int32_t firstColumn, int32_t firstRow,
                               int32_t endColumn, int32_t endRow, std::span<const double> values);
  MessageList WriteHyperslab3D(const std::string& path, int32_t x0, int32_t y0, int32_t z0,
                               int32_t x1, int32_t y1, int32_t z1, std::span<const double> values);

  // --- Reading datasets ---
  // Every value of a dataset of any rank, in storage order (rank 0 gives one value).
  MessageList ReadVector(const std::string& path, std::vector<double>& values);
  // Rank 2 as its rows, rank 1 as one row, rank 0 as one row of one value. A foreign
  // file's (d0, d1) dataset is reshaped, not transposed, into d1 rows of d0 values.
  MessageList Read2DDataset(const std::string& path, std::vector<std::vector<double>>& rows);
  // A NULL element of a foreign file reads as an empty text.
  MessageList ReadStringVector(const std::string& path, std::vector<std::string>& texts);
  // A dataset of exactly one element, any rank.
  MessageList ReadScalar(const std::string& path, double& value);

  // --- Reading for the front ends ---
  // Largest extent of the dataset; -1 on a closed wrapper or a missing path.
  int32_t GetLargestExtent(const std::string& path);
  // What a dataset holds, for readers that check a file before they read it: its extents in
  // storage order and the class of its values. False on a closed wrapper, a missing path or
  // a path that names no dataset (a group, for one).
  enum class ValueKind { number, text, other };
  bool GetDatasetShape(const std::string& path, std::vector<uint64_t>& extents, ValueKind& kind);
  // All values in storage order, the vector resized to the element count.
  MessageList ReadDoubleData(const std::string& path, std::vector<double>& values);
  // As ReadDoubleData, but through the group of the path.
  MessageList ReadDoubleDataInGroup(const std::string& path, std::vector<double>& values);
  // Read2DDataset as the front ends read results: a vector is one row in any file, and a
  // matrix of a file without "h5Version" (or older than "0.0") is reshaped into d1 rows of
  // d0 values.
  MessageList Read2DDatasetFrontEnd(const std::string& path,
                                    std::vector<std::vector<double>>& rows);
  // A plane of a (e0, e1, e2) box: "XY" fixes axis 2 (e0 rows of e1 values), "XZ" axis 0
  // (e2 rows of e1 values), "YZ" axis 1 (e2 rows of e0 values). A fractional position
  // interpolates linearly between the two neighbouring slices; from the last slice on,
  // that slice alone.
  MessageList ReadPlane3D(const std::string& path, const std::string& plane, double position,
                          std::vector<std::vector<double>>& rows);

 private:
  MessageList OpenExisting(const std::filesystem::path& path, bool forWriting, uint64_t limitMiB);
  // Extents in storage order; only matrices may be compact.
  MessageList CreateDataset(const std::string& path, const std::vector<int64_t>& extents,
                            bool compactWhenSmall);
  // Write2DDataset after its checks; false on a failure that has no text of its own yet.
  bool WriteMatrix(const std::string& path, int32_t columns, int32_t rows,
                   std::span<const double> values, MessageList& messages);
  // Creates a dataset that must not exist yet through write(group, name).
  MessageList WriteNewDataset(const std::string& path,
                              const std::function<bool(int64_t, const std::string&)>& write);
  // Read2DDataset (core form) or Read2DDatasetFrontEnd.
  MessageList ReadRows(const std::string& path, bool frontEnd,
                       std::vector<std::vector<double>>& rows);
  MessageList ReadDoubles(const std::string& path, std::vector<double>& values, bool throughGroup,
                          const std::string& missingText, const std::string& failureText);
  MessageList WriteHyperslab(const std::string& path, const std::vector<int64_t>& start,
                             const std::vector<int64_t>& end, std::span<const double> values,
                             const std::string& kind);
  int ValidPath(const std::string& path, bool checkObject);
  void CloseCurrentGroup();
};
