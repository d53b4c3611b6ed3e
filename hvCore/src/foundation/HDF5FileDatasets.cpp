// Creating, writing and reading datasets: matrices, boxes, vectors and text vectors.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>

#include "foundation/HDF5FileClass.h"
#include "foundation/HDF5FileInternals.h"
#include "foundation/ImageDataClass.h"

using namespace hdf5internal;

namespace {

// The test is strict: 1999 values (15,992 bytes) are stored compact, 2000 are not. HDF5 keeps
// compact data in the object header, which takes less than 64 KiB, so raising this limit has a
// ceiling near 8000 doubles.
constexpr size_t compactLimit = 2000;      // fewer values than this: compact storage
// Must not fall below compactLimit: a dataset under both rules would get its chunked layout
// replaced by a compact one, and the filters work on chunked storage only.
constexpr size_t chunkLimit = 10000;       // more values than this: chunked and compressed
constexpr size_t valuesPerChunk = 100000;  // above this the first extent is cut into pieces
constexpr unsigned deflateLevel = 5;
// Conversion space per text of a variable-length string list: more than the larger of the
// two forms, the text's pointer in memory (8 bytes) and its reference in the file (16).
constexpr size_t kStringConversionBytes = 32;

// Creates a dataset of doubles with the storage rules of the wrapper; the caller closes it.
// A batch of small datasets passes its one list of compact-storage properties.
hid_t MakeDoubleDataset(hid_t location, const std::string& name, const std::vector<hsize_t>& extents,
                        bool compactWhenSmall, hid_t compactProperties = -1) {
  // Without an element count none of the storage rules can be chosen, so the caller gets -1, an id
  // its ScopedId reports as not valid.
  const auto count = ElementCount(extents);
  if (!count) return -1;
  const int rank = static_cast<int>(extents.size());
  ScopedId space(H5Screate_simple(rank, extents.data(), nullptr), H5Sclose);
  // The shared list already carries the compact layout, so it may serve only counts for which the
  // rules below would choose compact as well; everything else falls through to a property list of
  // its own.
  if (compactProperties >= 0 && compactWhenSmall && *count < compactLimit && *count <= chunkLimit)
    return space.valid() ? H5Dcreate2(location, name.c_str(), H5T_NATIVE_DOUBLE, space.get(), H5P_DEFAULT,
                                      compactProperties, H5P_DEFAULT)
                         : -1;
  ScopedId properties(H5Pcreate(H5P_DATASET_CREATE), H5Pclose);
  if (!space.valid() || !properties.valid()) return -1;
  // From 10,001 to 100,000 values the single chunk is the whole dataset; compression needs a
  // chunked layout even when nothing is cut.
  if (*count > chunkLimit) {
    std::vector<hsize_t> chunk = extents;
    if (*count > valuesPerChunk) {
      const hsize_t pieces = *count / valuesPerChunk;
      // Rounds up so that the chunk extent never becomes 0. Extents (7, 50000) hold 350,000
      // values, giving 3 pieces and (7 + 2) / 3 = 3 rows per chunk, so chunks of 3, 3 and 1 rows.
      // Extents (2, 1000000) give 20 pieces and still 1 row per chunk.
      chunk[0] = (extents[0] + pieces - 1) / pieces;
    }
    // Filters run in the order they are added: shuffle first brings bytes of equal significance
    // together, which is what lets deflate shrink doubles well.
    if (H5Pset_chunk(properties.get(), rank, chunk.data()) < 0 ||
        H5Pset_shuffle(properties.get()) < 0 || H5Pset_deflate(properties.get(), deflateLevel) < 0)
      return -1;
  }
  // Whatever is neither chunked nor compact keeps the library's default layout, contiguous. Boxes
  // arrive with compactWhenSmall false and so are contiguous even when tiny.
  if (compactWhenSmall && *count < compactLimit && H5Pset_layout(properties.get(), H5D_COMPACT) < 0)
    return -1;
  return H5Dcreate2(location, name.c_str(), H5T_NATIVE_DOUBLE, space.get(), H5P_DEFAULT,
                    properties.get(), H5P_DEFAULT);
}

// Writes every value of the dataset; an empty dataset needs no write.
bool WriteAll(hid_t dataset, std::span<const double> values) {
  if (values.empty()) return true;
  return H5Dwrite(dataset, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, values.data()) >= 0;
}

// True only for the same rank and the same extents in the same order: (2, 3) does not match (3,
// 2), though both hold six values. Callers rely on this before a whole-dataset write, which takes
// as many values from memory as the dataset holds.
bool HasExtents(hid_t dataset, const std::vector<hsize_t>& extents) {
  ScopedId space(H5Dget_space(dataset), H5Sclose);
  if (!space.valid()) return false;
  // The rank has to be settled first, because the next library call writes one entry per dimension
  // of the dataset into dims.
  if (H5Sget_simple_extent_ndims(space.get()) != static_cast<int>(extents.size())) return false;
  // The spare entry keeps the buffer non-empty for rank 0; it is cut off again before the
  // comparison.
  std::vector<hsize_t> dims(extents.size() + 1, 0);
  if (H5Sget_simple_extent_dims(space.get(), dims.data(), nullptr) < 0) return false;
  dims.resize(extents.size());
  return dims == extents;
}

// Extents from signed arguments; empty when one is negative.
std::optional<std::vector<hsize_t>> Extents(const std::vector<int64_t>& values) {
  std::vector<hsize_t> extents;
  for (const int64_t value : values) {
    // hsize_t is unsigned, so a cast -1 would turn into 18446744073709551615 instead of being
    // refused.
    if (value < 0) return std::nullopt;
    extents.push_back(static_cast<hsize_t>(value));
  }
  return extents;
}

}  // namespace

