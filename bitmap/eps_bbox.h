// The bounding box of an EPS file, for -b.
#pragma once

// The bounding-box text of the file (complete lines, the first "%%BoundingBox:"), valid until
// the process ends; null when none is found.
const char *eps_bbox(const char *name);
