// Image information (-v) and the bounding-box text (-b) of a BMP file, or of a QZT file through
// the BMP headers it carries.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "bbox_text.h"
#include "qzt_shared.h"
#include "qzt_status.h"

// `f` is positioned at a BMP file header; qzt_size is the QZT file's length, 0 for a BMP.
// Mode 1 gives the information's lines in `text` (the command line prints them); mode 2 gives
// the bounding-box text, measured at `at`: the
// resolution options.bb_dpi names, or with options.bb_auto the one the header records (none for
// sizes in pixels). A header cut short, or a QZT file whose BMP size field is 0, is refused.
qzt_outcome image_info(FILE *f, uint64_t qzt_size, int mode, const qzt_options &options,
                       std::string &text, bb_resolution &at);
