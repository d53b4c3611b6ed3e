/*
 * Fills a grid of doubles from a float TIFF, a text file or rows already in memory, and samples it
 * between pixels by interpolating reciprocals. ReadFile empties the image, picks ReadTiff or
 * ReadText by extension, turns exceptions into an error message and empties the image again after
 * a failure. On the TIFF path, libtiff's functions come from the table built once by Tiff(), and
 * libtiff fetches its bytes through callbacks that work on a TiffSource living in ReadTiff.
 * Allocate acts only while allocated is false, so the flag must be reset before an image is sized
 * anew.
 */
#include "foundation/ImageDataClass.h"

#include <dlfcn.h>
#include <tiffio.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <type_traits>

#include "foundation/BoundedInputFile.h"

namespace {

// Checked before a TIFF's rows are allocated: 10000 x 10000 just passes and takes 800 MB as
// doubles. With both sides at least 1, it also keeps width and height within int32_t.
constexpr uint64_t maxPixels = 100000000;

std::string ProblemReadingImage(const std::filesystem::path& path) {
  return "problem reading image file '" + path.string() + "'";
}

std::string TiffIncompatible(const std::filesystem::path& path) {
  return "Tiff file '" + path.string() + "' seems corrupt / incompatible";
}

// libtiff and the image libraries it needs are loaded at the first TIFF read, not with the
// program: most runs import no image, and loading them cost every run about 2 ms.
struct TiffLibrary {
  // decltype takes each signature from tiffio.h without calling the function, so the pointer types
  // follow the header and the program needs no link to libtiff.
  decltype(&TIFFOpenOptionsAlloc) OpenOptionsAlloc = nullptr;
  decltype(&TIFFOpenOptionsFree) OpenOptionsFree = nullptr;
  decltype(&TIFFOpenOptionsSetErrorHandlerExtR) OpenOptionsSetErrorHandlerExtR = nullptr;
  decltype(&TIFFOpenOptionsSetWarningHandlerExtR) OpenOptionsSetWarningHandlerExtR = nullptr;
  decltype(&TIFFClientOpenExt) ClientOpenExt = nullptr;
  decltype(&TIFFClose) Close = nullptr;
  decltype(&TIFFGetField) GetField = nullptr;
  decltype(&TIFFGetFieldDefaulted) GetFieldDefaulted = nullptr;
  decltype(&TIFFIsTiled) IsTiled = nullptr;
  decltype(&TIFFScanlineSize64) ScanlineSize64 = nullptr;
  decltype(&TIFFReadScanline) ReadScanline = nullptr;
  std::string failure;  // why it cannot be used; empty when every function was found
};

// The static is initialised once, even with several threads, and a failed load is remembered, not
// retried. The handle is never closed, so the pointers stay valid until the program ends. Check
// failure before calling through any of them.
const TiffLibrary& Tiff() {
  static const TiffLibrary library = [] {
    TiffLibrary loaded;
    void* handle = dlopen(HV_TIFF_LIBRARY, RTLD_LAZY | RTLD_LOCAL);
    if (handle == nullptr) {
      const char* reason = dlerror();
      loaded.failure = std::string("cannot load the TIFF library '") + HV_TIFF_LIBRARY + "'" +
                       (reason != nullptr ? std::string(": ") + reason : std::string());
      return loaded;
    }
    // The cast takes its type from the field passed in. Only the first missing name is kept, as
    // later ones find failure already filled.
    const auto find = [&](auto& function, const char* name) {
      function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(handle, name));
      if (function == nullptr && loaded.failure.empty())
        loaded.failure = std::string("the TIFF library '") + HV_TIFF_LIBRARY + "' has no function '" + name + "'";
    };
    find(loaded.OpenOptionsAlloc, "TIFFOpenOptionsAlloc");
    find(loaded.OpenOptionsFree, "TIFFOpenOptionsFree");
    find(loaded.OpenOptionsSetErrorHandlerExtR, "TIFFOpenOptionsSetErrorHandlerExtR");
    find(loaded.OpenOptionsSetWarningHandlerExtR, "TIFFOpenOptionsSetWarningHandlerExtR");
    find(loaded.ClientOpenExt, "TIFFClientOpenExt");
    find(loaded.Close, "TIFFClose");
    find(loaded.GetField, "TIFFGetField");
    find(loaded.GetFieldDefaulted, "TIFFGetFieldDefaulted");
    find(loaded.IsTiled, "TIFFIsTiled");
    find(loaded.ScanlineSize64, "TIFFScanlineSize64");
    find(loaded.ReadScanline, "TIFFReadScanline");
    return loaded;
  }();
  return library;
}

