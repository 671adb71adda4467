// The project's own bounded decoders for BMP, TGA, PSD and PNM pictures, behind ifbmp.spi.
// Each checks every size the file claims against what the file holds and against the
// decoding limits before it allocates the picture.
#pragma once

#include <span>

#include "import_plugin.h"

// The expansion bound of every run-length picture these readers take (BMP RLE8 and RLE4, TGA
// RLE, PSD PackBits): at most 128 pixels (for PSD, bytes of its channels' rows) for each byte
// of the coded data, the most that a two-byte run gives, rounded up. A picture that claims
// more (one whose codes leave most of it to end-of-line, delta or end-of-picture codes) is
// refused; so is one whose codes do not all decode, found by a first walk over them before
// the picture is allocated.
inline constexpr uint64_t max_run_expansion = 128;

bool sniff_bmp(std::span<const uint8_t> head);
bool sniff_tga(std::span<const uint8_t> head);
bool sniff_psd(std::span<const uint8_t> head);
bool sniff_pnm(std::span<const uint8_t> head);

import_status decode_bmp(std::span<const uint8_t> file, raster &r);
import_status decode_tga(std::span<const uint8_t> file, raster &r);
import_status decode_psd(std::span<const uint8_t> file, raster &r);
import_status decode_pnm(std::span<const uint8_t> file, raster &r);
