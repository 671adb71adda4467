// exbmp.xpi: BMP files at the picture's depth (1, 4 or 8 bits with the colour table, 24 bits
// otherwise), bottom-up, with the resolution in the pixels-per-metre fields.
#include "export_plugin.h"
#include "common/plugin_block.h"

namespace {

constexpr const char *info_texts[] = {"00XN", "qzt BMP export plug-in", "", ".bmp"};

void put_le32(std::vector<uint8_t> &out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void append_block(std::vector<uint8_t> &out, plugin_handle h) {
  const auto *p = static_cast<const uint8_t *>(block_lock(h));
  out.insert(out.end(), p, p + block_size(h));
  block_unlock(h);
}

bool encode_bmp(const raster &r, std::vector<uint8_t> &out) {
  plugin_handle header = nullptr, bits = nullptr;
  if (!make_dib(r, &header, &bits)) return false;
  const uint64_t total = 14 + uint64_t(block_size(header)) + block_size(bits);
  const bool fits = total <= UINT32_MAX;
  if (fits) {
    out.assign({'B', 'M'});
    put_le32(out, static_cast<uint32_t>(total));
    put_le32(out, 0);
    put_le32(out, static_cast<uint32_t>(14 + block_size(header)));
    append_block(out, header);
    append_block(out, bits);
  }
  block_free(header);
  block_free(bits);
  return fits;
}

}  // namespace

const export_format this_export_format = {info_texts, encode_bmp};
