// BMP input: the file header, the information header (the 40-byte layout and its longer
// successors, or the 12-byte core header with 16-bit sizes and 3-byte palette entries), and the
// colour analysis of palette and direct-colour images. The palette is taken at 14 + the size of
// the information header, so the analysis reads palette entries, never header bytes.
#include "bmp_input.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr uint32_t black = 0x000000, white = 0xFFFFFF, grey127 = 0x7F7F7F;

struct palette_view {
  std::span<const uint8_t> file;
  uint64_t at;     // first entry
  unsigned entry;  // 4 bytes, or 3 in a core header
};

// Entry i as 0x00RRGGBB (its reserved byte in the top byte); bytes past the end read as -1.
uint32_t palette_entry(const palette_view &p, uint64_t i) {
  uint64_t at = p.at + i * p.entry;
  if (p.entry == 4) return le32_at(p.file, at);
  uint32_t v = le32_at(p.file, at) & 0xFFFFFFu;
  return byte_at(p.file, at + 2) < 0 ? 0xFFFFFFFFu : v;
}

// The first entries of a two-colour palette: entry 1 decides which index is black.
void two_entry_test(const palette_view &p, color_info &ci) {
  for (int k = 0; k < 2; k++) {
    uint64_t at = p.at + uint64_t(k) * p.entry;
    int b = byte_at(p.file, at);
    if ((b != 0 && b != 255) || byte_at(p.file, at + 1) != b || byte_at(p.file, at + 2) != b) return;
  }
  int c1 = byte_at(p.file, p.at + p.entry);
  ci.black_index = c1 == 255 ? 0 : 1;
  ci.white_index = c1 == 255 ? 1 : 0;
  ci.flags |= 1;
}

// Pixel outcome of the palette scan: false ends the scan.
inline bool take_pixel(unsigned v, const uint32_t *table, unsigned n, color_info &ci) {
  if (static_cast<int32_t>(v) == ci.black_index || static_cast<int32_t>(v) == ci.white_index)
    return true;
  if (v >= n) return false;
  if (table[v] == black) {
    if (ci.black_index >= 0) return false;
    ci.black_index = static_cast<int32_t>(v);
    return true;
  }
  if (table[v] == white) {
    if (ci.white_index >= 0) return false;
    ci.white_index = static_cast<int32_t>(v);
    return true;
  }
  return false;
}

void palette_analysis(const palette_view &p, uint32_t colors_used, int64_t width,
                      uint32_t bits_offset, color_info &ci) {
  if (colors_used == 2) {
    two_entry_test(p, ci);
    return;
  }
  ci.black_index = -1;
  ci.white_index = -1;
  // A colour count above 256 is cut to the 256 entries the table holds.
  unsigned n = colors_used ? static_cast<unsigned>(std::min<uint32_t>(colors_used, 256))
                           : (ci.kind == 3 ? 16 : 256);
  uint32_t table[256];
  for (unsigned i = 0; i < n; i++) table[i] = palette_entry(p, i);
  bool few = true;
  for (unsigned i = 16; i < n && few; i++)
    few = table[i] == table[i % 16] || table[i] == grey127 || table[i] == black;
  if (few) ci.flags |= 4;

  if (width <= 0) return;
  const std::span<const uint8_t> f = p.file;
  const int64_t step = ci.kind == 3 ? 8 : 4;
  const int64_t row_pixels = (width + step - 1) / step * step;
  int64_t col = 0;  // position of the pixel (of the high nibble) within its padded row
  for (uint64_t j = bits_offset; j < f.size(); j++) {
    uint8_t b = f[j];
    if (ci.kind == 4) {
      if (col < width && !take_pixel(b, table, n, ci)) return;
      if (++col == row_pixels) col = 0;
    } else {
      // The low nibble is the later pixel but is examined first.
      if (col + 1 < width && !take_pixel(b & 0x0F, table, n, ci)) return;
      if (col < width && !take_pixel(b >> 4, table, n, ci)) return;
      col += 2;
      if (col == row_pixels) col = 0;
    }
  }
  ci.flags |= 3;
}

