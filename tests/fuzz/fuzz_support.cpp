// The shared part of the fuzz targets: the files of the inputs and the promise check.
#include "fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

// Gives the targets their file access and the exit taken on a broken promise. Paths from fuzz_path
// start with this shared folder, the current one until set_fuzz_folder is called; the other
// functions take paths as they are.
std::string folder_name = ".";

struct closer {
  void operator()(FILE *f) const {
    if (f) std::fclose(f);
  }
};
using file_ptr = std::unique_ptr<FILE, closer>;

}  // namespace

void set_fuzz_folder(std::string folder) { folder_name = std::move(folder); }

std::string fuzz_path(std::string_view name) {
  std::string p = folder_name;
  // An empty folder adds no separator, which would make the path absolute.
  if (!p.empty() && p.back() != '/' && p.back() != '\\') p += '/';
  p += name;
  return p;
}

bool write_whole_file(const std::string &path, fuzz_bytes bytes) {
  file_ptr f(std::fopen(path.c_str(), "wb"));
  if (!f) return false;
  bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f.get()) == bytes.size();
  // fclose flushes buffered bytes, so its result counts too; release keeps the closer from closing
  // the file twice.
  return std::fclose(f.release()) == 0 && ok;
}

bool write_whole_file(const std::string &path, std::string_view bytes) {
  return write_whole_file(path, fuzz_bytes(reinterpret_cast<const uint8_t *>(bytes.data()),
                                           bytes.size()));
}

std::string read_whole_file(const std::string &path, bool *ok) {
  std::string r;
  file_ptr f(std::fopen(path.c_str(), "rb"));
  // Tells a file that cannot be opened from an empty one, as both return an empty string.
  if (ok) *ok = f != nullptr;
  if (!f) return r;
  char buf[16384];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f.get())) > 0) r.append(buf, n);
  return r;
}

bool remove_file(const std::string &path) { return std::remove(path.c_str()) == 0; }

bool path_exists(const std::string &path) {
  file_ptr f(std::fopen(path.c_str(), "rb"));
  return f != nullptr;
}

void fuzz_failed(const char *target, const char *promise, const std::string &detail) {
  std::fprintf(stderr, "\nfuzz target %s: promise broken: %s\n%s\n", target, promise,
               detail.c_str());
  // abort need not flush streams.
  std::fflush(stderr);
  std::abort();
}
