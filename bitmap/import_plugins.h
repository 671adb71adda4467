// The import plug-in host: files of other graphic formats, read through Susie plug-ins.
#pragma once

// request 0: convert the file (to a BMP, or with -x through the export step) and return the name
// written; 1: print its information; 2: return its bounding-box text. When no plug-in reads the
// file, the process ends.
const char *plugin_image(const char *name, int request);
