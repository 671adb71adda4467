// Helpers of the qzt fuzz targets. qzt's operations return their outcome, so each input runs
// them inside the fuzzing process. The targets work in the fuzz folder as the current directory
// (qzt writes some outputs there), which is emptied before every input so that what a run
// leaves can be checked.
#pragma once

#include <string>
#include <vector>

#include "fuzz_support.h"

// Makes the fuzz folder the current directory for its lifetime and empties it.
struct in_fuzz_folder {
  std::string previous;
  in_fuzz_folder();
  ~in_fuzz_folder();
  in_fuzz_folder(const in_fuzz_folder &) = delete;
  in_fuzz_folder &operator=(const in_fuzz_folder &) = delete;
};

// The names in the fuzz folder, sorted.
std::vector<std::string> folder_names();
std::string joined(const std::vector<std::string> &names);

// A copy of bytes in a heap block of exactly their size, so that reading past them is caught.
struct exact_copy {
  std::vector<uint8_t> bytes;
  explicit exact_copy(fuzz_bytes b) : bytes(b.begin(), b.end()) {}
  fuzz_bytes span() const { return {bytes.data(), bytes.size()}; }
};

// Start hook of the qzt targets: standard output is left as it is (the fuzz runs close it).

