// Turns the BMP pixel rows that libqzt restores (1, 4 and 8 bits through the palette, 16-bit
// 5-5-5, 24-bit and 32-bit B, G, R, x) into 8-bit colour pixels in the byte order a desktop
// library wants: R, G, B (and an opaque alpha) for GdkPixbuf, B, G, R, 0xFF for Qt's 32-bit
// pixels. Each loader shows a QZT file exactly as its host's own BMP reader shows the BMP file:
// the two differ only in how 5-bit colours widen to 8 bits. The rows come from
// qzt_reader_read_rows a few at a time, so a loader holds its host's picture and a few rows.
#pragma once

#include <cstddef>
#include <cstdint>

#include <qzt.h>

// How 5-bit colours (16-bit pixels) become 8-bit ones: with the top bits repeated below, so
// that 31 is 255 (GdkPixbuf's BMP reader), or shifted up, so that 31 is 248 (Qt's).
enum class widen_5 : uint8_t { repeat, shift };

// Where each colour goes in one output pixel, and its size (3 or 4 bytes; a fourth byte that
// no colour takes is set to 0xFF, the opaque alpha).
struct pixel_layout {
  uint8_t red, green, blue;
  uint8_t bytes;
  widen_5 five_bits;
};

inline constexpr pixel_layout gdk_rgb{0, 1, 2, 3, widen_5::repeat};
inline constexpr pixel_layout gdk_rgba{0, 1, 2, 4, widen_5::repeat};
inline constexpr pixel_layout qt_rgb32{2, 1, 0, 4, widen_5::shift};

// True when the loaders can show a picture of this kind: an uncompressed BMP of 1, 4, 8, 16,
// 24 or 32 bits per pixel, at least one pixel wide and high.
bool qzt_pixels_supported(const qzt_info &info);

// Turns one restored row (info.row_bytes bytes) into info.width pixels at `out`. A palette
// index past the palette gives black, as a missing entry has no colour of its own.
void qzt_pixels_row(const qzt_info &info, const uint8_t *row, uint8_t *out, const pixel_layout &layout);

// The host's picture that restored rows go into: its top row at `pixels`, `pitch` bytes from
// one row to the next, each of info.width pixels of `layout`.
struct pixel_target {
  uint8_t *pixels;
  size_t pitch;
  pixel_layout layout;
};

// Restores the reader's next `count` rows (in the file's order: bottom up unless info.top_down)
// and turns each into its row of the target, through a buffer of a few rows (at most 16, and
// at most 64 KiB unless one row is larger). The rows restored before an error are put in too;
// qzt_reader_rows_done tells how far they go. QZT_ERROR_MEMORY when the buffer cannot be had.
qzt_result qzt_pixels_read_rows(qzt_reader *reader, const qzt_info &info, uint32_t count, const pixel_target &target);
