// What every fuzz target shares: the folder where inputs become files for readers that take a
// file name, whole-file reads and writes, and the check that stops the run on a broken promise.
// The same targets run under libFuzzer (the fuzz build) and, over their corpus and the inputs of
// past findings, as a unit test in every other build.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>

using fuzz_bytes = std::span<const uint8_t>;

// The folder for the targets' files; set once before the first input.
void set_fuzz_folder(std::string folder);
// folder + separator + name.
std::string fuzz_path(std::string_view name);

bool write_whole_file(const std::string &path, fuzz_bytes bytes);
bool write_whole_file(const std::string &path, std::string_view bytes);
// The whole file; empty when it cannot be read (ok tells the two apart).
std::string read_whole_file(const std::string &path, bool *ok = nullptr);
bool remove_file(const std::string &path);
bool path_exists(const std::string &path);

// A promise that a target checks: when it is broken the input is a finding. Prints the target,
// the promise and the detail to standard error and aborts (libFuzzer then saves the input).
[[noreturn]] void fuzz_failed(const char *target, const char *promise, const std::string &detail);
#define FUZZ_CHECK(target, cond, detail)                         \
  do {                                                           \
    if (!(cond)) fuzz_failed(target, #cond, detail);             \
  } while (0)

// A fuzz target: returns 0 (libFuzzer's convention); a finding aborts.
using fuzz_target_function = int (*)(fuzz_bytes input);

struct fuzz_target {
  const char *name;  // also the name of its corpus folder and of its program fuzz_<name>
  fuzz_target_function run;
  // Called once before the first input, or null. `quiet` is a stream that swallows messages
  // (the fuzz build passes one; the unit test passes null and messages stay visible).
  void (*start)(FILE *quiet);
};
