// BMP files made by ImageMagick's convert (a real producer, run by CTest before these tests):
// each compresses with header fields that match the BMP and comes back byte for byte up to the
// end of its pixel rows when restored in another folder, through the coded and the stored path.
// Top-down twins are made from the bottom-up files by reversing the rows and negating the height;
// convert writes 16-bit files only with bit-field masks, which qzt refuses, so a twin with the
// compression field cleared stands for a plain 16-bit file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "test_support.h"

namespace {

std::string real_dir() {
  std::string d = QZT_REAL_BMPS;
  if (ts::windows) {
    for (char &c : d)
      if (c == '/') c = '\\';
    if (!d.empty() && d[0] == '\\') d = "Z:" + d;
  }
  return d;
}

uint32_t le32(const std::string &s, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; i--) v = v << 8 | static_cast<uint8_t>(s.at(at + i));
  return v;
}
uint16_t le16(const std::string &s, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(s.at(at)) | static_cast<uint8_t>(s.at(at + 1)) << 8);
}
void put32(std::string &s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) s.at(at + i) = static_cast<char>(v >> (8 * i));
}

struct layout {
  uint32_t bits, row_bytes, height;
  int32_t width;
};

layout layout_of(const std::string &bmp) {
  layout l{};
  l.bits = le32(bmp, 10);
  const bool core = le32(bmp, 14) == 12;
  l.width = core ? le16(bmp, 18) : static_cast<int32_t>(le32(bmp, 18));
  int32_t h = core ? le16(bmp, 20) : static_cast<int32_t>(le32(bmp, 22));
  l.height = static_cast<uint32_t>(h < 0 ? -int64_t(h) : h);
  const unsigned bits = le16(bmp, core ? 24 : 28);
  l.row_bytes = static_cast<uint32_t>((uint64_t(l.width) * bits + 31) / 32 * 4);
  return l;
}

std::string top_down_twin(const std::string &bmp) {
  layout l = layout_of(bmp);
  std::string t = bmp.substr(0, l.bits);
  for (uint32_t y = l.height; y-- > 0;) t += bmp.substr(l.bits + size_t(y) * l.row_bytes, l.row_bytes);
  put32(t, 22, static_cast<uint32_t>(-static_cast<int32_t>(l.height)));
  return t;
}

// Compresses `bmp` from one folder into another, checks the header, restores it in a third.
// Returns the stored byte of the QZT file.
int round_trip(const std::string &name, const std::string &bmp) {
  SCOPED_TRACE(name);
  ts::temp_dir dir;
  std::filesystem::create_directories(dir / "in");
  std::filesystem::create_directories(dir / "out");
  std::filesystem::create_directories(dir / "back");
  const std::string in = dir / (std::string("in") + ts::sep + name);
  EXPECT_TRUE(ts::write_file(in, bmp));
  auto r = ts::run({ts::program("qzt"), in}, {.cwd = dir / "out"});
  const std::string qzt_name = name.substr(0, name.size() - 4) + ".qzt";
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, in + "-> " + qzt_name);
  auto q = ts::read_file(dir / (std::string("out") + ts::sep + qzt_name));
  if (!q || q->size() < 32) {
    ADD_FAILURE() << "no QZT file";
    return -1;
  }
  const layout l = layout_of(bmp);
  const uint64_t rows = uint64_t(l.row_bytes) * l.height;
  const int stored = (*q)[2];
  EXPECT_EQ(le32(*q, 4), 33 + name.size());
  EXPECT_EQ(le32(*q, 8), l.bits);
  EXPECT_EQ(le32(*q, 12), l.row_bytes);
  EXPECT_EQ(le32(*q, 16), l.height);
  EXPECT_EQ(le32(*q, 20), static_cast<uint32_t>(l.width));
  EXPECT_EQ(le32(*q, 24), q->size() - 33 - name.size());
  if (stored) {
    EXPECT_EQ(le32(*q, 24), l.bits + rows);
  } else {
    EXPECT_LT(le32(*q, 24), l.bits + rows);
  }
  EXPECT_EQ(q->substr(33 + name.size(), l.bits), bmp.substr(0, l.bits));

  r = ts::run({ts::program("qzt"), "-d", dir / (std::string("out") + ts::sep + qzt_name)},
              {.cwd = dir / "back"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, stored ? "" : "-> " + name);
  auto back = ts::read_file(dir / (std::string("back") + ts::sep + name));
  EXPECT_TRUE(back == bmp.substr(0, l.bits + rows)) << name << " does not come back";
  return stored;
}

bool have_files() {
  const bool ci = std::getenv("CI") && std::string(std::getenv("CI")) == "true";
  if (ts::file_exists(real_dir() + ts::sep + "made")) return true;
  if (!ci && ts::file_exists(real_dir() + ts::sep + "no-convert")) return false;
  ADD_FAILURE() << "the BMP files made by convert are missing in " << real_dir();
  return false;
}

TEST(RealBmp, FilesOfConvertComeBackByteForByte) {
  if (!have_files()) GTEST_SKIP() << "convert is not installed";
  const char *names[] = {
      "bw_1x1.bmp",        "bw_37x23.bmp",     "bw_600x150.bmp",      "bw_a4_600dpi.bmp",
      "pal4_101x7.bmp",    "pal4_core_37x23.bmp", "pal8_333x50.bmp",  "gray8_65x300.bmp",
      "rgb24_1x1.bmp",     "rgb24_37x23.bmp",  "rgb24_noise_61x41.bmp", "rgb24_v5_37x23.bmp",
      "argb32_39x21.bmp",
  };
  int coded = 0, stored = 0;
  for (const char *name : names) {
    auto bmp = ts::read_file(real_dir() + ts::sep + name);
    ASSERT_TRUE(bmp) << name;
    (round_trip(name, *bmp) == 1 ? stored : coded)++;
    if (le32(*bmp, 14) != 12) (round_trip(std::string("td_") + name, top_down_twin(*bmp)) == 1 ? stored : coded)++;
  }
  EXPECT_GT(coded, 10);
  EXPECT_GE(stored, 2);  // the noise picture and its twin
}

TEST(RealBmp, SixteenBitFiles) {
  if (!have_files()) GTEST_SKIP() << "convert is not installed";
  auto bmp = ts::read_file(real_dir() + ts::sep + "rgb16_bitfields_37x23.bmp");
  ASSERT_TRUE(bmp);
  ASSERT_EQ(le32(*bmp, 30), 3u);
  {
    ts::temp_dir dir;
    ts::write_file(dir / "f.bmp", *bmp);
    auto r = ts::run({ts::program("qzt"), "f.bmp"}, {.cwd = dir.path});
    EXPECT_EQ(r.status, 9);
    EXPECT_EQ(r.out, "f.bmp" + ts::text("\nCannot treat a compressed BMP file!\n"));
  }
  std::string plain = *bmp;
  put32(plain, 30, 0);
  round_trip("rgb16_37x23.bmp", plain);
  round_trip("td_rgb16_37x23.bmp", top_down_twin(plain));
}

}  // namespace
