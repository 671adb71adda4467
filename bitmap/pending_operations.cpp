// Operations whose modules are not in this build yet: each ends the run with a clear message
// and a non-zero status. A module that lands removes its function from this file.
#include <cstdio>

#include "import_plugins.h"
#include "qzt_shared.h"

// No plug-in host yet: nothing else can read the file.
const char *plugin_image(const char *, int) { error_exit(5); }
