// Helpers of the end-to-end tests of our own plug-ins: the pictures the setup step made, a run
// of qzt in a fresh folder, and a reader of the BMP files that qzt writes.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "plugin_test_support.h"
#include "test_support.h"

namespace op {

inline std::string picture(const std::string &name) { return ts::join(pt::build_dir("test-pictures"), name); }

// The pictures come from the setup step; without ImageMagick they are missing, which fails in
// CI and skips elsewhere.
#define NEED_PICTURES()                                                                     \
  do {                                                                                      \
    if (!ts::file_exists(op::picture("pic.png.rgb"))) {                                     \
      const char *ci = std::getenv("CI");                                                   \
      if (ci && std::string(ci) == "true") FAIL() << "ImageMagick's test pictures are missing"; \
      GTEST_SKIP() << "ImageMagick's test pictures are missing";                            \
    }                                                                                       \
  } while (0)

inline uint32_t le(const std::string &b, size_t at, int n) {
  uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(b.at(at + i));
  return v;
}

// A BMP file of 1, 4, 8 or 24 bits as top-down RGB, with its resolution fields.
struct bmp_picture {
  int width = 0, height = 0, depth = 0;
  uint32_t x_ppm = 0, y_ppm = 0;
  std::string rgb;
};
inline bool read_bmp(const std::string &bmp, bmp_picture &p) {
  if (bmp.size() < 54 || bmp.compare(0, 2, "BM") != 0) return false;
  const uint32_t bits = le(bmp, 10, 4), head = le(bmp, 14, 4);
  p.width = static_cast<int32_t>(le(bmp, 18, 4));
  p.height = static_cast<int32_t>(le(bmp, 22, 4));
  p.depth = static_cast<int>(le(bmp, 28, 2));
  p.x_ppm = le(bmp, 38, 4);
  p.y_ppm = le(bmp, 42, 4);
  const int d = p.depth;
  if (p.width <= 0 || p.height <= 0 || (d != 1 && d != 4 && d != 8 && d != 24)) return false;
  const size_t row = (static_cast<size_t>(p.width) * d + 31) / 32 * 4;
  if (bits + row * p.height > bmp.size()) return false;
  p.rgb.clear();
  for (int y = p.height - 1; y >= 0; --y) {
    const size_t at = bits + row * y;
    for (int x = 0; x < p.width; ++x) {
      size_t q = at + 3 * x;
      if (d < 24) {
        const size_t bit = size_t(x) * d;
        const unsigned index = (static_cast<uint8_t>(bmp[at + bit / 8]) >> (8 - d - bit % 8)) & ((1u << d) - 1);
        q = 14 + head + 4 * index;
      }
      p.rgb += bmp.at(q + 2);
      p.rgb += bmp.at(q + 1);
      p.rgb += bmp.at(q);
    }
  }
  return true;
}

// qzt run in a fresh folder of its own, with a plug-in setting of its own.
struct qzt_run {
  ts::temp_dir tmp;
  pt::susie_setting susie{tmp};
  ts::run_result run(const std::vector<std::string> &args) {
    std::vector<std::string> argv = {ts::program("qzt")};
    argv.insert(argv.end(), args.begin(), args.end());
    return ts::run(argv, pt::in_dir(tmp, susie));
  }
  void take(const std::string &name) { pt::copy(picture(name), tmp / name); }
};

inline uint8_t at(const std::string &s, size_t i) { return static_cast<uint8_t>(s.at(i)); }

}  // namespace op
