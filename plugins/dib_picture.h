// Device-independent bitmaps as the plug-ins exchange them: building the BITMAPINFO block and
// the bottom-up pixel block from a decoded picture (import side), and reading such blocks back
// into plain RGB rows (export side), never reading past the blocks handed over.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "plugin_interface.h"

// A decoded picture, rows top-down, without padding.
struct raster {
  int width = 0;
  int height = 0;
  int channels = 3;              // 1: grey, 3: RGB
  std::vector<uint8_t> pixels;   // width * channels bytes per row
};

// The depth make_dib gives the picture: 8 for grey, 8 for a palette picture of at most 256
// colours, 24 otherwise.
int dib_depth(const raster &r, bool palette);

// Builds the two blocks: a 40-byte BITMAPINFOHEADER with its colour table, and the pixel rows
// bottom-up, each padded to 4 bytes. False (and no blocks) when memory is short.
bool make_dib(const raster &r, bool palette, plugin_handle *header, plugin_handle *bits);

// Reads a BITMAPINFO block and its pixel rows (1, 4, 8, 16, 24 or 32 bits; uncompressed or
// with bit-field masks) into top-down RGB. False when the header is not one of these or claims
// more bytes than the blocks hold.
bool read_dib(std::span<const uint8_t> header, std::span<const uint8_t> bits, raster &out);
