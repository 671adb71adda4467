// The public reader: a QZT file from memory or through a read callback, checked as `qzt -d`
// checks it, its picture described from the BMP headers it holds, and its rows restored into
// the caller's buffer, a few or all at a time. Coded rows go through the window decoder, which
// stops after each window, so what is held besides the caller's rows never exceeds a window.
#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "common/byte_order.h"
#include "api_status.h"
#include "qzt.h"
#include "qzt_codec.h"
#include "qzt_format.h"
#include "format_bytes.h"

namespace {

// Callback sources are read in blocks of this size; the decoder's window is about rows_window
// bytes (at least two rows).
constexpr size_t read_size = 64 << 10;
constexpr size_t rows_window = 256 << 10;

// Where the caller wants the rows of the current call.
struct row_target {
  uint8_t *row = nullptr;   // the current row
  ptrdiff_t stride = 0;
  uint32_t rows_left = 0;   // rows still wanted, the current one included
  size_t filled = 0;        // bytes of the current row already there
};

}  // namespace

struct qzt_reader {
  // The source: memory, or a callback with its block.
  const uint8_t *memory = nullptr;
  size_t memory_size = 0;
  qzt_read_fn read = nullptr;
  void *user = nullptr;
  std::vector<uint8_t> block;
  size_t block_at = 0, block_len = 0;

  qzt_header h;
  std::string name;
  std::vector<uint8_t> headers_held;  // the BMP headers read through the callback
  const uint8_t *headers = nullptr;
  uint8_t palette[256][4] = {};
  qzt_info info{};
  qzt_result info_result = QZT_OK;

  // The body after the BMP headers: memory from body_at, or bytes still to take from the callback.
  size_t body_at = 0;
  uint64_t body_left = 0;
  uint32_t rows_done = 0;
  uint64_t rows_bytes_done = 0;  // the whole rows' bytes handed out (stored or coded)
  qzt_result error = QZT_OK;

  qzt_decoder dec;
  bool dec_started = false;
  std::vector<uint8_t> pending;  // decoded bytes not yet given out
  size_t pending_at = 0;
  row_target target;
};