// Keeps libtiff's warnings and errors off the console; the reader reports its own texts.
int SilentTiffHandler(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct TiffCloser {
  void operator()(TIFF* tiff) const { Tiff().Close(tiff); }
};
struct TiffOptionsFree {
  void operator()(TIFFOpenOptions* options) const { Tiff().OpenOptionsFree(options); }
};

// libtiff reads through these, so that the file's limit holds for every read it makes.
struct TiffSource {
  BoundedInputFile file;
  uint64_t position = 0;
};

tsize_t TiffRead(thandle_t handle, tdata_t buffer, tsize_t size) {
  auto& source = *static_cast<TiffSource*>(handle);
  // A negative size would become a huge count in the cast to size_t below.
  if (size < 0) return -1;
  const int64_t read = source.file.ReadAt(buffer, static_cast<size_t>(size), source.position);
  if (read > 0) source.position += static_cast<uint64_t>(read);
  return static_cast<tsize_t>(read);
}

tsize_t TiffWrite(thandle_t, tdata_t, tsize_t) { return -1; }

// The offset is unsigned, so a backward seek arrives wrapped and the addition modulo 2^64 undoes
// it: from position 100, an offset of 2^64 - 20 gives 80. SEEK_SET leaves the base at 0.
toff_t TiffSeek(thandle_t handle, toff_t offset, int whence) {
  auto& source = *static_cast<TiffSource*>(handle);
  uint64_t base = 0;
  if (whence == SEEK_CUR) base = source.position;
  if (whence == SEEK_END) base = source.file.CurrentSize();
  source.position = base + offset;
  return source.position;
}

int TiffCloseSource(thandle_t) { return 0; }

toff_t TiffSize(thandle_t handle) { return static_cast<TiffSource*>(handle)->file.CurrentSize(); }

// Returning 0 tells libtiff that no mapping is available, so it falls back to the read callback.
int TiffMap(thandle_t, tdata_t*, toff_t*) { return 0; }

void TiffUnmap(thandle_t, tdata_t, toff_t) {}

// The only layout the reader accepts: one 32-bit IEEE float sample per pixel, in strips,
// with a scanline that holds every pixel.
bool IsFloatImage(TIFF* tiff, uint32_t width, uint32_t height) {
  // libtiff writes through these pointers unchecked, so they must be 16 bits wide. The defaulted
  // getter fills in absent tags: a file without a sample count passes as 1, one without a sample
  // format counts as unsigned integer and is refused.
  uint16_t samples = 0, bits = 0, format = 0;
  if (!Tiff().GetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples) || samples != 1) return false;
  if (!Tiff().GetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits) || bits != 32) return false;
  if (!Tiff().GetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &format) || format != SAMPLEFORMAT_IEEEFP)
    return false;
  if (Tiff().IsTiled(tiff)) return false;
  // The product is formed in 64 bits; in 32 bits, 65536 x 65536 would wrap to 0 and pass.
  if (width < 1 || height < 1 || uint64_t{width} * height > maxPixels) return false;
  // ReadTiff copies 4 bytes per pixel out of a buffer of this size, so a shorter scanline would
  // make it read past the end.
  return Tiff().ScanlineSize64(tiff) >= uint64_t{4} * width;
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// The numbers at the front of a line, up to the first text that is not a number (or a
// number beyond the double range). Commas count as blanks.
std::vector<double> LeadingNumbers(std::string line) {
  std::replace(line.begin(), line.end(), ',', ' ');
  std::vector<double> values;
  const char* position = line.data();
  const char* const end = line.data() + line.size();
  while (true) {
    while (position != end && IsBlank(*position)) ++position;
    const char* start = position;
    // from_chars takes a minus sign but no plus sign, so one plus is skipped here.
    if (start != end && *start == '+') ++start;
    double value = 0;
    const auto result = std::from_chars(start, end, value);
    // The error test comes first because start may equal end, as for a lone "+" or at the end of
    // the line, and must not be read then. The second test refuses "+-5". The line "1,,2 x 7"
    // yields 1 and 2.
    if (result.ec != std::errc() || (start != position && *start == '-')) break;
    values.push_back(value);
    position = result.ptr;
  }
  return values;
}

}  // namespace