// Swaps the column-first arguments into storage order: columns 4 and rows 3 become extents (3, 4).
MessageList HDF5FileClass::Create2DDataset(const std::string& path, int32_t columns, int32_t rows) {
  return CreateDataset(path, {rows, columns}, true);
}

MessageList HDF5FileClass::Create3DDataset(const std::string& path, int32_t x, int32_t y,
                                           int32_t z) {
  return CreateDataset(path, {z, y, x}, false);
}

// Creates the dataset without writing values. A negative extent, a failed library call and an
// exception all end in the one error at the bottom; only a closed file and a taken path have texts
// of their own.
MessageList HDF5FileClass::CreateDataset(const std::string& path,
                                         const std::vector<int64_t>& extents,
                                         bool compactWhenSmall) {
  MessageList messages;
  if (!isOpen) {
    messages.AddError(NoFileForWriting());
    return messages;
  }
  const std::string kind = extents.size() == 2 ? "2d" : "3d";
  try {
    LibraryGuard guard;
    // Any answer but 0 counts as taken, so creation goes ahead only where the path is known to be
    // free.
    if (ValidPath(path, true) != 0) {
      messages.AddError("problem creating new " + kind + " dataset in h5 file: dataset '" + path +
                        "' already exists");
      return messages;
    }
    const auto dims = Extents(extents);
    if (dims) {
      // Sets currentGroup, below which the dataset is then created by its leaf name alone. A group
      // that could not be opened shows up as a failed creation.
      messages.Merge(OpenGroupOf(path));
      ScopedId dataset(MakeDoubleDataset(currentGroup, LeafName(path), *dims, compactWhenSmall),
                       H5Dclose);
      // The result of Release counts towards success, and the dataset is released before its group
      // is closed.
      const bool created = dataset.valid() && dataset.Release();
      CloseCurrentGroup();
      if (created) return messages;
    }
  } catch (...) {
  }
  messages.AddError(WriteFailureText(*this, "problem creating dataset '" + path + "' in h5 file"));
  return messages;
}

MessageList HDF5FileClass::Write2DDataset(const std::string& path, int32_t columns, int32_t rows,
                                          std::span<const double> values) {
  MessageList messages;
  if (!isOpen) {
    messages.AddError(NoFileForWriting());
    return messages;
  }
  try {
    // Both factors are widened before multiplying, since 50,000 x 50,000 does not fit an int32_t.
    // The signs are tested first because a negative value would become huge in the cast. On a
    // mismatch the file is not touched.
    if (rows >= 0 && columns >= 0 &&
        values.size() == static_cast<size_t>(rows) * static_cast<size_t>(columns) &&
        WriteMatrix(path, columns, rows, values, messages))
      return messages;
  } catch (...) {
  }
  // WriteMatrix may already have merged a specific error from Create2DDataset; the general text is
  // added only when there is none.
  if (!messages.hasError) messages.AddError(WriteFailureText(*this, ProblemWritingDataset(path)));
  return messages;
}