namespace {

// Up to `wanted` bytes from the callback (fewer only at the end of the data).
qzt_result read_some(qzt_reader &r, uint8_t *to, size_t wanted, size_t &got) {
  got = 0;
  while (got < wanted) {
    size_t n = 0;
    if (r.read(r.user, to + got, wanted - got, &n) != 0) return QZT_ERROR_READ;
    if (n == 0) break;
    if (n > wanted - got) return QZT_ERROR_READ;
    got += n;
  }
  return QZT_OK;
}

// The next bytes of the body, at most `most`, from memory or the callback's block; an empty
// piece when the body has none left or the data ends.
qzt_result next_piece(qzt_reader &r, size_t most, const uint8_t *&p, size_t &n) {
  n = static_cast<size_t>(std::min<uint64_t>(r.body_left, most));
  if (r.memory) {
    p = r.memory + r.body_at;
    r.body_at += n;
    r.body_left -= n;
    return QZT_OK;
  }
  if (r.block_at == r.block_len) {
    size_t got = 0;
    const size_t want = static_cast<size_t>(std::min<uint64_t>(r.body_left, read_size));
    if (qzt_result e = read_some(r, r.block.data(), want, got); e != QZT_OK) return e;
    r.block_at = 0;
    r.block_len = got;
  }
  n = std::min(n, r.block_len - r.block_at);
  p = r.block.data() + r.block_at;
  r.block_at += n;
  r.body_left -= n;
  return QZT_OK;
}

// Gives back the last `n` bytes of a piece that was not all used (they are the next piece's).
void unread(qzt_reader &r, size_t n) {
  if (r.memory)
    r.body_at -= n;
  else
    r.block_at -= n;
  r.body_left += n;
}

// Copies bytes to the caller's rows as far as they are wanted; the bytes taken.
size_t to_rows(qzt_reader &r, const uint8_t *bytes, size_t len) {
  row_target &t = r.target;
  const size_t rb = r.h.row_bytes;
  size_t taken = 0;
  while (taken < len && t.rows_left > 0) {
    const size_t n = std::min(len - taken, rb - t.filled);
    std::memcpy(t.row + t.filled, bytes + taken, n);
    taken += n;
    t.filled += n;
    if (t.filled == rb) {
      t.filled = 0;
      r.rows_done++;
      // The next row's address only while there is one (a negative stride would point before
      // the buffer).
      if (--t.rows_left > 0) t.row += t.stride;
    }
  }
  return taken;
}

// The decoder's sink: the rows wanted, and the rest of its window kept for the next call (a
// window goes out only while the pending bytes are used up, so they never exceed one).
bool sink_put(void *ctx, const uint8_t *bytes, size_t len) {
  auto &r = *static_cast<qzt_reader *>(ctx);
  const size_t taken = to_rows(r, bytes, len);
  if (taken < len) {
    r.pending.assign(bytes + taken, bytes + len);
    r.pending_at = 0;
  }
  return true;
}

qzt_result decoder_result(int r) {
  if (r == decode_repeat_at_start) return QZT_ERROR_REPEAT_AT_START;
  if (r == decode_short) return QZT_ERROR_ROWS_CUT_SHORT;
  return r == decode_ok ? QZT_OK : QZT_ERROR_WRITE;
}

qzt_result start_decoder(qzt_reader &r) {
  if (r.dec_started) return QZT_OK;
  const uint64_t window = std::max<uint64_t>(rows_window, 2 * uint64_t(r.h.row_bytes));
  if (window > SIZE_MAX || !qzt_decoder_start(r.dec, r.h.row_bytes, r.h.height, r.h.escape, static_cast<size_t>(window)))
    return QZT_ERROR_MEMORY;
  try {
    r.pending.reserve(r.dec.size);
  } catch (const std::bad_alloc &) {
    return QZT_ERROR_MEMORY;
  }
  r.dec_started = true;
  return QZT_OK;
}

// Fills the target's rows from the pending bytes and then the body.
qzt_result fill_rows(qzt_reader &r) {
  row_target &t = r.target;
  r.pending_at += to_rows(r, r.pending.data() + r.pending_at, r.pending.size() - r.pending_at);
  if (r.pending_at == r.pending.size()) {
    r.pending.clear();
    r.pending_at = 0;
  }
  const bool stored = r.h.stored & 1;
  if (!stored && t.rows_left > 0)
    if (qzt_result e = start_decoder(r); e != QZT_OK) return e;
  const stream_sink sink{sink_put, &r};
  while (t.rows_left > 0) {
    const uint64_t wanted = uint64_t(t.rows_left) * r.h.row_bytes - t.filled;
    const uint8_t *p = nullptr;
    size_t n = 0;
    if (qzt_result e = next_piece(r, stored ? static_cast<size_t>(std::min<uint64_t>(wanted, SIZE_MAX)) : SIZE_MAX, p, n);
        e != QZT_OK)
      return e;
    if (n == 0) {
      if (stored || r.dec.run == 0 || r.dec.left == 0)
        return stored ? QZT_ERROR_BODY_PAST_END : QZT_ERROR_ROWS_CUT_SHORT;
      // A run that the last window could not hold goes on without new bytes: a white margin at
      // the end of a page is one run longer than the window.
      static const uint8_t none = 0;
      if (qzt_result e = decoder_result(qzt_decoder_feed(r.dec, &none, 0, sink, &n)); e != QZT_OK) return e;
      continue;
    }
    if (stored) {
      to_rows(r, p, n);
      continue;
    }
    size_t used = 0;
    if (qzt_result e = decoder_result(qzt_decoder_feed(r.dec, p, n, sink, &used)); e != QZT_OK) return e;
    unread(r, n - used);
  }
  return QZT_OK;
}

// The checks of the header and the stored name on the file's first bytes (at most 288 of
// them, fewer when the file is shorter), in the order qzt -d makes them.
qzt_result check_head(std::span<const uint8_t> head, qzt_header &h, std::string &name) {
  if (head.size() < 2 || head[0] != 'B' || head[1] != 'C') return QZT_ERROR_NOT_QZT;
  if (!get_qzt_header(head, h)) return QZT_ERROR_HEADER_CUT_SHORT;
  const auto room = head.subspan(qzt_header_size);
  const auto *zero = static_cast<const uint8_t *>(std::memchr(room.data(), 0, room.size()));
  if (!zero) return room.size() < qzt_name_limit ? QZT_ERROR_NAME_CUT_SHORT : QZT_ERROR_NAME_UNENDED;
  name.assign(reinterpret_cast<const char *>(room.data()), static_cast<size_t>(zero - room.data()));
  const uint64_t rows_size = uint64_t(h.row_bytes) * h.height;
  if (!(h.stored & 1) && h.bits_offset + rows_size > UINT32_MAX) return QZT_ERROR_TOO_LARGE_FOR_BMP;
  return QZT_OK;
}

// The picture described by the QZT header and the BMP headers held.
void describe(qzt_reader &r) {
  qzt_info &i = r.info;
  const qzt_header &h = r.h;
  i.width = h.width;
  i.height = h.height;
  i.row_bytes = h.row_bytes;
  i.name = r.name.c_str();
  i.stored = h.stored & 1;
  i.bmp_headers_size = h.bits_offset;
  i.bmp_headers = r.headers;
  i.bmp_size = i.stored ? uint64_t(h.body_size) : h.bits_offset + uint64_t(h.row_bytes) * h.height;
  i.palette = &r.palette[0][0];
  const std::span<const uint8_t> b(r.headers, h.bits_offset);
  const uint32_t header_size = get_le32_or_minus_one(b, 14);
  const bool core = header_size == 12;
  if (b.size() < 18 || b.size() < 14u + (core ? 12u : 40u)) {
    r.info_result = QZT_ERROR_BMP_HEADERS;
    return;
  }
  uint32_t colours_used = 0;
  if (core) {
    i.bits_per_pixel = get_le16_or_minus_one(b, 24);
  } else {
    i.top_down = static_cast<int32_t>(get_le32_or_minus_one(b, 22)) < 0;
    i.bits_per_pixel = get_le16_or_minus_one(b, 28);
    i.compression = get_le32_or_minus_one(b, 30);
    i.x_pixels_per_metre = static_cast<int32_t>(get_le32_or_minus_one(b, 38));
    i.y_pixels_per_metre = static_cast<int32_t>(get_le32_or_minus_one(b, 42));
    colours_used = get_le32_or_minus_one(b, 46);
  }
  if (i.bits_per_pixel == 0 || i.bits_per_pixel > 8) return;
  const uint32_t full = 1u << i.bits_per_pixel;
  uint32_t count = colours_used != 0 ? std::min(colours_used, full) : full;
  const unsigned entry = core ? 3 : 4;
  const uint64_t at = 14 + uint64_t(header_size);
  count = static_cast<uint32_t>(std::min<uint64_t>(count, at < b.size() ? (b.size() - at) / entry : 0));
  for (uint32_t k = 0; k < count; k++)
    for (unsigned c = 0; c < 3; c++) r.palette[k][c] = b[at + uint64_t(k) * entry + c];
  i.palette_size = count;
}

qzt_result finish_open(qzt_reader *r, qzt_reader **reader) {
  describe(*r);
  *reader = r;
  return QZT_OK;
}

}  // namespace

