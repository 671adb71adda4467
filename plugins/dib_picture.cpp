// Building and reading the BITMAPINFO and pixel blocks of the plug-in interface.
#include "dib_picture.h"

#include <cmath>
#include <cstring>
#include <new>

#include "common/byte_order.h"
#include "common/plugin_block.h"

namespace {


// Rounds the row's bits up to whole 32-bit words: 3 pixels of 24 bits are 72 bits, (72 + 31) / 32
// = 3 words, so 12 bytes.
uint64_t row_bytes(uint64_t width, int depth) { return (width * depth + 31) / 32 * 4; }

// The scale of one bit-field mask: its shift and its largest value.
struct field {
  int shift = 0;
  uint32_t max = 0;
};
// Shifts the mask down until its lowest set bit is bit 0: 0x7C00 gives shift 10 and max 31. An
// empty mask must return first, as the loop would never end on it.
field field_of(uint32_t mask) {
  field f;
  if (!mask) return f;
  while (!(mask & 1)) {
    mask >>= 1;
    ++f.shift;
  }
  f.max = mask;
  return f;
}
// Maps 0..max onto 0..255, rounded to nearest: 16 of 31 gives (4080 + 15) / 31 = 132. The product
// is 64 bits wide because a mask may cover up to 32 bits.
uint8_t scale(uint32_t pixel, uint32_t mask, field f) {
  if (!f.max) return 0;
  return static_cast<uint8_t>((uint64_t{(pixel & mask) >> f.shift} * 255u + f.max / 2) / f.max);
}

}  // namespace

bool picture_fits(int64_t width, int64_t height, int depth, unsigned work_bytes_per_pixel) {
  // With both sides below 2^31 the product on the next line cannot wrap.
  if (width <= 0 || height <= 0 || width > INT32_MAX || height > INT32_MAX) return false;
  const uint64_t pixels = uint64_t(width) * uint64_t(height);
  if (pixels > max_picture_pixels) return false;
  const uint64_t held = depth <= 8 ? 1 : 3;
  // Raster, decoder buffer and padded bitmap block are counted together, since they may exist at
  // the same time. 10000 x 10000 at 24 bits needs 300 + 300 million bytes and fits.
  const uint64_t bytes = pixels * (held + work_bytes_per_pixel) + row_bytes(width, depth) * height;
  return bytes <= max_picture_bytes;
}

bool raster_alloc(raster &r, int64_t width, int64_t height, int depth, unsigned work_bytes_per_pixel) {
  if (depth != 1 && depth != 4 && depth != 8 && depth != 24) return false;
  // The limits apply to the full picture even when only one row will be allocated.
  if (!picture_fits(width, height, depth, work_bytes_per_pixel)) return false;
  r.width = static_cast<int>(width);
  r.height = static_cast<int>(height);
  r.depth = depth;
  const std::size_t n = std::size_t(width) * (r.keep_rows ? std::size_t(height) : 1) * (depth <= 8 ? 1 : 3);
  try {
    r.pixels.assign(n, 0);
    // With 2^depth entries, any index that fits the depth has a colour, however short the file's
    // own table is.
    r.palette.assign(depth <= 8 ? std::size_t{1} << depth : 0, 0);
  } catch (const std::bad_alloc &) {
    r.pixels.clear();
    return false;
  }
  return true;
}

uint8_t *raster_row(raster &r, std::size_t y) {
  return r.pixels.data() + (r.keep_rows ? y : 0) * std::size_t(r.width) * (r.depth <= 8 ? 1 : 3);
}

std::vector<uint32_t> grey_palette(int depth) {
  const uint32_t n = 1u << depth;
  std::vector<uint32_t> p(n);
  // Spreads the levels evenly and copies each into all three colour bytes: at depth 4, index 1 is
  // 255 / 15 = 17, so 0x111111.
  for (uint32_t i = 0; i < n; ++i) p[i] = (i * 255 / (n - 1)) * 0x010101u;
  return p;
}

// The order counts too: a ramp running from white to black is not grey here.
bool is_grey(const raster &r) { return r.depth <= 8 && r.palette == grey_palette(r.depth); }

uint32_t ppm_of_dpi(double dpi) {
  // Written as a negation so that NaN also gives 0. The upper bound keeps the result, at most
  // about 39.4 million, within 32 bits.
  if (!(dpi > 0) || dpi > 1e6) return 0;
  return static_cast<uint32_t>(std::lround(dpi / 0.0254));
}

