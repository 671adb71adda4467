// PSD pictures (version 1): the composite image at the end of the file, raw or PackBits,
// 8 or 16 bits a channel (16 keep their high byte). Bitmap mode stays 1-bit, grey and indexed
// become 8-bit, RGB 24-bit; other colour modes and extra channels are not read.
#include "common/byte_order.h"
#include "own_readers.h"

namespace {

enum psd_mode : uint32_t { mode_bitmap = 0, mode_grey = 1, mode_indexed = 2, mode_rgb = 3 };

// One PackBits-coded row of `out.size()` bytes from exactly the bytes given.
bool unpack_row(std::span<const uint8_t> in, std::span<uint8_t> out) {
  std::size_t i = 0, o = 0;
  while (i < in.size() && o < out.size()) {
    const int n = static_cast<int8_t>(in[i++]);
    if (n >= 0) {
      const std::size_t k = std::size_t(n) + 1;
      if (k > in.size() - i || k > out.size() - o) return false;
      for (std::size_t j = 0; j < k; ++j) out[o++] = in[i++];
    } else if (n != -128) {
      const std::size_t k = std::size_t(1 - n);
      if (i >= in.size() || k > out.size() - o) return false;
      for (std::size_t j = 0; j < k; ++j) out[o++] = in[i];
      ++i;
    }
  }
  return o == out.size();
}

// Whether each of the PackBits rows, whose lengths the table gives, unpacks to exactly `row`
// bytes, without unpacking them.
bool rows_good(byte_reader in, std::span<const uint8_t> lengths, uint64_t row) {
  for (std::size_t k = 0; k + 1 < lengths.size(); k += 2) {
    std::span<const uint8_t> packed = read_bytes(in, lengths[k] << 8 | lengths[k + 1]);
    if (in.failed) return false;
    uint64_t o = 0;
    for (std::size_t i = 0; i < packed.size();) {
      const int n = static_cast<int8_t>(packed[i++]);
      if (n >= 0) {
        if (std::size_t(n) + 1 > packed.size() - i) return false;
        i += std::size_t(n) + 1;
        o += std::size_t(n) + 1;
      } else if (n != -128) {
        if (i++ >= packed.size()) return false;
        o += std::size_t(1 - n);
      }
      if (o > row) return false;
    }
    if (o != row) return false;
  }
  return true;
}

}  // namespace

bool sniff_psd(std::span<const uint8_t> head) {
  return head.size() >= 6 && head[0] == '8' && head[1] == 'B' && head[2] == 'P' && head[3] == 'S' && head[4] == 0 &&
         head[5] == 1;
}

import_status decode_psd(std::span<const uint8_t> file, raster &r) {
  byte_reader in{file};
  reader_skip(in, 12);
  const uint32_t channels = read_be16(in), h = read_be32(in), w = read_be32(in);
  const uint32_t bits = read_be16(in), mode = read_be16(in);
  const uint32_t mode_data = read_be32(in);
  std::span<const uint8_t> colours = read_bytes(in, mode_data);
  reader_skip(in, read_be32(in));  // image resources
  reader_skip(in, read_be32(in));  // layers and masks
  const uint32_t compression = read_be16(in);
  if (in.failed || channels < 1 || channels > 56 || compression > 1) return import_broken;
  uint32_t used = 1;  // channels that make the picture
  int depth = 8;
  if (mode == mode_bitmap) {
    if (bits != 1) return import_broken;
    depth = 1;
  } else if (mode == mode_rgb) {
    if (channels < 3) return import_broken;
    used = 3;
    depth = 24;
  } else if (mode == mode_indexed) {
    if (colours.size() != 768) return import_broken;
  } else if (mode != mode_grey) {
    return import_broken;
  }
  if (mode != mode_bitmap && bits != 8 && bits != 16) return import_broken;
  const std::size_t sample = bits == 16 ? 2 : 1;
  const uint64_t row = mode == mode_bitmap ? (uint64_t(w) + 7) / 8 : uint64_t(w) * sample;
  const uint64_t rows = uint64_t(h) * channels;
  if (w == 0 || h == 0) return import_broken;
  if (!picture_fits(w, h, depth)) return import_too_large;
  // What the file must hold before the picture is allocated: raw, every row; PackBits, the
  // table of row lengths and rows within the bound, every one of them unpacking to its size.
  if (compression == 0 && rows * row > reader_left(in)) return import_broken;
  if (compression == 1 && (rows * 2 > reader_left(in) || rows * row > max_run_expansion * (reader_left(in) - rows * 2)))
    return import_broken;
  std::span<const uint8_t> lengths;
  if (compression == 1) {
    lengths = read_bytes(in, rows * 2);
    if (!rows_good(in, lengths.first(std::size_t(used) * h * 2), row)) return import_broken;
  }
  const import_status st = start_raster(r, w, h, depth);
  if (st != import_ok) return st;
  if (mode == mode_bitmap) r.palette = {0xFFFFFF, 0};  // 0 is white in bitmap mode
  if (mode == mode_grey) r.palette = grey_palette(8);
  if (mode == mode_indexed)
    for (std::size_t i = 0; i < 256; ++i)
      r.palette[i] = uint32_t{colours[i]} << 16 | uint32_t{colours[256 + i]} << 8 | colours[512 + i];

  std::vector<uint8_t> buf(static_cast<std::size_t>(row));
  const std::size_t width = w;
  for (uint32_t c = 0; c < used; ++c) {
    for (uint32_t y = 0; y < h; ++y) {
      if (compression == 0) {
        std::span<const uint8_t> raw = read_bytes(in, row);
        if (in.failed) return import_broken;
        std::copy(raw.begin(), raw.end(), buf.begin());
      } else {
        const std::size_t k = std::size_t(c) * h + y;
        std::span<const uint8_t> packed = read_bytes(in, lengths[2 * k] << 8 | lengths[2 * k + 1]);
        if (in.failed || !unpack_row(packed, buf)) return import_broken;
      }
      if (mode == mode_bitmap) {
        for (std::size_t x = 0; x < width; ++x) r.pixels[y * width + x] = (buf[x / 8] >> (7 - x % 8)) & 1;
      } else if (depth == 8) {
        for (std::size_t x = 0; x < width; ++x) r.pixels[y * width + x] = buf[x * sample];
      } else {
        for (std::size_t x = 0; x < width; ++x) r.pixels[3 * (y * width + x) + c] = buf[x * sample];
      }
    }
  }
  return import_ok;
}