qzt_result qzt_reader_from_memory(const void *data, size_t size, qzt_reader **reader) {
  if (!reader) return QZT_ERROR_ARGUMENT;
  *reader = nullptr;
  if (!data && size > 0) return QZT_ERROR_ARGUMENT;
  auto *r = new (std::nothrow) qzt_reader;
  if (!r) return QZT_ERROR_MEMORY;
  r->memory = static_cast<const uint8_t *>(data);
  r->memory_size = size;
  const std::span<const uint8_t> file(r->memory, size);
  qzt_result e = check_head(file.first(std::min(size, qzt_header_size + qzt_name_limit)), r->h, r->name);
  if (e == QZT_OK) e = qzt_body_status(r->h, size);
  if (e != QZT_OK) {
    delete r;
    return e;
  }
  r->headers = r->memory + r->h.header_offset;
  r->body_at = size_t(r->h.header_offset) + r->h.bits_offset;
  r->body_left = r->h.body_size - r->h.bits_offset;
  return finish_open(r, reader);
}

qzt_result qzt_reader_from_callback(qzt_read_fn read, void *user, qzt_reader **reader) {
  if (!reader) return QZT_ERROR_ARGUMENT;
  *reader = nullptr;
  if (!read) return QZT_ERROR_ARGUMENT;
  auto *r = new (std::nothrow) qzt_reader;
  if (!r) return QZT_ERROR_MEMORY;
  r->read = read;
  r->user = user;
  qzt_result e = QZT_OK;
  try {
    r->block.resize(read_size);
  } catch (const std::bad_alloc &) {
    e = QZT_ERROR_MEMORY;
  }
  size_t got = 0;
  if (e == QZT_OK) e = read_some(*r, r->block.data(), qzt_header_size + qzt_name_limit, got);
  if (e == QZT_OK) e = check_head({r->block.data(), got}, r->h, r->name);
  const qzt_header &h = r->h;
  if (e == QZT_OK && h.bits_offset > h.body_size) e = QZT_ERROR_HEADERS_LARGER_THAN_BODY;
  if (e == QZT_OK && (h.stored & 1) && h.bits_offset + uint64_t(h.row_bytes) * h.height > h.body_size)
    e = QZT_ERROR_STORED_ROWS_DO_NOT_FIT;
  // The body begins at the header offset: within the bytes read, or after bytes passed over.
  if (e == QZT_OK) {
    r->block_len = got;
    r->block_at = std::min<size_t>(got, h.header_offset);
    for (uint64_t skip = h.header_offset > got ? h.header_offset - got : 0; e == QZT_OK && skip > 0;) {
      size_t n = 0;
      e = read_some(*r, r->block.data(), static_cast<size_t>(std::min<uint64_t>(skip, read_size)), n);
      if (e == QZT_OK && n == 0) e = QZT_ERROR_BODY_PAST_END;
      skip -= n;
      r->block_at = r->block_len = 0;
    }
  }
  // The BMP headers, held as they arrive.
  if (e == QZT_OK) {
    r->body_left = h.body_size;
    try {
      while (e == QZT_OK && r->headers_held.size() < h.bits_offset) {
        const uint8_t *p = nullptr;
        size_t n = 0;
        e = next_piece(*r, h.bits_offset - r->headers_held.size(), p, n);
        if (e == QZT_OK && n == 0) e = QZT_ERROR_BODY_PAST_END;
        if (e == QZT_OK) r->headers_held.insert(r->headers_held.end(), p, p + n);
      }
    } catch (const std::bad_alloc &) {
      e = QZT_ERROR_MEMORY;
    }
  }
  if (e != QZT_OK) {
    delete r;
    return e;
  }
  r->headers = r->headers_held.data();
  return finish_open(r, reader);
}

