/*
 * Checks the read side of HDF5FileClass: planes cut from a box, extents, raw values, dataset
 * details and matrix rows. The fixture writes a box and a matrix through the wrapper, and its
 * tests read from the same open file. The box values are a linear formula of the three indices, so
 * that formula also gives the expected value between two slices. The last test works without the
 * fixture, on files made through the C API.
 */
#include "foundation/HDF5FileClass.h"

#include <gtest/gtest.h>

#include <cmath>

#include "HDF5TestFiles.h"
#include "support/TempFolder.h"

namespace {

std::string FirstError(const MessageList& messages) {
  return messages.errors.empty() ? std::string() : messages.errors.front();
}

using Rows = std::vector<std::vector<double>>;

// A 4 x 3 x 5 box (storage order, last index fastest) with v(a, b, c) = 100a + 10b + c,
// and a 2 x 7 matrix, written by the wrapper.
class HDF5Reading : public ::testing::Test {
 protected:
  // Create3DDataset and WriteHyperslab3D take the fastest axis first, so 5, 3, 4 gives the storage
  // order 4 x 3 x 5. The values must be pushed with c innermost to match it.
  void SetUp() override {
    ASSERT_FALSE(file.CreateFile(path).hasError);
    ASSERT_FALSE(file.Create3DDataset("/maps/box", 5, 3, 4).hasError);
    std::vector<double> box;
    for (int a = 0; a < 4; ++a)
      for (int b = 0; b < 3; ++b)
        for (int c = 0; c < 5; ++c) box.push_back(Value(a, b, c));
    ASSERT_FALSE(file.WriteHyperslab3D("/maps/box", 0, 0, 0, 5, 3, 4, box).hasError);
    ASSERT_FALSE(file.Write2DDataset("/maps/matrix", 7, 2, std::vector<double>(14, 1)).hasError);
  }
  // Taking doubles lets a fractional index stand for a point between slices: Value(1, 2, 2.25) is
  // 122.25, the same as 0.75 * 122 + 0.25 * 123.
  static double Value(double a, double b, double c) { return 100 * a + 10 * b + c; }

  TempFolder folder;
  std::filesystem::path path = folder / "maps.h5";
  HDF5FileClass file;
};

}  // namespace

// XY fixes the last storage index, XZ the first and YZ the middle one. A position between two
// slices blends them by distance, while one past the last slice but below the extent returns that
// slice alone: XY at 4.5 equals XY at 4.
TEST_F(HDF5Reading, PlanesOfABoxInterpolateBetweenSlices) {
  const struct {
    const char* plane;
    double position;
    size_t rows, columns;
    // Expected value at plane row r, column c.
    double (*expected)(size_t r, size_t c);
  } cases[] = {
      {"XY", 2.25, 4, 3, [](size_t r, size_t c) { return Value(r, c, 2.25); }},
      {"XY", 2, 4, 3, [](size_t r, size_t c) { return Value(r, c, 2); }},
      {"XY", 4.5, 4, 3, [](size_t r, size_t c) { return Value(r, c, 4); }},
      {"XY", 4, 4, 3, [](size_t r, size_t c) { return Value(r, c, 4); }},
      {"XZ", 1, 5, 3, [](size_t r, size_t c) { return Value(1, c, r); }},
      {"XZ", 0.5, 5, 3, [](size_t r, size_t c) { return Value(0.5, c, r); }},
      {"XZ", 3.5, 5, 3, [](size_t r, size_t c) { return Value(3, c, r); }},
      {"YZ", 0.25, 5, 4, [](size_t r, size_t c) { return Value(c, 0.25, r); }},
      {"YZ", 2, 5, 4, [](size_t r, size_t c) { return Value(c, 2, r); }},
      // Planes 1 and 2 weighted 0.75 and 0.25; the last plane alone.
      {"XZ", 1.25, 5, 3, [](size_t r, size_t c) { return Value(1.25, c, r); }},
      {"YZ", 1.25, 5, 4, [](size_t r, size_t c) { return Value(c, 1.25, r); }},
      {"XZ", 3, 5, 3, [](size_t r, size_t c) { return Value(3, c, r); }},
  };
  for (const auto& p : cases) {
    // Starts with a leftover row because the read must replace the contents.
    Rows rows{{99}};
    ASSERT_FALSE(file.ReadPlane3D("/maps/box", p.plane, p.position, rows).hasError)
        << p.plane << " " << p.position;
    ASSERT_EQ(rows.size(), p.rows) << p.plane << " " << p.position;
    for (size_t r = 0; r < p.rows; ++r) {
      ASSERT_EQ(rows[r].size(), p.columns);
      for (size_t c = 0; c < p.columns; ++c)
        EXPECT_NEAR(rows[r][c], p.expected(r, c), 1e-12)
            << p.plane << " " << p.position << " at " << r << "," << c;
    }
  }
}

