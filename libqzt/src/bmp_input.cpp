// BMP input: the file header, the information header (the 40-byte layout and its longer
// successors, or the 12-byte core header with 16-bit sizes and 3-byte palette entries), and the
// colour analysis of palette and direct-colour images. The palette is taken at 14 + the size of
// the information header, so the analysis reads palette entries, never header bytes. The pixel
// scan keeps its place in a color_scan, so the file can come in pieces of any size; whole runs
// of accepted pixels pass in words (or in vectors, bmp_input_avx2.cpp) and the scan stops at the
// first pixel that decides the answer.
#include "bmp_input.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "common/byte_order.h"
#include "bmp_input_avx2.h"
#include "qzt_codec.h"

namespace {

constexpr uint32_t black = 0x000000, white = 0xFFFFFF, grey127 = 0x7F7F7F;

// Entry i as 0x00RRGGBB (its reserved byte in the top byte); bytes past the end read as -1.
uint32_t palette_entry(std::span<const uint8_t> pal, unsigned entry, uint64_t i) {
  const uint64_t at = i * entry;
  if (entry == 4) return get_le32_or_minus_one(pal, at);
  uint32_t v = get_le32_or_minus_one(pal, at) & 0xFFFFFFu;
  return byte_or_minus_one(pal, at + 2) < 0 ? 0xFFFFFFFFu : v;
}

// The first entries of a two-colour palette: entry 1 decides which index is black.
void two_entry_test(std::span<const uint8_t> pal, unsigned entry, color_info &ci) {
  for (unsigned k = 0; k < 2; k++) {
    const uint64_t at = uint64_t(k) * entry;
    int b = byte_or_minus_one(pal, at);
    if ((b != 0 && b != 255) || byte_or_minus_one(pal, at + 1) != b || byte_or_minus_one(pal, at + 2) != b) return;
  }
  int c1 = byte_or_minus_one(pal, entry);
  ci.black_index = c1 == 255 ? 0 : 1;
  ci.white_index = c1 == 255 ? 1 : 0;
  ci.flags |= 1;
}

// Eight bytes at a time. Bit 7 of each byte of nonzero(w) tells whether that byte of w is not 0,
// with no carry between bytes; top_bits gathers those bits into the low 8 bits (byte 0 first).
constexpr uint64_t ones8 = 0x0101010101010101u, low7 = ones8 * 0x7F;
inline uint64_t load8(const uint8_t *p) {
  uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}
inline uint64_t nonzero(uint64_t w) { return (((w & low7) + low7) | w) & ~low7; }
inline unsigned top_bits(uint64_t w) { return static_cast<unsigned>(((w & ~low7) * 0x0002040810204081u) >> 56); }

// The bytes that hold only pixels of the known indexes: an 8-bit pixel of either, or (4 bits)
// two nibbles of either. Up to four values, repeated to fill the table; none while no index is
// known.
struct accepted_bytes {
  uint8_t v[4];
  bool any;
};

accepted_bytes accepted(const color_scan &s) {
  int32_t a = s.black_index, b = s.white_index;
  if (a < 0) a = b;
  if (b < 0) b = a;
  if (a < 0) return {{0, 0, 0, 0}, false};
  const auto ua = static_cast<uint8_t>(a), ub = static_cast<uint8_t>(b);
  if (s.mode == color_scan::scan_mode::palette8) return {{ua, ub, ua, ub}, true};
  return {{uint8_t(ua * 17), uint8_t(ua << 4 | ub), uint8_t(ub << 4 | ua), uint8_t(ub * 17)}, true};
}

// How many of the n bytes at p, from the first, are accepted bytes: in vectors, then 8 at a
// time, then one at a time.
size_t accepted_run(const uint8_t *p, size_t n, const accepted_bytes &set, bool vector) {
  if (!set.any) return 0;
  size_t i = vector ? byte_set_run_avx2(p, n, set.v) : 0;
  uint64_t pv[4];
  for (unsigned k = 0; k < 4; k++) pv[k] = ones8 * set.v[k];
  if (pv[2] == pv[0] && pv[3] == pv[1]) {  // two values: half the work
    for (; n - i >= 8; i += 8) {
      const uint64_t w = load8(p + i);
      if (w != pv[0] && w != pv[1] && (nonzero(w ^ pv[0]) & nonzero(w ^ pv[1])) != 0) break;
    }
  }
  for (; n - i >= 8; i += 8) {
    const uint64_t w = load8(p + i);
    if ((nonzero(w ^ pv[0]) & nonzero(w ^ pv[1]) & nonzero(w ^ pv[2]) & nonzero(w ^ pv[3])) != 0) break;
  }
  const uint8_t *v = set.v;
  while (i < n && (p[i] == v[0] || p[i] == v[1] || p[i] == v[2] || p[i] == v[3])) i++;
  return i;
}

// Whether the 8 pixels of bpp bytes (2 or 3) at p are each pure black or pure white: every byte
// 0 or 255, and the bytes of each pixel alike (no bit of the bytes' mask differs from the next
// one within a pixel).
inline bool black_or_white_pixels(const uint8_t *p, unsigned bpp) {
  const uint64_t first = load8(p);
  if ((first == 0 || first == ~uint64_t(0)) && load8(p + 8) == first && (bpp == 2 || load8(p + 16) == first))
    return true;  // the common case: all white, or all black
  uint32_t mask = 0;
  for (unsigned k = 0; k < bpp; k++) {
    const uint64_t w = load8(p + 8 * k);
    if (nonzero(w) & nonzero(~w)) return false;
    mask |= top_bits(w) << (8 * k);
  }
  const uint32_t within = bpp == 3 ? 0x6DB6DBu : 0x5555u;  // bit i and bit i + 1 in one pixel
  return ((mask ^ (mask >> 1)) & within) == 0;
}

// How many of the n bytes at p (which begin a pixel) form pure black or white pixels, counted
// in groups of 8 pixels: a whole number of groups, short of the exact count by less than one.
size_t black_white_run(const uint8_t *p, size_t n, unsigned bpp, bool vector) {
  size_t i = vector ? black_white_run_avx2(p, n, bpp) : 0;
  const size_t group = 8 * bpp;
  while (n - i >= group && black_or_white_pixels(p + i, bpp)) i += group;
  return i;
}

// Pixel outcome of the palette scan: false ends the scan.
inline bool take_pixel(unsigned v, color_scan &s) {
  if (static_cast<int32_t>(v) == s.black_index || static_cast<int32_t>(v) == s.white_index) return true;
  if (v >= s.entries) return false;
  if (s.table[v] == black) {
    if (s.black_index >= 0) return false;
    s.black_index = static_cast<int32_t>(v);
    return true;
  }
  if (s.table[v] == white) {
    if (s.white_index >= 0) return false;
    s.white_index = static_cast<int32_t>(v);
    return true;
  }
  return false;
}

// Moves the scan k bytes on within the rows.
inline void advance(color_scan &s, uint64_t k) {
  s.col += k;
  if (s.col >= s.row_len) s.col %= s.row_len;
}

// One byte of 4-bit pixels: the low nibble is the later pixel but is examined first, and
// nibbles past the width are padding.
inline bool take_pixel_pair(uint8_t v, color_scan &s) {
  const uint64_t pixel = 2 * s.col;
  if (pixel + 1 < uint64_t(s.width) && !take_pixel(v & 0x0F, s)) return false;
  return pixel >= uint64_t(s.width) || take_pixel(v >> 4, s);
}

// Palette pixels: runs of bytes that hold only the known indexes pass at once; any other byte
// goes to take_pixel (or take_pixel_pair), as do the bytes of 4-bit rows past the last one of
// two pixels. When the rows have no padding, a run may span rows.
bool feed_palette(color_scan &s, const uint8_t *p, size_t len, bool vector) {
  const bool eight = s.mode == color_scan::scan_mode::palette8;
  accepted_bytes set = accepted(s);
  while (len > 0) {
    if (s.col < s.pixel_len) {
      const size_t run = s.row_len == s.pixel_len ? len : static_cast<size_t>(std::min<uint64_t>(len, s.pixel_len - s.col));
      const size_t k = accepted_run(p, run, set, vector);
      p += k;
      len -= k;
      advance(s, k);
      if (k == run) continue;
    } else if (eight) {
      const size_t k = static_cast<size_t>(std::min<uint64_t>(len, s.row_len - s.col));  // row padding
      p += k;
      len -= k;
      advance(s, k);
      continue;
    }
    // A pixel of another index, or a byte at the end of a 4-bit row (a last pixel alone in its
    // byte, or padding).
    if (!(eight ? take_pixel(p[0], s) : take_pixel_pair(p[0], s))) return false;
    set = accepted(s);
    p++;
    len--;
    advance(s, 1);
  }
  return true;
}

// One byte of a direct-colour pixel: the first must be 0 or 255, the others equal to it.
inline bool take_pixel_byte(color_scan &s, uint8_t v) {
  if (s.phase == 0) {
    if (v != 0 && v != 255) return false;
    s.first = v;
  } else if (v != s.first) {
    return false;
  }
  if (++s.phase == s.bpp) s.phase = 0;
  return true;
}

// 16- and 24-bit pixels: groups of 8 pure black or white pixels pass at once, then up to a
// group's worth of bytes goes one at a time. A pixel split between two pieces is completed byte
// by byte. When the rows have no padding, a run may span rows (a row holds whole pixels).
bool feed_direct(color_scan &s, const uint8_t *p, size_t len, bool vector) {
  const size_t group = 8 * size_t(s.bpp);
  while (len > 0) {
    size_t k;
    if (s.col < s.pixel_len) {
      const size_t run = s.row_len == s.pixel_len ? len : static_cast<size_t>(std::min<uint64_t>(len, s.pixel_len - s.col));
      size_t stop;
      if (s.phase != 0) {
        k = 0;
        stop = std::min<size_t>(run, s.bpp - s.phase);  // the rest of a pixel split between pieces
      } else {
        k = black_white_run(p, run, s.bpp, vector);
        stop = std::min(run, k + group);
      }
      for (; k < stop; k++)
        if (!take_pixel_byte(s, p[k])) return false;
    } else {
      k = static_cast<size_t>(std::min<uint64_t>(len, s.row_len - s.col));  // row padding
    }
    p += k;
    len -= k;
    advance(s, k);
  }
  return true;
}

// The palette analysis up to the pixel scan: the two-entry test, or the table and the
// effective-colour test.
void palette_analysis(std::span<const uint8_t> pal, unsigned entry, uint32_t colors_used, color_info &ci,
                      color_scan &s) {
  if (colors_used == 2) {
    two_entry_test(pal, entry, ci);
    return;
  }
  ci.black_index = -1;
  ci.white_index = -1;
  // A colour count above 256 is cut to the 256 entries the table holds.
  const unsigned n = colors_used ? static_cast<unsigned>(std::min<uint32_t>(colors_used, 256))
                                 : (ci.kind == 3 ? 16 : 256);
  for (unsigned i = 0; i < n; i++) s.table[i] = palette_entry(pal, entry, i);
  s.entries = n;
  bool few = true;
  for (unsigned i = 16; i < n && few; i++)
    few = s.table[i] == s.table[i % 16] || s.table[i] == grey127 || s.table[i] == black;
  if (few) ci.flags |= 4;
  if (s.width > 0) s.mode = ci.kind == 3 ? color_scan::scan_mode::palette4 : color_scan::scan_mode::palette8;
}

}  // namespace

