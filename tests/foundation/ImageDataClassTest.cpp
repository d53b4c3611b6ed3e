/*
 * Exercises an image holder that fills a grid of doubles from TIFF files, text files or nested
 * vectors, then samples it by harmonic interpolation. The file tests write a small input into a
 * temporary folder, pass its path to ReadFile and compare either the resulting rows and counts or
 * the first error text. TIFFs that a well-behaved writer would not produce are assembled byte by
 * byte in HandMadeTiff, while the rest come from WriteTiff. Refused reads are also checked for
 * leaving the image empty and, for TIFFs, for keeping stderr quiet.
 */
#include "foundation/ImageDataClass.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <cmath>
#include <cstring>
#include <fstream>

#include "CaptureStdout.h"
#include "support/TempFolder.h"
#include "support/TiffFiles.h"

namespace {

// Returns an empty string when there are no errors, because front() on an empty vector is
// undefined. A test that expects an error text then fails with a readable mismatch.
std::string FirstError(const MessageList& messages) {
  return messages.errors.empty() ? std::string() : messages.errors.front();
}

using Rows = std::vector<std::vector<double>>;

// Binary mode keeps "\r\n" and "\n" as given on every platform. The temporary stream is destroyed
// at the end of the statement, so the file is flushed and closed before a test reads it.
void WriteText(const std::filesystem::path& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

// A little-endian float TIFF of one strip built byte by byte, so that its declared size
// and strip length can lie about the data that follows.
std::string HandMadeTiff(uint32_t width, uint32_t height, uint32_t stripBytes, size_t dataBytes) {
  // The explicit length 8 is needed because the header contains zero bytes, at which a plain C
  // string would end.
  std::string bytes("II\x2A\0\x08\0\0\0", 8);
  const auto put = [&](uint32_t value, int size) {
    for (int i = 0; i < size; ++i) bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  };
  // TIFF requires directory entries in ascending tag order. The strip offset 134 is the sum of
  // what precedes the pixels: 8 header bytes, 2 for the entry count, 10 entries of 12 bytes and 4
  // for the next-directory offset. Adding or removing an entry moves it by 12 and changes the
  // count written below.
  const struct {
    uint16_t tag, type;
    uint32_t value;
  } entries[] = {
      {256, 4, width}, {257, 4, height}, {258, 3, 32},     {259, 3, 1},          {262, 3, 1},
      {273, 4, 134},   {277, 3, 1},      {278, 4, height}, {279, 4, stripBytes}, {339, 3, 3},
  };
  put(10, 2);
  for (const auto& e : entries) {
    put(e.tag, 2);
    put(e.type, 2);
    put(1, 4);
    put(e.value, 4);  // a SHORT sits in the low bytes of the field
  }
  // A zero offset ends the chain of directories, so the file holds one image.
  put(0, 4);
  bytes.append(dataBytes, '\0');
  return bytes;
}

// Defined for r below 3 and c below 4 only, with no bounds check, so the layout written with it
// must be 4 wide and 3 high.
float Pixel(uint32_t r, uint32_t c) {
  const float values[3][4] = {
      {1.5f, -2.25f, 3e-7f, 8}, {100.125f, 0, -1e10f, 7}, {0.1f, 2, 3, 1e20f}};
  return values[r][c];
}

}  // namespace

TEST(ImageDataClass, FloatTiffReadsBackExactly) {
  TempFolder folder;
  const auto path = folder / "lifetime.tif";
  WriteTiff(path, TiffLayout{}, Pixel);
  ImageDataClass image;
  ASSERT_FALSE(image.ReadFile(path).hasError);
  EXPECT_EQ(image.rowCount, 3);
  EXPECT_EQ(image.columnCount, 4);
  EXPECT_TRUE(image.allocated);
  ASSERT_EQ(image.rows.size(), 3u);
  for (uint32_t r = 0; r < 3; ++r) {
    ASSERT_EQ(image.rows[r].size(), 4u);
    // The expected value is widened from float, as 0.1f converted to double differs from the
    // double literal 0.1. Exact equality therefore shows that no precision is lost after the
    // file's own.
    for (uint32_t c = 0; c < 4; ++c) EXPECT_EQ(image.rows[r][c], double(Pixel(r, c)));
  }
  EXPECT_EQ(image.maximum, double(1e20f));
  EXPECT_EQ(image.minimum, double(-1e10f));

  // The same bytes under the longer extension must take the TIFF path too. 100.125 is exact in
  // float, so a plain double literal can be compared.
  const auto tiff = folder / "map.tiff";
  std::filesystem::copy_file(path, tiff);
  ASSERT_FALSE(image.ReadFile(tiff).hasError);
  EXPECT_EQ(image.rows[1][0], 100.125);
}

TEST(ImageDataClass, OtherTiffLayoutsAreRefusedWithoutReading) {
  TempFolder folder;
  const struct {
    const char* name;
    TiffLayout layout;
  } cases[] = {
      {"8bit.tif", {4, 3, 1, 8, SAMPLEFORMAT_UINT, false}},
      {"1bit.tif", {64, 3, 1, 1, SAMPLEFORMAT_UINT, false}},
      {"rgb.tif", {4, 3, 3, 32, SAMPLEFORMAT_IEEEFP, false}},
      {"tiled.tif", {32, 32, 1, 32, SAMPLEFORMAT_IEEEFP, true}},
      {"int32.tif", {4, 3, 1, 32, SAMPLEFORMAT_INT, false}},
  };
  for (const auto& c : cases) {
    const auto path = folder / c.name;
    WriteTiff(path, c.layout);
    ImageDataClass image;
    std::string error;
    // libtiff reports problems on stderr by default, so an empty capture shows that the refusal
    // reaches the caller through the message list alone.
    EXPECT_EQ(CaptureStderr([&] { error = FirstError(image.ReadFile(path)); }), "") << c.name;
    EXPECT_EQ(error, "Tiff file '" + path.string() + "' seems corrupt / incompatible") << c.name;
    EXPECT_TRUE(image.rows.empty());
    EXPECT_FALSE(image.allocated);
  }
}

TEST(ImageDataClass, TiffsThatLieAboutTheirSizeAreRefused) {
  TempFolder folder;
  // 20000 x 10000 pixels declared: above the pixel limit, refused before any allocation.
  const auto huge = folder / "huge.tif";
  // The strip length agrees with the declared size, 20000 * 10000 * 4 = 800000000 bytes, although
  // only 16 bytes follow the directory.
  WriteText(huge, HandMadeTiff(20000, 10000, 800000000u, 16));
  // 2 x 2 declared with 16 bytes of pixels, of which only 4 are in the file.
  const auto cut = folder / "cut.tif";
  WriteText(cut, HandMadeTiff(2, 2, 16, 4));
  for (const auto& path : {huge, cut}) {
    // A fresh image per file, so that empty rows cannot be a leftover of the other case.
    ImageDataClass image;
    std::string error;
    EXPECT_EQ(CaptureStderr([&] { error = FirstError(image.ReadFile(path)); }), "") << path;
    EXPECT_EQ(error, "Tiff file '" + path.string() + "' seems corrupt / incompatible");
    EXPECT_TRUE(image.rows.empty());
  }
  // The same file with its whole strip reads.
  const auto whole = folder / "whole.tif";
  // Control case: the header is identical to that of cut.tif and only the data grows from 4 to 16
  // bytes, which ties the refusal above to the missing bytes.
  WriteText(whole, HandMadeTiff(2, 2, 16, 16));
  ImageDataClass image;
  ASSERT_FALSE(image.ReadFile(whole).hasError);
  EXPECT_EQ(image.rows, (Rows{{0, 0}, {0, 0}}));
}

TEST(ImageDataClass, MissingOrUnreadableTiffs) {
  TempFolder folder;
  ImageDataClass image;
  const auto missing = folder / "x.tif";
  std::string error;
  EXPECT_EQ(CaptureStderr([&] { error = FirstError(image.ReadFile(missing)); }), "");
  EXPECT_EQ(error, "problem reading Tiff file '" + missing.string() + "'");
  const auto text = folder / "text.tif";
  // The content would be a valid 2 x 2 text image, but the .tif extension selects the TIFF reader
  // and there is no fallback to text.
  WriteText(text, "1 2\n3 4\n");
  EXPECT_EQ(CaptureStderr([&] { error = FirstError(image.ReadFile(text)); }), "");
  EXPECT_EQ(error, "problem reading Tiff file '" + text.string() + "'");
}

TEST(ImageDataClass, TextImages) {
  // Kept in a named string because the table stores its c_str() pointer, which must stay valid
  // through the loop.
  const std::string unequal = "a text image file must have an equal number of values in each row";
  // Commas, blanks and tabs all separate values, and a row ends at its first non-numeric token: "1
  // 2 x 7" gives {1, 2}. A blank line counts as a row of no values and so breaks the equal-length
  // rule. "image.TIF" is read as text, since the extension match is case-sensitive. A first line
  // without a leading number, an empty file and 1e400, which overflows a double, fail the read as
  // a whole.
  const struct {
    const char* name;
    const char* content;
    Rows rows;          // empty: the read fails
    const char* error;  // nullptr: "problem reading image file '<path>'"
  } cases[] = {
      {"mixed.txt", "1,2,3\n4 5 6\n", {{1, 2, 3}, {4, 5, 6}}, ""},
      {"crlf.csv", "1,2,3\r\n4 5 6\r\n", {{1, 2, 3}, {4, 5, 6}}, ""},
      {"nolineend.txt", "1\t2.5e-3\n-4,+5", {{1, 2.5e-3}, {-4, 5}}, ""},
      {"trailing.txt", "1 2 x 7\n3 4 ; 8\n", {{1, 2}, {3, 4}}, ""},
      {"image.TIF", "7 8\n9 10\n", {{7, 8}, {9, 10}}, ""},
      {"unequal.txt", "1 2 3\n4 5\n", {}, unequal.c_str()},
      {"blankline.txt", "1 2\n\n3 4\n", {}, unequal.c_str()},
      {"header.txt", "tau_us x y\n1 2 3\n", {}, nullptr},
      {"empty.txt", "", {}, nullptr},
      {"huge.txt", "1e400 2\n3 4\n", {}, nullptr},
  };
  TempFolder folder;
  for (const auto& c : cases) {
    const auto path = folder / c.name;
    WriteText(path, c.content);
    ImageDataClass image;
    const MessageList messages = image.ReadFile(path);
    if (!c.rows.empty()) {
      EXPECT_FALSE(messages.hasError) << c.name << ": " << FirstError(messages);
      EXPECT_EQ(image.rows, c.rows) << c.name;
      EXPECT_EQ(image.rowCount, int32_t(c.rows.size()));
      EXPECT_EQ(image.columnCount, int32_t(c.rows[0].size()));
      EXPECT_TRUE(image.allocated);
      continue;
    }
    // The generic message contains the full path, which is known only once the temporary folder
    // exists, hence the nullptr marker in the table.
    const std::string expected =
        c.error != nullptr ? c.error : "problem reading image file '" + path.string() + "'";
    EXPECT_EQ(FirstError(messages), expected) << c.name;
    EXPECT_TRUE(image.rows.empty()) << c.name;
  }
  ImageDataClass image;
  const auto missing = folder / "missing.txt";
  EXPECT_EQ(FirstError(image.ReadFile(missing)),
            "problem reading image file '" + missing.string() + "'");
}

// The second image is smaller in both directions, 1 x 1 after 3 x 3, so rows or columns surviving
// from the first read would show.
TEST(ImageDataClass, ReadingAgainReplacesTheImage) {
  TempFolder folder;
  WriteText(folder / "a.txt", "1 2 3\n4 5 6\n7 8 9\n");
  WriteText(folder / "b.txt", "5\n");
  ImageDataClass image;
  ASSERT_FALSE(image.ReadFile(folder / "a.txt").hasError);
  ASSERT_FALSE(image.ReadFile(folder / "b.txt").hasError);
  EXPECT_EQ(image.rows, (Rows{{5}}));
  EXPECT_EQ(image.rowCount, 1);
  EXPECT_EQ(image.columnCount, 1);
}

// The result is the reciprocal of the weighted mean of reciprocals. At the centre of pixels 1, 1,
// 1 and 4 that is 1 / (3.25 / 4) = 1.2308, where an arithmetic mean would give 1.75. The fourth
// argument is a lower bound: pixel value 1 with floor 2 yields 2.
TEST(ImageDataClass, HarmonicInterpolation) {
  ImageDataClass image;
  ASSERT_FALSE(image.SetFrom2DVector({{1, 1}, {1, 4}}).hasError);
  const struct {
    double x, y, floor, expected;
  } cases[] = {
      {0, 0, 0, 1},
      {1, 1, 0, 4},
      {0.5, 0.5, 0, 1 / ((1 + 1 + 1 + 0.25) / 4)},  // 1.230769...
      {1.5, 0.5, 0, 1.6},                           // beyond the last column: column 1 alone
      {0, 0, 2, 2},
      {1, 1, 5, 5},
      {0.75, 1, 0, 1 / (0.25 * 1 + 0.75 * 0.25)},  // linear weights on the near column
      {1, 0.25, 0, 1 / (0.75 * 1 + 0.25 * 0.25)},
      {-3, -3, 0, 1},  // clamped to pixel (0, 0)
      {7, 9, 0, 4},    // clamped to pixel (1, 1)
  };
  for (const auto& c : cases)
    EXPECT_NEAR(image.InterpolateHarmonic(c.x, c.y, c.floor), c.expected, 1e-12)
        << c.x << "," << c.y << " floor " << c.floor;
  // A literal (16/13) with a tighter tolerance, independent of the formula used in the table.
  EXPECT_NEAR(image.InterpolateHarmonic(0.5, 0.5, 0), 1.2307692307692308, 1e-15);

  ImageDataClass empty;
  // An image without pixels and a NaN coordinate both give NaN, and the floor of 1 does not
  // replace it.
  EXPECT_TRUE(std::isnan(empty.InterpolateHarmonic(0, 0, 1)));
  EXPECT_TRUE(std::isnan(image.InterpolateHarmonic(std::nan(""), 0, 1)));
}

TEST(ImageDataClass, BuildingFromRows) {
  ImageDataClass image;
  ASSERT_FALSE(image.SetFrom2DVector({{1, 2, 3}, {4, 5, 6}}).hasError);
  EXPECT_EQ(image.rowCount, 2);
  EXPECT_EQ(image.columnCount, 3);
  EXPECT_FALSE(image.allocated);

  EXPECT_EQ(FirstError(image.SetFrom2DVector({{1, 2, 3}, {4, 5, 6}, {7, 8}})),
            "for initializing image data from 2d vector data, all rows must have the same length");
  EXPECT_EQ(FirstError(image.SetFrom2DVector({})),
            "can not create image data from empty 2d vector data");
  // Both rejected calls leave the earlier 2 x 3 image and its counts untouched.
  EXPECT_EQ(image.rows, (Rows{{1, 2, 3}, {4, 5, 6}}));
  EXPECT_EQ(image.rowCount, 2);
  EXPECT_EQ(image.columnCount, 3);

  ImageDataClass blank;
  // Allocate takes its dimensions from the two counts, so they have to be set first. New pixels
  // start at zero.
  blank.rowCount = 2;
  blank.columnCount = 3;
  blank.Allocate();
  EXPECT_EQ(blank.rows, (Rows{{0, 0, 0}, {0, 0, 0}}));
  blank.rows[0][0] = 9;
  // Repeating the call with unchanged counts keeps existing pixel values; it does not clear the
  // image.
  blank.Allocate();
  EXPECT_EQ(blank.rows[0][0], 9);
}
