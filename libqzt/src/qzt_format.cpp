// Writing and reading the 32-byte QZT header.
#include "qzt_format.h"

#include "common/byte_order.h"
#include "format_bytes.h"

// Packs the header's fields into fixed byte positions and unpacks them from the same ones, so the
// writer and the reader must change together. Neither judges the values; the body check does that
// against the file size.
void put_qzt_header(const qzt_header &h, uint8_t (&o)[qzt_header_size]) {
  o[0] = 'B';
  o[1] = 'C';
  o[2] = h.stored;
  o[3] = h.escape;
  store_le32(o, 4, h.header_offset);
  store_le32(o, 8, h.bits_offset);
  store_le32(o, 12, h.row_bytes);
  store_le32(o, 16, h.height);
  store_le32(o, 20, h.width);
  store_le32(o, 24, h.body_size);
  o[28] = h.format;
  o[29] = h.polarity;
  o[30] = h.white_index;
  o[31] = h.black_index;
}

bool get_qzt_header(std::span<const uint8_t> b, qzt_header &h) {
  // The size test comes first, as it guards each index below; on failure h is left untouched.
  if (b.size() < qzt_header_size || b[0] != 'B' || b[1] != 'C') return false;
  h.stored = b[2];
  h.escape = b[3];
  h.header_offset = get_le32_or_minus_one(b, 4);
  h.bits_offset = get_le32_or_minus_one(b, 8);
  h.row_bytes = get_le32_or_minus_one(b, 12);
  h.height = get_le32_or_minus_one(b, 16);
  h.width = get_le32_or_minus_one(b, 20);
  h.body_size = get_le32_or_minus_one(b, 24);
  h.format = b[28];
  h.polarity = b[29];
  h.white_index = b[30];
  h.black_index = b[31];
  return true;
}

uint32_t qzt_header_offset(std::span<const uint8_t> b) { return get_le32_or_minus_one(b, 4); }

qzt_result qzt_body_status(const qzt_header &h, uint64_t file_size) {
  // Added in 64 bits, since 0xFFFFFFFF + 1 would wrap to 0 in 32 and pass.
  if (uint64_t(h.header_offset) + h.body_size > file_size) return QZT_ERROR_BODY_PAST_END;
  if (h.bits_offset > h.body_size) return QZT_ERROR_HEADERS_LARGER_THAN_BODY;
  const uint64_t rows_size = uint64_t(h.row_bytes) * h.height;
  // Only stored rows have a length known here: 10 rows of 4 bytes after 62 header bytes need a
  // body_size of at least 102.
  if ((h.stored & 1) && h.bits_offset + rows_size > h.body_size) return QZT_ERROR_STORED_ROWS_DO_NOT_FIT;
  return QZT_OK;
}