MessageList ImageDataClass::SetFrom2DVector(const std::vector<std::vector<double>>& newRows) {
  MessageList messages;
  if (newRows.empty()) {
    messages.AddError("can not create image data from empty 2d vector data");
    return messages;
  }
  const size_t columns = newRows.front().size();
  for (const auto& row : newRows) {
    if (row.size() != columns) {
      messages.AddError(
          "for initializing image data from 2d vector data, all rows must have the same length");
      return messages;
    }
  }
  if (newRows.size() > INT32_MAX || columns > INT32_MAX) {
    messages.AddError("can not create image data from 2d vector data of more than " +
                      std::to_string(INT32_MAX) + " rows or columns");
    return messages;
  }
  try {
    rows = newRows;
  } catch (...) {
    messages.AddError("can not create image data from 2d vector data: out of memory");
    return messages;
  }
  rowCount = static_cast<int32_t>(newRows.size());
  columnCount = static_cast<int32_t>(columns);
  return messages;
}

// rowCount and columnCount must be set beforehand. A second call changes nothing, even if the
// counts have changed since.
void ImageDataClass::Allocate() {
  if (allocated) return;
  rows.assign(static_cast<size_t>(rowCount), std::vector<double>(static_cast<size_t>(columnCount)));
  allocated = true;
}

MessageList ImageDataClass::ReadFile(const std::filesystem::path& path) {
  MessageList messages;
  rows.clear();
  rowCount = 0;
  columnCount = 0;
  allocated = false;
  try {
    const std::string extension = path.extension().string();
    if (extension == ".tif" || extension == ".tiff")
      messages = ReadTiff(path);
    else
      messages = ReadText(path);
  } catch (...) {
    messages.AddError(ProblemReadingImage(path));
  }
  if (messages.hasError) {
    rows.clear();
    rowCount = 0;
    columnCount = 0;
    allocated = false;
  }
  return messages;
}

MessageList ImageDataClass::ReadTiff(const std::filesystem::path& path) {
  MessageList messages;
  const TiffLibrary& tiffLibrary = Tiff();
  if (!tiffLibrary.failure.empty()) {
    messages.AddError("problem reading Tiff file '" + path.string() + "': " + tiffLibrary.failure);
    return messages;
  }
  std::unique_ptr<TIFFOpenOptions, TiffOptionsFree> options(tiffLibrary.OpenOptionsAlloc());
  if (options) {
    tiffLibrary.OpenOptionsSetErrorHandlerExtR(options.get(), SilentTiffHandler, nullptr);
    tiffLibrary.OpenOptionsSetWarningHandlerExtR(options.get(), SilentTiffHandler, nullptr);
  }
  // Declared before tiff and so destroyed after it, because closing the TIFF still passes this
  // address to TiffCloseSource.
  TiffSource source;
  const MessageList opened = source.file.Open(path, inputFileLimitMiB);
  if (opened.hasError && !source.file.NotOpened()) return opened;
  // "m": libtiff reads through TiffRead only, never through a mapping of the file.
  std::unique_ptr<TIFF, TiffCloser> tiff(
      opened.hasError ? nullptr
                      : tiffLibrary.ClientOpenExt(path.c_str(), "rm", &source, TiffRead, TiffWrite, TiffSeek,
                                                  TiffCloseSource, TiffSize, TiffMap, TiffUnmap, options.get()));
  if (!tiff) {
    // An error recorded by the source while libtiff read the header says more than libtiff's null
    // result, so it goes first.
    if (source.file.Status().hasError && !source.file.NotOpened()) return source.file.Status();
    messages.AddError("problem reading Tiff file '" + path.string() + "'");
    return messages;
  }
  uint32_t width = 0, height = 0;
  if (!tiffLibrary.GetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width) ||
      !tiffLibrary.GetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height) ||
      !IsFloatImage(tiff.get(), width, height)) {
    messages.AddError(TiffIncompatible(path));
    return messages;
  }
  columnCount = static_cast<int32_t>(width);
  rowCount = static_cast<int32_t>(height);
  maximum = -1e30;
  minimum = 1e30;
  Allocate();
  std::vector<unsigned char> scanline(static_cast<size_t>(tiffLibrary.ScanlineSize64(tiff.get())));
  for (uint32_t r = 0; r < height; ++r) {
    if (tiffLibrary.ReadScanline(tiff.get(), scanline.data(), r, 0) < 0) {
      if (source.file.Status().hasError) return source.file.Status();
      messages.AddError(TiffIncompatible(path));
      return messages;
    }
    std::vector<double>& row = rows[r];
    for (uint32_t c = 0; c < width; ++c) {
      float pixel = 0;
      // The buffer holds plain bytes, so each sample is copied into a float instead of being read
      // through a cast pointer.
      std::memcpy(&pixel, scanline.data() + size_t{4} * c, sizeof pixel);
      row[c] = pixel;
      // With the running value as first argument, a NaN pixel compares false and leaves both
      // extremes as they were.
      maximum = std::max(maximum, row[c]);
      minimum = std::min(minimum, row[c]);
    }
  }
  return messages;
}

