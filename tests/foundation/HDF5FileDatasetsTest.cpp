/*
 * Exercises how HDF5FileClass stores, rewrites, deletes and reads matrices, boxes, vectors and
 * texts. Tests write through the wrapper, then either read back through it or close it and inspect
 * layout, chunks and filters through the HDF5 C API. That order matters: the wrapper gives up the
 * file before the C API opens it and has to reopen it to read again. Foreign data takes the
 * opposite path, written by the C API and read by the wrapper.
 */
#include "foundation/HDF5FileClass.h"

#include <gtest/gtest.h>

#include <numeric>

#include "HDF5TestFiles.h"
#include "support/TempFolder.h"
#include "foundation/ImageDataClass.h"

namespace {

// An empty result means no error, so comparing with an expected text also fails when a call
// wrongly succeeds.
std::string FirstError(const MessageList& messages) {
  return messages.errors.empty() ? std::string() : messages.errors.front();
}

// Gives count values rising by one from start: Ramp(6, 10) holds 10 to 15, and Ramp(0) is empty.
std::vector<double> Ramp(size_t count, double start = 0) {
  std::vector<double> values(count);
  std::iota(values.begin(), values.end(), start);
  return values;
}

using Rows = std::vector<std::vector<double>>;

class HDF5Datasets : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(file.CreateFile(path).hasError); }
  // Closes the wrapper so that the C API can look at the file.
  DatasetStorage Storage(const std::string& dataset) {
    // After the first call the wrapper is already closed and only the C API runs. A test that
    // needs the wrapper again must reopen the file itself.
    if (file.isOpen) {
      EXPECT_FALSE(file.Close().hasError);
    }
    return StorageOf(path, dataset);
  }

  // Declaration order counts: path is built from folder, and members are destroyed in reverse,
  // which ends file before folder goes away.
  TempFolder folder;
  std::filesystem::path path = folder / "data.h5";
  HDF5FileClass file;
};

using Extents = std::vector<hsize_t>;

}  // namespace

// The element count picks the layout: 40 x 40 = 1600 is compact, 50 x 40 = 2000 is contiguous, 100
// x 100 = 10000 is still contiguous and 101 x 100 = 10100 is chunked.
TEST_F(HDF5Datasets, MatrixStorageFollowsTheSizeRules) {
  const struct {
    int32_t rows, columns;
    H5D_layout_t layout;
    // Chunks are cut along the rows only and keep the full width: 150 x 1000 stays whole, 250 x
    // 1000 becomes two chunks of 125 rows and 300 x 1000 three of 100. Empty for the other
    // layouts, where StorageOf leaves it unset.
    Extents chunk;
  } cases[] = {
      {1, 1, H5D_COMPACT, {}},
      {40, 40, H5D_COMPACT, {}},
      {50, 40, H5D_CONTIGUOUS, {}},
      {100, 100, H5D_CONTIGUOUS, {}},
      {101, 100, H5D_CHUNKED, {101, 100}},
      {150, 1000, H5D_CHUNKED, {150, 1000}},
      {300, 1000, H5D_CHUNKED, {100, 1000}},
      {250, 1000, H5D_CHUNKED, {125, 1000}},
  };
  for (const auto& c : cases) {
    const std::string name = "/m/r" + std::to_string(c.rows) + "c" + std::to_string(c.columns);
    // The call takes columns before rows, the reverse of the table and of the stored extents.
    ASSERT_FALSE(file.Create2DDataset(name, c.columns, c.rows).hasError);
  }
  file.Close();
  for (const auto& c : cases) {
    const std::string name = "/m/r" + std::to_string(c.rows) + "c" + std::to_string(c.columns);
    const DatasetStorage storage = StorageOf(path, name);
    EXPECT_EQ(storage.extents, (Extents{hsize_t(c.rows), hsize_t(c.columns)})) << name;
    EXPECT_EQ(storage.layout, c.layout) << name;
    EXPECT_EQ(storage.chunk, c.chunk) << name;
    // HDF5 applies filters only to chunked datasets, so shuffle and deflate are expected just
    // there.
    const bool chunked = c.layout == H5D_CHUNKED;
    EXPECT_EQ(storage.shuffle, chunked) << name;
    EXPECT_EQ(storage.deflateLevel, chunked ? 5 : -1) << name;
  }
}

