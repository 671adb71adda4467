// The interrupt tests' inputs, built from their fields; the QZT files by the built qzt.
#include "large_inputs.h"

#include <cstdint>

namespace {

// Puts a 54-byte header (14 for the file, 40 for the picture) before 24-bit `rows`, which the
// caller must already have padded to a multiple of four bytes each.
std::string bmp_file(int32_t width, int32_t height, const std::string &rows) {
  std::string b = "BM";
  ts::put_le32(b, static_cast<uint32_t>(54 + rows.size()));
  ts::put_le32(b, 0);
  ts::put_le32(b, 54);
  ts::put_le32(b, 40);
  ts::put_le32(b, static_cast<uint32_t>(width));
  ts::put_le32(b, static_cast<uint32_t>(height));
  ts::put_le16(b, 1);
  ts::put_le16(b, 24);
  ts::put_le32(b, 0);
  ts::put_le32(b, static_cast<uint32_t>(rows.size()));
  ts::put_le32(b, 2835);
  ts::put_le32(b, 2835);
  ts::put_le32(b, 0);
  ts::put_le32(b, 0);
  return b + rows;
}

}  // namespace

large_inputs::large_inputs() {
  const int32_t w = 8000, h = 3000;
  const size_t row = (size_t(w) * 3 + 3) & ~size_t(3);
  std::string noise(row * h, '\0');
  // A fixed non-zero start gives the same noise in every run; from zero the shifts and xors would
  // yield only zeros.
  uint64_t x = 0x9E3779B97F4A7C15u;
  for (char &c : noise) {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    c = static_cast<char>(x);
  }
  std::string one_row;
  for (size_t i = 0; i < row; ++i) one_row += static_cast<char>(i / 7);
  std::string rows;
  rows.reserve(row * h);
  for (int y = 0; y < h; ++y) rows += one_row;
  // The section starts at byte 12, straight after these three fields, and holds 3000 rows of 24000
  // bytes, 72000000 in all; "preview" lies beyond its end.
  std::string eps = "\xC5\xD0\xD3\xC6";
  ts::put_le32(eps, 12);
  ts::put_le32(eps, static_cast<uint32_t>(noise.size()));
  const std::string n_bmp = bmp_file(w, h, noise);
  made = ts::write_file(dir / "n.bmp", n_bmp) && ts::write_file(dir / "c.bmp", bmp_file(w, h, rows)) &&
         ts::write_file(dir / "pic.x", n_bmp) && ts::write_file(dir / "big.eps", eps + noise + "preview");
  // Once a step has failed, `made` stays false and qzt is not started again.
  for (const char *bmp : {"n.bmp", "c.bmp"})
    made = made && ts::run({ts::program("qzt"), bmp}, {.cwd = dir.path}).status == 0;
}
