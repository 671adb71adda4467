// PNM pictures: PBM, PGM and PPM, plain (P1-P3) and raw (P4-P6), maxval up to 65535. Bitmaps
// stay 1-bit (1 is black), grey maps become 8-bit, pixel maps 24-bit; samples are scaled to
// 0-255 with rounding. PNM carries no resolution.
#include "common/byte_order.h"
#include "own_readers.h"

namespace {

bool space(uint32_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// The next header number, after white space and comments; false past 2^31-1 or on no digit.
bool header_number(byte_reader &in, uint32_t &out) {
  for (;;) {
    if (!reader_left(in)) return false;
    const uint32_t c = in.bytes[in.at];
    if (c == '#') {
      while (reader_left(in) && in.bytes[in.at] != '\n' && in.bytes[in.at] != '\r') ++in.at;
    } else if (space(c)) {
      ++in.at;
    } else {
      break;
    }
  }
  uint64_t v = 0;
  std::size_t digits = 0;
  while (reader_left(in) && in.bytes[in.at] >= '0' && in.bytes[in.at] <= '9') {
    v = v * 10 + (in.bytes[in.at++] - '0');
    if (v > INT32_MAX) return false;
    ++digits;
  }
  out = static_cast<uint32_t>(v);
  return digits > 0;
}

// A plain sample: digits after white space (a plain bitmap's samples are single digits that
// need no space between them).
bool plain_sample(byte_reader &in, bool single_digit, uint32_t &out) {
  while (reader_left(in) && (space(in.bytes[in.at]) || in.bytes[in.at] == '#')) {
    if (in.bytes[in.at] == '#')
      while (reader_left(in) && in.bytes[in.at] != '\n') ++in.at;
    else
      ++in.at;
  }
  if (!reader_left(in)) return false;
  if (single_digit) {
    const uint32_t c = in.bytes[in.at++];
    out = c - '0';
    return c == '0' || c == '1';
  }
  return header_number(in, out);
}

}  // namespace

bool sniff_pnm(std::span<const uint8_t> head) {
  return head.size() >= 3 && head[0] == 'P' && head[1] >= '1' && head[1] <= '6' && space(head[2]);
}

import_status decode_pnm(std::span<const uint8_t> file, raster &r) {
  byte_reader in{file};
  reader_skip(in, 2);
  const int kind = file[1] - '0';
  const bool plain = kind <= 3, bitmap = kind == 1 || kind == 4, colour = kind == 3 || kind == 6;
  uint32_t w = 0, h = 0, maxval = 1;
  if (!header_number(in, w) || !header_number(in, h)) return import_broken;
  if (!bitmap && (!header_number(in, maxval) || maxval == 0 || maxval > 65535)) return import_broken;
  if (!reader_left(in) || !space(in.bytes[in.at])) return import_broken;
  ++in.at;  // the single white-space character before the raster
  const uint64_t samples = uint64_t(w) * h * (colour ? 3 : 1);
  const std::size_t width = (maxval > 255) ? 2 : 1;
  // The file must hold the whole raster before the picture is allocated: raw samples in full,
  // plain ones at least a digit and a separator each (a plain bitmap's digits may touch).
  if (w == 0 || h == 0) return import_broken;
  if (kind == 4 && (uint64_t(w) + 7) / 8 * h > reader_left(in)) return import_broken;
  if (kind >= 5 && samples * width > reader_left(in)) return import_broken;
  if (plain && samples > (kind == 1 ? reader_left(in) : (reader_left(in) + 1) / 2)) return import_broken;
  const import_status st = start_raster(r, w, h, bitmap ? 1 : colour ? 24 : 8);
  if (st != import_ok) return st;
  if (bitmap) r.palette = {0xFFFFFF, 0};
  else if (!colour) r.palette = grey_palette(8);

  if (kind == 4) {
    const std::size_t row = (std::size_t(w) + 7) / 8;
    for (std::size_t y = 0; y < h; ++y) {
      std::span<const uint8_t> bits = read_bytes(in, row);
      for (std::size_t x = 0; x < w; ++x) r.pixels[y * w + x] = (bits[x / 8] >> (7 - x % 8)) & 1;
    }
    return import_ok;
  }
  for (std::size_t i = 0; i < samples; ++i) {
    uint32_t v = 0;
    if (plain) {
      if (!plain_sample(in, kind == 1, v)) return import_broken;
    } else {
      v = (width == 2 ? read_be16(in) : read_u8(in));
    }
    if (!bitmap) {
      if (v > maxval) return import_broken;
      v = (v * 255 + maxval / 2) / maxval;
    }
    r.pixels[i] = static_cast<uint8_t>(v);
  }
  return in.failed ? import_broken : import_ok;
}