// The position must be at least 0 and below the extent of the fixed axis: 5 for XY, 4 for XZ, 3
// for YZ. NaN fails every ordered comparison, so testing position < 0 would not catch it, and
// 1e300 fits no integer index, so it has to be compared as a double.
TEST_F(HDF5Reading, PlaneErrors) {
  const std::string start = "problem reading hyperslab from 3d dataset in h5 file: ";
  const struct {
    const char* path;
    const char* plane;
    double position;
    std::string error;
  } cases[] = {
      {"/maps/box", "XY", 5, start + "index is larger than size"},
      {"/maps/box", "XZ", 4, start + "index is larger than size"},
      {"/maps/box", "YZ", 1e300, start + "index is larger than size"},
      {"/maps/matrix", "XY", 0, start + "dataset '/maps/matrix' is not a 3D dataset"},
      {"/maps/none", "XY", 0, start + "dataset '/maps/none' does not exist"},
      {"/maps/box", "ZZ", 0, start + "invalid plane or position"},
      {"/maps/box", "xy", 0, start + "invalid plane or position"},
      {"/maps/box", "XY", -0.5, start + "invalid plane or position"},
      {"/maps/box", "XY", std::nan(""), start + "invalid plane or position"},
  };
  for (const auto& c : cases) {
    Rows rows{{1}};
    EXPECT_EQ(FirstError(file.ReadPlane3D(c.path, c.plane, c.position, rows)), c.error)
        << c.path << " " << c.plane << " " << c.position;
    EXPECT_TRUE(rows.empty());
  }
  file.Close();
  Rows rows;
  EXPECT_EQ(FirstError(file.ReadPlane3D("/maps/box", "XY", 0, rows)),
            "problem reading data from h5 file: no h5 file open");
}

// The result is the largest extent over all axes, so 2 x 7 gives 7. There is no message list here:
// a missing dataset, a group and a closed file all come back as -1.
TEST_F(HDF5Reading, LargestExtent) {
  EXPECT_EQ(file.GetLargestExtent("/maps/matrix"), 7);
  EXPECT_EQ(file.GetLargestExtent("/maps/box"), 5);
  ASSERT_FALSE(file.WriteVector("/v", std::vector<double>(9, 0)).hasError);
  EXPECT_EQ(file.GetLargestExtent("/v"), 9);
  EXPECT_EQ(file.GetLargestExtent("/missing"), -1);
  EXPECT_EQ(file.GetLargestExtent("/maps"), -1);  // a group
  file.Close();
  EXPECT_EQ(file.GetLargestExtent("/maps/matrix"), -1);
}

TEST_F(HDF5Reading, RawValuesAreSizedByTheDataset) {
  std::vector<double> map(600);
  for (size_t i = 0; i < map.size(); ++i) map[i] = 0.5 * i;
  ASSERT_FALSE(file.Write2DDataset("/maps/m20x30", 30, 20, map).hasError);
  // The list is too short here, with 3 values, and too long below, with 5000. Both reads must
  // resize it to the 600 stored values.
  std::vector<double> values(3, -1);
  ASSERT_FALSE(file.ReadDoubleData("/maps/m20x30", values).hasError);
  EXPECT_EQ(values, map);
  values.assign(5000, -1);
  ASSERT_FALSE(file.ReadDoubleDataInGroup("/maps/m20x30", values).hasError);
  EXPECT_EQ(values, map);

  // The two calls return the same values but word a missing dataset differently.
  EXPECT_EQ(FirstError(file.ReadDoubleData("/maps/none", values)),
            "dataset '/maps/none' not present in h5 file");
  EXPECT_EQ(FirstError(file.ReadDoubleDataInGroup("/maps/none", values)),
            "dataset '/maps/none' does not exist in h5 file");
  ASSERT_FALSE(file.WriteStringVector("/maps/names", {"a"}).hasError);
  EXPECT_EQ(FirstError(file.ReadDoubleData("/maps/names", values)),
            "problem reading dataset '/maps/names' from h5 file");
  EXPECT_EQ(FirstError(file.ReadDoubleDataInGroup("/maps/names", values)),
            "problem reading dataset '/maps/names' from h5 file");
  file.Close();
  EXPECT_EQ(FirstError(file.ReadDoubleData("/maps/m20x30", values)),
            "problem reading data from h5 file: no h5 file open");
  EXPECT_EQ(FirstError(file.ReadDoubleDataInGroup("/maps/m20x30", values)),
            "problem reading data from h5 file: no h5 file open");
}