// Boxes and vectors have other limits than matrices. A 2 x 2 x 2 box is already contiguous,
// although a matrix of 1600 values is compact, and a vector of 20000 stays contiguous and
// unfiltered, although a matrix of 10100 is chunked.
TEST_F(HDF5Datasets, BoxAndVectorStorageFollowTheSizeRules) {
  ASSERT_FALSE(file.Create3DDataset("/b/small", 10, 10, 10).hasError);
  ASSERT_FALSE(file.Create3DDataset("/b/tiny", 2, 2, 2).hasError);
  ASSERT_FALSE(file.Create3DDataset("/b/one", 30, 30, 30).hasError);
  ASSERT_FALSE(file.Create3DDataset("/b/cut", 100, 100, 30).hasError);  // z = 30 cut in 3
  ASSERT_FALSE(file.WriteVector("/v/1999", Ramp(1999)).hasError);
  ASSERT_FALSE(file.WriteVector("/v/2000", Ramp(2000)).hasError);
  ASSERT_FALSE(file.WriteVector("/v/20000", Ramp(20000)).hasError);
  ASSERT_FALSE(file.WriteStringVector("/v/texts", {"a", "b"}).hasError);
  file.Close();

  EXPECT_EQ(StorageOf(path, "/b/small").layout, H5D_CONTIGUOUS);
  EXPECT_EQ(StorageOf(path, "/b/tiny").layout, H5D_CONTIGUOUS);
  const DatasetStorage one = StorageOf(path, "/b/one");
  EXPECT_EQ(one.layout, H5D_CHUNKED);
  EXPECT_EQ(one.chunk, (Extents{30, 30, 30}));
  EXPECT_TRUE(one.shuffle);
  EXPECT_EQ(one.deflateLevel, 5);
  const DatasetStorage cut = StorageOf(path, "/b/cut");
  // The last argument becomes the first, slowest extent. Along it the 300000 values are split into
  // three chunks of 100000.
  EXPECT_EQ(cut.extents, (Extents{30, 100, 100}));
  EXPECT_EQ(cut.chunk, (Extents{10, 100, 100}));

  EXPECT_EQ(StorageOf(path, "/v/1999").layout, H5D_COMPACT);
  EXPECT_EQ(StorageOf(path, "/v/2000").layout, H5D_CONTIGUOUS);
  const DatasetStorage large = StorageOf(path, "/v/20000");
  EXPECT_EQ(large.layout, H5D_CONTIGUOUS);
  EXPECT_EQ(large.deflateLevel, -1);
  EXPECT_EQ(StorageOf(path, "/v/texts").layout, H5D_CONTIGUOUS);
}

TEST_F(HDF5Datasets, MatricesWrittenWholeComeBackRowByRow) {
  const struct {
    int32_t rows, columns;
    H5D_layout_t layout;
  } cases[] = {{4, 3, H5D_COMPACT}, {50, 40, H5D_CONTIGUOUS}, {101, 100, H5D_CHUNKED}};
  for (const auto& c : cases) {
    const std::string name = "/w/" + std::to_string(c.rows);
    const std::vector<double> values = Ramp(size_t(c.rows) * c.columns, 0.5);
    ASSERT_FALSE(file.Write2DDataset(name, c.columns, c.rows, values).hasError);
    Rows rows;
    ASSERT_FALSE(file.Read2DDataset(name, rows).hasError);
    ASSERT_EQ(rows.size(), size_t(c.rows));
    for (int32_t r = 0; r < c.rows; ++r) {
      ASSERT_EQ(rows[r].size(), size_t(c.columns));
      // Row r covers the flat indices r * columns to (r + 1) * columns - 1. In the 4 x 3 matrix
      // row 1 spans indices 3 to 5, so it begins with 3.5 and ends with 5.5.
      EXPECT_EQ(rows[r].front(), values[size_t(r) * c.columns]);
      EXPECT_EQ(rows[r].back(), values[size_t(r + 1) * c.columns - 1]);
    }
    std::vector<double> flat;
    ASSERT_FALSE(file.ReadVector(name, flat).hasError);
    EXPECT_EQ(flat, values);
  }
  // A separate loop, because the first Storage call closes the wrapper and the reads above need it
  // open.
  for (const auto& c : cases)
    EXPECT_EQ(Storage("/w/" + std::to_string(c.rows)).layout, c.layout) << c.rows;
}

