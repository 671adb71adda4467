// The data files of the desktop integration with the real tools: the shared-mime-info type,
// compiled by update-mime-database into a private XDG_DATA_HOME, names QZT files for gio by
// their name and, renamed, by their bytes; the magic(5) fragment names every QZT picture for
// `file -m` with its size, depth and kind, and no other file.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "desktop_cases.h"
#include "test_support.h"

namespace {

uint32_t le(const std::string &s, size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(s.at(at + i));
  return v;
}

struct mime_home {
  ts::temp_dir dir;
  desktop::environment env;
};

void make_mime_home(mime_home &home) {
  std::string error;
  ASSERT_TRUE(desktop::make_mime_data(home.dir.path, home.env, &error)) << error;
}

std::string content_type(const mime_home &home, const std::string &path) {
  const ts::run_result r = ts::run({DESKTOP_TOOL_gio, "info", "-a", "standard::content-type", path}, {.env = home.env});
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string key = "standard::content-type: ";
  const size_t at = r.out.find(key);
  if (at == std::string::npos) return "(none) " + r.out;
  const size_t end = r.out.find('\n', at);
  return r.out.substr(at + key.size(), end - at - key.size());
}

TEST(DesktopMime, GioNamesQztFilesByNameAndByContent) {
  mime_home home;
  ASSERT_NO_FATAL_FAILURE(make_mime_home(home));
  const std::vector<std::string> names = desktop::picture_names();
  ASSERT_GE(names.size(), 15u);
  for (const std::string &name : names) {
    SCOPED_TRACE(name);
    const std::string bytes = desktop::file_bytes(desktop::qzt_path(name));
    ASSERT_TRUE(ts::write_file(home.dir / "picture.qzt", bytes));
    ASSERT_TRUE(ts::write_file(home.dir / "picture", bytes));
    EXPECT_EQ(content_type(home, home.dir / "picture.qzt"), "image/x-qzt");
    EXPECT_EQ(content_type(home, home.dir / "picture"), "image/x-qzt");
  }
  // Not by content: a BMP file, and bytes that begin with "BC" but are no QZT header (LLVM
  // bitcode, and a QZT header whose escape byte is not a multiple of 16).
  ASSERT_TRUE(ts::write_file(home.dir / "bmp", desktop::file_bytes(desktop::bmp_path("bw_37x23"))));
  EXPECT_EQ(content_type(home, home.dir / "bmp"), "image/bmp");
  ASSERT_TRUE(ts::write_file(home.dir / "bitcode", std::string("BC\xC0\xDE\x35\x14\x00\x00", 8) + std::string(400, '\x01')));
  EXPECT_NE(content_type(home, home.dir / "bitcode"), "image/x-qzt");
  std::string odd = desktop::file_bytes(desktop::qzt_path("bw_37x23"));
  odd[3] = '\x21';
  ASSERT_TRUE(ts::write_file(home.dir / "odd", odd));
  EXPECT_NE(content_type(home, home.dir / "odd"), "image/x-qzt");
}

std::string file_says(const std::vector<std::string> &options, const std::string &path) {
  std::vector<std::string> argv = {DESKTOP_TOOL_file, "-b", "-m", DESKTOP_SOURCE "/qzt.magic"};
  argv.insert(argv.end(), options.begin(), options.end());
  argv.push_back(path);
  const ts::run_result r = ts::run(argv);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  return r.out;
}

TEST(DesktopMagic, FileNamesEveryQztPicture) {
  const std::vector<std::string> names = desktop::picture_names();
  ASSERT_GE(names.size(), 15u);
  bool coded = false, stored = false, core = false;
  for (const std::string &name : names) {
    SCOPED_TRACE(name);
    const std::string q = desktop::file_bytes(desktop::qzt_path(name));
    const std::string b = desktop::file_bytes(desktop::bmp_path(name));
    // The depth from the BMP file itself (16-bit fields in the 12-byte core header).
    const bool core_header = le(b, 14, 4) == 12;
    const uint32_t depth = core_header ? le(b, 24, 2) : le(b, 28, 2);
    const uint32_t width = core_header ? le(b, 18, 2) : le(b, 18, 4);
    const int32_t height = static_cast<int32_t>(core_header ? le(b, 20, 2) : le(b, 22, 4));
    const bool is_stored = q[2] == 1;
    (is_stored ? stored : coded) = true;
    core = core || core_header;
    EXPECT_EQ(file_says({}, desktop::qzt_path(name)),
              "QZT compressed bitmap, " + std::to_string(width) + " x " + std::to_string(height < 0 ? -height : height) +
                  " x " + std::to_string(depth) + (is_stored ? ", rows stored" : ", rows coded") + "\n");
    EXPECT_EQ(file_says({"--mime-type"}, desktop::qzt_path(name)), "image/x-qzt\n");
    EXPECT_EQ(file_says({"--extension"}, desktop::qzt_path(name)), "qzt\n");
  }
  EXPECT_TRUE(coded && stored && core);
}

TEST(DesktopMagic, FileNamesNoOtherFile) {
  int others = 0;
  for (const std::string &f : desktop::corpus_files()) {
    const std::string bytes = desktop::file_bytes(f);
    if (bytes.compare(0, 2, "BC") == 0) continue;
    SCOPED_TRACE(f);
    ++others;
    EXPECT_EQ(file_says({}, f).find("QZT"), std::string::npos);
  }
  for (const std::string &name : desktop::picture_names()) {
    ++others;
    EXPECT_EQ(file_says({}, desktop::bmp_path(name)).find("QZT"), std::string::npos) << name;
  }
  EXPECT_GT(others, 50);
  // "BC" alone, or a QZT header whose BMP headers are not there, is no QZT file.
  ts::temp_dir dir;
  std::string q = desktop::file_bytes(desktop::qzt_path("bw_37x23"));
  const size_t h = le(q, 4, 4);
  for (const auto &[what, bytes] : std::vector<std::pair<std::string, std::string>>{
           {"bitcode", std::string("BC\xC0\xDE\x35\x14\x00\x00", 8) + std::string(400, '\x01')},
           {"no BMP", q.substr(0, h) + "XX" + q.substr(h + 2)},
           {"stored flag 2", std::string("BC\x02") + q.substr(3)}}) {
    ASSERT_TRUE(ts::write_file(dir / what, bytes));
    EXPECT_EQ(file_says({}, dir / what).find("QZT"), std::string::npos) << what;
  }
}

}  // namespace
