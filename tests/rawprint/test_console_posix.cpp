// Consoles for child programs: nothing to do on POSIX systems.
#include "test_console.h"

bool share_a_console_with_children() { return true; }
