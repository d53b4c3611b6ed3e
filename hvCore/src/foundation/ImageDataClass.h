#pragma once
// A two-dimensional map of doubles given as an image, such as a lifetime or a sheet
// resistance map: read from a 32-bit float TIFF or a delimited text file, or built from
// rows (e.g. of an HDF5 input file). The device model samples it between pixels with
// InterpolateHarmonic; HDF5FileClass::WriteImageData stores it.
#include <cstdint>
#include <filesystem>
#include <vector>

#include "foundation/MessageList.h"

class ImageDataClass {
 public:
  // Pixel (row r, column c) is rows[r][c]; row 0 is the first text line or TIFF scanline.
  std::vector<std::vector<double>> rows;
  // Largest and smallest pixel of the last TIFF read.
  double maximum = -1e30;
  double minimum = 1e30;
  int32_t columnCount = 0;
  int32_t rowCount = 0;
  // Set once Allocate has sized the rows (every successful file read does so).
  bool allocated = false;

  // Equal-length rows; the image is unchanged on an error.
  MessageList SetFrom2DVector(const std::vector<std::vector<double>>& newRows);

  // Extension exactly ".tif" or ".tiff": a striped TIFF of one 32-bit IEEE float sample per
  // pixel. Anything else: a text file with one row per line, values separated by commas,
  // blanks or tabs (read independently of the locale). A failed read leaves the image empty.
  MessageList ReadFile(const std::filesystem::path& path);

  // Harmonic interpolation at column x and row y (pixel centres at whole numbers): linear
  // interpolation of 1 / max(floor, pixel) between the four neighbouring pixels, first
  // between rows, then between columns, and the reciprocal of the result. Outside the
  // outermost pixel centres the edge column or row alone. NaN for an empty image or a NaN
  // position.
  double InterpolateHarmonic(double x, double y, double floor) const;

  // Sizes the rows to rowCount x columnCount zeros, once.
  void Allocate();

 private:
  MessageList ReadTiff(const std::filesystem::path& path);
  MessageList ReadText(const std::filesystem::path& path);
};
