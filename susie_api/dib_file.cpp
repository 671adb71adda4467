// The BMP file of the blocks a plug-in hands over: what the file takes of the BITMAPINFO block
// and the 14-byte file header in front of it.
#include "dib_file.h"

#include "common/byte_order.h"

dib_extent dib_extent_of(std::span<const uint8_t> header) {
  const uint32_t size = get_le32(header, 0);
  const int32_t width = static_cast<int32_t>(get_le32(header, 4));
  const int32_t height = static_cast<int32_t>(get_le32(header, 8));
  const uint32_t depth = get_le16(header, 14);
  const uint32_t compression = get_le32(header, 16);
  const uint32_t size_image = get_le32(header, 20);
  const uint32_t used = get_le32(header, 32);

  dib_extent e{};
  if (size_image) {
    e.image_bytes = size_image;
  } else {
    const int64_t row = (int64_t{width} * depth + 31) / 32 * 4;
    const int64_t rows = height < 0 ? -int64_t{height} : int64_t{height};
    e.image_bytes = row < 0 ? UINT64_MAX : static_cast<uint64_t>(row) * static_cast<uint64_t>(rows);
  }
  e.colour_entries = used ? used : (depth < 16 ? uint64_t{1} << depth : 0);
  if (compression == 3 && (depth == 16 || depth == 32)) e.colour_entries += 3;
  e.header_bytes = uint64_t{size} + 4 * e.colour_entries;
  return e;
}

bool dib_fits(const dib_extent &e, size_t header_block, size_t pixel_block) {
  if (e.header_bytes > header_block || e.image_bytes > pixel_block) return false;
  // Each part alone first, so that the sum cannot wrap.
  if (e.header_bytes > UINT32_MAX || e.image_bytes > UINT32_MAX) return false;
  return e.header_bytes + e.image_bytes + 14 <= UINT32_MAX;
}

std::string bmp_file_header(const dib_extent &e) {
  std::string head = "BM";
  const uint32_t head_size = static_cast<uint32_t>(e.header_bytes) + 14;
  put_le32(head, static_cast<uint32_t>(e.image_bytes) + head_size);
  put_le32(head, 0);
  put_le32(head, head_size);
  return head;
}