// Write2DDataset creates a missing dataset and overwrites one with equal extents. Any other shape
// is refused and must leave the old values untouched.
TEST_F(HDF5Datasets, RewritingAMatrixNeedsTheSameExtents) {
  ASSERT_FALSE(file.Write2DDataset("/m", 3, 2, Ramp(6)).hasError);
  ASSERT_FALSE(file.Write2DDataset("/m", 3, 2, Ramp(6, 10)).hasError);
  std::vector<double> values;
  ASSERT_FALSE(file.ReadVector("/m", values).hasError);
  EXPECT_EQ(values, Ramp(6, 10));

  EXPECT_EQ(FirstError(file.Write2DDataset("/m", 4, 2, Ramp(8, 50))),
            "problem writing dataset '/m' to h5 file");
  // The six values would fit, yet 3 x 2 is refused for a stored 2 x 3: the extents are compared,
  // not just the element count.
  EXPECT_EQ(FirstError(file.Write2DDataset("/m", 2, 3, Ramp(6, 50))),
            "problem writing dataset '/m' to h5 file");
  ASSERT_FALSE(file.ReadVector("/m", values).hasError);
  EXPECT_EQ(values, Ramp(6, 10));

  // The values must hold exactly rows x columns elements.
  EXPECT_EQ(FirstError(file.Write2DDataset("/short", 3, 2, Ramp(5))),
            "problem writing dataset '/short' to h5 file");
  EXPECT_EQ(FirstError(file.Write2DDataset("/large", 100, 30, Ramp(2999))),
            "problem writing dataset '/large' to h5 file");
  EXPECT_EQ(FirstError(file.Write2DDataset("/negative", -1, 2, Ramp(0))),
            "problem writing dataset '/negative' to h5 file");
  EXPECT_FALSE(file.PathExists("/short"));
  EXPECT_FALSE(file.PathExists("/large"));
}

TEST_F(HDF5Datasets, CreatingAnExistingDatasetFails) {
  ASSERT_FALSE(file.Create2DDataset("/m", 2, 2).hasError);
  ASSERT_FALSE(file.Create3DDataset("/b", 2, 2, 2).hasError);
  EXPECT_EQ(FirstError(file.Create2DDataset("/m", 2, 2)),
            "problem creating new 2d dataset in h5 file: dataset '/m' already exists");
  EXPECT_EQ(FirstError(file.Create3DDataset("/b", 2, 2, 2)),
            "problem creating new 3d dataset in h5 file: dataset '/b' already exists");
  EXPECT_EQ(FirstError(file.Create2DDataset("/n", -2, 2)),
            "problem creating dataset '/n' in h5 file");
  EXPECT_TRUE(file.Create3DDataset("/b/inside", 2, 2, 2).hasError);  // "/b" is no group
}

// The pixels differ from each other, from 0.001 up to 0.025 at (2, 4), and the shape is uneven, so
// a transposed image would fail both checks.
TEST_F(HDF5Datasets, ImagesAreStoredWithTheirShape) {
  ImageDataClass image;
  Rows pixels(3, std::vector<double>(5));
  for (size_t r = 0; r < 3; ++r)
    for (size_t c = 0; c < 5; ++c) pixels[r][c] = 1e-3 * (10 * r + c + 1);
  ASSERT_FALSE(image.SetFrom2DVector(pixels).hasError);
  ASSERT_FALSE(file.WriteImageData("/inputfiles/tau", image).hasError);
  Rows read;
  ASSERT_FALSE(file.Read2DDataset("/inputfiles/tau", read).hasError);
  EXPECT_EQ(read, pixels);
  EXPECT_EQ(Storage("/inputfiles/tau").extents, (Extents{3, 5}));
}

