// The bounding-box text of a picture measured in pixels, for -b: pixels standing for points, or
// inches at a resolution (the one typed after -b:, or with -b:auto the picture's own), and the
// resolution note of the .bb file's comment line.
#pragma once

#include <cstdint>
#include <string>

#include "qzt_shared.h"

// Dots per inch on each axis; 0 on both when there is none (sizes are then given in pixels).
struct bb_resolution {
  double x = 0;
  double y = 0;
};

inline bool has_resolution(const bb_resolution &r) { return r.x > 0 && r.y > 0; }

// The same resolution on both axes; 0 or less gives none.
bb_resolution resolution_of_dpi(int32_t dpi);

// The resolution a BMP information header records, in pixels per metre. Each axis becomes
// ppm x 0.0254 dots per inch, unrounded, as TeX's dvipdfmx and extractbb take it (3779 ppm is
// 95.9866 dpi, not 96). A field of 0 or less on either axis means the picture records none.
bb_resolution resolution_of_ppm(int32_t x_ppm, int32_t y_ppm);

// "%%BoundingBox: 0 0 W H\n": W and H in pixels without a resolution, in inches at it
// otherwise ("%fin"). The height counts by its absolute value: a top-down picture stores it
// negative, and a box is never negative.
std::string bbox_text(int32_t width, int32_t height, const bb_resolution &r);

// What follows the name on the comment line: empty without a resolution, otherwise
// "(300 dpi)", "(95.9866 dpi)" (at most four decimals, trailing zeros dropped) or, when the axes
// differ, "(300x150 dpi)" with the horizontal resolution first.
std::string resolution_note(const bb_resolution &r);

// The resolution a -b run measures a picture at: with -b:auto the one the picture records
// (none when it records none), otherwise the one typed after -b: (options.bb_dpi).
bb_resolution measure_at(const qzt_options &options, const bb_resolution &recorded);
