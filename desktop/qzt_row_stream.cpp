// A QZT picture's rows one at a time through libqzt's BMP writer (see qzt_row_stream.h).
#include "qzt_row_stream.h"

#include <cstring>

namespace {

struct row_cutter {
  const qzt_info *info;
  uint8_t *row;
  qzt_row_fn on_row;
  void *context;
  uint64_t headers_left;  // bytes of the BMP's headers still to pass over
  size_t filled;          // bytes of the current row so far
  uint32_t rows;          // rows given
};

int take_bytes(void *user, const void *bytes, size_t size) {
  row_cutter &c = *static_cast<row_cutter *>(user);
  const uint8_t *p = static_cast<const uint8_t *>(bytes);
  while (size > 0) {
    if (c.headers_left > 0) {
      const size_t n = size < c.headers_left ? size : static_cast<size_t>(c.headers_left);
      c.headers_left -= n;
      p += n;
      size -= n;
      continue;
    }
    if (c.rows == c.info->height) return 0;  // nothing follows the last row in a BMP we are given
    const size_t room = c.info->row_bytes - c.filled;
    const size_t n = size < room ? size : room;
    memcpy(c.row + c.filled, p, n);
    c.filled += n;
    p += n;
    size -= n;
    if (c.filled == c.info->row_bytes) {
      c.filled = 0;
      if (!c.on_row(c.context, c.rows, c.row)) return 1;
      ++c.rows;
    }
  }
  return 0;
}

}  // namespace

qzt_result qzt_stream_rows(qzt_reader *reader, const qzt_info &info, uint8_t *row, qzt_row_fn on_row, void *context) {
  row_cutter c{&info, row, on_row, context, info.bmp_headers_size, 0, 0};
  const qzt_result r = qzt_reader_write_bmp(reader, take_bytes, &c);
  if (r == QZT_OK && c.rows != info.height) return QZT_ERROR_ROWS_CUT_SHORT;
  return r;
}