// WriteVector and WriteStringVector only create. A second write to the same path fails, unlike
// with Write2DDataset or ReplaceVector, and the first contents must survive.
TEST_F(HDF5Datasets, VectorsAndTextsRoundTripAndAreNeverReplaced) {
  const std::vector<double> values{1.5, -2, 3e-20};
  const std::vector<std::string> texts{"Voc", "", "\xCE\xB7 (%)", "a longer text, with comma"};
  ASSERT_FALSE(file.WriteVector("/r/v", values).hasError);
  ASSERT_FALSE(file.WriteVector("/r/empty", std::vector<double>{}).hasError);
  ASSERT_FALSE(file.WriteStringVector("/r/t", texts).hasError);
  // Lists pass through a conversion buffer sized to them: one text, and many long ones.
  std::vector<std::string> many(3000);
  // Lengths run from 0 to 699 and start again, so text 700 is empty and text 701 is a single 'z'.
  // The changing letter reveals texts that swap places.
  for (size_t i = 0; i < many.size(); ++i) many[i] = std::string(i % 700, static_cast<char>('a' + i % 26));
  ASSERT_FALSE(file.WriteStringVector("/r/one", {"x"}).hasError);
  ASSERT_FALSE(file.WriteStringVector("/r/many", many).hasError);
  EXPECT_EQ(FirstError(file.WriteVector("/r/v", std::vector<double>{9})),
            "cannot write vector data: dataset already exists");
  EXPECT_EQ(FirstError(file.WriteStringVector("/r/t", {"x"})),
            "cannot write vector data: dataset already exists");

  ASSERT_FALSE(file.Close().hasError);
  ASSERT_FALSE(file.OpenReadOnly(path).hasError);
  std::vector<double> readValues{7};
  std::vector<std::string> readTexts{"stale"};
  ASSERT_FALSE(file.ReadVector("/r/v", readValues).hasError);
  EXPECT_EQ(readValues, values);
  // readValues still holds three numbers from the read above, so reading an empty dataset must
  // clear it.
  ASSERT_FALSE(file.ReadVector("/r/empty", readValues).hasError);
  EXPECT_TRUE(readValues.empty());
  ASSERT_FALSE(file.ReadStringVector("/r/t", readTexts).hasError);
  EXPECT_EQ(readTexts, texts);
  ASSERT_FALSE(file.ReadStringVector("/r/one", readTexts).hasError);
  EXPECT_EQ(readTexts, std::vector<std::string>{"x"});
  ASSERT_FALSE(file.ReadStringVector("/r/many", readTexts).hasError);
  EXPECT_EQ(readTexts, many);

  Rows rows;
  ASSERT_FALSE(file.Read2DDataset("/r/v", rows).hasError);
  // A vector written by the wrapper comes back as one row. The vector in the foreign file further
  // down yields one row per value instead.
  EXPECT_EQ(rows, (Rows{values}));
}

// ReplaceVector creates a missing dataset and otherwise leaves a one-dimensional list of doubles.
// The attribute survives only if type, rank and length already agree: the text list and the matrix
// have two elements like their replacements, yet lose it.
TEST_F(HDF5Datasets, ReplacingAVectorKeepsItsAttributesOnlyWhenTheLengthStays) {
  ASSERT_FALSE(file.ReplaceVector("/r/new", std::vector<double>{1, 2}).hasError);
  ASSERT_FALSE(file.WriteVector("/r/same", std::vector<double>{1, 2, 3}).hasError);
  ASSERT_FALSE(file.WriteVector("/r/longer", std::vector<double>{1, 2}).hasError);
  ASSERT_FALSE(file.WriteStringVector("/r/text", {"a", "b"}).hasError);
  ASSERT_FALSE(file.Write2DDataset("/r/matrix", 2, 1, std::vector<double>{1, 2}).hasError);
  for (const char* name : {"/r/same", "/r/longer", "/r/text", "/r/matrix"})
    ASSERT_FALSE(file.WriteIntAttribute(name, "Index", 7).hasError) << name;

  const struct {
    const char* path;
    std::vector<double> values;
    bool keepsAttribute;
  } cases[] = {
      {"/r/same", {4, 5, 6}, true},
      {"/r/longer", {4, 5, 6, 7}, false},
      {"/r/text", {8, 9}, false},
      {"/r/matrix", {3, 4}, false},
  };
  for (const auto& c : cases) ASSERT_FALSE(file.ReplaceVector(c.path, c.values).hasError) << c.path;

  for (const auto& c : cases) {
    // Storage closes the wrapper, so each pass reopens the file before reading. The single extent
    // also proves that the matrix lost its second dimension.
    EXPECT_EQ(Storage(c.path).extents, (Extents{c.values.size()})) << c.path;
    ASSERT_FALSE(file.OpenReadOnly(path).hasError);
    std::vector<double> read;
    ASSERT_FALSE(file.ReadVector(c.path, read).hasError) << c.path;
    EXPECT_EQ(read, c.values) << c.path;
    EXPECT_EQ(file.HasAttribute(c.path, "Index"), c.keepsAttribute) << c.path;
  }
  std::vector<double> read;
  // The last pass of the loop left the file open, so no further open is needed.
  ASSERT_FALSE(file.ReadVector("/r/new", read).hasError);
  EXPECT_EQ(read, (std::vector<double>{1, 2}));
  file.Close();
  EXPECT_EQ(FirstError(file.ReplaceVector("/r/new", std::vector<double>{1})),
            "problem writing data to h5 file: no h5 file open");
}

