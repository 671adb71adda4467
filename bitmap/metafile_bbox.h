// The bounding box of a Windows metafile (.wmf, .emf), for -v and -b.
#pragma once

// The bounding-box text of the metafile, also printed, valid until the process ends; null when
// the file cannot be read as a metafile (the caller then tries its other readers).
const char *metafile_bbox(const char *name);
