// exwebp.xpi: lossless WebP files through libwebp, so that a conversion loses no pixel;
// palette and grey pictures go in as RGB (the encoder finds their palette itself). WebP keeps
// no resolution here.
#include <webp/encode.h>

#include "export_plugin.h"

namespace {

constexpr const char *info_texts[] = {"00XN", "qzt WebP export plug-in (libwebp, lossless)", "", ".webp"};

bool encode_webp(const raster &r, std::vector<uint8_t> &out) {
  if (r.width > WEBP_MAX_DIMENSION || r.height > WEBP_MAX_DIMENSION) return false;
  std::vector<uint8_t> rgb;
  const std::vector<uint8_t> *src = &r.pixels;
  if (r.depth <= 8) {
    rgb.resize(r.pixels.size() * 3);
    for (std::size_t i = 0; i < r.pixels.size(); ++i) {
      const uint32_t c = r.palette[r.pixels[i]];
      rgb[3 * i] = static_cast<uint8_t>(c >> 16);
      rgb[3 * i + 1] = static_cast<uint8_t>(c >> 8);
      rgb[3 * i + 2] = static_cast<uint8_t>(c);
    }
    src = &rgb;
  }
  uint8_t *data = nullptr;
  const std::size_t n = WebPEncodeLosslessRGB(src->data(), r.width, r.height, r.width * 3, &data);
  if (n) out.assign(data, data + n);
  WebPFree(data);
  return n != 0;
}

}  // namespace

const export_format this_export_format = {info_texts, encode_webp};