double dpi_of_ppm(uint32_t ppm) {
  const double dpi = ppm * 0.0254;
  const double whole = std::round(dpi);
  // Undoes the rounding to whole pixels per metre: 72 dpi is stored as 2835, which comes back as
  // 72.009 and is taken as 72.
  return std::fabs(dpi - whole) < 0.01 ? whole : dpi;
}

// Writes at y * width in the pixels, not through raster_row, so r must hold all its rows.
void unpack_dib_row(std::span<const uint8_t> in, int bits, const uint32_t masks[3], raster &r, std::size_t y) {
  const std::size_t w = r.width;
  if (bits <= 8) {
    uint8_t *o = &r.pixels[y * w];
    for (std::size_t x = 0; x < w; ++x) {
      const std::size_t bit = x * bits;
      // The leftmost pixel sits in the highest bits. At 4 bits, x = 1 starts at bit 4, so the
      // shift is 8 - 4 - 4 = 0 and the low half of byte 0 is taken.
      o[x] = static_cast<uint8_t>((in[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1));
    }
    return;
  }
  const field f[3] = {field_of(masks[0]), field_of(masks[1]), field_of(masks[2])};
  uint8_t *o = &r.pixels[y * w * 3];
  for (std::size_t x = 0; x < w; ++x, o += 3) {
    if (bits == 24) {
      // The bitmap stores blue, green, red; the raster holds red first.
      o[0] = in[3 * x + 2];
      o[1] = in[3 * x + 1];
      o[2] = in[3 * x];
    } else {
      const uint32_t v = bits == 16 ? get_le16(in, 2 * x) : get_le32(in, 4 * x);
      for (int c = 0; c < 3; ++c) o[c] = scale(v, masks[c], f[c]);
    }
  }
}

// Both handles are null unless the call succeeds; then the two blocks are the caller's to release.
bool make_dib(const raster &r, plugin_handle *header, plugin_handle *bits) {
  *header = nullptr;
  *bits = nullptr;
  const int depth = r.depth;
  const std::size_t w = r.width, h = r.height;
  const std::size_t colours = depth <= 8 ? std::size_t{1} << depth : 0;
  // Also refuses a raster that kept only one row of a taller picture, which the loops below would
  // read past.
  if (r.pixels.size() != w * h * (depth <= 8 ? 1 : 3)) return false;
  const std::size_t row = row_bytes(w, depth);
  const std::size_t image = row * h;
  const std::size_t head = 40 + 4 * colours;
  plugin_handle hh = block_alloc(head), hb = block_alloc(image);
  if (!hh || !hb) {
    block_free(hh);
    block_free(hb);
    return false;
  }
  auto *hp = static_cast<uint8_t *>(block_lock(hh));
  const std::span<uint8_t> hs(hp, head);
  store_le32(hs, 0, 40);
  store_le32(hs, 4, static_cast<uint32_t>(w));
  // A positive height marks the rows as bottom-up, matching the order they are written in below.
  store_le32(hs, 8, static_cast<uint32_t>(h));
  store_le16(hs, 12, 1);
  store_le16(hs, 14, depth);
  store_le32(hs, 16, 0);
  store_le32(hs, 20, static_cast<uint32_t>(image));
  store_le32(hs, 24, ppm_of_dpi(r.x_dpi));
  store_le32(hs, 28, ppm_of_dpi(r.y_dpi));
  store_le32(hs, 32, static_cast<uint32_t>(colours));
  store_le32(hs, 36, 0);
  for (std::size_t i = 0; i < colours; ++i) {
    const uint32_t c = i < r.palette.size() ? r.palette[i] : 0;
    uint8_t *q = hp + 40 + 4 * i;
    q[0] = c & 0xFF;          // blue
    q[1] = (c >> 8) & 0xFF;   // green
    q[2] = (c >> 16) & 0xFF;  // red
    q[3] = 0;
  }
  block_unlock(hh);

  // The block comes zero-filled: the padding of every row is set.
  auto *bp = static_cast<uint8_t *>(block_lock(hb));
  for (std::size_t y = 0; y < h; ++y) {
    uint8_t *out = bp + (h - 1 - y) * row;  // bottom-up
    if (depth == 24) {
      const uint8_t *in = &r.pixels[y * w * 3];
      for (std::size_t x = 0; x < w; ++x) {
        out[3 * x] = in[3 * x + 2];
        out[3 * x + 1] = in[3 * x + 1];
        out[3 * x + 2] = in[3 * x];
      }
    } else if (depth == 8) {
      std::memcpy(out, &r.pixels[y * w], w);
    } else {
      const uint8_t *in = &r.pixels[y * w];
      const unsigned mask = (1u << depth) - 1;
      for (std::size_t x = 0; x < w; ++x) {
        const std::size_t bit = x * depth;
        // Pixels are merged with OR, which relies on the zero-filled block. The mask keeps an
        // oversized index from spilling into its neighbours' bits.
        out[bit / 8] |= static_cast<uint8_t>((in[x] & mask) << (8 - depth - bit % 8));
      }
    }
  }
  block_unlock(hb);
  *header = hh;
  *bits = hb;
  return true;
}

// `out` must come in with keep_rows true, as the rows are unpacked to their full positions. Every
// size is checked against the two blocks before the raster is allocated.
bool read_dib(std::span<const uint8_t> header, std::span<const uint8_t> bits, raster &out) {
  if (header.size() < 40) return false;
  const uint32_t size = get_le32(header, 0);
  const int32_t width = static_cast<int32_t>(get_le32(header, 4));
  const int32_t height = static_cast<int32_t>(get_le32(header, 8));
  const uint32_t depth = get_le16(header, 14);
  const uint32_t compression = get_le32(header, 16);
  const uint32_t used = get_le32(header, 32);
  if (size < 40 || size > header.size()) return false;
  // A negative height means top-down rows. INT32_MIN is refused along with 0, which would also
  // break the division by h below.
  if (width <= 0 || height == 0 || height == INT32_MIN) return false;
  if (depth != 1 && depth != 4 && depth != 8 && depth != 16 && depth != 24 && depth != 32) return false;
  const bool fields = compression == 3 && (depth == 16 || depth == 32);
  if (compression != 0 && !fields) return false;

  // Masks follow a 40-byte header, or are its own fields in the longer header versions.
  uint32_t masks[3] = {0xFF0000, 0xFF00, 0xFF};
  if (depth == 16) {
    masks[0] = 0x7C00;
    masks[1] = 0x3E0;
    masks[2] = 0x1F;
  }
  std::size_t table = size;
  if (fields) {
    if (header.size() < 52) return false;
    for (int i = 0; i < 3; ++i) masks[i] = get_le32(header, 40 + 4 * i);
    // The three masks take 12 bytes, so the colour table then starts at 52; a longer header
    // already contains them.
    if (size == 40) table += 12;
  }
  std::size_t colours = 0;
  if (depth <= 8) {
    // A count of 0 means a full table, and a larger count is cut to 2^depth. Entries past a
    // shorter table stay black from raster_alloc.
    colours = used ? used : (1u << depth);
    if (colours > (1u << depth)) colours = 1u << depth;
    if (table + 4 * colours > header.size()) return false;
  }

  const std::size_t w = static_cast<std::size_t>(width);
  const std::size_t h = static_cast<std::size_t>(height < 0 ? -static_cast<int64_t>(height) : height);
  const uint64_t row = row_bytes(w, depth);
  // Dividing instead of multiplying row by h avoids any overflow in the test.
  if (row > bits.size() / h) return false;
  const int kept = depth <= 8 ? static_cast<int>(depth) : 24;
  if (!raster_alloc(out, w, h, kept)) return false;
  out.x_dpi = dpi_of_ppm(get_le32(header, 24));
  out.y_dpi = dpi_of_ppm(get_le32(header, 28));
  for (std::size_t i = 0; i < colours; ++i) {
    const std::size_t e = table + 4 * i;
    out.palette[i] = (uint32_t{header[e + 2]} << 16) | (uint32_t{header[e + 1]} << 8) | header[e];
  }
  for (std::size_t y = 0; y < h; ++y) {
    // For bottom-up data the top row is stored last: with h = 3, y = 0 reads stored row 2.
    const std::size_t src_row = height > 0 ? h - 1 - y : y;
    unpack_dib_row(bits.subspan(src_row * row, row), static_cast<int>(depth), masks, out, y);
  }
  return true;
}
