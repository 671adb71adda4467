// Image information (-v) and the bounding-box text (-b) of a BMP file, or of a QZT file through
// the BMP headers it carries.
#pragma once

#include <cstdint>
#include <cstdio>

// `f` is positioned at a BMP file header; qzt_size is the QZT file's length, 0 for a BMP.
// Mode 1 prints the information and returns null; mode 2 returns the bounding-box text (valid
// until the process ends), in pixels when bb_dpi is 0, in inches at bb_dpi otherwise. A header
// cut short, or a QZT file whose BMP size field is 0, ends the process.
const char *image_info(FILE *f, uint64_t qzt_size, int mode);
