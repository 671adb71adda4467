// BMP pictures: the Windows and OS/2 headers; 1, 4 and 8 bits with a colour table (also RLE8
// and RLE4), 16 and 32 bits with or without bit-field masks, 24 bits. The palette is read from
// after the header, the pixels from where the file header points. The pixels-per-metre fields
// give the resolution.
#include <cstring>

#include "common/byte_order.h"
#include "own_readers.h"

namespace {

// RLE8 and RLE4 pixel data of a w x h picture (bottom-up) into r, or only walked over when r is
// null; pixels the codes skip stay 0. False on a code that runs past the data or the picture.
bool decode_rle(byte_reader in, std::size_t w, std::size_t h, int bits, raster *r) {
  std::size_t x = 0, y = 0;
  const auto put = [&](uint32_t v) {
    if (r && x < w && y < h) r->pixels[(h - 1 - y) * w + x] = static_cast<uint8_t>(v);
    ++x;
  };
  while (!in.failed) {
    const uint32_t count = read_u8(in), code = read_u8(in);
    if (in.failed) return false;
    if (count) {
      for (uint32_t i = 0; i < count; ++i) put(bits == 8 ? code : (i & 1) ? code & 0xF : code >> 4);
      if (x > w) return false;
      continue;
    }
    if (code == 0) {  // end of line
      x = 0;
      ++y;
    } else if (code == 1) {  // end of picture
      return true;
    } else if (code == 2) {  // delta
      x += read_u8(in);
      y += read_u8(in);
      if (x > w || y > h) return false;
    } else {  // literal run, padded to 16 bits
      std::span<const uint8_t> lit = read_bytes(in, bits == 8 ? code : (code + 1) / 2);
      if (in.failed) return false;
      for (uint32_t i = 0; i < code; ++i) put(bits == 8 ? lit[i] : (i & 1) ? lit[i / 2] & 0xF : lit[i / 2] >> 4);
      if (x > w) return false;
      if (lit.size() & 1) reader_skip(in, 1);
    }
    if (y > h) return false;
  }
  return false;
}

}  // namespace

bool sniff_bmp(std::span<const uint8_t> head) {
  if (head.size() < 18 || head[0] != 'B' || head[1] != 'M') return false;
  const uint32_t hs = head[14] | head[15] << 8 | head[16] << 16 | uint32_t{head[17]} << 24;
  return hs == 12 || hs == 16 || hs == 40 || hs == 52 || hs == 56 || hs == 64 || hs == 108 || hs == 124;
}

import_status decode_bmp(std::span<const uint8_t> file, raster &r) {
  byte_reader in{file};
  reader_skip(in, 10);
  const uint32_t offbits = read_le32(in);
  const uint32_t hs = read_le32(in);
  int64_t width, height;
  uint32_t bpp, compression = 0, used = 0, xppm = 0, yppm = 0;
  if (hs == 12) {
    width = read_le16(in);
    height = static_cast<int16_t>(read_le16(in));
    reader_skip(in, 2);
    bpp = read_le16(in);
  } else {
    width = static_cast<int32_t>(read_le32(in));
    height = static_cast<int32_t>(read_le32(in));
    reader_skip(in, 2);
    bpp = read_le16(in);
    if (hs >= 40) {
      compression = read_le32(in);
      reader_skip(in, 4);
      xppm = read_le32(in);
      yppm = read_le32(in);
      used = read_le32(in);
    }
  }
  if (in.failed || hs > file.size() - 14) return import_broken;
  const bool bottom_up = height > 0;
  if (height < 0) height = -height;  // int64: no overflow for -2^31
  const bool rle = (compression == 1 && bpp == 8) || (compression == 2 && bpp == 4);
  const bool fields = (compression == 3 || compression == 6) && (bpp == 16 || bpp == 32);
  if (compression != 0 && !rle && !fields) return import_broken;
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return import_broken;
  if (rle && !bottom_up) return import_broken;

  // Masks: in the header from 52 bytes on, else just after a 40-byte header.
  uint32_t masks[3] = {0xFF0000, 0xFF00, 0xFF};
  if (bpp == 16) {
    masks[0] = 0x7C00;
    masks[1] = 0x3E0;
    masks[2] = 0x1F;
  }
  std::size_t table = 14 + hs;
  if (fields) {
    byte_reader m{file};
    reader_seek(m, 14 + 40);
    for (uint32_t &k : masks) k = read_le32(m);
    if (m.failed) return import_broken;
    if (hs == 40) table += 12;
  }
  const int depth = bpp <= 8 ? static_cast<int>(bpp) : 24;
  std::size_t colours = 0;
  const std::size_t entry = hs == 12 ? 3 : 4;
  if (bpp <= 8) {
    colours = used && used < (1u << bpp) ? used : (1u << bpp);
    if (table > file.size() || colours * entry > file.size() - table) return import_broken;
  }
  const uint64_t row = (uint64_t(width) * bpp + 31) / 32 * 4;
  if (width <= 0 || height <= 0) return import_broken;
  if (offbits > file.size()) return import_broken;
  // Uncompressed rows must all be in the file before the picture is allocated; run-length
  // codes within the bound, and all of them good.
  if (!rle && (row > file.size() || uint64_t(height) > (file.size() - offbits) / row)) return import_broken;
  byte_reader px{file};
  reader_seek(px, offbits);
  if (rle && (uint64_t(width) * uint64_t(height) > max_run_expansion * reader_left(px) ||
              !picture_fits(width, height, depth) ||
              !decode_rle(px, std::size_t(width), std::size_t(height), int(bpp), nullptr)))
    return picture_fits(width, height, depth) ? import_broken : import_too_large;
  const import_status st = start_raster(r, width, height, depth);
  if (st != import_ok) return st;
  r.x_dpi = dpi_of_ppm(xppm);
  r.y_dpi = dpi_of_ppm(yppm);
  for (std::size_t i = 0; i < colours; ++i) {
    const uint8_t *e = file.data() + table + entry * i;
    r.palette[i] = (uint32_t{e[2]} << 16) | (uint32_t{e[1]} << 8) | e[0];
  }

  if (rle) return decode_rle(px, r.width, r.height, int(bpp), &r) ? import_ok : import_broken;
  const std::size_t h = r.height;
  for (std::size_t y = 0; y < h; ++y) {
    const std::size_t at = offbits + (bottom_up ? h - 1 - y : y) * row;
    unpack_dib_row(file.subspan(at, row), static_cast<int>(bpp), masks, r, y);
  }
  return import_ok;
}
