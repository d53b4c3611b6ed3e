#pragma once
// Writes TIFF fixtures through libtiff: 32-bit float images of one sample with chosen pixels,
// and other layouts (samples, bit depths, tiles) filled with zero bytes.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstring>
#include <filesystem>
#include <vector>

struct TiffLayout {
  uint32_t width = 4, height = 3;
  uint16_t samples = 1, bits = 32, format = SAMPLEFORMAT_IEEEFP;
  bool tiled = false;
};

// Writes a TIFF through libtiff. Float images of one sample get pixel (r, c) =
// pixel(r, c); other layouts are filled with zero bytes.
inline void WriteTiff(const std::filesystem::path& path, const TiffLayout& layout,
                      float (*pixel)(uint32_t r, uint32_t c) = nullptr) {
  TIFF* tiff = TIFFOpen(path.c_str(), "w");
  ASSERT_NE(tiff, nullptr);
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, layout.width);
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, layout.height);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, layout.samples);
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, layout.bits);
  TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT, layout.format);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC,
               layout.samples == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
  TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
  if (layout.tiled) {
    TIFFSetField(tiff, TIFFTAG_TILEWIDTH, 16);
    TIFFSetField(tiff, TIFFTAG_TILELENGTH, 16);
    std::vector<unsigned char> tile(static_cast<size_t>(TIFFTileSize(tiff)), 0);
    for (uint32_t t = 0; t < TIFFNumberOfTiles(tiff); ++t)
      TIFFWriteEncodedTile(tiff, t, tile.data(), static_cast<tmsize_t>(tile.size()));
  } else {
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 2);
    std::vector<unsigned char> line(static_cast<size_t>(TIFFScanlineSize(tiff)), 0);
    for (uint32_t r = 0; r < layout.height; ++r) {
      if (pixel != nullptr)
        for (uint32_t c = 0; c < layout.width; ++c) {
          const float value = pixel(r, c);
          std::memcpy(line.data() + 4 * c, &value, 4);
        }
      TIFFWriteScanline(tiff, line.data(), r, 0);
    }
  }
  TIFFClose(tiff);
}