TEST_F(HDF5Datasets, DeletingRemovesDatasetsButNotGroups) {
  ASSERT_FALSE(file.WriteVector("/g/v", std::vector<double>{1}).hasError);
  ASSERT_FALSE(file.DeleteDataset("/g/v").hasError);
  EXPECT_FALSE(file.PathExists("/g/v"));
  EXPECT_TRUE(file.PathExists("/g"));
  EXPECT_EQ(FirstError(file.DeleteDataset("/g/v")), "dataset '/g/v' not present in h5 file");
  EXPECT_EQ(FirstError(file.DeleteDataset("/g")), "problem deleting dataset '/g' from h5 file");
  EXPECT_TRUE(file.PathExists("/g"));
  // WriteVector refuses existing names, so its success proves that the deleted path is free again.
  ASSERT_FALSE(file.WriteVector("/g/v", std::vector<double>{2}).hasError);
}

// ReadVector flattens whichever rank it meets here, from scalar to box, while Read2DDataset
// refuses more than two dimensions. Reading numbers as texts, or texts as numbers, is an error.
TEST_F(HDF5Datasets, ForeignFilesAreReadWithoutTrustingTheirShape) {
  // HDF5 cannot truncate a file that is still open, and raw recreates this very path.
  file.Close();
  std::vector<double> box(60);
  for (size_t a = 0; a < 4; ++a)
    for (size_t b = 0; b < 3; ++b)
      for (size_t c = 0; c < 5; ++c) box[(a * 3 + b) * 5 + c] = 100.0 * a + 10.0 * b + c;
  {
    RawHDF5File raw(path, true);
    raw.WriteDoubles("/box", {4, 3, 5}, box);
    raw.WriteDoubles("/vector", {7}, Ramp(7, 1));
    raw.WriteDoubles("/matrix", {2, 3}, Ramp(6));
    raw.WriteDoubles("/scalar", {}, {42});
    raw.WriteDoubles("/four", {2, 2, 1, 1}, Ramp(4));
    raw.WriteVariableTexts("/texts", {"first", nullptr, ""});
    // Eight bytes hold two texts of four. The explicit length keeps the NUL bytes in the literal,
    // and the second text fills its slot without a terminator, so the reader must stop at the
    // size.
    raw.WriteFixedTexts("/fixed", 4, std::string("ab\0\0wxyz", 8));
  }
  ASSERT_FALSE(file.OpenReadOnly(path).hasError);
  std::vector<double> values;
  ASSERT_FALSE(file.ReadVector("/box", values).hasError);
  EXPECT_EQ(values, box);
  ASSERT_FALSE(file.ReadVector("/scalar", values).hasError);
  EXPECT_EQ(values, (std::vector<double>{42}));

  Rows rows;
  ASSERT_FALSE(file.Read2DDataset("/vector", rows).hasError);
  EXPECT_EQ(rows, (Rows{{1}, {2}, {3}, {4}, {5}, {6}, {7}}));
  // Stored (2, 3): reshaped into 3 rows of 2 values, not transposed.
  ASSERT_FALSE(file.Read2DDataset("/matrix", rows).hasError);
  EXPECT_EQ(rows, (Rows{{0, 1}, {2, 3}, {4, 5}}));
  ASSERT_FALSE(file.Read2DDataset("/scalar", rows).hasError);
  EXPECT_EQ(rows, (Rows{{42}}));
  // rows still holds the 42 of the read before, so the check that follows shows that a refused
  // read clears it.
  EXPECT_EQ(FirstError(file.Read2DDataset("/box", rows)),
            "problem reading dataset '/box' from h5 file");
  EXPECT_TRUE(rows.empty());
  EXPECT_EQ(FirstError(file.Read2DDataset("/four", rows)),
            "problem reading dataset '/four' from h5 file");

  std::vector<std::string> texts;
  ASSERT_FALSE(file.ReadStringVector("/texts", texts).hasError);
  EXPECT_EQ(texts, (std::vector<std::string>{"first", "", ""}));
  ASSERT_FALSE(file.ReadStringVector("/fixed", texts).hasError);
  EXPECT_EQ(texts, (std::vector<std::string>{"ab", "wxyz"}));
  EXPECT_EQ(FirstError(file.ReadStringVector("/vector", texts)),
            "problem reading string vector dataset '/vector' from h5 file");
  EXPECT_EQ(FirstError(file.ReadVector("/texts", values)),
            "problem reading vector dataset '/texts' from h5 file");
}