// A small new matrix is created and written through one handle. A large new one is created by
// Create2DDataset and then shares the path of an existing dataset: open, compare extents,
// overwrite. The nested call takes a LibraryGuard too, so the guard must allow the same thread to
// hold it twice.
bool HDF5FileClass::WriteMatrix(const std::string& path, int32_t columns, int32_t rows,
                                std::span<const double> values, MessageList& messages) {
  const std::vector<hsize_t> extents{static_cast<hsize_t>(rows), static_cast<hsize_t>(columns)};
  LibraryGuard guard;
  messages.Merge(OpenGroupOf(path));
  if (ValidPath(path, true) == 0) {
    if (values.size() < compactLimit) {
      ScopedId dataset(MakeDoubleDataset(currentGroup, LeafName(path), extents, true), H5Dclose);
      bool written = dataset.valid() && WriteAll(dataset.get(), values);
      // Release stands first so that it runs even after a failed write; the other way round, &&
      // would skip it.
      written = dataset.Release() && written;
      CloseCurrentGroup();
      return written;
    }
    // Create2DDataset opens and closes a current group of its own, so this one has to be given up
    // first.
    CloseCurrentGroup();
    messages.Merge(Create2DDataset(path, columns, rows));
    if (messages.hasError) return false;
  } else {
    CloseCurrentGroup();
  }
  ScopedId dataset(H5Dopen2(fileHandle, path.c_str(), H5P_DEFAULT), H5Dclose);
  // The extents are compared before the write because values has only been checked against rows x
  // columns, not against what the file holds.
  bool written =
      dataset.valid() && HasExtents(dataset.get(), extents) && WriteAll(dataset.get(), values);
  written = dataset.Release() && written;
  return written;
}

// Flattens the image row after row and hands it to Write2DDataset, which also does the check for
// an open file.
MessageList HDF5FileClass::WriteImageData(const std::string& path, const ImageDataClass& image) {
  MessageList messages;
  std::vector<double> values;
  size_t columns = 0;
  try {
    // The first row sets the column count. Rows of 3 and 2 values give 5 values against 2 x 3 = 6,
    // and Write2DDataset refuses the total. An image without rows is passed on as 0 x 0.
    columns = image.rows.empty() ? 0 : image.rows.front().size();
    values.reserve(image.rows.size() * columns);
    for (const auto& row : image.rows) values.insert(values.end(), row.begin(), row.end());
  } catch (...) {
    messages.AddError(WriteFailureText(*this, ProblemWritingDataset(path)));
    return messages;
  }
  // Must come before the casts below, which would otherwise cut larger sizes down to a wrong
  // int32_t.
  if (image.rows.size() > INT32_MAX || columns > INT32_MAX) {
    messages.AddError(WriteFailureText(*this, ProblemWritingDataset(path)));
    return messages;
  }
  messages.Merge(Write2DDataset(path, static_cast<int32_t>(columns),
                                static_cast<int32_t>(image.rows.size()), values));
  return messages;
}

// Frame shared by WriteVector and WriteStringVector: it checks the file, opens the group, refuses
// a taken name and closes the group on every way out. The callback gets the open group and the
// leaf name; returning false and throwing both lead to the same error.
MessageList HDF5FileClass::WriteNewDataset(
    const std::string& path, const std::function<bool(int64_t, const std::string&)>& write) {
  MessageList messages;
  if (!isOpen) {
    messages.AddError(NoFileForWriting());
    return messages;
  }
  try {
    LibraryGuard guard;
    messages.Merge(OpenGroupOf(path));
    if (ValidPath(path, true) != 0) {
      CloseCurrentGroup();
      messages.AddError("cannot write vector data: dataset already exists");
      return messages;
    }
    const bool written = write(currentGroup, LeafName(path));
    CloseCurrentGroup();
    if (written) return messages;
  } catch (...) {
    // The callback may throw, for example when memory runs out, and the group would then still be
    // open.
    CloseCurrentGroup();
  }
  messages.AddError(WriteFailureText(*this, ProblemWritingDataset(path)));
  return messages;
}

