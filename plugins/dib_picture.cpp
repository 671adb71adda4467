// Building and reading the BITMAPINFO and pixel blocks of the plug-in interface.
#include "dib_picture.h"

#include <cstring>
#include <map>

#include "common/byte_order.h"
#include "common/plugin_block.h"

namespace {

// Colours of a palette picture in order of first appearance; false when there are more than 256.
bool collect_palette(const raster &r, std::vector<uint32_t> &colours, std::vector<uint8_t> &index) {
  std::map<uint32_t, uint8_t> seen;
  std::size_t n = static_cast<std::size_t>(r.width) * r.height;
  index.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    const uint8_t *p = &r.pixels[i * 3];
    uint32_t c = (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
    auto it = seen.find(c);
    if (it == seen.end()) {
      if (colours.size() == 256) return false;
      it = seen.emplace(c, static_cast<uint8_t>(colours.size())).first;
      colours.push_back(c);
    }
    index[i] = it->second;
  }
  return true;
}

// The scale of one bit-field mask: its shift and its largest value.
struct field {
  int shift = 0;
  uint32_t max = 0;
};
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
uint8_t scale(uint32_t pixel, uint32_t mask, field f) {
  if (!f.max) return 0;
  return static_cast<uint8_t>(uint64_t{(pixel & mask) >> f.shift} * 255u / f.max);
}

}  // namespace

int dib_depth(const raster &r, bool palette) {
  if (r.channels == 1) return 8;
  if (!palette) return 24;
  std::vector<uint32_t> colours;
  std::vector<uint8_t> index;
  return collect_palette(r, colours, index) ? 8 : 24;
}

bool make_dib(const raster &r, bool palette, plugin_handle *header, plugin_handle *bits) {
  *header = nullptr;
  *bits = nullptr;
  std::vector<uint32_t> colours;
  std::vector<uint8_t> index;
  int depth = 24;
  if (r.channels == 1) {
    depth = 8;
    for (uint32_t g = 0; g < 256; ++g) colours.push_back(g * 0x010101u);
  } else if (palette && collect_palette(r, colours, index)) {
    depth = 8;
  }
  const std::size_t w = r.width, h = r.height;
  const std::size_t row = (w * depth + 31) / 32 * 4;
  const std::size_t image = row * h;
  const std::size_t head = 40 + 4 * colours.size();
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
  store_le32(hs, 8, static_cast<uint32_t>(h));
  store_le16(hs, 12, 1);
  store_le16(hs, 14, static_cast<uint32_t>(depth));
  store_le32(hs, 16, 0);
  store_le32(hs, 20, static_cast<uint32_t>(image));
  store_le32(hs, 24, 2835);  // 72 dpi in pixels per metre
  store_le32(hs, 28, 2835);
  store_le32(hs, 32, static_cast<uint32_t>(colours.size()));
  store_le32(hs, 36, 0);
  for (std::size_t i = 0; i < colours.size(); ++i) {
    uint8_t *q = hp + 40 + 4 * i;
    q[0] = colours[i] & 0xFF;          // blue
    q[1] = (colours[i] >> 8) & 0xFF;   // green
    q[2] = (colours[i] >> 16) & 0xFF;  // red
    q[3] = 0;
  }
  block_unlock(hh);

  auto *bp = static_cast<uint8_t *>(block_lock(hb));
  for (std::size_t y = 0; y < h; ++y) {
    uint8_t *out = bp + (h - 1 - y) * row;  // bottom-up
    if (r.channels == 1) {
      std::memcpy(out, &r.pixels[y * w], w);
    } else if (depth == 8) {
      std::memcpy(out, &index[y * w], w);
    } else {
      const uint8_t *in = &r.pixels[y * w * 3];
      for (std::size_t x = 0; x < w; ++x) {
        out[3 * x] = in[3 * x + 2];
        out[3 * x + 1] = in[3 * x + 1];
        out[3 * x + 2] = in[3 * x];
      }
    }
  }
  block_unlock(hb);
  *header = hh;
  *bits = hb;
  return true;
}

bool read_dib(std::span<const uint8_t> header, std::span<const uint8_t> bits, raster &out) {
  if (header.size() < 40) return false;
  const uint32_t size = get_le32(header, 0);
  const int32_t width = static_cast<int32_t>(get_le32(header, 4));
  const int32_t height = static_cast<int32_t>(get_le32(header, 8));
  const uint32_t depth = get_le16(header, 14);
  const uint32_t compression = get_le32(header, 16);
  const uint32_t used = get_le32(header, 32);
  if (size < 40 || size > header.size()) return false;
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
    if (size == 40) table += 12;
  }
  std::size_t colours = 0;
  if (depth <= 8) {
    colours = used ? used : (1u << depth);
    if (colours > 256) colours = 256;
    if (table + 4 * colours > header.size()) return false;
  }

  const std::size_t w = static_cast<std::size_t>(width);
  const std::size_t h = static_cast<std::size_t>(height < 0 ? -static_cast<int64_t>(height) : height);
  const uint64_t row = (uint64_t{w} * depth + 31) / 32 * 4;
  if (h && row > bits.size() / h) return false;

  out.width = width;
  out.height = static_cast<int>(h);
  out.channels = 3;
  out.pixels.assign(w * h * 3, 0);
  const field f[3] = {field_of(masks[0]), field_of(masks[1]), field_of(masks[2])};
  for (std::size_t y = 0; y < h; ++y) {
    const std::size_t src_row = height > 0 ? h - 1 - y : y;
    std::span<const uint8_t> in = bits.subspan(src_row * row, row);
    uint8_t *o = &out.pixels[y * w * 3];
    for (std::size_t x = 0; x < w; ++x, o += 3) {
      uint32_t v;
      switch (depth) {
        case 1: case 4: case 8: {
          const std::size_t bit = x * depth;
          const uint32_t idx = (in[bit / 8] >> (8 - depth - bit % 8)) & ((1u << depth) - 1);
          if (idx < colours) {
            const std::size_t e = table + 4 * idx;
            o[0] = header[e + 2];
            o[1] = header[e + 1];
            o[2] = header[e];
          }
          break;
        }
        case 24:
          o[0] = in[3 * x + 2];
          o[1] = in[3 * x + 1];
          o[2] = in[3 * x];
          break;
        default:
          v = depth == 16 ? get_le16(in, 2 * x) : get_le32(in, 4 * x);
          for (int c = 0; c < 3; ++c) o[c] = scale(v, masks[c], f[c]);
          break;
      }
    }
  }
  return true;
}
