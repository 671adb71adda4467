// --help and --version, which each program answers before it reads its own command line. They
// count only as the one and only argument, so that every other command line keeps its meaning.
#pragma once

#include <cstdio>
#include <cstring>

#ifndef MIRTAL_VERSION
#error "MIRTAL_VERSION is set by the build (mirtal_program_info in cmake/helpers.cmake)"
#endif

enum class info_request { none, help, version };

inline info_request info_request_of(int argc, char **argv) {
  if (argc != 2) return info_request::none;
  if (std::strcmp(argv[1], "--help") == 0) return info_request::help;
  if (std::strcmp(argv[1], "--version") == 0) return info_request::version;
  return info_request::none;
}

// The exit status after the program's answer went to standard output: 0, or 1 when it could not
// be written.
inline int info_status() { return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1; }

// "<program> <version>" as one line; the exit status.
inline int print_version(const char *program) {
  std::printf("%s %s\n", program, MIRTAL_VERSION);
  return info_status();
}
