// The bounding box of a Windows metafile (.wmf, .emf), for -v and -b.
#pragma once

#include <string>

#include "qzt_status.h"

// The bounding-box text of the metafile, also printed; empty when the file cannot be read as a
// metafile (the caller then tries its other readers). no_memory when a buffer cannot be had.
qzt_status metafile_bbox(const char *name, std::string &text);
