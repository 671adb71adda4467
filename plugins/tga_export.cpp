// extga.xpi: uncompressed TGA files with a top-left origin: a palette picture as an 8-bit
// colour-mapped file (24-bit map entries), a grey one as an 8-bit grey file, any other as
// 24-bit true colour. TGA keeps no resolution here.
#include "export_plugin.h"

namespace {

constexpr const char *info_texts[] = {"00XN", "qzt TGA export plug-in", "", ".tga"};

bool encode_tga(const raster &r, std::vector<uint8_t> &out) {
  if (r.width > 65535 || r.height > 65535) return false;
  const bool mapped = r.depth <= 8 && !is_grey(r), grey = r.depth <= 8 && is_grey(r);
  const std::size_t map_length = mapped ? r.palette.size() : 0;
  const uint8_t type = mapped ? 1 : grey ? 3 : 2;
  out = {0, static_cast<uint8_t>(mapped ? 1 : 0), type, 0, 0, static_cast<uint8_t>(map_length & 0xFF),
         static_cast<uint8_t>(map_length >> 8), static_cast<uint8_t>(mapped ? 24 : 0), 0, 0, 0, 0,
         static_cast<uint8_t>(r.width & 0xFF), static_cast<uint8_t>(r.width >> 8),
         static_cast<uint8_t>(r.height & 0xFF), static_cast<uint8_t>(r.height >> 8),
         static_cast<uint8_t>(r.depth <= 8 ? 8 : 24), 0x20};
  for (std::size_t i = 0; i < map_length; ++i) {
    const uint32_t c = r.palette[i];
    out.insert(out.end(), {static_cast<uint8_t>(c), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c >> 16)});
  }
  if (r.depth <= 8) {
    if (grey) {
      for (uint8_t p : r.pixels) out.push_back(static_cast<uint8_t>(r.palette[p] & 0xFF));
    } else {
      out.insert(out.end(), r.pixels.begin(), r.pixels.end());
    }
    return true;
  }
  for (std::size_t i = 0; i < r.pixels.size(); i += 3)
    out.insert(out.end(), {r.pixels[i + 2], r.pixels[i + 1], r.pixels[i]});
  return true;
}

}  // namespace

const export_format this_export_format = {info_texts, encode_tga};
