// ifwebp.spi: WebP pictures, lossy and lossless, through libwebp: 24-bit RGB, alpha dropped
// (the colour of each pixel as stored, as libwebp's own RGB output gives it). The first frame
// of an animation is not read: libwebp's simple decoder refuses animations.
#include <webp/decode.h>

#include <cstring>

#include "import_plugin.h"

namespace {

constexpr const char *info_texts[] = {
    "00IN",
    "qzt WebP import plug-in (libwebp)",
    "*.webp",
    "WebP pictures",
};

bool sniff_webp(std::span<const uint8_t> head) {
  return head.size() >= 12 && std::memcmp(head.data(), "RIFF", 4) == 0 && std::memcmp(head.data() + 8, "WEBP", 4) == 0;
}

import_status decode_webp(std::span<const uint8_t> file, raster &r) {
  WebPBitstreamFeatures f;
  if (WebPGetFeatures(file.data(), file.size(), &f) != VP8_STATUS_OK || f.has_animation) return import_broken;
  // libwebp keeps its own copy of a lossless picture's rows while it decodes (4 bytes a pixel).
  const import_status st = start_raster(r, f.width, f.height, 24, 4);
  if (st != import_ok) return st;
  if (!r.keep_rows) {
    // The proof: every row decoded, scaled down to the one pixel kept.
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) return import_broken;
    config.options.use_scaling = 1;
    config.options.scaled_width = 1;
    config.options.scaled_height = 1;
    config.output.colorspace = MODE_RGB;
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = r.pixels.data();
    config.output.u.RGBA.stride = 3;
    config.output.u.RGBA.size = 3;
    const VP8StatusCode got = WebPDecode(file.data(), file.size(), &config);
    WebPFreeDecBuffer(&config.output);
    return got == VP8_STATUS_OK ? import_ok : import_broken;
  }
  const int stride = r.width * 3;
  if (!WebPDecodeRGBInto(file.data(), file.size(), r.pixels.data(), r.pixels.size(), stride))
    return import_broken;
  return import_ok;
}

}  // namespace

const import_format this_import_format = {info_texts, sniff_webp, decode_webp, true};