MessageList HDF5FileClass::WriteVector(const std::string& path, std::span<const double> values) {
  return WriteNewDataset(path, [&](hid_t group, const std::string& name) {
    const hsize_t count = values.size();
    // Long vectors bypass MakeDoubleDataset, which would chunk and compress them above 10,000
    // values; a vector therefore stays contiguous at any length from 2000 on.
    if (count >= compactLimit)
      return H5LTmake_dataset_double(group, name.c_str(), 1, &count, values.data()) >= 0;
    ScopedId dataset(MakeDoubleDataset(group, name, {count}, true), H5Dclose);
    const bool written = dataset.valid() && WriteAll(dataset.get(), values);
    return dataset.Release() && written;
  });
}

size_t HDF5FileClass::WriteNewDatasets(const std::string& groupPath, std::span<const NewDataset> datasets) {
  if (!isOpen || datasets.empty()) return 0;
  size_t written = 0;
  try {
    LibraryGuard guard;
    // OpenGroupOf leaves out the last part of a path, so a placeholder leaf makes groupPath itself
    // current. No object of that name is created.
    OpenGroupOf(groupPath + "/dataset");
    if (currentGroup < 0) return 0;
    // One property list serves the whole batch, which is why an entry of compactLimit values or
    // more ends the loop below instead of being written.
    ScopedId compact(H5Pcreate(H5P_DATASET_CREATE), H5Pclose);
    if (!compact.valid() || H5Pset_layout(compact.get(), H5D_COMPACT) < 0) {
      CloseCurrentGroup();
      return 0;
    }
    AttributeWriter attributes;
    for (const NewDataset& entry : datasets) {
      const bool matrix = entry.columns > 0;
      // The signs are tested before the casts in the size check. With columns 0 the entry is a
      // vector, so rows 5 needs exactly 5 values. H5Lexists returns a negative number on an error,
      // which stops the batch just as a taken name does.
      if (entry.rows < 0 || entry.columns < 0 || entry.values.size() >= compactLimit ||
          entry.values.size() != static_cast<size_t>(entry.rows) * static_cast<size_t>(matrix ? entry.columns : 1) ||
          entry.name.empty() || entry.name.find('/') != std::string::npos ||
          H5Lexists(currentGroup, entry.name.c_str(), H5P_DEFAULT) != 0)
        break;
      const std::vector<hsize_t> extents =
          matrix ? std::vector<hsize_t>{static_cast<hsize_t>(entry.rows), static_cast<hsize_t>(entry.columns)}
                 : std::vector<hsize_t>{static_cast<hsize_t>(entry.rows)};
      ScopedId dataset(MakeDoubleDataset(currentGroup, entry.name, extents, true, compact.get()), H5Dclose);
      bool done = dataset.valid() && WriteAll(dataset.get(), entry.values);
      // A name given twice fails on the fresh dataset, which then goes to the single writes.
      for (const AttributeValue& attribute : entry.attributes)
        done = done && attributes.Write(dataset.get(), attribute, true);
      done = dataset.Release() && done;
      // The name was free when this entry began, so the deletion can only remove what this pass
      // created. Entries written earlier stay and remain counted.
      if (!done) {
        // What was made of it goes, so that the single write starts afresh.
        H5Ldelete(currentGroup, entry.name.c_str(), H5P_DEFAULT);
        break;
      }
      ++written;
    }
  } catch (...) {
  }
  // Placed after the handler so that the group is closed after a normal end, a break and an
  // exception alike.
  CloseCurrentGroup();
  return written;
}