// The wording for a missing dataset differs: Read2DDataset says "does not exist", the other reads
// say "not present".
TEST_F(HDF5Datasets, ReadsReportClosedFilesAndMissingDatasets) {
  std::vector<double> values;
  Rows rows;
  std::vector<std::string> texts;
  double scalar = 0;
  EXPECT_EQ(FirstError(file.ReadVector("/none", values)), "dataset '/none' not present in h5 file");
  EXPECT_EQ(FirstError(file.Read2DDataset("/none", rows)),
            "dataset '/none' does not exist in h5 file");
  EXPECT_EQ(FirstError(file.ReadStringVector("/none", texts)),
            "dataset '/none' not present in h5 file");
  EXPECT_EQ(FirstError(file.ReadScalar("/none", scalar)), "dataset '/none' not present in h5 file");

  file.Close();
  // A closed file outranks other problems: WriteHyperslab2D gets no values for a block of one, yet
  // the message is about the file.
  const std::string closedRead = "problem reading data from h5 file: no h5 file open";
  const std::string closedWrite = "problem writing data to h5 file: no h5 file open";
  EXPECT_EQ(FirstError(file.ReadVector("/v", values)), closedRead);
  EXPECT_EQ(FirstError(file.Read2DDataset("/v", rows)), closedRead);
  EXPECT_EQ(FirstError(file.ReadStringVector("/v", texts)), closedRead);
  EXPECT_EQ(FirstError(file.ReadScalar("/v", scalar)), closedRead);
  EXPECT_EQ(FirstError(file.WriteVector("/v", values)), closedWrite);
  EXPECT_EQ(FirstError(file.WriteStringVector("/v", texts)), closedWrite);
  EXPECT_EQ(FirstError(file.Write2DDataset("/v", 0, 0, values)), closedWrite);
  EXPECT_EQ(FirstError(file.Create2DDataset("/v", 1, 1)), closedWrite);
  EXPECT_EQ(FirstError(file.Create3DDataset("/v", 1, 1, 1)), closedWrite);
  EXPECT_EQ(FirstError(file.WriteHyperslab2D("/v", 0, 0, 1, 1, values)), closedWrite);
  EXPECT_EQ(FirstError(file.WriteHyperslab3D("/v", 0, 0, 0, 1, 1, 1, values)), closedWrite);
}

// Both a vector of length 1 and a 1 x 1 matrix count as scalars; lengths 2 and 0 are refused.
TEST_F(HDF5Datasets, ScalarsHoldExactlyOneValue) {
  ASSERT_FALSE(file.WriteVector("/one", std::vector<double>{0.7}).hasError);
  ASSERT_FALSE(file.Write2DDataset("/oneByOne", 1, 1, std::vector<double>{-3}).hasError);
  ASSERT_FALSE(file.WriteVector("/two", std::vector<double>{1, 2}).hasError);
  ASSERT_FALSE(file.WriteVector("/none", std::vector<double>{}).hasError);
  double value = 0;
  ASSERT_FALSE(file.ReadScalar("/one", value).hasError);
  EXPECT_EQ(value, 0.7);
  ASSERT_FALSE(file.ReadScalar("/oneByOne", value).hasError);
  EXPECT_EQ(value, -3);
  EXPECT_EQ(FirstError(file.ReadScalar("/two", value)),
            "problem reading dataset '/two' from h5 file");
  EXPECT_EQ(FirstError(file.ReadScalar("/none", value)),
            "problem reading dataset '/none' from h5 file");
  // A refused read leaves the last good value in place, unlike Read2DDataset, which empties its
  // rows.
  EXPECT_EQ(value, -3);
}

