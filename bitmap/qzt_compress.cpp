// write_qzt: reads the BMP in one block, checks that its figures fit the QZT fields and that the
// file holds all its pixel rows, codes the rows (or stores them when coding does not pay) and
// writes the QZT file in one pass, through a temporary file that replaces the older QZT file
// only when complete.
#include "qzt_compress.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "bmp_input.h"
#include "common/safe_file.h"
#include "qzt_codec.h"
#include "qzt_format.h"
#include "qzt_shared.h"

namespace {
constexpr int64_t field_max = INT32_MAX;
}  // namespace

qzt_outcome write_qzt(const char *input, const char *output, const char *base_name) {
  // The output replaces any older file of its name, but never the input itself.
  if (same_file(output, input)) return fail(qzt_status::same_as_input);
  bmp_file bmp;
  if (qzt_status s = open_bmp(input, bmp); s != qzt_status::ok) return fail(s);
  const bmp_figures &g = bmp.fig;
  if (g.width < 0) return fail(qzt_status::width_negative, input);
  if (g.row_bytes > field_max || g.height > field_max || g.bits_offset > field_max ||
      g.row_bytes * g.height > field_max - int64_t(g.bits_offset))
    return fail(qzt_status::too_large_for_qzt, input);
  const uint64_t rows_size = uint64_t(g.row_bytes) * uint64_t(g.height);
  if (bmp.size < g.bits_offset + rows_size)
    return fail(qzt_status::rows_cut_short, input);

  const uint8_t *rows = bmp.bytes.get() + g.bits_offset;
  coded_stream coded;
  const bool compressed =
      qzt_encode(rows, static_cast<uint32_t>(g.row_bytes), static_cast<uint32_t>(g.height), coded);

  // Written beside the old file and renamed over it once complete: a failure leaves the old
  // file as it was and no part of the new one.
  file_replacement out;
  if (begin_replacement(out, output, file_mode::binary) != file_status::ok)
    return fail(qzt_status::cannot_write);

  const size_t name_len = std::strlen(base_name);
  const size_t data_len = compressed ? coded.size : static_cast<size_t>(rows_size);
  qzt_header h;
  h.stored = compressed ? 0 : 1;
  h.escape = compressed ? coded.escape : 0;
  h.header_offset = static_cast<uint32_t>(qzt_header_size + 1 + name_len);
  h.bits_offset = g.bits_offset;
  h.row_bytes = static_cast<uint32_t>(g.row_bytes);
  h.height = static_cast<uint32_t>(g.height);
  h.width = static_cast<uint32_t>(g.width);
  h.body_size = static_cast<uint32_t>(g.bits_offset + data_len);
  h.format = static_cast<uint8_t>(bmp.colors.flags * 16 + bmp.colors.kind);
  h.polarity = static_cast<uint8_t>(bmp.colors.polarity);
  h.white_index = static_cast<uint8_t>(bmp.colors.white_index);
  h.black_index = static_cast<uint8_t>(bmp.colors.black_index);
  uint8_t head[qzt_header_size];
  put_qzt_header(h, head);

  FILE *f = out.file.get();
  const bool written = write_all(f, head, sizeof head) && write_all(f, base_name, name_len + 1) &&
                       write_all(f, bmp.bytes.get(), g.bits_offset) &&
                       write_all(f, compressed ? coded.bytes.get() : rows, data_len);
  if (!written || commit_replacement(out) != file_status::ok) return fail(qzt_status::cannot_write);
  return {};
}
