// Safe replacement of an output: exclusive creation of a temporary file in the output's folder,
// and the rename over the old file once the whole output is written and closed.
#include "output_file.h"

namespace {

// Tries this many temporary names before giving up (names left by other runs are skipped).
constexpr unsigned name_attempts = 100;

// The folder part of `name` with its final separator ("" for a name in the current folder).
std::string folder_of(const std::string &name) {
  std::size_t last = name.find_last_of(std::string("/:") + name_separator());
  return last == std::string::npos ? std::string() : name.substr(0, last + 1);
}

}  // namespace

output_file::~output_file() { discard_output(*this); }

bool open_output(output_file &out, const char *name, bool text) {
  discard_output(out);
  out.name = name;
  const file_kind kind = kind_of_file(name);
  if (kind == file_kind::folder) return false;
  if (kind == file_kind::other) {
    out.stream = open_device_write(name, text);
    out.direct = out.stream != nullptr;
    return out.direct;
  }
  const std::string folder = folder_of(out.name);
  static unsigned serial = 0;
  for (unsigned i = 0; i < name_attempts; ++i) {
    std::string temp = folder + ".vandro-" + std::to_string(process_number()) + "-" +
                       std::to_string(serial++) + ".tmp";
    bool exists = false;
    out.stream = create_new_file(temp.c_str(), text, exists);
    if (out.stream) {
      out.temp_name = temp;
      return true;
    }
    if (!exists) return false;
  }
  return false;
}

bool commit_output(output_file &out) {
  if (out.direct) {
    out.direct = false;
    return close_file(out.stream) == 0;
  }
  if (out.temp_name.empty()) return false;
  bool closed = close_file(out.stream) == 0;
  if (!closed || !replace_file(out.temp_name.c_str(), out.name.c_str())) {
    discard_output(out);
    return false;
  }
  out.temp_name.clear();
  return true;
}

void keep_partial_output(output_file &out) {
  if (out.direct) {
    commit_output(out);
    return;
  }
  if (out.temp_name.empty()) return;
  if (close_file(out.stream) == 0 && !file_exists(out.name.c_str()) &&
      place_file(out.temp_name.c_str(), out.name.c_str()))
    out.temp_name.clear();
  discard_output(out);
}

void discard_output(output_file &out) {
  out.stream.reset();
  out.direct = false;
  if (!out.temp_name.empty()) remove_file(out.temp_name.c_str());
  out.temp_name.clear();
}
