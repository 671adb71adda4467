// ifstb.spi: an import plug-in on stb_image that reads PNG, JPEG, GIF (first frame), BMP, TGA,
// PSD (composite) and binary PNM. Grey pictures and pictures stored with a palette come out as
// 8-bit pictures with a colour table, all others as 24-bit pictures; an alpha channel is dropped.
#include <cstdio>
#include <cstring>

#include "dib_picture.h"
#include "plugin_info_text.h"
#include "plugin_interface.h"

#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_ONLY_GIF
#define STBI_ONLY_BMP
#define STBI_ONLY_TGA
#define STBI_ONLY_PSD
#define STBI_ONLY_PNM
#define STBI_NO_LINEAR
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

namespace {

constexpr const char *info_texts[] = {
    "00IN",
    "qzt stb_image import plug-in (PNG, JPEG, GIF, BMP, TGA, PSD, PNM)",
    "*.png;*.jpg;*.jpeg;*.jpe;*.gif;*.bmp;*.dib;*.tga;*.psd;*.pnm;*.ppm;*.pgm",
    "PNG, JPEG, GIF, BMP, TGA, PSD and PNM pictures",
};

// Whether the file stores its colours in a palette, from its first bytes.
bool palette_file(const char *name) {
  unsigned char b[32] = {};
  FILE *f = std::fopen(name, "rb");
  if (!f) return false;
  std::size_t n = std::fread(b, 1, sizeof b, f);
  std::fclose(f);
  if (n >= 26 && std::memcmp(b, "\x89PNG", 4) == 0) return b[25] == 3;
  if (n >= 6 && std::memcmp(b, "GIF8", 4) == 0) return true;
  if (n >= 30 && b[0] == 'B' && b[1] == 'M') return (b[28] | (b[29] << 8)) <= 8;
  if (n >= 18 && b[1] == 1 && (b[2] == 1 || b[2] == 9)) return true;  // colour-mapped TGA
  return false;
}

// Decodes the whole file; false when stb_image cannot read it.
bool decode(const char *name, raster &r, bool &palette) {
  int w = 0, h = 0, comp = 0;
  unsigned char *data = stbi_load(name, &w, &h, &comp, 0);
  if (!data) return false;
  r.width = w;
  r.height = h;
  r.channels = comp <= 2 ? 1 : 3;
  const std::size_t n = static_cast<std::size_t>(w) * h;
  r.pixels.resize(n * r.channels);
  for (std::size_t i = 0; i < n; ++i)
    for (int c = 0; c < r.channels; ++c) r.pixels[i * r.channels + c] = data[i * comp + c];
  stbi_image_free(data);
  palette = r.channels == 3 && palette_file(name);
  return true;
}

}  // namespace

PLUGIN_EXPORT int PLUGIN_API GetPluginInfo(int32_t number, char *buffer, int32_t size) {
  return copy_info_text(info_texts, number, buffer, size);
}

PLUGIN_EXPORT int PLUGIN_API IsSupported(const char *, void *header) {
  if (!header) return 0;
  const auto *b = static_cast<const stbi_uc *>(header);
  if (b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) return 1;  // JPEG: its frame may lie further on
  int w, h, comp;
  return stbi_info_from_memory(b, 2048, &w, &h, &comp) ? 1 : 0;
}

PLUGIN_EXPORT int PLUGIN_API GetPictureInfo(const char *name, int32_t, uint32_t flags,
                                            plugin_picture_info *info) {
  raster r;
  bool palette = false;
  if (flags != 0 || !info || !decode(name, r, palette)) return 2;
  std::memset(info, 0, sizeof *info);
  info->width = r.width;
  info->height = r.height;
  info->x_density = 1;
  info->y_density = 1;
  info->bits_per_pixel = static_cast<int16_t>(dib_depth(r, palette));
  return 0;
}

PLUGIN_EXPORT int PLUGIN_API GetPicture(const char *name, int32_t, uint32_t flags,
                                        plugin_handle *header, plugin_handle *pixels,
                                        plugin_progress, int32_t) {
  if (!header || !pixels) return 2;
  *header = nullptr;
  *pixels = nullptr;
  raster r;
  bool palette = false;
  if (flags != 0 || !decode(name, r, palette)) return 2;
  return make_dib(r, palette, header, pixels) ? 0 : 4;
}
