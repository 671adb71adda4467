// Builds BMP files field by field: file header, information header (or core header), palette,
// rows.
#include "bmp_fixture.h"

#include <random>

#include "test_support.h"

namespace fx {

uint32_t row_bytes(int32_t width, int bit_count) {
  uint64_t bits = uint64_t(width) * bit_count;
  // Rounds the row up to whole 32-bit words: 33 one-bit pixels give (33 + 31) / 32 = 2 words, 8
  // bytes. The width must not be negative, since it is widened as unsigned.
  return static_cast<uint32_t>((bits + 31) / 32 * 4);
}

std::string make_bmp(const bmp_spec &s) {
  std::string info;
  if (s.header_size == 12) {
    ts::put_le32(info, 12);
    // Core header fields are 16 bits wide, so larger sizes lose their high bits; compression,
    // resolution and colours_used are not written.
    ts::put_le16(info, static_cast<uint16_t>(s.width));
    ts::put_le16(info, static_cast<uint16_t>(s.height));
    ts::put_le16(info, 1);
    ts::put_le16(info, s.bit_count);
  } else {
    ts::put_le32(info, s.header_size);
    ts::put_le32(info, static_cast<uint32_t>(s.width));
    ts::put_le32(info, static_cast<uint32_t>(s.height));
    ts::put_le16(info, 1);
    ts::put_le16(info, s.bit_count);
    ts::put_le32(info, s.compression);
    ts::put_le32(info, static_cast<uint32_t>(s.rows.size()));
    ts::put_le32(info, static_cast<uint32_t>(s.x_ppm));
    ts::put_le32(info, static_cast<uint32_t>(s.y_ppm));
    ts::put_le32(info, s.colors_used);
    // These fields make 40 bytes, and a header_size of 124 gets 84 zero bytes more. A smaller size
    // is still followed by all 40.
    ts::put_le32(info, 0);
    while (info.size() < s.header_size) info += '\0';
  }
  std::string pal;
  for (uint32_t c : s.palette) {
    if (s.header_size == 12) {
      // Core palette entries are blue, green, red without the fourth byte that put_le32 adds
      // below.
      pal += static_cast<char>(c & 0xFF);
      pal += static_cast<char>((c >> 8) & 0xFF);
      pal += static_cast<char>((c >> 16) & 0xFF);
    } else {
      ts::put_le32(pal, c);
    }
  }
  // 14 is the file header; a 40-byte header and two 4-byte colours put the rows at 62.
  uint32_t offset = static_cast<uint32_t>(14 + info.size() + pal.size() + s.gap.size());
  uint32_t total = static_cast<uint32_t>(offset + s.rows.size() + s.trailer.size());
  std::string f = "BM";
  ts::put_le32(f, s.file_size < 0 ? total : static_cast<uint32_t>(s.file_size));
  ts::put_le32(f, 0);
  ts::put_le32(f, offset);
  return f + info + pal + s.gap + s.rows + s.trailer;
}

std::string random_bytes(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (char &c : s) c = static_cast<char>(rng());
  return s;
}

std::string a_bmp() {
  bmp_spec s;
  s.colors_used = 2;
  s.palette = {0x000000, 0xFFFFFF};
  // The explicit length keeps the zero bytes; without it the string would end after the first FF.
  s.rows = std::string("\xFF\0\0\0\xFF\0\0\0", 8);
  return make_bmp(s);
}

}  // namespace fx
