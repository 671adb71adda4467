// write_qzt: maps the BMP read-only, reads its headers and colours from the map, checks its
// figures against the QZT fields, and writes the QZT file through a temporary file that replaces
// the older one only when complete: the header (completed at the end, when the stream's length
// is known), the stored name, the BMP's headers copied from the map, then the coded stream as
// the encoder hands it over, or, when coding does not pay, the rows copied from the map over the
// stream's first part. The memory used does not grow with the picture.
#include "qzt_compress.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "bmp_input.h"
#include "common/file_io.h"
#include "common/safe_file.h"
#include "input_map.h"
#include "qzt_codec.h"
#include "qzt_format.h"
#include "qzt_of_bmp.h"

namespace {

// The file header and the fixed part of the information header: all the fields the headers
// are read from.
constexpr size_t fixed_headers = 54;
// The palette: 256 entries of 4 bytes at most.
constexpr size_t palette_bytes = 1024;

// Copies `len` bytes of the input from `at` on to the output, in reads the map allows.
bool copy_input(input_map &in, uint64_t at, uint64_t len, FILE *f) {
  while (len > 0) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(len, in.limit));
    const uint8_t *p = input_bytes(in, at, n);
    if (!p || !write_all(f, p, n)) return false;
    at += n;
    len -= n;
  }
  return true;
}

// Why reading, copying or writing failed: the input first (it became shorter, or a window could
// not be mapped; a write from a mapped page past its new end fails too), else the output.
qzt_status copy_failure(input_map &in) {
  const qzt_status s = input_map_status(in);
  return s != qzt_status::ok ? s : qzt_status::cannot_write;
}

// The headers and the palette from the map.
qzt_status read_headers(input_map &in, bmp_figures &g, color_info &colors, color_scan &scan) {
  uint8_t head[fixed_headers] = {};
  const size_t head_len = static_cast<size_t>(std::min<uint64_t>(in.size, fixed_headers));
  if (head_len > 0) {
    const uint8_t *p = input_bytes(in, 0, head_len);
    if (!p) return copy_failure(in);
    std::memcpy(head, p, head_len);
  }
  const std::span<const uint8_t> first(head, head_len);
  const uint64_t at = bmp_palette_offset(first);
  std::span<const uint8_t> palette;
  if (at < in.size) {
    const size_t len = static_cast<size_t>(std::min<uint64_t>(in.size - at, palette_bytes));
    const uint8_t *p = input_bytes(in, at, len);
    if (!p) return copy_failure(in);
    palette = {p, len};
  }
  return status_of(read_bmp_headers(first, palette, in.size, g, colors, scan));
}

// The colour scan over the bytes from the pixel data to the end of the file, until it knows.
bool scan_colors(input_map &in, uint64_t from, color_scan &scan, color_info &colors) {
  for (uint64_t at = from; at < in.size;) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(in.size - at, in.limit));
    const uint8_t *p = input_bytes(in, at, n);
    if (!p) return false;
    at += n;
    if (!feed_color_scan(scan, p, n)) break;
  }
  finish_color_scan(scan, colors);
  return true;
}

struct rows_in_map {
  input_map *in;
  uint64_t at;  // offset of the rows in the file
};

const uint8_t *row_view(void *ctx, size_t lo, size_t hi) {
  auto *r = static_cast<rows_in_map *>(ctx);
  const uint8_t *p = input_bytes(*r->in, r->at + lo, hi - lo);
  // Biased so that p[i] is row byte i.
  return p ? reinterpret_cast<const uint8_t *>(reinterpret_cast<uintptr_t>(p) - lo) : nullptr;
}

bool put_stream(void *ctx, const uint8_t *bytes, size_t len) {
  return write_all(static_cast<FILE *>(ctx), bytes, len);
}

}  // namespace

qzt_outcome write_qzt(const char *input, const char *output, const char *base_name) {
  // The output replaces any older file of its name, but never the input itself.
  if (same_file(output, input)) return fail(qzt_status::same_as_input);
  input_map in;
  if (qzt_status s = open_input_map(input, in); s != qzt_status::ok) return fail(s);

  bmp_figures g;
  color_info colors;
  color_scan scan;
  qzt_status s = read_headers(in, g, colors, scan);
  if (qzt_status r = input_map_status(in); r != qzt_status::ok) return fail(r);
  if (s != qzt_status::ok) return fail(s);
  if (s = status_of(qzt_fit_status(g, in.size)); s != qzt_status::ok) return fail(s, input);
  const uint32_t row_bytes = static_cast<uint32_t>(g.row_bytes), height = static_cast<uint32_t>(g.height);
  const uint64_t rows_size = uint64_t(row_bytes) * height;
  // The encoder's windows hold a row and a block of 128 bytes besides.
  if (!input_map_reserve(in, uint64_t(row_bytes) + 256)) return fail(qzt_status::no_memory);
  if (!scan_colors(in, g.bits_offset, scan, colors)) return fail(copy_failure(in));
  if (qzt_status r = input_map_status(in); r != qzt_status::ok) return fail(r);

  // Written beside the old file and renamed over it once complete: a failure leaves the old
  // file as it was and no part of the new one.
  file_replacement out;
  if (begin_replacement(out, output, file_mode::binary) != file_status::ok)
    return fail(qzt_status::cannot_write);
  FILE *f = out.file.get();
  const size_t name_len = std::strlen(base_name);
  const uint64_t data_at = qzt_header_size + name_len + 1 + uint64_t(g.bits_offset);
  uint8_t head[qzt_header_size] = {};  // completed once the data is written
  if (!write_all(f, head, sizeof head) || !write_all(f, base_name, name_len + 1) ||
      !copy_input(in, 0, g.bits_offset, f))
    return fail(copy_failure(in));

  rows_in_map rows{&in, g.bits_offset};
  const row_source source{in.limit, row_view, &rows};
  const stream_sink sink{put_stream, f};
  uint8_t escape = 0;
  uint64_t coded_size = 0;
  bool stored = false;
  switch (qzt_encode_stream(source, row_bytes, height, sink, escape, coded_size)) {
    case encode_result::coded: break;
    case encode_result::stored:
    case encode_result::no_memory:  // no buffer for the encoder: the rows are stored
      stored = true;
      break;
    case encode_result::unreadable:
    case encode_result::write_failed: return fail(copy_failure(in));
  }
  // Stored rows go over whatever of the stream was written (always shorter than the rows), so
  // the file ends right after them.
  if (stored && (!seek_to(f, data_at) || !copy_input(in, g.bits_offset, rows_size, f)))
    return fail(copy_failure(in));
  put_qzt_header(qzt_header_of(g, colors, name_len, stored, escape, stored ? rows_size : coded_size), head);
  if (!seek_to(f, 0) || !write_all(f, head, sizeof head)) return fail(qzt_status::cannot_write);
  // The bytes read from the map were the file's only when it kept its size meanwhile.
  if (qzt_status r = input_map_status(in); r != qzt_status::ok) return fail(r);
  if (commit_replacement(out) != file_status::ok) return fail(qzt_status::cannot_write);
  return {};
}
