// Colour pixels from restored BMP rows, for the desktop loaders (see qzt_pixels.h).
#include "qzt_pixels.h"

#include <cstdlib>
#include <memory>

namespace {

// The buffer of rows between the reader and the host's picture.
constexpr uint32_t batch_rows_most = 16;
constexpr size_t batch_bytes_most = 64 << 10;

// The row buffer comes from calloc, so it has to go back through free; unique_ptr's default delete
// would not match.
struct free_deleter {
  void operator()(uint8_t *p) const { std::free(p); }
};

void put(uint8_t *px, const pixel_layout &layout, uint8_t r, uint8_t g, uint8_t b) {
  if (layout.bytes == 4) px[3] = 0xFF;
  px[layout.red] = r;
  px[layout.green] = g;
  px[layout.blue] = b;
}

// With repeat, 16 becomes 128 | 4 = 132 and 31 becomes 248 | 7 = 255; with shift they become 128
// and 248. Zero stays zero either way.
uint8_t widen(unsigned v, widen_5 how) {
  return static_cast<uint8_t>(how == widen_5::repeat ? (v << 3) | (v >> 2) : v << 3);
}

void indexed_row(const qzt_info &info, const uint8_t *row, uint8_t *out, const pixel_layout &layout) {
  const unsigned bits = info.bits_per_pixel;
  const unsigned per_byte = 8 / bits;
  const unsigned mask = (1u << bits) - 1;
  for (uint32_t x = 0; x < info.width; ++x) {
    // The leftmost pixel sits in a byte's highest bits. At 4 bits, x = 0 gives a shift of 4 (the
    // high half) and x = 1 a shift of 0 (the low half).
    const unsigned shift = 8 - bits * (x % per_byte + 1);
    const unsigned index = (row[x / per_byte] >> shift) & mask;
    uint8_t *px = out + static_cast<size_t>(x) * layout.bytes;
    if (index < info.palette_size) {
      // Palette entries take four bytes each, in the order blue, green, red and one that is not
      // used here.
      const uint8_t *entry = info.palette + static_cast<size_t>(index) * 4;
      put(px, layout, entry[2], entry[1], entry[0]);
    } else {
      put(px, layout, 0, 0, 0);
    }
  }
}

}  // namespace

bool qzt_pixels_supported(const qzt_info &info) {
  if (info.compression != 0 || info.width == 0 || info.height == 0) return false;
  switch (info.bits_per_pixel) {
    case 1: case 4: case 8: case 16: case 24: case 32: break;
    default: return false;
  }
  // The rows the library restores hold the whole width.
  const uint64_t used = (static_cast<uint64_t>(info.width) * info.bits_per_pixel + 7) / 8;
  // A row 9 pixels wide at 1 bit needs (9 + 7) / 8 = 2 bytes. A null palette passes only with a
  // size of 0: indexed_row then finds no index below the size, gives black and never touches the
  // pointer.
  return used <= info.row_bytes && (info.bits_per_pixel > 8 || info.palette != nullptr || info.palette_size == 0);
}

void qzt_pixels_row(const qzt_info &info, const uint8_t *row, uint8_t *out, const pixel_layout &layout) {
  switch (info.bits_per_pixel) {
    case 1: case 4: case 8:
      indexed_row(info, row, out, layout);
      return;
    case 16:
      for (uint32_t x = 0; x < info.width; ++x) {
        // The pixel is stored low byte first, with blue in bits 0 to 4, green in 5 to 9 and red in
        // 10 to 14; bit 15 is ignored.
        const unsigned v = row[2 * x] | (row[2 * x + 1] << 8);
        const widen_5 how = layout.five_bits;
        put(out + static_cast<size_t>(x) * layout.bytes, layout, widen((v >> 10) & 31, how),
            widen((v >> 5) & 31, how), widen(v & 31, how));
      }
      return;
    default: {
      const unsigned step = info.bits_per_pixel / 8;
      for (uint32_t x = 0; x < info.width; ++x) {
        const uint8_t *p = row + static_cast<size_t>(x) * step;
        put(out + static_cast<size_t>(x) * layout.bytes, layout, p[2], p[1], p[0]);
      }
    }
  }
}

qzt_result qzt_pixels_read_rows(qzt_reader *reader, const qzt_info &info, uint32_t count, const pixel_target &target) {
  if (count == 0) return QZT_OK;
  if (info.row_bytes == 0) return QZT_ERROR_ARGUMENT;  // no row would be restored to turn into pixels
  // Rows of 6000 bytes give 65536 / 6000 = 10 per batch. A row above 64 KiB gives 0, which is
  // raised to 1 below so that the loop still advances.
  uint32_t batch = static_cast<uint32_t>(batch_bytes_most / info.row_bytes);
  if (batch > batch_rows_most) batch = batch_rows_most;
  if (batch > count) batch = count;
  if (batch == 0) batch = 1;
  // Zeroed: after an error the library may count rows done that it never wrote (a file in memory
  // read whole), and those must not turn into pixels from whatever the memory held.
  std::unique_ptr<uint8_t, free_deleter> rows(static_cast<uint8_t *>(std::calloc(batch, info.row_bytes)));
  if (!rows) return QZT_ERROR_MEMORY;
  for (uint32_t left = count; left > 0;) {
    const uint32_t n = left < batch ? left : batch;
    // The reader's own count places the rows, so a later call carries on where the last one
    // stopped.
    const uint32_t first = qzt_reader_rows_done(reader);
    const qzt_result r = qzt_reader_read_rows(reader, rows.get(), static_cast<ptrdiff_t>(info.row_bytes), n);
    const uint32_t got = qzt_reader_rows_done(reader) - first;
    for (uint32_t i = 0; i < got; ++i) {
      const uint32_t index = first + i;
      // In a bottom-up picture 100 rows high, index 0 lands on y = 99.
      const size_t y = info.top_down ? index : info.height - 1 - index;
      qzt_pixels_row(info, rows.get() + static_cast<size_t>(i) * info.row_bytes, target.pixels + y * target.pitch,
                     target.layout);
    }
    // Tested only after the conversion, so that rows counted before a failure still reach the
    // target.
    if (r != QZT_OK) return r;
    left -= n;
  }
  return QZT_OK;
}
