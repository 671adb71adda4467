// ifqzt.spi: qzt's own compressed bitmaps. The file is restored in memory to the BMP it was
// made from, with the checks of qzt -d, and that BMP goes through our bounded BMP reader
// (bmp_reader.cpp), which gives the picture its size, depth, palette and resolution.
#include <algorithm>
#include <vector>

#include "own_readers.h"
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

import_status decode_qzt(std::span<const uint8_t> file, raster &r) {
  qzt_header h;
  if (!get_qzt_header(file, h)) return import_broken;
  // The picture's size must be within the limits before its rows are allocated.
  if (h.width == 0 || h.width > INT32_MAX || h.height == 0 || !picture_fits(h.width, h.height, 1))
    return h.width == 0 || h.height == 0 || h.width > INT32_MAX ? import_broken : import_too_large;
  std::vector<uint8_t> bmp;
  const qzt_result st = restore_in_memory(file, max_picture_bytes, bmp);
  if (st == QZT_ERROR_MEMORY) return import_too_large;
  if (st != QZT_OK) return import_broken;
  if (!sniff_bmp(bmp)) return import_broken;
  return decode_bmp(bmp, r);
}

}  // namespace

const import_format this_import_format = {info_texts, sniff_qzt, decode_qzt};