void qzt_reader_free(qzt_reader *reader) { delete reader; }

qzt_result qzt_reader_info(const qzt_reader *reader, qzt_info *info) {
  if (!reader || !info) return QZT_ERROR_ARGUMENT;
  *info = reader->info;
  return reader->info_result;
}

qzt_result qzt_reader_read_rows(qzt_reader *reader, void *rows, ptrdiff_t stride, uint32_t count) {
  if (!reader) return QZT_ERROR_ARGUMENT;
  qzt_reader &r = *reader;
  if (r.error != QZT_OK) return r.error;
  if (count == 0) return QZT_OK;
  if (count > r.h.height - r.rows_done) return QZT_ERROR_SEQUENCE;
  const uint64_t pitch = stride < 0 ? 0 - static_cast<uint64_t>(stride) : static_cast<uint64_t>(stride);
  if (!rows || (count > 1 && pitch < r.h.row_bytes)) return QZT_ERROR_ARGUMENT;
  if (r.h.row_bytes == 0) {
    r.rows_done += count;
    return QZT_OK;
  }
  // All the coded rows of a file in memory, one after the other: decoded straight into the
  // caller's buffer, with no window.
  if (r.memory && !(r.h.stored & 1) && !r.dec_started && r.rows_done == 0 && count == r.h.height &&
      stride == static_cast<ptrdiff_t>(r.h.row_bytes)) {
    size_t produced = 0;
    const qzt_result e = decoder_result(qzt_decode({r.memory + r.body_at, static_cast<size_t>(r.body_left)},
                                                   static_cast<uint8_t *>(rows), r.h.row_bytes, r.h.height, r.h.escape,
                                                   &produced));
    // After a damaged stream, the rows done are the whole rows written before the damage.
    r.rows_done = e == QZT_OK ? r.h.height : static_cast<uint32_t>(produced / r.h.row_bytes);
    r.body_left = 0;
    if (e != QZT_OK) r.error = e;
    return e;
  }
  r.target = {static_cast<uint8_t *>(rows), stride, count, 0};
  const qzt_result e = fill_rows(r);
  r.target = {};
  if (e != QZT_OK) r.error = e;
  return e;
}

