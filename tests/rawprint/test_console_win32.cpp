// Consoles for child programs on Win32: a test program run under CTest has no console that a
// child could open as CON, so it makes one; its own standard handles stay where they were.
#include "test_console.h"

#include <windows.h>

bool share_a_console_with_children() {
  static const bool ok = [] {
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE), out = GetStdHandle(STD_OUTPUT_HANDLE),
           err = GetStdHandle(STD_ERROR_HANDLE);
    FreeConsole();
    BOOL made = AllocConsole();
    SetStdHandle(STD_INPUT_HANDLE, in);
    SetStdHandle(STD_OUTPUT_HANDLE, out);
    SetStdHandle(STD_ERROR_HANDLE, err);
    return made != 0;
  }();
  return ok;
}
