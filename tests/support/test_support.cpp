// The platform-neutral half of the test helpers: text line ends, file reads and writes, byte
// builders and the per-test temporary folder.
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "common/file_io.h"

namespace ts {

// Every '\n' is replaced, even one that already follows a '\r', so on Win32 "a\r\n" becomes
// "a\r\r\n"; pass text with plain "\n" ends.
std::string text(std::string_view s) {
  std::string r;
  r.reserve(s.size() + s.size() / 16);
  for (char c : s) {
    if (c == '\n')
      r += eol;
    else
      r += c;
  }
  return r;
}

std::string join(std::string_view dir, std::string_view name) {
  std::string r(dir);
  // An empty dir gives the bare name, and a dir that already ends in either kind of slash gets no
  // second one.
  if (!r.empty() && r.back() != '/' && r.back() != '\\') r += sep;
  r += name;
  return r;
}

bool file_exists(const std::string &path) { return ::file_exists(path.c_str()); }

std::optional<std::string> read_file(const std::string &path) {
  std::string r;
  if (read_whole_file(path.c_str(), r.max_size(), r) != file_status::ok) return std::nullopt;
  return r;
}

bool write_file(const std::string &path, std::string_view bytes) {
  file_ptr f(fopen(path.c_str(), "wb"));
  if (!f) return false;
  bool written = write_all(f.get(), bytes.data(), bytes.size());
  // The close comes first so that the file is closed even after a failed write, and an error while
  // flushing buffered bytes also returns false.
  return close_file(f) && written;
}

std::string source_path(std::string_view relative) {
  std::string root = MIRTAL_SOURCE_DIR;
  std::string r = join(root, relative);
  if (windows) {
    for (char &c : r)
      if (c == '/') c = '\\';
    // With the root "/src", "examples/x.src" has become "\src\examples\x.src" by now and ends as
    // "Z:\src\examples\x.src".
    if (!r.empty() && r[0] == '\\') r = "Z:" + r;  // Wine maps the Unix root to Z:
  }
  return r;
}

temp_dir::temp_dir() : path(make_temp_dir()) {}

temp_dir::~temp_dir() {
  // Outside a running test this is null, and the folder is then removed.
  const testing::TestInfo *info = testing::UnitTest::GetInstance()->current_test_info();
  if (info && info->result() && info->result()->Failed()) {
    fprintf(stderr, "kept temporary folder %s\n", path.c_str());
    return;
  }
  remove_tree(path);
}

}  // namespace ts
