// Device-independent bitmaps as the plug-ins exchange them: a decoded picture (raster), the
// BITMAPINFO block and the bottom-up pixel block built from it (import side), and such blocks
// read back into a raster at the depth they hold (export side), never past the blocks handed
// over. Also the limits every decoder checks before it allocates a picture.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "plugin_interface.h"

// A decoded picture, rows top-down, without padding. depth 1, 4 or 8: one palette index per
// pixel (byte), the palette holding 2^depth entries; depth 24: three bytes R, G, B per pixel.
// A grey picture is depth 8 with the grey ramp as its palette.
struct raster {
  int width = 0;
  int height = 0;
  int depth = 24;
  std::vector<uint32_t> palette;  // 0x00RRGGBB
  std::vector<uint8_t> pixels;
  double x_dpi = 0;  // resolution the file gives, dots per inch; 0 when it gives none
  double y_dpi = 0;
  // Import side (import_plugin.cpp): a picture of more than prove_over bytes (0: no limit) is
  // first decoded with keep_rows false, only to prove that the file holds every row: pixels
  // then holds a single row, which raster_row gives for every y.
  uint64_t prove_over = 0;
  bool keep_rows = true;
};

// Decoding limits: at most 2^28 pixels, and the decoded picture, its bitmap block and the
// decoder's own buffer of `work_bytes_per_pixel` together at most 1 GiB. The fuzz build lowers
// the pixel limit (MIRTAL_PIXEL_LIMIT_BITS), so that the largest picture it lets through
// decodes within the time a fuzzing run gives one input.
#ifndef MIRTAL_PIXEL_LIMIT_BITS
#define MIRTAL_PIXEL_LIMIT_BITS 28
#endif
inline constexpr uint64_t max_picture_pixels = uint64_t{1} << MIRTAL_PIXEL_LIMIT_BITS;
inline constexpr uint64_t max_picture_bytes = uint64_t{1} << 30;
// True when a picture of this size and depth (1, 4, 8 or 24) may be decoded.
bool picture_fits(int64_t width, int64_t height, int depth, unsigned work_bytes_per_pixel = 0);

// Sizes the raster (zero pixels, a palette of 2^depth black entries for depth <= 8); false
// when the picture is over the limits or memory is short. Without keep_rows only one row of
// pixels is allocated.
bool raster_alloc(raster &r, int64_t width, int64_t height, int depth, unsigned work_bytes_per_pixel = 0);
// Row y of the pixels (the single row while the rows are not kept).
uint8_t *raster_row(raster &r, std::size_t y);

// The palette of 2^depth grey levels from black to white.
std::vector<uint32_t> grey_palette(int depth);
// Whether the palette is the grey ramp of its depth (so the picture is a grey picture).
bool is_grey(const raster &r);

// Pixels per metre of a resolution in dots per inch, and back (a value within 0.01 of a whole
// number of dots per inch is taken as that number).
uint32_t ppm_of_dpi(double dpi);
double dpi_of_ppm(uint32_t ppm);

// Builds the two blocks: a 40-byte BITMAPINFOHEADER with the resolution and the colour table,
// and the pixel rows bottom-up, each padded to 4 bytes, every byte set. False (and no blocks)
// when memory is short.
bool make_dib(const raster &r, plugin_handle *header, plugin_handle *bits);

// One row of BMP pixels (1, 4, 8, 16, 24 or 32 bits; the masks for 16 and 32) into row y of r,
// whose depth is `bits` for 1 to 8 bits and 24 otherwise; `in` holds the whole row.
void unpack_dib_row(std::span<const uint8_t> in, int bits, const uint32_t masks[3], raster &r, std::size_t y);

// Reads a BITMAPINFO block and its pixel rows (1, 4, 8, 16, 24 or 32 bits; uncompressed or
// with bit-field masks) into a raster: 1, 4 and 8 bits keep their palette, the others become
// RGB. False when the header is not one of these or claims more bytes than the blocks hold.
bool read_dib(std::span<const uint8_t> header, std::span<const uint8_t> bits, raster &out);
