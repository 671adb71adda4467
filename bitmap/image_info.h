// Image information (-v) and the bounding-box text (-b) of a BMP file, or of a QZT file through
// the BMP headers it carries.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "qzt_status.h"

// `f` is positioned at a BMP file header; qzt_size is the QZT file's length, 0 for a BMP.
// Mode 1 prints the information; mode 2 gives the bounding-box text, in pixels when dpi is 0, in
// inches at dpi otherwise. A header cut short, or a QZT file whose BMP size field is 0, is
// refused.
qzt_outcome image_info(FILE *f, uint64_t qzt_size, int mode, int32_t dpi, std::string &text);
