// The public encoder: the QZT file of a BMP in memory, or of rows with their palette and
// resolution (made into the BMP that holds them), written in order through a callback. The
// checks, the colour analysis, the coder and the header are those of the qzt program, so the
// bytes are the ones it writes; the stream is held until its length is known for the header.
#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "api_status.h"
#include "bmp_input.h"
#include "common/byte_order.h"
#include "qzt.h"
#include "qzt_codec.h"
#include "qzt_format.h"
#include "qzt_of_bmp.h"

struct qzt_encoder {
  unsigned threads = 0;
};

namespace {

constexpr unsigned most_threads = 256;

qzt_result put(qzt_write_fn write, void *user, const void *bytes, size_t len) {
  if (len == 0) return QZT_OK;
  return write(user, bytes, len) == 0 ? QZT_OK : QZT_ERROR_WRITE;
}

// The name's length, when it can be stored: a reader takes at most 256 bytes of it, its zero
// byte included.
qzt_result name_length(const char *name, size_t &len) {
  if (!name) return QZT_ERROR_ARGUMENT;
  len = strnlen(name, qzt_name_limit);
  return len < qzt_name_limit ? QZT_OK : QZT_ERROR_NAME_TOO_LONG;
}

qzt_result compress(const qzt_encoder &enc, std::span<const uint8_t> bmp, const char *name, size_t name_len,
                    qzt_write_fn write, void *user) {
  bmp_figures g;
  color_info colors;
  if (qzt_result s = read_bmp(bmp, g, colors); s != QZT_OK) return s;
  if (qzt_result s = qzt_fit_status(g, bmp.size()); s != QZT_OK) return s;
  const uint32_t row_bytes = static_cast<uint32_t>(g.row_bytes), height = static_cast<uint32_t>(g.height);
  const uint8_t *rows = bmp.data() + g.bits_offset;
  coded_stream coded;
  // Not worth coding, or no memory for the stream: the rows are stored, as qzt stores them.
  const bool compressed = qzt_encode(rows, row_bytes, height, coded, enc.threads);
  const uint8_t *data = compressed ? coded.bytes.get() : rows;
  const uint64_t data_len = compressed ? coded.size : uint64_t(row_bytes) * height;
  uint8_t head[qzt_header_size];
  put_qzt_header(qzt_header_of(g, colors, name_len, !compressed, coded.escape, data_len), head);
  qzt_result e = put(write, user, head, sizeof head);
  if (e == QZT_OK) e = put(write, user, name, name_len + 1);
  if (e == QZT_OK) e = put(write, user, bmp.data(), g.bits_offset);
  if (e == QZT_OK) e = put(write, user, data, static_cast<size_t>(data_len));
  return e;
}

}  // namespace

qzt_result qzt_encoder_new(qzt_encoder **encoder) {
  if (!encoder) return QZT_ERROR_ARGUMENT;
  *encoder = new (std::nothrow) qzt_encoder;
  return *encoder ? QZT_OK : QZT_ERROR_MEMORY;
}

void qzt_encoder_free(qzt_encoder *encoder) { delete encoder; }

qzt_result qzt_encoder_set_threads(qzt_encoder *encoder, unsigned threads) {
  if (!encoder || threads > most_threads) return QZT_ERROR_ARGUMENT;
  encoder->threads = threads;
  return QZT_OK;
}

qzt_result qzt_compress_bmp(qzt_encoder *encoder, const void *bmp, size_t size, const char *name,
                            qzt_write_fn write, void *user) {
  if (!encoder || (!bmp && size > 0) || !write) return QZT_ERROR_ARGUMENT;
  size_t name_len = 0;
  if (qzt_result e = name_length(name, name_len); e != QZT_OK) return e;
  return compress(*encoder, {static_cast<const uint8_t *>(bmp), size}, name, name_len, write, user);
}

