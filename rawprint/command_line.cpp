// lumsen's argument scan.
#include "command_line.h"

// One left-to-right pass; the result points into the argument strings, which must outlive it.
lumsen_arguments scan_arguments(std::span<char *const> args) {
  lumsen_arguments r;
  for (char *arg : args) {
    if (arg[0] != '-') {
      r.file = arg;
      break;
    }
    if (arg[1] == 'p') r.printer = arg + 2;
  }
  return r;
}
