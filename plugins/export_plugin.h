// What each export plug-in (ex<format>.xpi) supplies to the entry points that all of them share
// (export_plugin.cpp): its texts and its encoder. The entry points read the picture the import
// plug-in handed over (1 to 32 bits) into a raster that keeps its depth and resolution, run the
// encoder into memory, and write the file only when the whole of it is made.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "dib_picture.h"

struct export_format {
  std::span<const char *const> info;  // GetPluginInfo's texts; number 3 is ".<extension>"
  // The file's bytes for the picture; false when the encoder fails.
  bool (*encode)(const raster &r, std::vector<uint8_t> &out);
  // Set in place of encode by a format that keeps the picture exactly as handed over: the
  // file's bytes from the BITMAPINFO block, the pixel block and the output's name.
  bool (*encode_blocks)(std::span<const uint8_t> header, std::span<const uint8_t> pixels, const char *name,
                        std::vector<uint8_t> &out) = nullptr;
};

// The plug-in's own format, defined in its source file.
extern const export_format this_export_format;

// Whether a palette picture's colours are all grey levels (R = G = B).
bool greys_only(const raster &r);
// Whether a 1-bit picture is black and white: 0 when it is not, 1 when index 0 is black,
// -1 when index 0 is white.
int black_and_white(const raster &r);
