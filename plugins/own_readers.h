// The project's own bounded decoders for BMP, TGA, PSD and PNM pictures, behind ifbmp.spi.
// Each checks every size the file claims against what the file holds and against the
// decoding limits before it allocates the picture.
#pragma once

#include <span>

#include "import_plugin.h"

bool sniff_bmp(std::span<const uint8_t> head);
bool sniff_tga(std::span<const uint8_t> head);
bool sniff_psd(std::span<const uint8_t> head);
bool sniff_pnm(std::span<const uint8_t> head);

import_status decode_bmp(std::span<const uint8_t> file, raster &r);
import_status decode_tga(std::span<const uint8_t> file, raster &r);
import_status decode_psd(std::span<const uint8_t> file, raster &r);
import_status decode_pnm(std::span<const uint8_t> file, raster &r);