namespace {

constexpr size_t file_header = 14, info_header = 40;

bool valid_depth(uint32_t bits) {
  return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

// The BMP file with a 40-byte information header that holds the picture's rows.
qzt_result bmp_of_rows(const qzt_picture &pic, const uint8_t *rows, ptrdiff_t stride, std::vector<uint8_t> &bmp) {
  const uint32_t bits = pic.bits_per_pixel;
  if (pic.width == 0 || pic.height == 0 || pic.width > INT32_MAX || pic.height > INT32_MAX || !valid_depth(bits))
    return QZT_ERROR_ARGUMENT;
  const uint32_t full = bits <= 8 ? 1u << bits : 0;
  if (pic.palette_size > full || (pic.palette_size > 0 && !pic.palette)) return QZT_ERROR_ARGUMENT;
  const uint64_t used = (uint64_t(pic.width) * bits + 7) / 8;
  const uint64_t row_bytes = (uint64_t(pic.width) * bits + 31) / 32 * 4;
  const uint64_t pitch = stride < 0 ? 0 - static_cast<uint64_t>(stride) : static_cast<uint64_t>(stride);
  if (!rows || (pic.height > 1 && pitch < used)) return QZT_ERROR_ARGUMENT;
  const uint32_t entries = bits <= 8 ? (pic.palette_size ? pic.palette_size : full) : 0;
  const uint64_t offset = file_header + info_header + 4 * uint64_t(entries);
  const uint64_t total = offset + row_bytes * pic.height;
  if (total > UINT32_MAX || total > SIZE_MAX) return QZT_ERROR_TOO_LARGE_FOR_QZT;
  try {
    bmp.assign(static_cast<size_t>(total), 0);
  } catch (const std::bad_alloc &) {
    return QZT_ERROR_MEMORY;
  }
  const std::span<uint8_t> b(bmp);
  b[0] = 'B';
  b[1] = 'M';
  store_le32(b, 2, static_cast<uint32_t>(total));
  store_le32(b, 10, static_cast<uint32_t>(offset));
  store_le32(b, 14, info_header);
  store_le32(b, 18, pic.width);
  store_le32(b, 22, pic.top_down ? 0 - pic.height : pic.height);
  store_le32(b, 26, 1 | bits << 16);  // planes, bits per pixel
  store_le32(b, 34, static_cast<uint32_t>(row_bytes * pic.height));
  store_le32(b, 38, static_cast<uint32_t>(pic.x_pixels_per_metre));
  store_le32(b, 42, static_cast<uint32_t>(pic.y_pixels_per_metre));
  store_le32(b, 46, entries);
  uint8_t *pal = bmp.data() + file_header + info_header;
  for (uint32_t k = 0; k < entries; k++) {
    if (pic.palette_size) {
      std::memcpy(pal + 4 * k, pic.palette + 4 * size_t(k), 3);
    } else {  // the grey scale from black to white
      const auto v = static_cast<uint8_t>(k * 255 / (entries - 1));
      pal[4 * k] = pal[4 * k + 1] = pal[4 * k + 2] = v;
    }
  }
  for (uint32_t y = 0; y < pic.height; y++)
    std::memcpy(bmp.data() + offset + y * row_bytes, rows + static_cast<ptrdiff_t>(y) * stride, static_cast<size_t>(used));
  return QZT_OK;
}

}  // namespace

qzt_result qzt_compress_rows(qzt_encoder *encoder, const qzt_picture *picture, const void *rows, ptrdiff_t stride,
                             const char *name, qzt_write_fn write, void *user) {
  if (!encoder || !picture || !write) return QZT_ERROR_ARGUMENT;
  size_t name_len = 0;
  if (qzt_result e = name_length(name, name_len); e != QZT_OK) return e;
  std::vector<uint8_t> bmp;
  if (qzt_result e = bmp_of_rows(*picture, static_cast<const uint8_t *>(rows), stride, bmp); e != QZT_OK) return e;
  return compress(*encoder, bmp, name, name_len, write, user);
}
