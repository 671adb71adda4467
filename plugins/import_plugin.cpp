// The entry points of every import plug-in: IsSupported, GetPictureInfo, GetPicture and
// GetPluginInfo of the plug-in interface, on the format that the plug-in's own source supplies.
#include "import_plugin.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "common/file_io.h"
#include "plugin_info_text.h"
#include "plugin_interface.h"

namespace {

// The whole file; false when it cannot be read or is over the size limit.
import_status read_input(const char *name, std::vector<uint8_t> &bytes) {
  if (!name) return import_unreadable;
  file_ptr f(std::fopen(name, "rb"));
  if (!f) return import_unreadable;
  uint8_t chunk[65536];
  for (;;) {
    const std::size_t n = std::fread(chunk, 1, sizeof chunk, f.get());
    if (n == 0) break;
    // Tested before the chunk is added, so the buffer never grows past the limit.
    if (bytes.size() + n > max_import_file_bytes) return import_too_large;
    try {
      bytes.insert(bytes.end(), chunk, chunk + n);
    } catch (const std::bad_alloc &) {
      return import_too_large;
    }
  }
  // fread returns 0 both at the end of the file and on an error; only ferror tells them apart, so
  // a partly read file is not passed on.
  return std::ferror(f.get()) ? import_unreadable : import_ok;
}

// Decodes the file; a large picture is proven first (prove_rows_over), and its rows are decoded
// again into the whole picture only when `pixels` are wanted.
import_status decode_file(const char *name, raster &r, bool pixels) {
  std::vector<uint8_t> bytes;
  import_status st = read_input(name, bytes);
  if (st != import_ok) return st;
  if (bytes.size() < 8 || !this_import_format.sniff(bytes)) return import_not_mine;
  if (this_import_format.rows_by_row)
    r.prove_over = std::max<uint64_t>(prove_rows_over, prove_ratio * bytes.size());
  st = this_import_format.decode(bytes, r);
  // One pass is enough when the rows were kept or only information is wanted.
  if (st != import_ok || r.keep_rows || !pixels) return st;
  // A fresh raster has prove_over 0 and keep_rows true, so start_raster now allocates every row.
  // Without the reset the second pass would again keep just one.
  r = raster{};
  return this_import_format.decode(bytes, r);
}

// Rounds to whole dots per inch and caps at 65535, the most the 16-bit field holds; an unknown
// resolution or NaN gives 0.
uint16_t density(double dpi) {
  if (!(dpi > 0)) return 0;
  return dpi >= 65535 ? 65535 : static_cast<uint16_t>(std::lround(dpi));
}

}  // namespace

import_status start_raster(raster &r, int64_t width, int64_t height, int depth,
                           unsigned work_bytes_per_pixel) {
  // Tested here so that an impossible size counts as damage; raster_alloc would only report it as
  // too large.
  if (width <= 0 || height <= 0 || width > INT32_MAX || height > INT32_MAX) return import_broken;
  const uint64_t bytes = uint64_t(width) * uint64_t(height) * ((depth <= 8 ? 1 : 3) + work_bytes_per_pixel);
  // Must come before raster_alloc, which sizes the pixels by keep_rows. A prove_over of 0 leaves
  // all rows kept.
  if (r.prove_over && bytes > r.prove_over) r.keep_rows = false;
  return raster_alloc(r, width, height, depth, work_bytes_per_pixel) ? import_ok : import_too_large;
}

PLUGIN_EXPORT int PLUGIN_API GetPluginInfo(int32_t number, char *buffer, int32_t size) {
  return copy_info_text(this_import_format.info, number, buffer, size);
}

PLUGIN_EXPORT int PLUGIN_API IsSupported(const char *, void *header) {
  if (!header) return 0;
  // Reads 2048 bytes from the pointer without a length from the caller, so the host's buffer must
  // be at least that long.
  return this_import_format.sniff({static_cast<const uint8_t *>(header), 2048}) ? 1 : 0;
}

PLUGIN_EXPORT int PLUGIN_API GetPictureInfo(const char *name, int32_t, uint32_t flags,
                                            plugin_picture_info *info) {
  if (!info) return import_broken;
  std::memset(info, 0, sizeof *info);
  if (flags != 0) return import_not_mine;
  raster r;
  // After a proving pass r holds a single row, but its size, depth and resolution describe the
  // whole picture, which is all that is used here.
  const import_status st = decode_file(name, r, false);
  if (st != import_ok) return st;
  info->width = r.width;
  info->height = r.height;
  info->x_density = density(r.x_dpi);
  info->y_density = density(r.y_dpi);
  info->bits_per_pixel = static_cast<int16_t>(r.depth);
  return import_ok;
}

PLUGIN_EXPORT int PLUGIN_API GetPicture(const char *name, int32_t, uint32_t flags,
                                        plugin_handle *header, plugin_handle *pixels,
                                        plugin_progress, int32_t) {
  if (!header || !pixels) return import_broken;
  *header = nullptr;
  *pixels = nullptr;
  if (flags != 0) return import_not_mine;
  raster r;
  // Asking for the pixels guarantees a raster with all rows, which make_dib requires.
  const import_status st = decode_file(name, r, true);
  if (st != import_ok) return st;
  return make_dib(r, header, pixels) ? import_ok : import_too_large;
}
