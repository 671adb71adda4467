#include "qzt_in_memory.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "qzt_codec.h"
#include "qzt_format.h"

qzt_status restore_in_memory(std::span<const uint8_t> file, uint64_t max_bytes, std::vector<uint8_t> &bmp) {
  bmp.clear();
  qzt_header h;
  if (!get_qzt_header(file, h)) return qzt_status::header_cut_short;
  const size_t name_room = std::min(file.size() - qzt_header_size, qzt_name_limit);
  if (!std::memchr(file.data() + qzt_header_size, 0, name_room))
    return name_room < qzt_name_limit ? qzt_status::stored_name_cut_short : qzt_status::stored_name_unended;
  if (qzt_status why = qzt_body_status(h, file.size()); why != qzt_status::ok) return why;
  const bool stored = h.stored & 1;
  const uint64_t rows_size = uint64_t(h.row_bytes) * h.height;
  const uint64_t total = stored ? h.body_size : h.bits_offset + rows_size;
  if (total > UINT32_MAX) return qzt_status::too_large_for_bmp;
  if (total > max_bytes) return qzt_status::no_memory;
  const auto body = file.subspan(h.header_offset, h.body_size);
  try {
    if (stored) {
      bmp.assign(body.begin(), body.end());
      return qzt_status::ok;
    }
    if (total == 0) return qzt_status::ok;
    bmp.resize(static_cast<size_t>(total));
  } catch (const std::bad_alloc &) {
    return qzt_status::no_memory;
  }
  std::memcpy(bmp.data(), body.data(), h.bits_offset);
  const int r = qzt_decode(body.subspan(h.bits_offset), bmp.data() + h.bits_offset, h.row_bytes, h.height, h.escape);
  if (r == decode_short) return qzt_status::coded_rows_short;
  if (r == decode_repeat_at_start) return qzt_status::coded_rows_repeat_first;
  return qzt_status::ok;
}
