// The folder discipline of the qzt fuzz targets.
#include "qzt_fuzz.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

// Moves the process into the emptied fuzz folder for one input and back when the guard goes, and
// lists what a run left there. Only one guard may live at a time, since a second would empty the
// folder under the first.
in_fuzz_folder::in_fuzz_folder() {
  std::error_code ec;
  previous = std::filesystem::current_path(ec).string();
  std::filesystem::path folder = fuzz_path("");
  for (const auto &entry : std::filesystem::directory_iterator(folder, ec))
    std::filesystem::remove_all(entry.path(), ec);
  std::filesystem::current_path(folder, ec);
}

in_fuzz_folder::~in_fuzz_folder() {
  std::error_code ec;
  if (!previous.empty()) std::filesystem::current_path(previous, ec);
}

std::vector<std::string> folder_names() {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto &entry : std::filesystem::directory_iterator(fuzz_path(""), ec))
    names.push_back(entry.path().filename().string());
  // Directory iteration has no set order; sorting lets a target compare the names with a fixed
  // list.
  std::sort(names.begin(), names.end());
  return names;
}

std::string joined(const std::vector<std::string> &names) {
  std::string r;
  for (const std::string &n : names) r += (r.empty() ? "" : " ") + n;
  return r;
}

void quiet_qzt(FILE *) {}
