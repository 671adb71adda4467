// The platform-neutral half of the test helpers: text line ends, file reads and writes, byte
// builders and the per-test temporary folder.
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

namespace ts {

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
  if (!r.empty() && r.back() != '/' && r.back() != '\\') r += sep;
  r += name;
  return r;
}

namespace {
struct file_closer {
  void operator()(FILE *f) const {
    if (f) fclose(f);
  }
};
using file_ptr = std::unique_ptr<FILE, file_closer>;
}  // namespace

std::optional<std::string> read_file(const std::string &path) {
  file_ptr f(fopen(path.c_str(), "rb"));
  if (!f) return std::nullopt;
  std::string r;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f.get())) > 0) r.append(buf, n);
  return r;
}

bool write_file(const std::string &path, std::string_view bytes) {
  file_ptr f(fopen(path.c_str(), "wb"));
  if (!f) return false;
  if (!bytes.empty() && fwrite(bytes.data(), 1, bytes.size(), f.get()) != bytes.size()) return false;
  return fclose(f.release()) == 0;
}

void put_le16(std::string &s, uint32_t v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>((v >> 8) & 0xFF);
}

void put_le32(std::string &s, uint32_t v) {
  put_le16(s, v & 0xFFFF);
  put_le16(s, v >> 16);
}

std::string source_path(std::string_view relative) {
  std::string root = MIRTAL_SOURCE_DIR;
  std::string r = join(root, relative);
  if (windows) {
    for (char &c : r)
      if (c == '/') c = '\\';
    if (!r.empty() && r[0] == '\\') r = "Z:" + r;  // Wine maps the Unix root to Z:
  }
  return r;
}

temp_dir::temp_dir() : path(make_temp_dir()) {}

temp_dir::~temp_dir() {
  const testing::TestInfo *info = testing::UnitTest::GetInstance()->current_test_info();
  if (info && info->result() && info->result()->Failed()) {
    fprintf(stderr, "kept temporary folder %s\n", path.c_str());
    return;
  }
  remove_tree(path);
}

}  // namespace ts
