// The entry points of every export plug-in: GetPluginInfo, IsSupported and CreatePicture of the
// plug-in interface, on the encoder that the plug-in's own source supplies.
#include "export_plugin.h"

#include <cstdio>
#include <new>

#include "plugin_info_text.h"
#include "plugin_interface.h"
#include "common/plugin_block.h"

namespace {

// 0 when the whole file is written; 1 otherwise, and no file is left under the name.
int write_output(const char *name, const std::vector<uint8_t> &bytes) {
  FILE *f = std::fopen(name, "wb");
  if (!f) return 1;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // Buffered bytes may reach the disk only in fclose, so its result counts as much as fwrite's.
  // Being a separate statement, it also closes the file after a short write, before the remove
  // below.
  const bool closed = std::fclose(f) == 0;
  if (written && closed) return 0;
  std::remove(name);
  return 1;
}

}  // namespace

// A 24-bit raster has no palette, so the loop finds nothing to reject and the depth test at the
// end makes the answer false. The top byte of an entry must be 0, since c >> 16 is compared
// unmasked: 0x00808080 passes, 0x00808081 does not.
bool greys_only(const raster &r) {
  for (uint32_t c : r.palette)
    if ((c >> 16) != (c & 0xFF) || ((c >> 8) & 0xFF) != (c & 0xFF)) return false;
  return r.depth <= 8;
}

int black_and_white(const raster &r) {
  if (r.depth != 1 || r.palette.size() != 2) return 0;
  if (r.palette[0] == 0 && r.palette[1] == 0xFFFFFF) return 1;
  if (r.palette[0] == 0xFFFFFF && r.palette[1] == 0) return -1;
  return 0;
}

PLUGIN_EXPORT int PLUGIN_API GetPluginInfo(int32_t number, char *buffer, int32_t size) {
  return copy_info_text(this_export_format.info, number, buffer, size);
}

PLUGIN_EXPORT int PLUGIN_API IsSupported(int32_t depth) {
  // 16 and 32 have no raster depth of their own; read_dib turns such pixels into 24-bit RGB.
  return depth == 1 || depth == 4 || depth == 8 || depth == 16 || depth == 24 || depth == 32;
}

// Nothing returns between the locks and the unlocks at the end, so both blocks are released on
// failure too; result stays 1 until write_output succeeds.
PLUGIN_EXPORT int PLUGIN_API CreatePicture(const char *name, uint32_t, plugin_handle *header,
                                           plugin_handle *pixels, plugin_picture_info *,
                                           plugin_progress, int32_t) {
  if (!name || !header || !pixels) return 1;
  const auto *hp = static_cast<const uint8_t *>(block_lock(*header));
  const auto *bp = static_cast<const uint8_t *>(block_lock(*pixels));
  int result = 1;
  try {
    raster r;
    std::vector<uint8_t> bytes;
    const std::span<const uint8_t> hs{hp, hp ? block_size(*header) : 0}, ps{bp, bp ? block_size(*pixels) : 0};
    // A format with encode_blocks skips the raster and may leave encode null. Otherwise encode
    // runs only once read_dib has filled r.
    const bool made = hp && bp &&
                      (this_export_format.encode_blocks ? this_export_format.encode_blocks(hs, ps, name, bytes)
                                                        : read_dib(hs, ps, r) && this_export_format.encode(r, bytes));
    if (made) result = write_output(name, bytes);
  } catch (const std::bad_alloc &) {
    result = 1;
  }
  block_unlock(*pixels);
  block_unlock(*header);
  return result;
}