MessageList HDF5FileClass::WriteStringVector(const std::string& path,
                                             const std::vector<std::string>& texts) {
  return WriteNewDataset(path, [&](hid_t group, const std::string& name) {
    // The pointers borrow the memory of texts, which must stay unchanged until the write is done.
    // HDF5 takes each as a null-terminated string, so a text is stored up to its first null
    // character.
    std::vector<const char*> pointers;
    pointers.reserve(texts.size());
    for (const std::string& text : texts) pointers.push_back(text.c_str());
    const hsize_t count = texts.size();
    ScopedId space(H5Screate_simple(1, &count, nullptr), H5Sclose);
    ScopedId type(H5Tcopy(H5T_C_S1), H5Tclose);
    if (!space.valid() || !type.valid() || H5Tset_size(type.get(), H5T_VARIABLE) < 0) return false;
    ScopedId dataset(H5Dcreate2(group, name.c_str(), type.get(), space.get(), H5P_DEFAULT,
                                H5P_DEFAULT, H5P_DEFAULT),
                     H5Dclose);
    // The texts are converted to the file's form through a buffer that the library would
    // otherwise take at its default of a megabyte, with a zeroed one of the same size beside
    // it, for a list of a few kilobytes: sized to the list, as few pages are touched.
    ScopedId transfer(H5Pcreate(H5P_DATASET_XFER), H5Pclose);
    // 100 texts need 3200 bytes. The minimum of one text keeps the size above zero, though an
    // empty list skips both the buffer and the write below.
    const size_t bufferSize = std::max<size_t>(texts.size(), 1) * kStringConversionBytes;
    const bool written =
        dataset.valid() && transfer.valid() &&
        (count == 0 || (H5Pset_buffer(transfer.get(), bufferSize, nullptr, nullptr) >= 0 &&
                        H5Dwrite(dataset.get(), type.get(), space.get(), H5S_ALL, transfer.get(),
                                 pointers.data()) >= 0));
    return dataset.Release() && written;
  });
}

MessageList HDF5FileClass::ReplaceVector(const std::string& path, std::span<const double> values) {
  MessageList messages;
  if (!isOpen) {
    messages.AddError(NoFileForWriting());
    return messages;
  }
  try {
    LibraryGuard guard;
    // A free path needs no comparison; WriteVector also creates missing groups on the way.
    if (ValidPath(path, true) == 0) return WriteVector(path, values);
    bool sameShape = false;
    {
      ScopedId dataset(H5Dopen2(fileHandle, path.c_str(), H5P_DEFAULT), H5Dclose);
      ScopedId type(dataset.valid() ? H5Dget_type(dataset.get()) : -1, H5Tclose);
      // The class test accepts any floating-point width. HDF5 converts the doubles to the stored
      // type, so a dataset of 32-bit floats stays one after being overwritten.
      sameShape = type.valid() && H5Tget_class(type.get()) == H5T_FLOAT &&
                  HasExtents(dataset.get(), {static_cast<hsize_t>(values.size())});
      if (sameShape) {
        bool written = WriteAll(dataset.get(), values);
        written = type.Release() && dataset.Release() && written;
        if (written) return messages;
      }
    }
    // Only a dataset of another shape or type is deleted. When the shape fits but the write
    // failed, the dataset is left in place and the error below is reported. The handles above are
    // already closed here because their scope has ended.
    if (!sameShape) {
      // A group at this path also gets here, since it cannot be opened as a dataset; DeleteDataset
      // refuses it and its error is returned.
      messages.Merge(DeleteDataset(path));
      if (messages.hasError) return messages;
      return WriteVector(path, values);
    }
  } catch (...) {
  }
  messages.AddError(WriteFailureText(*this, ProblemWritingDataset(path)));
  return messages;
}

MessageList HDF5FileClass::DeleteDataset(const std::string& path) {
  return GuardedOperation(*this, NoFileForWriting(), path, NotPresent(path),
                          "problem deleting dataset '" + path + "' from h5 file", [&] {
                            H5O_info_t object;
                            // The object type is checked first because H5Ldelete unlinks whatever
                            // the path names, and on a group that would take everything below it
                            // along.
                            if (H5Oget_info_by_name2(fileHandle, path.c_str(), &object,
                                                     H5O_INFO_BASIC, H5P_DEFAULT) < 0 ||
                                object.type != H5O_TYPE_DATASET)
                              return false;
                            return H5Ldelete(fileHandle, path.c_str(), H5P_DEFAULT) >= 0;
                          });
}

// Turns the column-first corners into storage order, rows before columns, as the shared
// WriteHyperslab expects.
MessageList HDF5FileClass::WriteHyperslab2D(const std::string& path, int32_t firstColumn,
                                            int32_t firstRow, int32_t endColumn, int32_t endRow,
                                            std::span<const double> values) {
  return WriteHyperslab(path, {firstRow, firstColumn}, {endRow, endColumn}, values, "2d");
}

MessageList HDF5FileClass::WriteHyperslab3D(const std::string& path, int32_t x0, int32_t y0,
                                            int32_t z0, int32_t x1, int32_t y1, int32_t z1,
                                            std::span<const double> values) {
  return WriteHyperslab(path, {z0, y0, x0}, {z1, y1, x1}, values, "3d");
}

