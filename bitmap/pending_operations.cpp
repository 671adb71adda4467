// Operations whose modules are not in this build yet: each ends the run with a clear message
// and a non-zero status. A module that lands removes its function from this file.
#include <cstdio>

#include "eps_bbox.h"
#include "eps_extract.h"
#include "import_plugins.h"
#include "metafile_bbox.h"
#include "qzt_shared.h"

void extract_eps_postscript(const char *name) {
  print_exit(1, "%s: extracting PostScript is not available in this build!\n", name);
}

const char *eps_bbox(const char *name) {
  print_exit(1, "%s: EPS bounding boxes are not available in this build!\n", name);
}

// Null lets the command line go on with its other readers.
const char *metafile_bbox(const char *) { return nullptr; }

// No plug-in host yet: nothing else can read the file.
const char *plugin_image(const char *, int) { error_exit(5); }