TEST_F(HDF5Datasets, LargeMapsAreFilledBlockByBlock) {
  // 60 rows x 50 columns, filled as two blocks of 30 rows; value = 1000 row + column.
  ASSERT_FALSE(file.Create2DDataset("/maps/g", 50, 60).hasError);
  // The second half goes first, so a block write may not assume that it starts at the beginning.
  for (int32_t first : {30, 0}) {
    std::vector<double> block;
    for (int32_t r = first; r < first + 30; ++r)
      for (int32_t c = 0; c < 50; ++c) block.push_back(1000.0 * r + c);
    // The arguments are first column, first row, end column and end row, with the ends excluded.
    // The block from (0, 30) to (50, 60) takes 1500 values.
    ASSERT_FALSE(file.WriteHyperslab2D("/maps/g", 0, first, 50, first + 30, block).hasError);
  }
  Rows rows;
  ASSERT_FALSE(file.Read2DDataset("/maps/g", rows).hasError);
  ASSERT_EQ(rows.size(), 60u);
  EXPECT_EQ(rows[0][0], 0);
  EXPECT_EQ(rows[29][49], 29049);
  EXPECT_EQ(rows[30][7], 30007);
  EXPECT_EQ(rows[59][49], 59049);

  // A box (z, y, x) = (3, 2, 4) filled one z-slice at a time; value = 100 z + 10 y + x.
  ASSERT_FALSE(file.Create3DDataset("/maps/box", 4, 2, 3).hasError);
  for (int32_t z = 0; z < 3; ++z) {
    std::vector<double> slice;
    for (int32_t y = 0; y < 2; ++y)
      for (int32_t x = 0; x < 4; ++x) slice.push_back(100.0 * z + 10.0 * y + x);
    ASSERT_FALSE(file.WriteHyperslab3D("/maps/box", 0, 0, z, 4, 2, z + 1, slice).hasError);
  }
  std::vector<double> values;
  ASSERT_FALSE(file.ReadVector("/maps/box", values).hasError);
  ASSERT_EQ(values.size(), 24u);
  EXPECT_EQ(values[0], 0);
  EXPECT_EQ(values[4 + 3], 13);
  // A slice holds 8 values and a row 4, so index 21 is z = 2, y = 1, x = 1 and the value is 200 +
  // 10 + 1.
  EXPECT_EQ(values[2 * 8 + 4 + 1], 211);
}

TEST_F(HDF5Datasets, BlockWritesOutsideTheDatasetFail) {
  ASSERT_FALSE(file.Create2DDataset("/g", 4, 3).hasError);
  ASSERT_FALSE(file.Create3DDataset("/b", 2, 2, 2).hasError);
  const std::string failure2d = "problem writing hyperslab to 2d dataset '/g' in h5 file";
  EXPECT_EQ(
      FirstError(file.WriteHyperslab2D("/missing", 0, 0, 1, 1, Ramp(1))),
      "problem writing hyperslab to 2d dataset in h5 file: dataset '/missing' does not exist");
  EXPECT_EQ(
      FirstError(file.WriteHyperslab3D("/missing", 0, 0, 0, 1, 1, 1, Ramp(1))),
      "problem writing hyperslab to 3d dataset in h5 file: dataset '/missing' does not exist");
  // Each call breaks one rule: columns 2 to 6 overrun a width of 4, a 2 x 2 block gets three
  // values, the end column lies before the start, and the start is negative. In the first and last
  // call the value count fits, so only the range can be at fault.
  EXPECT_EQ(FirstError(file.WriteHyperslab2D("/g", 2, 0, 6, 1, Ramp(4))), failure2d);
  EXPECT_EQ(FirstError(file.WriteHyperslab2D("/g", 0, 0, 2, 2, Ramp(3))), failure2d);
  EXPECT_EQ(FirstError(file.WriteHyperslab2D("/g", 2, 0, 1, 1, Ramp(0))), failure2d);
  EXPECT_EQ(FirstError(file.WriteHyperslab2D("/g", -1, 0, 1, 1, Ramp(2))), failure2d);
  // The rank must match: a 2-D block into a box and a 3-D block into a matrix are refused.
  EXPECT_EQ(FirstError(file.WriteHyperslab2D("/b", 0, 0, 1, 1, Ramp(1))),
            "problem writing hyperslab to 2d dataset '/b' in h5 file");
  EXPECT_EQ(FirstError(file.WriteHyperslab3D("/g", 0, 0, 0, 1, 1, 1, Ramp(1))),
            "problem writing hyperslab to 3d dataset '/g' in h5 file");
}
