// A decoded picture as the plug-ins hand it over (a BITMAPINFO block and a pixel block) and the
// BMP file made of it: what the file takes from each block and its 14-byte file header.
#pragma once

#include <cstdint>
#include <span>
#include <string>

// What the BMP writer copies out of a BITMAPINFO block: the pixel bytes, the colour entries
// (with the three masks of a bit-field picture) and the header bytes (biSize plus the entries).
struct dib_extent {
  uint64_t image_bytes;
  uint64_t colour_entries;
  uint64_t header_bytes;
};
// The header block must hold at least the 40 bytes of a BITMAPINFOHEADER.
dib_extent dib_extent_of(std::span<const uint8_t> header);
// True when the blocks handed over hold everything the header claims, and the BMP file size
// fits its 32-bit field.
bool dib_fits(const dib_extent &e, size_t header_block, size_t pixel_block);


// The BMP file header for a picture of this extent: "BM", the file size, 0 and the offset of
// the pixel rows.
std::string bmp_file_header(const dib_extent &e);
