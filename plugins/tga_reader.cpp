// TGA pictures: colour-mapped (8 bits, map entries of 15, 16, 24 or 32 bits), true-colour (15,
// 16, 24 or 32 bits) and grey (8 bits), uncompressed or run-length encoded, either origin.
// Colour-mapped and grey pictures stay 8-bit; alpha is dropped. TGA carries no resolution here.
#include "common/byte_order.h"
#include "own_readers.h"

namespace {

uint32_t colour_of(const uint8_t *p, int bits) {
  if (bits == 15 || bits == 16) {
    const uint32_t v = p[0] | p[1] << 8;
    const auto five = [](uint32_t c) { return (c * 255 + 15) / 31; };
    return five((v >> 10) & 31) << 16 | five((v >> 5) & 31) << 8 | five(v & 31);
  }
  return uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
}

// Walks the run-length packets of `pixels` pixels of bpp bytes: false when one runs past the
// picture or the file.
bool packets_good(byte_reader in, uint64_t pixels, std::size_t bpp) {
  for (uint64_t n = 0; n < pixels;) {
    const uint32_t packet = read_u8(in);
    const uint32_t count = (packet & 0x7F) + 1;
    if (in.failed || count > pixels - n) return false;
    read_bytes(in, (packet & 0x80) ? bpp : uint64_t(count) * bpp);
    if (in.failed) return false;
    n += count;
  }
  return true;
}

}  // namespace

// TGA has no magic: the header's fields must make sense together.
bool sniff_tga(std::span<const uint8_t> head) {
  if (head.size() < 18) return false;
  const uint8_t map_type = head[1], type = head[2], bits = head[16];
  const uint32_t map_bits = head[7];
  const uint32_t w = head[12] | head[13] << 8, h = head[14] | head[15] << 8;
  if (w == 0 || h == 0 || map_type > 1 || (head[17] & 0xC0)) return false;
  switch (type & ~8) {
    case 1:
      return map_type == 1 && bits == 8 && (map_bits == 15 || map_bits == 16 || map_bits == 24 || map_bits == 32);
    case 2:
      return bits == 15 || bits == 16 || bits == 24 || bits == 32;
    case 3:
      return bits == 8;
    default:
      return false;
  }
}

import_status decode_tga(std::span<const uint8_t> file, raster &r) {
  if (!sniff_tga(file)) return import_not_mine;
  byte_reader in{file};
  const uint32_t id_length = read_u8(in), map_type = read_u8(in), type = read_u8(in);
  const uint32_t map_first = read_le16(in), map_length = read_le16(in), map_bits = read_u8(in);
  reader_skip(in, 4);
  const uint32_t w = read_le16(in), h = read_le16(in), bits = read_u8(in), descriptor = read_u8(in);
  reader_skip(in, id_length);
  std::span<const uint8_t> map;
  if (map_type == 1) map = read_bytes(in, uint64_t(map_length) * ((map_bits + 7) / 8));
  if (in.failed) return import_broken;
  const bool rle = type & 8;
  const bool mapped = (type & 7) == 1, grey = (type & 7) == 3;
  const std::size_t bpp = (bits + 7) / 8;
  // Raw pixels must all be in the file; run-length packets within the bound, and all of them
  // good.
  const uint64_t pixels = uint64_t(w) * h;
  const int depth = mapped || grey ? 8 : 24;
  if (!rle && pixels * bpp > reader_left(in)) return import_broken;
  if (rle &&
      (pixels > max_run_expansion * reader_left(in) || !picture_fits(w, h, depth) || !packets_good(in, pixels, bpp)))
    return picture_fits(w, h, depth) ? import_broken : import_too_large;
  const import_status st = start_raster(r, w, h, depth);
  if (st != import_ok) return st;
  if (grey) r.palette = grey_palette(8);
  if (mapped) {
    const std::size_t entry = (map_bits + 7) / 8;
    for (uint32_t i = 0; i < map_length && map_first + i < 256; ++i)
      r.palette[map_first + i] = colour_of(map.data() + entry * i, map_bits);
  }
  const bool right_to_left = descriptor & 0x10, top_down = descriptor & 0x20;
  std::size_t n = 0;  // pixels read so far, in file order
  const auto store = [&](const uint8_t *p) {
    const std::size_t fy = n / w, fx = n % w;
    const std::size_t y = top_down ? fy : h - 1 - fy, x = right_to_left ? w - 1 - fx : fx;
    if (depth == 8) {
      r.pixels[y * w + x] = p[0];
    } else {
      const uint32_t c = colour_of(p, bits == 32 ? 24 : int(bits));
      uint8_t *o = &r.pixels[3 * (y * w + x)];
      o[0] = static_cast<uint8_t>(c >> 16);
      o[1] = static_cast<uint8_t>(c >> 8);
      o[2] = static_cast<uint8_t>(c);
    }
    ++n;
  };
  while (n < pixels) {
    uint32_t count = 1;
    bool repeat = false;
    if (rle) {
      const uint32_t packet = read_u8(in);
      count = (packet & 0x7F) + 1;
      repeat = packet & 0x80;
    }
    if (count > pixels - n) return import_broken;
    if (repeat) {
      std::span<const uint8_t> p = read_bytes(in, bpp);
      if (in.failed) return import_broken;
      for (uint32_t i = 0; i < count; ++i) store(p.data());
    } else {
      std::span<const uint8_t> p = read_bytes(in, uint64_t(count) * bpp);
      if (in.failed) return import_broken;
      for (uint32_t i = 0; i < count; ++i) store(p.data() + i * bpp);
    }
  }
  return import_ok;
}
