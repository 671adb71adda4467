// lumsen's argument scan: "-p<name>" picks the printer (a later one replaces an earlier one),
// other options are passed over, and the first argument that is not an option names the input
// file and ends the scan.
#pragma once

#include <span>

struct lumsen_arguments {
  const char *printer = nullptr;  // the text after the last "-p" (possibly empty); null: none
  const char *file = nullptr;     // the input file as typed; null: standard input
};

// Scans the arguments after the program name.
lumsen_arguments scan_arguments(std::span<char *const> args);
