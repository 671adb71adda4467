// write_qzt: maps the BMP read-only, reads its headers and colours, checks its figures against
// the QZT fields, and writes the QZT file through a temporary file that replaces the older one
// only when complete: the header, the stored name, the BMP's headers copied from the map, then
// the coded stream, or the rows as stored, copied from the map.
#include "qzt_compress.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "bmp_input.h"
#include "common/safe_file.h"
#include "input_map.h"
#include "qzt_codec.h"
#include "qzt_format.h"
#include "qzt_of_bmp.h"
#include "qzt_shared.h"

namespace {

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

// Why copying or writing failed: the input first (it became shorter, or a window could not be
// mapped; a write from a mapped page past the new end fails too), else the output.
qzt_status copy_failure(input_map &in) {
  const qzt_status s = input_map_status(in);
  return s != qzt_status::ok ? s : qzt_status::cannot_write;
}

}  // namespace

qzt_outcome write_qzt(const char *input, const char *output, const char *base_name) {
  // The output replaces any older file of its name, but never the input itself.
  if (same_file(output, input)) return fail(qzt_status::same_as_input);
  input_map in;
  if (qzt_status s = open_input_map(input, in); s != qzt_status::ok) return fail(s);

  // The whole file at once: the view of the map, or a copy gathered through its windows.
  std::unique_ptr<uint8_t[], mem_deleter> copy;
  std::span<const uint8_t> file;
  if (in.window_size == 0) {
    file = {in.view, static_cast<size_t>(in.size)};
  } else {
    if (in.size > SIZE_MAX) return fail(qzt_status::no_memory);
    copy.reset(static_cast<uint8_t *>(mem_alloc(static_cast<size_t>(in.size))));
    if (!copy) return fail(qzt_status::no_memory);
    for (uint64_t at = 0; at < in.size;) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(in.size - at, in.limit));
      const uint8_t *p = input_bytes(in, at, n);
      if (!p) return fail(copy_failure(in));
      std::memcpy(copy.get() + at, p, n);
      at += n;
    }
    file = {copy.get(), static_cast<size_t>(in.size)};
  }
  bmp_figures g;
  color_info colors;
  qzt_status s = read_bmp(file, g, colors);
  if (qzt_status r = input_map_status(in); r != qzt_status::ok) return fail(r);
  if (s != qzt_status::ok) return fail(s);
  if (s = qzt_fit_status(g, in.size); s != qzt_status::ok) return fail(s, input);

  const uint64_t rows_size = uint64_t(g.row_bytes) * uint64_t(g.height);
  coded_stream coded;
  const bool compressed = qzt_encode(file.data() + g.bits_offset, static_cast<uint32_t>(g.row_bytes),
                                     static_cast<uint32_t>(g.height), coded);
  if (qzt_status r = input_map_status(in); r != qzt_status::ok) return fail(r);

  // Written beside the old file and renamed over it once complete: a failure leaves the old
  // file as it was and no part of the new one.
  file_replacement out;
  if (begin_replacement(out, output, file_mode::binary) != file_status::ok)
    return fail(qzt_status::cannot_write);
  FILE *f = out.file.get();
  const size_t name_len = std::strlen(base_name);
  uint8_t head[qzt_header_size];
  put_qzt_header(qzt_header_of(g, colors, name_len, !compressed, coded.escape,
                               compressed ? coded.size : rows_size),
                 head);
  if (!write_all(f, head, sizeof head) || !write_all(f, base_name, name_len + 1) ||
      !copy_input(in, 0, g.bits_offset, f))
    return fail(copy_failure(in));
  const bool data_written = compressed ? write_all(f, coded.bytes.get(), coded.size)
                                       : copy_input(in, g.bits_offset, rows_size, f);
  if (!data_written) return fail(copy_failure(in));
  // The bytes written from the map were the file's only when it kept its size meanwhile.
  if (qzt_status r = input_map_status(in); r != qzt_status::ok) return fail(r);
  if (commit_replacement(out) != file_status::ok) return fail(qzt_status::cannot_write);
  return {};
}
