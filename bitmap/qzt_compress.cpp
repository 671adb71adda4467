// write_qzt: reads the BMP in one block, checks that its figures fit the QZT fields and that the
// file holds all its pixel rows, codes the rows (or stores them when coding does not pay) and
// writes the QZT file in one pass.
#include "qzt_compress.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "bmp_input.h"
#include "qzt_codec.h"
#include "qzt_format.h"
#include "qzt_shared.h"

namespace {
constexpr int64_t field_max = INT32_MAX;

bool write_all(FILE *f, const void *p, size_t n) { return n == 0 || std::fwrite(p, 1, n, f) == n; }
}  // namespace

qzt_outcome write_qzt(const char *input, const char *output, const char *base_name) {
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

  std::unique_ptr<FILE, file_closer> out(std::fopen(output, "wb"));
  if (!out) return fail(qzt_status::cannot_write);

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

  bool ok = write_all(out.get(), head, sizeof head) && write_all(out.get(), base_name, name_len + 1) &&
            write_all(out.get(), bmp.bytes.get(), g.bits_offset) &&
            write_all(out.get(), compressed ? coded.bytes.get() : rows, data_len);
  ok = std::fclose(out.release()) == 0 && ok;
  if (!ok) {
    // A cut-short file must not pass for a good one.
    std::remove(output);
    return fail(qzt_status::cannot_write);
  }
  return {};
}
