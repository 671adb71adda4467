// What each import plug-in (*.spi) supplies to the entry points that all of them share
// (import_plugin.cpp): its texts, a test of a file's first bytes, and its decoder. The entry
// points read the file into memory, run the decoder, and hand the picture over as the two
// blocks of the plug-in interface.
#pragma once

#include <cstdint>
#include <span>

#include "dib_picture.h"

// The statuses of GetPictureInfo and GetPicture (the host ends with its error 8 on any of the
// nonzero ones).
enum import_status : int {
  import_ok = 0,
  import_not_mine = 2,   // not a file of this plug-in's formats
  import_broken = 3,     // the file is damaged or uses a variant this plug-in does not read
  import_too_large = 4,  // over the decoding limits, or memory is short
  import_unreadable = 6, // the file cannot be read
};

struct import_format {
  std::span<const char *const> info;  // GetPluginInfo's texts
  // Whether the file's first bytes (2048, zero-filled past the file's end, or the whole
  // file) are of this plug-in's formats.
  bool (*sniff)(std::span<const uint8_t> head);
  // Decodes the whole file held in memory into r: size, depth, palette, resolution and pixels.
  // A damaged file is refused rather than shown in part, so that every request (information,
  // bounding box, conversion) gives the same answer for it.
  import_status (*decode)(std::span<const uint8_t> file, raster &r);
  // Whether the decoder writes its rows only through raster_row, so that a large picture can
  // be proven first (see prove_rows_over).
  bool rows_by_row = false;
};

// A picture that needs more than this many bytes and more than prove_ratio bytes for each
// byte of its file is first decoded without keeping its rows, in the memory of one row and
// the library's own state, and allocated only once every row has been decoded: a short or
// damaged file that claims a large picture is refused before it costs the picture's memory.
// Information requests stop after that first pass.
// 64 MiB (a quarter byte for each pixel allowed: the fuzz build's lower limit lowers it too, so
// that fuzzing reaches the proof).
inline constexpr uint64_t prove_rows_over = max_picture_pixels / 4;
inline constexpr uint64_t prove_ratio = 64;

// Sizes r and allocates its pixels and palette (all zero), before anything else large is
// allocated. import_too_large when the picture is over the limits (work_bytes_per_pixel: the
// decoder's own buffer), import_broken for a size of 0 or more than 2^31-1. A picture over
// r.prove_over bytes gets a single row, and r.keep_rows becomes false.
import_status start_raster(raster &r, int64_t width, int64_t height, int depth,
                           unsigned work_bytes_per_pixel = 0);

// The plug-in's own format, defined in its source file.
extern const import_format this_import_format;

// Files larger than this are not read (no picture within the limits needs more).
inline constexpr uint64_t max_import_file_bytes = uint64_t{1} << 30;