// Every pixel pure black or pure white, to the end of the file.
void direct_scan(std::span<const uint8_t> f, unsigned bpp, int64_t width, uint32_t bits_offset,
                 color_info &ci) {
  if (width <= 0) return;
  const uint64_t pad = (4 - (uint64_t(bpp) * width) % 4) % 4;
  uint64_t pos = bits_offset;
  for (;;) {
    for (int64_t x = 0; x < width; x++) {
      if (pos >= f.size()) {
        ci.flags |= 3;
        return;
      }
      uint8_t v = f[pos];
      if (v != 0 && v != 255) return;
      for (unsigned k = 1; k < bpp; k++)
        if (pos + k >= f.size() || f[pos + k] != v) return;
      pos += bpp;
    }
    pos += pad;
  }
}

}  // namespace

qzt_status read_bmp(std::span<const uint8_t> f, bmp_figures &fig, color_info &ci) {
  if (byte_at(f, 0) != 'B' || byte_at(f, 1) != 'M') return qzt_status::not_bmp;
  fig.bits_offset = le32_at(f, 10);
  fig.header_size = le32_at(f, 14);
  const bool core = fig.header_size == 12;
  int64_t width, height;
  uint32_t bit_count, compression = 0, colors_used = 0;
  if (core) {
    width = le16_at(f, 18);
    height = le16_at(f, 20);
    bit_count = le16_at(f, 24);
  } else {
    width = static_cast<int32_t>(le32_at(f, 18));
    height = static_cast<int32_t>(le32_at(f, 22));
    bit_count = le16_at(f, 28);
    compression = le32_at(f, 30);
    colors_used = le32_at(f, 46);
  }
  fig.width = width;
  fig.height = height < 0 ? -height : height;

  int64_t row;
  switch (bit_count) {
    case 1: ci.kind = 2; row = (width + 7) / 8; break;
    case 4: ci.kind = 3; row = (width + 1) / 2; break;
    case 8: ci.kind = 4; row = width; break;
    case 16: ci.kind = 6; row = 2 * width; break;
    case 24: ci.kind = 5; row = 3 * width; break;
    case 32: ci.kind = 7; row = 4 * width; break;
    default: ci.kind = 0; row = width; break;
  }
  fig.row_bytes = (row + 3) & ~int64_t(3);
  if (compression != 0) return qzt_status::compressed_bmp;
  if (colors_used >= 1 && colors_used <= 16) ci.flags |= 4;

  const palette_view pal{f, 14 + uint64_t(fig.header_size), core ? 3u : 4u};
  switch (ci.kind) {
    case 2: {
      int b = byte_at(f, pal.at);
      ci.polarity = b >= 0 && b < 128 ? 1 : 0;
      break;
    }
    case 3:
    case 4: palette_analysis(pal, colors_used, width, fig.bits_offset, ci); break;
    case 5: direct_scan(f, 3, width, fig.bits_offset, ci); break;
    case 6: direct_scan(f, 2, width, fig.bits_offset, ci); break;
    default: break;
  }
  return qzt_status::ok;
}

qzt_status open_bmp(const char *name, bmp_file &bmp) {
  std::unique_ptr<FILE, file_closer> f(std::fopen(name, "rb"));
  if (!f) return qzt_status::cannot_read;
  // A directory opens on POSIX but cannot be read: it is a file that cannot be opened to read.
  if (std::getc(f.get()) == EOF && std::ferror(f.get())) return qzt_status::cannot_read;
  if (std::fseek(f.get(), 0, SEEK_END) != 0) return qzt_status::cannot_read;
  long size = std::ftell(f.get());
  if (size < 0 || std::fseek(f.get(), 0, SEEK_SET) != 0) return qzt_status::cannot_read;
  bmp.bytes.reset(static_cast<uint8_t *>(mem_alloc(static_cast<size_t>(size))));
  if (!bmp.bytes) return qzt_status::no_memory;
  bmp.size = std::fread(bmp.bytes.get(), 1, static_cast<size_t>(size), f.get());
  if (bmp.size != static_cast<size_t>(size)) return qzt_status::cannot_read;
  return read_bmp({bmp.bytes.get(), bmp.size}, bmp.fig, bmp.colors);
}
