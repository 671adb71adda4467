// The bounding box of an EPS file, for -b.
#pragma once

#include <string>

// The bounding-box text of the file (complete lines, the first "%%BoundingBox:"); empty when
// none is found.
std::string eps_bbox(const char *name);
