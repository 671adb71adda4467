// The QZT file of a BMP held in memory, in the order it is written: the header, the stored name
// with its zero byte, the BMP's headers, then the pixel data (the coded stream, or the rows as
// stored). The checks and the header are shared with the compress run.
#include "qzt_of_bmp.h"

#include <new>

#include "qzt_codec.h"

qzt_result qzt_fit_status(const bmp_figures &g, uint64_t file_size) {
  if (g.width < 0) return QZT_ERROR_WIDTH_NEGATIVE;
  // Every field is an unsigned 32-bit number; the body (the headers and at most the rows) is
  // the largest of them.
  if (g.row_bytes > UINT32_MAX || g.height > UINT32_MAX ||
      uint64_t(g.row_bytes) * uint64_t(g.height) > UINT32_MAX - uint64_t(g.bits_offset))
    return QZT_ERROR_TOO_LARGE_FOR_QZT;
  const uint64_t rows_size = uint64_t(g.row_bytes) * uint64_t(g.height);
  if (file_size < g.bits_offset || file_size - g.bits_offset < rows_size) return QZT_ERROR_BMP_ROWS_CUT_SHORT;
  return QZT_OK;
}

qzt_header qzt_header_of(const bmp_figures &g, const color_info &colors, size_t name_len, bool stored,
                         uint8_t escape, uint64_t data_len) {
  qzt_header h;
  h.stored = stored ? 1 : 0;
  h.escape = stored ? 0 : escape;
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
  return h;
}

qzt_result qzt_of_bmp(std::span<const uint8_t> bmp, const std::string &base_name, std::vector<uint8_t> &out) {
  out.clear();
  bmp_figures g;
  color_info colors;
  if (qzt_result s = read_bmp(bmp, g, colors); s != QZT_OK) return s;
  if (qzt_result s = qzt_fit_status(g, bmp.size()); s != QZT_OK) return s;
  const std::span<const uint8_t> rows = bmp.subspan(g.bits_offset, size_t(g.row_bytes) * size_t(g.height));
  coded_stream coded;
  const bool compressed = qzt_encode(rows.data(), static_cast<uint32_t>(g.row_bytes),
                                     static_cast<uint32_t>(g.height), coded);
  const std::span<const uint8_t> data = compressed ? std::span<const uint8_t>(coded.bytes.get(), coded.size) : rows;
  uint8_t head[qzt_header_size];
  put_qzt_header(qzt_header_of(g, colors, base_name.size(), !compressed, coded.escape, data.size()), head);
  try {
    out.reserve(sizeof head + base_name.size() + 1 + g.bits_offset + data.size());
    out.insert(out.end(), head, head + sizeof head);
    out.insert(out.end(), base_name.begin(), base_name.end());
    out.push_back(0);
    out.insert(out.end(), bmp.begin(), bmp.begin() + g.bits_offset);
    out.insert(out.end(), data.begin(), data.end());
  } catch (const std::bad_alloc &) {
    out.clear();
    return QZT_ERROR_MEMORY;
  }
  return QZT_OK;
}
