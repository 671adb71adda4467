// Restores a QZT file held in memory to its BMP bytes: the header, stored-name and body checks of
// the restore, then a stored body copied as it is, or the BMP headers copied and the rows decoded.
#include "qzt_in_memory.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "qzt_codec.h"
#include "qzt_format.h"

qzt_result restore_in_memory(std::span<const uint8_t> file, uint64_t max_bytes, std::vector<uint8_t> &bmp) {
  bmp.clear();
  qzt_header h;
  if (!get_qzt_header(file, h)) return QZT_ERROR_HEADER_CUT_SHORT;
  const size_t name_room = std::min(file.size() - qzt_header_size, qzt_name_limit);
  if (!std::memchr(file.data() + qzt_header_size, 0, name_room))
    return name_room < qzt_name_limit ? QZT_ERROR_NAME_CUT_SHORT : QZT_ERROR_NAME_UNENDED;
  if (qzt_result why = qzt_body_status(h, file.size()); why != QZT_OK) return why;
  const bool stored = h.stored & 1;
  const uint64_t rows_size = uint64_t(h.row_bytes) * h.height;
  const uint64_t total = stored ? h.body_size : h.bits_offset + rows_size;
  if (total > UINT32_MAX) return QZT_ERROR_TOO_LARGE_FOR_BMP;
  if (total > max_bytes) return QZT_ERROR_MEMORY;
  const auto body = file.subspan(h.header_offset, h.body_size);
  try {
    if (stored) {
      bmp.assign(body.begin(), body.end());
      return QZT_OK;
    }
    if (total == 0) return QZT_OK;
    bmp.resize(static_cast<size_t>(total));
  } catch (const std::bad_alloc &) {
    return QZT_ERROR_MEMORY;
  }
  std::memcpy(bmp.data(), body.data(), h.bits_offset);
  const int r = qzt_decode(body.subspan(h.bits_offset), bmp.data() + h.bits_offset, h.row_bytes, h.height, h.escape);
  if (r == decode_short) return QZT_ERROR_ROWS_CUT_SHORT;
  if (r == decode_repeat_at_start) return QZT_ERROR_REPEAT_AT_START;
  return QZT_OK;
}