// Writes the block from start up to but not including end. Start (2, 0) and end (5, 4) give offset
// (2, 0) and count (3, 4), so values must hold 12 doubles. A block reaching past the dataset's
// extents is not tested here; HDF5 rejects such a selection when writing.
MessageList HDF5FileClass::WriteHyperslab(const std::string& path,
                                          const std::vector<int64_t>& start,
                                          const std::vector<int64_t>& end,
                                          std::span<const double> values, const std::string& kind) {
  const std::string missing = "problem writing hyperslab to " + kind +
                              " dataset in h5 file: dataset '" + path + "' does not exist";
  const std::string failure =
      "problem writing hyperslab to " + kind + " dataset '" + path + "' in h5 file";
  return GuardedOperation(*this, NoFileForWriting(), path, missing, failure, [&] {
    std::vector<hsize_t> offset, count;
    for (size_t i = 0; i < start.size(); ++i) {
      // Clamping only keeps the unsigned casts in range; whether the block is acceptable is
      // decided from the unclamped arguments below.
      offset.push_back(static_cast<hsize_t>(std::max<int64_t>(start[i], 0)));
      count.push_back(static_cast<hsize_t>(std::max<int64_t>(end[i] - start[i], 0)));
    }
    const auto blockSize = ElementCount(count);
    // The comparison of start with end is needed besides the size: a reversed axis is clamped to a
    // count of 0 and would otherwise pass as an empty block when values is empty too.
    const bool validBlock =
        Extents(start) && Extents(end) && blockSize && *blockSize == values.size() &&
        std::equal(start.begin(), start.end(), end.begin(), std::less_equal<>());

    ScopedId dataset(H5Dopen2(fileHandle, path.c_str(), H5P_DEFAULT), H5Dclose);
    ScopedId fileSpace(dataset.valid() ? H5Dget_space(dataset.get()) : -1, H5Sclose);
    const int rank = static_cast<int>(count.size());
    // The rank must match, or the selection would read past the start and count arrays.
    bool written =
        validBlock && fileSpace.valid() && H5Sget_simple_extent_ndims(fileSpace.get()) == rank;
    // An empty block succeeds without a write, but only after the dataset was found to exist with
    // the right rank.
    if (written && *blockSize > 0) {
      // The memory side is a dense block of just the selected size, so values is read from its
      // start without gaps while the file side is scattered over the dataset.
      ScopedId memorySpace(H5Screate_simple(rank, count.data(), nullptr), H5Sclose);
      written = memorySpace.valid() &&
                H5Sselect_hyperslab(fileSpace.get(), H5S_SELECT_SET, offset.data(), nullptr,
                                    count.data(), nullptr) >= 0 &&
                H5Dwrite(dataset.get(), H5T_NATIVE_DOUBLE, memorySpace.get(), fileSpace.get(),
                         H5P_DEFAULT, values.data()) >= 0;
    }
    written = fileSpace.Release() && written;
    return dataset.Release() && written;
  });
}

// Shared by the readers of whole datasets. With throughGroup the dataset is read by leaf name
// below currentGroup, otherwise by full path from the file handle. The guard spans the opening of
// the group, the read and the closing.
MessageList HDF5FileClass::ReadDoubles(const std::string& path, std::vector<double>& values,
                                       bool throughGroup, const std::string& missingText,
                                       const std::string& failureText) {
  // Emptied before any check, so a closed file or a missing dataset does not leave old values
  // behind.
  values.clear();
  LibraryGuard guard;
  // The messages of OpenGroupOf are dropped; a group that failed to open surfaces in the read
  // itself.
  if (throughGroup && isOpen) OpenGroupOf(path);
  MessageList messages =
      GuardedOperation(*this, NoFileForReading(), path, missingText, failureText, [&] {
        const hid_t location = throughGroup ? currentGroup : fileHandle;
        std::vector<hsize_t> extents;
        return ReadAllDoubles(location, throughGroup ? LeafName(path) : path, values, extents);
      });
  if (throughGroup && isOpen) CloseCurrentGroup();
  return messages;
}

MessageList HDF5FileClass::ReadVector(const std::string& path, std::vector<double>& values) {
  return ReadDoubles(path, values, false, NotPresent(path),
                     "problem reading vector dataset '" + path + "' from h5 file");
}

