// A whole QZT file held in memory back to the BMP it was made from, for the import plug-in:
// the checks of -d on the header, the stored name and the body, then the rows decoded.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "qzt.h"

// Fills `bmp` with the BMP's copied headers followed by its pixel rows. A BMP of more than
// max_bytes is no_memory; a damaged file gives the status that -d reports for it.
qzt_result restore_in_memory(std::span<const uint8_t> file, uint64_t max_bytes, std::vector<uint8_t> &bmp);
