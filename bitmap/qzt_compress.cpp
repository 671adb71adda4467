// write_qzt: reads the BMP in one block, checks that its figures fit the QZT fields and that the
// file holds all its pixel rows, codes the rows (or stores them when coding does not pay) and
// writes the QZT file in one pass, through a temporary file that replaces the older QZT file
// only when complete. qzt_of_bmp makes the same bytes in memory, for the export plug-in.
#include "qzt_compress.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "bmp_input.h"
#include "common/safe_file.h"
#include "qzt_codec.h"
#include "qzt_format.h"
#include "qzt_shared.h"

namespace {
constexpr int64_t field_max = INT32_MAX;
}  // namespace

qzt_status make_qzt_pieces(std::span<const uint8_t> bmp, const bmp_figures &g, const color_info &colors,
                           size_t name_len, qzt_pieces &out) {
  if (g.width < 0) return qzt_status::width_negative;
  if (g.row_bytes > field_max || g.height > field_max || g.bits_offset > field_max ||
      g.row_bytes * g.height > field_max - int64_t(g.bits_offset))
    return qzt_status::too_large_for_qzt;
  const uint64_t rows_size = uint64_t(g.row_bytes) * uint64_t(g.height);
  if (bmp.size() < g.bits_offset + rows_size) return qzt_status::rows_cut_short;

  const uint8_t *rows = bmp.data() + g.bits_offset;
  const bool compressed =
      qzt_encode(rows, static_cast<uint32_t>(g.row_bytes), static_cast<uint32_t>(g.height), out.coded);
  const size_t data_len = compressed ? out.coded.size : static_cast<size_t>(rows_size);
  qzt_header h;
  h.stored = compressed ? 0 : 1;
  h.escape = compressed ? out.coded.escape : 0;
  h.header_offset = static_cast<uint32_t>(qzt_header_size + 1 + name_len);
  h.bits_offset = g.bits_offset;
  h.row_bytes = static_cast<uint32_t>(g.row_bytes);
  h.height = static_cast<uint32_t>(g.height);
  h.width = static_cast<uint32_t>(g.width);
  h.body_size = static_cast<uint32_t>(g.bits_offset + data_len);
  h.format = static_cast<uint8_t>(colors.flags * 16 + colors.kind);
  h.polarity = static_cast<uint8_t>(colors.polarity);
  h.white_index = static_cast<uint8_t>(colors.white_index);
  h.black_index = static_cast<uint8_t>(colors.black_index);
  put_qzt_header(h, out.head);
  out.bmp_headers = bmp.first(g.bits_offset);
  out.data = compressed ? std::span<const uint8_t>(out.coded.bytes.get(), data_len)
                        : std::span<const uint8_t>(rows, data_len);
  return qzt_status::ok;
}

qzt_status qzt_of_bmp(std::span<const uint8_t> bmp, const std::string &base_name, std::vector<uint8_t> &out) {
  out.clear();
  bmp_figures g;
  color_info colors;
  if (qzt_status s = read_bmp(bmp, g, colors); s != qzt_status::ok) return s;
  qzt_pieces p;
  if (qzt_status s = make_qzt_pieces(bmp, g, colors, base_name.size(), p); s != qzt_status::ok) return s;
  try {
    out.reserve(sizeof p.head + base_name.size() + 1 + p.bmp_headers.size() + p.data.size());
    out.insert(out.end(), p.head, p.head + sizeof p.head);
    out.insert(out.end(), base_name.begin(), base_name.end());
    out.push_back(0);
    out.insert(out.end(), p.bmp_headers.begin(), p.bmp_headers.end());
    out.insert(out.end(), p.data.begin(), p.data.end());
  } catch (const std::bad_alloc &) {
    out.clear();
    return qzt_status::no_memory;
  }
  return qzt_status::ok;
}

qzt_outcome write_qzt(const char *input, const char *output, const char *base_name) {
  // The output replaces any older file of its name, but never the input itself.
  if (same_file(output, input)) return fail(qzt_status::same_as_input);
  bmp_file bmp;
  if (qzt_status s = open_bmp(input, bmp); s != qzt_status::ok) return fail(s);
  const size_t name_len = std::strlen(base_name);
  qzt_pieces p;
  if (qzt_status s = make_qzt_pieces({bmp.bytes.get(), bmp.size}, bmp.fig, bmp.colors, name_len, p);
      s != qzt_status::ok)
    return fail(s, input);

  // Written beside the old file and renamed over it once complete: a failure leaves the old
  // file as it was and no part of the new one.
  file_replacement out;
  if (begin_replacement(out, output, file_mode::binary) != file_status::ok)
    return fail(qzt_status::cannot_write);
  FILE *f = out.file.get();
  const bool written = write_all(f, p.head, sizeof p.head) && write_all(f, base_name, name_len + 1) &&
                       write_all(f, p.bmp_headers.data(), p.bmp_headers.size()) &&
                       write_all(f, p.data.data(), p.data.size());
  if (!written || commit_replacement(out) != file_status::ok) return fail(qzt_status::cannot_write);
  return {};
}