TEST_F(HDF5Reading, DetailListsAreParallelAndReplaced) {
  for (const auto& [name, unit, index] :
       {std::tuple{"Voc", "V", 2}, std::tuple{"Jsc", "mA/cm2", 1}}) {
    const std::string dataset = std::string("/Scalars/") + name;
    ASSERT_FALSE(file.WriteVector(dataset, std::vector<double>{1}).hasError);
    ASSERT_FALSE(file.WriteStringAttribute(dataset, "Group", "Cell").hasError);
    ASSERT_FALSE(file.WriteStringAttribute(dataset, "Unit", unit).hasError);
    ASSERT_FALSE(file.WriteIntAttribute(dataset, "Index", index).hasError);
  }
  // The lists start with different lengths and must end with one entry per dataset, so that one
  // index addresses the same dataset in all four. A missing description therefore becomes an empty
  // string instead of being left out. The labels come from the "Group" attribute.
  std::vector<std::string> names{"x", "y", "z"}, units{"u"}, descriptions{"d"}, labels;
  ASSERT_FALSE(file.ListDatasetDetails("/Scalars", names, units, descriptions, labels).hasError);
  EXPECT_EQ(names, (std::vector<std::string>{"Jsc", "Voc"}));
  EXPECT_EQ(units, (std::vector<std::string>{"mA/cm2", "V"}));
  EXPECT_EQ(descriptions, (std::vector<std::string>{"", ""}));
  EXPECT_EQ(labels, (std::vector<std::string>{"Cell", "Cell"}));
  EXPECT_EQ(FirstError(file.ListDatasetDetails("/none", names, units, descriptions, labels)),
            "problem getting datasets of group /none");
  EXPECT_EQ(names.size(), 2u);
}

// The front-end read returns a vector as one row, where Read2DDataset gives one row per value.
// Without "h5Version", a matrix stored as (3, 2) is regrouped into 2 rows of 3, its values still
// in storage order; with the attribute it keeps its stored shape.
TEST(HDF5FrontEndRows, VectorIsOneRowAndForeignMatricesAreReshaped) {
  TempFolder folder;
  const std::filesystem::path foreign = folder / "foreign.h5";
  {
    RawHDF5File raw(foreign, true);
    raw.WriteDoubles("/v", {4}, {1, 2, 3, 4});
    raw.WriteDoubles("/m", {3, 2}, {1, 2, 3, 4, 5, 6});
  }
  HDF5FileClass file;
  ASSERT_FALSE(file.OpenReadOnly(foreign).hasError);
  Rows rows;
  ASSERT_FALSE(file.Read2DDatasetFrontEnd("/v", rows).hasError);
  EXPECT_EQ(rows, (Rows{{1, 2, 3, 4}}));
  ASSERT_FALSE(file.Read2DDataset("/v", rows).hasError);  // the core's form
  EXPECT_EQ(rows, (Rows{{1}, {2}, {3}, {4}}));
  ASSERT_FALSE(file.Read2DDatasetFrontEnd("/m", rows).hasError);
  EXPECT_EQ(rows, (Rows{{1, 2, 3}, {4, 5, 6}}));
  EXPECT_EQ(FirstError(file.Read2DDatasetFrontEnd("/none", rows)),
            "dataset '/none' does not exist in h5 file");
  file.Close();
  EXPECT_EQ(FirstError(file.Read2DDatasetFrontEnd("/v", rows)),
            "problem reading data from h5 file: no h5 file open");

  // "h5Version" "0.0" is at least "0.0": matrices as stored.
  const std::filesystem::path versioned = folder / "versioned.h5";
  {
    RawHDF5File raw(versioned, true);
    raw.WriteDoubles("/m", {3, 2}, {1, 2, 3, 4, 5, 6});
    raw.WriteVariableTextAttribute("/", "h5Version", "0.0");
  }
  // The same wrapper now serves a second file, so the version has to be judged anew for each
  // opened file, not remembered from the first.
  ASSERT_FALSE(file.OpenReadOnly(versioned).hasError);
  ASSERT_FALSE(file.Read2DDatasetFrontEnd("/m", rows).hasError);
  EXPECT_EQ(rows, (Rows{{1, 2}, {3, 4}, {5, 6}}));
}