MessageList HDF5FileClass::Read2DDataset(const std::string& path,
                                         std::vector<std::vector<double>>& rows) {
  return ReadRows(path, false, rows);
}

MessageList HDF5FileClass::Read2DDatasetFrontEnd(const std::string& path,
                                                 std::vector<std::vector<double>>& rows) {
  return ReadRows(path, true, rows);
}

// Reads all values in storage order and cuts them into rows. The two public forms differ only in
// how they decide whether the extents are to be taken as (rows, columns) or the other way round.
MessageList HDF5FileClass::ReadRows(const std::string& path, bool frontEnd,
                                    std::vector<std::vector<double>>& rows) {
  rows.clear();
  LibraryGuard guard;
  if (isOpen) {
    OpenGroupOf(path);
    CloseCurrentGroup();
  }
  return GuardedOperation(
      *this, NoFileForReading(), path, DoesNotExist(path), ProblemReadingDataset(path), [&] {
        std::vector<hsize_t> extents;
        std::vector<double> values;
        // The rank is checked before the values are read, so a box is refused without loading it.
        if (!DatasetExtents(fileHandle, path, extents) || extents.size() > 2 ||
            !ReadAllDoubles(fileHandle, path, values, extents))
          return false;
        // Extents (d0, d1); a vector of n values counts as (1, n), a scalar as (1, 1).
        const size_t d0 = extents.size() == 2 ? extents[0] : 1;
        const size_t d1 = extents.empty() ? 1 : extents.back();
        // The front-end form takes vectors and scalars as they are and accepts version "0.0". The
        // core form requires a version above "0.0" for every rank, so in a file without the
        // attribute a vector of 5 values comes out as five rows of one value.
        const bool ours = frontEnd ? extents.size() < 2 || IsVersionAtLeast("0.0")
                                   : IsVersionNewerThan("0.0");
        // Foreign extents (2, 3) holding 1 to 6 give 3 rows of 2: {1, 2}, {3, 4}, {5, 6}. The
        // values keep their order; only the cuts move.
        const size_t rowCount = ours ? d0 : d1;
        const size_t rowLength = ours ? d1 : d0;
        std::vector<std::vector<double>> result(rowCount);
        for (size_t r = 0; r < rowCount; ++r) {
          const auto first = values.begin() + static_cast<std::ptrdiff_t>(r * rowLength);
          result[r].assign(first, first + static_cast<std::ptrdiff_t>(rowLength));
        }
        // Handed over only once every row is copied, so a failure on the way leaves rows empty
        // rather than half filled.
        rows = std::move(result);
        return true;
      });
}

MessageList HDF5FileClass::ReadStringVector(const std::string& path,
                                            std::vector<std::string>& texts) {
  texts.clear();
  return GuardedOperation(
      *this, NoFileForReading(), path, NotPresent(path),
      "problem reading string vector dataset '" + path + "' from h5 file", [&] {
        ScopedId dataset(H5Dopen2(fileHandle, path.c_str(), H5P_DEFAULT), H5Dclose);
        ScopedId type(dataset.valid() ? H5Dget_type(dataset.get()) : -1, H5Tclose);
        ScopedId space(dataset.valid() ? H5Dget_space(dataset.get()) : -1, H5Sclose);
        // ReadStringElements supplies the memory type and the buffer; this callback only ties its
        // read to the open dataset.
        const auto read = [&](hid_t memoryType, void* buffer) {
          return H5Dread(dataset.get(), memoryType, H5S_ALL, H5S_ALL, H5P_DEFAULT, buffer);
        };
        return type.valid() && space.valid() &&
               ReadStringElements(type.get(), space.get(), read, texts);
      });
}

MessageList HDF5FileClass::ReadScalar(const std::string& path, double& value) {
  return GuardedOperation(
      *this, NoFileForReading(), path, NotPresent(path), ProblemReadingDataset(path), [&] {
        std::vector<hsize_t> extents;
        std::vector<double> values;
        // Tested before reading, so a large dataset is not loaded in vain and front() has an
        // element to return. Extents (1, 1, 1) pass, an extent of 0 does not. On failure value
        // keeps what it held.
        if (!DatasetExtents(fileHandle, path, extents) || ElementCount(extents) != size_t{1} ||
            !ReadAllDoubles(fileHandle, path, values, extents))
          return false;
        value = values.front();
        return true;
      });
}