qzt_result qzt_reader_read_image(qzt_reader *reader, void *rows, ptrdiff_t stride) {
  if (!reader) return QZT_ERROR_ARGUMENT;
  if (reader->error != QZT_OK) return reader->error;
  const uint32_t left = reader->h.height - reader->rows_done;
  if (left == 0) return QZT_OK;
  return qzt_reader_read_rows(reader, rows, stride, left);
}

uint32_t qzt_reader_rows_done(const qzt_reader *reader) { return reader ? reader->rows_done : 0; }

namespace {

struct write_target {
  qzt_write_fn write;
  void *user;
};

bool put_written(void *ctx, const uint8_t *bytes, size_t len) {
  auto *w = static_cast<write_target *>(ctx);
  return w->write(w->user, bytes, len) == 0;
}

}  // namespace

qzt_result qzt_reader_write_bmp(qzt_reader *reader, qzt_write_fn write, void *user) {
  if (!reader || !write) return QZT_ERROR_ARGUMENT;
  qzt_reader &r = *reader;
  if (r.error != QZT_OK || r.rows_done > 0 || r.dec_started) return QZT_ERROR_SEQUENCE;
  write_target w{write, user};
  qzt_result e = QZT_OK;
  if (r.h.bits_offset > 0 && write(user, r.headers, r.h.bits_offset) != 0) e = QZT_ERROR_WRITE;
  const bool stored = r.h.stored & 1;
  if (e == QZT_OK && !stored) e = start_decoder(r);
  const stream_sink sink{put_written, &w};
  // A stored body is copied whole; coded rows are decoded until the picture is complete.
  while (e == QZT_OK && (stored ? r.body_left > 0 : r.dec.left > 0)) {
    const uint8_t *p = nullptr;
    size_t n = 0;
    e = next_piece(r, stored ? read_size : SIZE_MAX, p, n);
    if (e != QZT_OK) break;
    if (n == 0) {
      e = stored ? QZT_ERROR_BODY_PAST_END : QZT_ERROR_ROWS_CUT_SHORT;
    } else if (stored) {
      if (write(user, p, n) != 0) e = QZT_ERROR_WRITE;
    } else {
      e = decoder_result(qzt_decoder_feed(r.dec, p, n, sink));
    }
  }
  r.error = e == QZT_OK ? QZT_ERROR_SEQUENCE : e;
  r.rows_done = r.h.height;
  return e;
}
