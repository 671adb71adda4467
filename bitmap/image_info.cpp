// image_info: the fields of the file header and the information header (the 40-byte layout and
// its successors, or the 12-byte core header with 16-bit sizes and 3-byte palette entries),
// printed or turned into a bounding-box line. Sizes and the ratio are computed in 64 bits.
#include "image_info.h"

#include <cinttypes>
#include <cstdio>

#include "common/byte_order.h"
#include "qzt_shared.h"

qzt_outcome image_info(FILE *f, uint64_t qzt_size, int mode, const qzt_options &options,
                       std::string &text, bb_resolution &at) {
  uint8_t file_head[14], info[40] = {};
  size_t got_file = std::fread(file_head, 1, sizeof file_head, f);
  size_t got_info = got_file == sizeof file_head ? std::fread(info, 1, sizeof info, f) : 0;
  const std::span<const uint8_t> fh(file_head, got_file), ih(info, got_info);
  const uint32_t header_size = get_le32_or_minus_one(ih, 0);
  const bool core = header_size == 12;
  if (got_file < sizeof file_head || got_info < (core ? 12u : 40u))
    return fail(qzt_status::bmp_headers_cut_short);

  const uint32_t file_size = get_le32_or_minus_one(fh, 2), bits_offset = get_le32_or_minus_one(fh, 10);
  int32_t width, height;
  uint32_t bit_count, compression = 0;
  if (core) {
    width = static_cast<int32_t>(get_le16_or_minus_one(ih, 4));
    height = static_cast<int32_t>(get_le16_or_minus_one(ih, 6));
    bit_count = get_le16_or_minus_one(ih, 10);
  } else {
    width = static_cast<int32_t>(get_le32_or_minus_one(ih, 4));
    height = static_cast<int32_t>(get_le32_or_minus_one(ih, 8));
    bit_count = get_le16_or_minus_one(ih, 14);
    compression = get_le32_or_minus_one(ih, 16);
  }

  if (mode == 2) {
    // The core header records no resolution; the others give pixels per metre.
    const bb_resolution recorded =
        core ? bb_resolution{}
             : resolution_of_ppm(static_cast<int32_t>(get_le32_or_minus_one(ih, 24)), static_cast<int32_t>(get_le32_or_minus_one(ih, 28)));
    at = measure_at(options, recorded);
    text = bbox_text(width, height, at);
    return {};
  }

  if (qzt_size != 0 && file_size == 0)
    return fail(qzt_status::bmp_size_zero);
  char line[160];
  std::snprintf(line, sizeof line, "BMP file size: %9" PRIu32 "\n", file_size);
  text = line;
  if (qzt_size != 0) {
    uint64_t r = qzt_size * 1000 / file_size;
    std::snprintf(line, sizeof line, "QZT file size: %9" PRIu64 " (Reduced to %" PRIu64 ".%" PRIu64 "%%)\n",
                  qzt_size, r / 10, r % 10);
    text += line;
  }
  // 2 to the power of the bit count in 64 bits: a 32-bit image has 4294967296 colours.
  const uint64_t colors = bit_count < 64 ? uint64_t(1) << bit_count : 0;
  const uint32_t entry = core ? 3 : 4;
  const uint32_t palette = (bits_offset - (14 + header_size)) / entry;
  std::snprintf(line, sizeof line, "Image size   : %3d x %3d (%" PRIu64 " colors with pallet size=%" PRIu32 ")\n",
                width, height, colors, palette);
  text += line;
  if (compression != 0) text += "Compressed BMP file.";
  return {};
}
