// Helpers of the plug-in tests: the folders the build fills (test plug-ins, pictures, the -x
// outputs checked afterwards), a private program folder with a copy of qzt, the environment
// that keeps every run away from the user's own plug-in setting, and fixture builders.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "test_support.h"

namespace pt {

// <build>/<name>: a folder beside bin/.
inline std::string build_dir(const std::string &name) {
  return ts::join(std::filesystem::path(ts::self_dir()).parent_path().string(), name);
}
inline std::string test_plugin(const std::string &file) { return ts::join(build_dir("test-plugins"), file); }

inline void copy(const std::string &from, const std::string &to) {
  std::error_code ec;
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, ec);
  ASSERT_FALSE(ec) << from << " -> " << to << ": " << ec.message();
}
inline std::string make_dir(const std::string &path) {
  std::filesystem::create_directories(path);
  return path;
}

// A folder of its own holding a copy of qzt (its "program directory"); returns the program.
inline std::string private_qzt(const ts::temp_dir &tmp) {
  const std::string dir = make_dir(tmp / "prog");
  const std::string qzt = ts::join(dir, ts::windows ? "qzt.exe" : "qzt");
  copy(ts::program("qzt"), qzt);
  std::filesystem::permissions(qzt, std::filesystem::perms::owner_all);
  return qzt;
}

// The per-user plug-in directory setting of one test: none until `set` is called. Natively a
// file under a private XDG_CONFIG_HOME; on Win32 a registry key under an author name of its own.
struct susie_setting {
  std::string config, author;
  explicit susie_setting(const ts::temp_dir &tmp)
      : config(tmp / "config"), author("qzt-test-" + std::filesystem::path(tmp.path).filename().string()) {}
  static std::string reg() {
    const char *root = std::getenv("SystemRoot");
    return std::string(root ? root : "C:\\windows") + "\\system32\\reg.exe";
  }
  std::string key() const { return "HKCU\\Software\\" + author + "\\Susie\\Plug-in"; }
  void set(const std::string &dir) {
    if (ts::windows) {
      auto r = ts::run({reg(), "add", key(), "/v", "Path", "/d", dir, "/f"});
      ASSERT_EQ(r.status, 0) << r.out << r.err;
    } else {
      ASSERT_TRUE(ts::write_file(ts::join(make_dir(ts::join(config, "qzt")), "susie-plugin-dir"), dir + "\n"));
    }
  }
  ~susie_setting() {
    if (ts::windows) ts::run({reg(), "delete", "HKCU\\Software\\" + author, "/f"});
  }
};

// Run options for qzt in `tmp`, with the test plug-ins' log at tmp/log.
inline ts::run_options in_dir(const ts::temp_dir &tmp, const susie_setting &s, const std::string &cwd = "") {
  ts::run_options o;
  o.cwd = cwd.empty() ? tmp.path : cwd;
  o.env = {{"XDG_CONFIG_HOME", s.config}, {"QZT_SUSIE_AUTHOR", s.author}, {"QZT_TEST_LOG", tmp / "log"}};
  return o;
}

// The test plug-ins' log lines.
inline std::vector<std::string> log_lines(const ts::temp_dir &tmp) {
  std::vector<std::string> lines;
  std::string all = ts::read_file(tmp / "log").value_or("");
  size_t at = 0;
  while (at < all.size()) {
    size_t end = all.find('\n', at);
    if (end == std::string::npos) end = all.size();
    std::string line = all.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    at = end + 1;
  }
  return lines;
}

// A BITMAPINFOHEADER of 40 bytes.
inline std::string info_header(int32_t width, int32_t height, int bits, uint32_t compression = 0,
                               uint32_t size_image = 0, uint32_t used = 0) {
  std::string h;
  ts::put_le32(h, 40);
  ts::put_le32(h, static_cast<uint32_t>(width));
  ts::put_le32(h, static_cast<uint32_t>(height));
  ts::put_le16(h, 1);
  ts::put_le16(h, bits);
  ts::put_le32(h, compression);
  ts::put_le32(h, size_image);
  ts::put_le32(h, 2835);
  ts::put_le32(h, 2835);
  ts::put_le32(h, used);
  ts::put_le32(h, 0);
  return h;
}

// A picture file of the test import plug-ins: the two blocks it hands over, as they are.
inline std::string tpic(const std::string &header, const std::string &pixels) {
  std::string f = "TPIC";
  ts::put_le32(f, static_cast<uint32_t>(header.size()));
  ts::put_le32(f, static_cast<uint32_t>(pixels.size()));
  return f + header + pixels;
}

// An 8-bit picture of 2 x 2 pixels with a two-colour table.
inline std::string small_8bit() {
  std::string h = info_header(2, 2, 8, 0, 0, 2);
  h += std::string("\x00\x00\xFF\x00\xFF\x00\x00\x00", 8);
  return tpic(h, std::string("\x00\x01\x00\x00\x01\x00\x00\x00", 8));
}

}  // namespace pt