uint64_t bmp_palette_offset(std::span<const uint8_t> head) { return 14 + uint64_t(get_le32_or_minus_one(head, 14)); }

qzt_result read_bmp_headers(std::span<const uint8_t> head, std::span<const uint8_t> palette, uint64_t file_size,
                            bmp_figures &fig, color_info &ci, color_scan &scan) {
  scan = color_scan{};
  const std::span<const uint8_t> f = head.first(static_cast<size_t>(std::min<uint64_t>(head.size(), file_size)));
  if (byte_or_minus_one(f, 0) != 'B' || byte_or_minus_one(f, 1) != 'M') return QZT_ERROR_NOT_BMP;
  fig.bits_offset = get_le32_or_minus_one(f, 10);
  fig.header_size = get_le32_or_minus_one(f, 14);
  const bool core = fig.header_size == 12;
  int64_t width, height;
  uint32_t bit_count, compression = 0, colors_used = 0;
  if (core) {
    width = get_le16_or_minus_one(f, 18);
    height = get_le16_or_minus_one(f, 20);
    bit_count = get_le16_or_minus_one(f, 24);
  } else {
    width = static_cast<int32_t>(get_le32_or_minus_one(f, 18));
    height = static_cast<int32_t>(get_le32_or_minus_one(f, 22));
    bit_count = get_le16_or_minus_one(f, 28);
    compression = get_le32_or_minus_one(f, 30);
    colors_used = get_le32_or_minus_one(f, 46);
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
  if (compression != 0) return QZT_ERROR_COMPRESSED_BMP;
  if (colors_used >= 1 && colors_used <= 16) ci.flags |= 4;

  // The pixel data is scanned only when there is at least one pixel to a row.
  scan.width = width;
  scan.row_len = width > 0 ? static_cast<uint64_t>(fig.row_bytes) : 0;
  const std::span<const uint8_t> pal =
      palette.first(static_cast<size_t>(std::min<uint64_t>(palette.size(), file_size - std::min(file_size, bmp_palette_offset(f)))));
  switch (ci.kind) {
    case 2: {
      int b = byte_or_minus_one(pal, 0);
      ci.polarity = b >= 0 && b < 128 ? 1 : 0;
      break;
    }
    case 3:
    case 4:
      // 8 bits: a byte per pixel; 4 bits: the bytes that hold two pixels.
      scan.pixel_len = width <= 0 ? 0 : ci.kind == 4 ? uint64_t(width) : uint64_t(width) / 2;
      palette_analysis(pal, core ? 3 : 4, colors_used, ci, scan);
      break;
    case 5:
    case 6:
      if (width > 0) {
        scan.mode = color_scan::scan_mode::direct;
        scan.bpp = ci.kind == 5 ? 3 : 2;
        scan.pixel_len = uint64_t(scan.bpp) * uint64_t(width);
      }
      break;
    default: break;
  }
  return QZT_OK;
}

qzt_result read_bmp_headers(std::span<const uint8_t> head, uint64_t file_size, bmp_figures &fig, color_info &colors,
                            color_scan &scan) {
  const uint64_t at = bmp_palette_offset(head);
  const std::span<const uint8_t> palette = at < head.size() ? head.subspan(static_cast<size_t>(at)) : head.last(0);
  return read_bmp_headers(head, palette, file_size, fig, colors, scan);
}

bool feed_color_scan(color_scan &s, const uint8_t *bytes, size_t len) {
  if (s.mode == color_scan::scan_mode::none || s.ended) return false;
  const bool vector = qzt_codec_path() == codec_path::avx2;
  bool more = true;
  switch (s.mode) {
    case color_scan::scan_mode::palette8:
    case color_scan::scan_mode::palette4: more = feed_palette(s, bytes, len, vector); break;
    case color_scan::scan_mode::direct: more = feed_direct(s, bytes, len, vector); break;
    case color_scan::scan_mode::none: break;
  }
  s.ended = !more;
  return more;
}

void finish_color_scan(const color_scan &s, color_info &ci) {
  switch (s.mode) {
    case color_scan::scan_mode::none: return;
    case color_scan::scan_mode::palette8:
    case color_scan::scan_mode::palette4:
      ci.black_index = s.black_index;
      ci.white_index = s.white_index;
      if (!s.ended) ci.flags |= 3;
      return;
    case color_scan::scan_mode::direct:
      // The end of the file inside a pixel ends the scan as a failed test would.
      if (!s.ended && s.phase == 0) ci.flags |= 3;
      return;
  }
}

qzt_result read_bmp(std::span<const uint8_t> f, bmp_figures &fig, color_info &ci) {
  color_scan scan;
  if (qzt_result s = read_bmp_headers(f, f.size(), fig, ci, scan); s != QZT_OK) return s;
  if (fig.bits_offset < f.size()) feed_color_scan(scan, f.data() + fig.bits_offset, f.size() - fig.bits_offset);
  finish_color_scan(scan, ci);
  return QZT_OK;
}