MessageList ImageDataClass::ReadText(const std::filesystem::path& path) {
  MessageList messages;
  BoundedInputFile file;
  const MessageList opened = file.Open(path, inputFileLimitMiB);
  if (opened.hasError && !file.NotOpened()) return opened;
  std::istream& in = file.Stream();
  std::vector<std::vector<double>> read;
  std::string line;
  while (in && std::getline(in, line)) {
    read.push_back(LeadingNumbers(line));
    // A first line without a leading number, such as a heading, ends the reading, and the check
    // after the loop reports it.
    if (read.size() == 1 && read.front().empty()) break;
    // Each row is compared with the one before it, so a blank line between or after the rows is an
    // error too. The newline that ends the last row adds no line.
    if (read.size() > 1 && read.back().size() != read[read.size() - 2].size()) {
      messages.AddError("a text image file must have an equal number of values in each row");
      return messages;
    }
  }
  // getline stops in the same way at the end of the file and at a read error; only the file's
  // status tells them apart.
  if (file.Status().hasError && !file.NotOpened()) return file.Status();
  if (read.empty() || read.front().empty() || read.size() > INT32_MAX ||
      read.front().size() > INT32_MAX) {
    messages.AddError(ProblemReadingImage(path));
    return messages;
  }
  rowCount = static_cast<int32_t>(read.size());
  columnCount = static_cast<int32_t>(read.front().size());
  // Called for the allocated flag; the zero rows it makes are replaced by the move.
  Allocate();
  rows = std::move(read);
  return messages;
}

// Example with one row of pixels 2 and 6, x = 0.25 and a floor below 2: the weights are 1/0.25 = 4
// and 1/0.75 = 1.333, or 0.75 and 0.25 after division by their sum. The reciprocals give 0.75/2 +
// 0.25/6 = 0.41667, so the result is 2.4, where plain linear interpolation would give 3.
double ImageDataClass::InterpolateHarmonic(double x, double y, double floor) const {
  if (rowCount < 1 || columnCount < 1 || rows.size() < static_cast<size_t>(rowCount) ||
      std::isnan(x) || std::isnan(y))
    return std::numeric_limits<double>::quiet_NaN();

  // Neighbour indices clamped to the image, and their weights: the inverse distances,
  // which for unit spacing are the linear weights.
  struct Neighbours {
    size_t low, high;
    double lowWeight, highWeight;
  };
  const auto neighbours = [](double position, int32_t count) {
    const double last = count - 1;
    // Clamping comes before the conversion to size_t, which is undefined for negative or too large
    // values. With 4 pixels, both -0.3 and 5.2 end with low equal to high, at 0 and 3.
    const double low = std::clamp(std::floor(position), 0.0, last);
    const double high = std::clamp(std::ceil(position), 0.0, last);
    Neighbours n{static_cast<size_t>(low), static_cast<size_t>(high), 1.0, 0.0};
    // On a pixel centre the distance to low is zero and its inverse infinite, so that pixel alone
    // counts, with weight 1.
    if (position == low || low == high) return n;
    if (position == high) {
      n.lowWeight = 0.0;
      n.highWeight = 1.0;
      return n;
    }
    n.lowWeight = 1 / (position - low);
    n.highWeight = 1 / (high - position);
    return n;
  };
  const Neighbours i = neighbours(x, columnCount);
  const Neighbours j = neighbours(y, rowCount);
  const auto reciprocal = [&](size_t row, size_t column) {
    // A positive floor keeps a zero or negative pixel from giving an infinite or negative
    // reciprocal. As floor is the first argument, a NaN pixel also counts as floor.
    return 1 / std::max(floor, rows[row][column]);
  };
  const auto column = [&](size_t c) {
    return (j.lowWeight * reciprocal(j.low, c) + j.highWeight * reciprocal(j.high, c)) /
           (j.lowWeight + j.highWeight);
  };
  const double combined =
      (i.lowWeight * column(i.low) + i.highWeight * column(i.high)) / (i.lowWeight + i.highWeight);
  return 1 / combined;
}
