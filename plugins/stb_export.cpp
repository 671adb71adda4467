// ex<format>.xpi: export plug-ins on stb_image_write. One source serves every format; the
// build picks the format with MIRTAL_EXPORT_EXT ("png", "jpg", "bmp" or "tga"). Each reads
// the picture the import plug-in handed over (1 to 32 bits per pixel) and writes it as RGB.
#include <cstdio>
#include <cstring>

#include "dib_picture.h"
#include "plugin_info_text.h"
#include "plugin_interface.h"
#include "common/plugin_block.h"

#define STBI_WRITE_NO_SIMD
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

#ifndef MIRTAL_EXPORT_EXT
#error "MIRTAL_EXPORT_EXT names the format this plug-in writes"
#endif

namespace {

constexpr int jpeg_quality = 90;

struct format_row {
  const char *ext;
  const char *info[4];
};

constexpr format_row formats[] = {
    {"png", {"00XN", "qzt stb_image_write export plug-in (PNG)", "", ".png"}},
    {"jpg", {"00XN", "qzt stb_image_write export plug-in (JPEG)", "", ".jpg"}},
    {"bmp", {"00XN", "qzt stb_image_write export plug-in (BMP)", "", ".bmp"}},
    {"tga", {"00XN", "qzt stb_image_write export plug-in (TGA)", "", ".tga"}},
};

const format_row &this_format() {
  for (const auto &f : formats)
    if (std::strcmp(f.ext, MIRTAL_EXPORT_EXT) == 0) return f;
  return formats[0];
}

// stb_image_write's own file functions do not look at the results of their writes: the bytes
// go through this sink, which remembers a failed write.
struct file_sink {
  FILE *f;
  bool failed;
};

void sink_write(void *context, void *data, int size) {
  auto *s = static_cast<file_sink *>(context);
  if (size > 0 && std::fwrite(data, 1, static_cast<std::size_t>(size), s->f) != static_cast<std::size_t>(size))
    s->failed = true;
}

// 0 when the whole file is written; 1 otherwise, and no file is left under the name.
int write_raster(const char *name, const raster &r) {
  const char *ext = this_format().ext;
  const void *p = r.pixels.data();
  FILE *f = std::fopen(name, "wb");
  if (!f) return 1;
  file_sink sink{f, false};
  int ok = 0;
  if (std::strcmp(ext, "png") == 0)
    ok = stbi_write_png_to_func(sink_write, &sink, r.width, r.height, 3, p, r.width * 3);
  else if (std::strcmp(ext, "jpg") == 0)
    ok = stbi_write_jpg_to_func(sink_write, &sink, r.width, r.height, 3, p, jpeg_quality);
  else if (std::strcmp(ext, "bmp") == 0)
    ok = stbi_write_bmp_to_func(sink_write, &sink, r.width, r.height, 3, p);
  else if (std::strcmp(ext, "tga") == 0)
    ok = stbi_write_tga_to_func(sink_write, &sink, r.width, r.height, 3, p);
  const bool closed = std::fclose(f) == 0;
  if (ok && closed && !sink.failed) return 0;
  std::remove(name);
  return 1;
}

}  // namespace

PLUGIN_EXPORT int PLUGIN_API GetPluginInfo(int32_t number, char *buffer, int32_t size) {
  return copy_info_text(this_format().info, number, buffer, size);
}

PLUGIN_EXPORT int PLUGIN_API IsSupported(int32_t depth) {
  return depth == 1 || depth == 4 || depth == 8 || depth == 16 || depth == 24 || depth == 32;
}

PLUGIN_EXPORT int PLUGIN_API CreatePicture(const char *name, uint32_t, plugin_handle *header,
                                           plugin_handle *pixels, plugin_picture_info *,
                                           plugin_progress, int32_t) {
  if (!name || !header || !pixels) return 1;
  const auto *hp = static_cast<const uint8_t *>(block_lock(*header));
  const auto *bp = static_cast<const uint8_t *>(block_lock(*pixels));
  raster r;
  int result = 1;
  if (hp && bp && read_dib({hp, block_size(*header)}, {bp, block_size(*pixels)}, r))
    result = write_raster(name, r);
  block_unlock(*pixels);
  block_unlock(*header);
  return result;
}
