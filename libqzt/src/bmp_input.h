// Reading a BMP file for compression: the figures the encoder needs and the colour analysis
// stored in the QZT header. The analysis can be fed the file in pieces, so that a caller that
// maps or reads the file in windows never needs it whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "format_bytes.h"
#include "qzt.h"

// kind: 2 = 1 bit, 3 = 4 bits, 4 = 8 bits, 6 = 16 bits, 5 = 24 bits, 7 = 32 bits, 0 = other.
// flags: bit 0 only pure black and white (the indexes are valid), bit 1 found by scanning all
// the pixel data, bit 2 at most 16 effective palette colours.
struct color_info {
  int kind = 0;
  int flags = 0;
  int32_t black_index = 0;
  int32_t white_index = 0;
  int32_t polarity = 0;
};

// The figures of the headers. They are kept in 64 bits so that the caller can refuse values
// that do not fit the 32-bit fields of the QZT header.
struct bmp_figures {
  uint32_t bits_offset = 0;  // offset of the pixel data, as stored
  int64_t row_bytes = 0;     // one stored row, padded to a multiple of 4
  int64_t height = 0;        // absolute value of the stored height
  int64_t width = 0;         // as stored
  uint32_t header_size = 0;  // size of the information header
};

// The pixel scan in progress: everything it needs between two pieces of the file.
struct color_scan {
  enum class scan_mode : uint8_t { none, palette8, palette4, direct };
  scan_mode mode = scan_mode::none;
  bool ended = false;     // a pixel decided the answer: no more bytes are needed
  uint8_t bpp = 0;        // direct colour: bytes per pixel (2 or 3)
  uint8_t phase = 0;      // direct colour: bytes of the current pixel seen so far
  uint8_t first = 0;      // direct colour: first byte of the current pixel
  uint32_t entries = 0;   // palette: entries read into the table
  int32_t black_index = -1, white_index = -1;
  int64_t width = 0;
  uint64_t row_len = 0;   // bytes of one padded row
  uint64_t pixel_len = 0; // bytes of one row that hold only pixels (4 bits: two in each)
  uint64_t col = 0;       // position of the next byte within its padded row
  uint32_t table[256] = {};
};

// Where the palette begins: 14 + the information header's size (read from the first 18 bytes,
// with bytes past the end of `head` reading as -1).
uint64_t bmp_palette_offset(std::span<const uint8_t> head);

// The headers from `head`, the file's first bytes: the whole file, or at least up to
// 14 + header size + 1024 (the palette), with file_size the file's length. Fills fig and the
// fields of colors that the headers decide, and leaves the scan ready for the pixel data.
// Returns ok, not_bmp (no "BM") or compressed_bmp (a compression method other than none).
qzt_result read_bmp_headers(std::span<const uint8_t> head, uint64_t file_size, bmp_figures &fig,
                            color_info &colors, color_scan &scan);
// The same with the palette apart, for a file whose header size puts the palette beyond the
// bytes at hand: `head` holds the first 54 bytes at least (or the whole file), `palette` the
// bytes from bmp_palette_offset on, 1024 of them or up to the end of the file.
qzt_result read_bmp_headers(std::span<const uint8_t> head, std::span<const uint8_t> palette,
                            uint64_t file_size, bmp_figures &fig, color_info &colors, color_scan &scan);
// Feeds the next bytes of the file, in order from the bits offset to the end of the file, in
// pieces of any size. False once the answer is known: no more bytes are needed.
bool feed_color_scan(color_scan &scan, const uint8_t *bytes, size_t len);
// Sets the flags and indexes that the bytes fed give, the end of the file having been reached.
void finish_color_scan(const color_scan &scan, color_info &colors);

// Reads the headers of the BMP file in `file` and analyses its colours: read_bmp_headers, the
// bytes from the bits offset on in one piece, and finish_color_scan.
qzt_result read_bmp(std::span<const uint8_t> file, bmp_figures &fig, color_info &colors);
