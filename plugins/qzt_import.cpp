// ifqzt.spi: qzt's own compressed bitmaps. The file is restored in memory to the BMP it was
// made from, with the checks of qzt -d, and that BMP goes through our bounded BMP reader
// (bmp_reader.cpp), which gives the picture its size, depth, palette and resolution.
#include <algorithm>
#include <cstring>
#include <vector>

#include "own_readers.h"
#include "qzt_codec.h"
#include "qzt_format.h"
#include "qzt_in_memory.h"

namespace {

constexpr const char *info_texts[] = {
    "00IN",
    "qzt compressed bitmap import plug-in",
    "*.qzt",
    "qzt compressed bitmaps",
};

// The signature and what the first bytes can show of the header: a stored file has no escape
// byte, a coded one an escape nibble from 1 to 15; the stored name ends just before the BMP
// headers, which begin with "BM" (each tested where it lies within `head`).
bool sniff_qzt(std::span<const uint8_t> head) {
  qzt_header h;
  if (!get_qzt_header(head, h)) return false;
  if ((h.stored & 1) ? h.escape != 0 : (h.escape & 0x0F) != 0 || h.escape == 0) return false;
  if (h.header_offset < qzt_header_size + 1 || h.header_offset > qzt_header_size + qzt_name_limit)
    return false;
  if (h.bits_offset > h.body_size) return false;
  const auto name = head.subspan(qzt_header_size, std::min<size_t>(head.size(), h.header_offset) - qzt_header_size);
  const auto zero = std::find(name.begin(), name.end(), 0);
  if (zero != name.end() && zero != name.end() - 1) return false;
  if (zero == name.end() && name.size() == h.header_offset - qzt_header_size) return false;
  if (head.size() >= h.header_offset + 2u && (head[h.header_offset] != 'B' || head[h.header_offset + 1] != 'M'))
    return false;
  return true;
}

// What the copied BMP headers claim: the picture's size, its depth as decoded, and the length
// of its rows in the BMP; false when they are too short to tell.
struct bmp_claim {
  int64_t width = 0, height = 0;
  int depth = 0;
  uint64_t row = 0;
};
bool claim_of(std::span<const uint8_t> headers, bmp_claim &c) {
  if (headers.size() < 14 + 16) return false;
  const auto le = [&](std::size_t at, int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) v |= uint32_t{headers[at + i]} << (8 * i);
    return v;
  };
  const uint32_t hs = le(14, 4);
  const bool os2 = hs == 12;
  c.width = os2 ? le(18, 2) : static_cast<int32_t>(le(18, 4));
  c.height = os2 ? static_cast<int16_t>(le(20, 2)) : static_cast<int32_t>(le(22, 4));
  if (c.height < 0) c.height = -c.height;
  const uint32_t bpp = os2 ? le(24, 2) : le(28, 2);
  c.depth = bpp <= 8 ? int(bpp) : 24;
  c.row = c.width > 0 ? (uint64_t(c.width) * bpp + 31) / 32 * 4 : 0;
  return true;
}

// The checks of qzt -d come first, all of them before the picture is allocated: the header,
// the stored name, the body within the file, and for a large picture every coded row, decoded
// a window at a time without keeping them. The picture's size, depth and rows as the BMP's
// headers claim them must be within the limits with the BMP held beside it.
import_status decode_qzt(std::span<const uint8_t> file, raster &r) {
  qzt_header h;
  if (!get_qzt_header(file, h)) return import_broken;
  const size_t name_room = std::min(file.size() - qzt_header_size, qzt_name_limit);
  if (!std::memchr(file.data() + qzt_header_size, 0, name_room)) return import_broken;
  if (qzt_body_status(h, file.size()) != QZT_OK) return import_broken;
  const auto body = file.subspan(h.header_offset, h.body_size);
  bmp_claim c;
  if (!claim_of(body.first(h.bits_offset), c) || c.width <= 0 || c.height <= 0) return import_broken;
  const bool stored = h.stored & 1;
  const uint64_t bmp_bytes = stored ? h.body_size : h.bits_offset + uint64_t(h.row_bytes) * h.height;
  if (!stored && (h.row_bytes != c.row || h.height != c.height)) return import_broken;
  const uint64_t pixels = uint64_t(c.width) * uint64_t(c.height);
  const auto work = static_cast<unsigned>(std::min<uint64_t>(64, (bmp_bytes + pixels - 1) / pixels));
  if (!picture_fits(c.width, c.height, c.depth, work)) return import_too_large;
  if (!stored && bmp_bytes > std::max<uint64_t>(prove_rows_over, prove_ratio * file.size())) {
    qzt_decoder dec;
    if (!qzt_decoder_start(dec, h.row_bytes, h.height, h.escape, size_t{256} << 10)) return import_too_large;
    const stream_sink nowhere{[](void *, const uint8_t *, size_t) { return true; }, nullptr};
    const auto coded = body.subspan(h.bits_offset);
    if (qzt_decoder_feed(dec, coded.data(), coded.size(), nowhere) != decode_ok || qzt_decoder_finish(dec) != decode_ok)
      return import_broken;
  }
  std::vector<uint8_t> bmp;
  const qzt_result st = restore_in_memory(file, max_picture_bytes, bmp);
  if (st == QZT_ERROR_MEMORY) return import_too_large;
  if (st != QZT_OK) return import_broken;
  if (!sniff_bmp(bmp)) return import_broken;
  return decode_bmp(bmp, r);
}

}  // namespace

const import_format this_import_format = {info_texts, sniff_qzt, decode_qzt};
