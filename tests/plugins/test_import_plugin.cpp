// A small import plug-in for the host's tests, built in several variants (TEST_TAG names it;
// TEST_REFUSE makes it refuse every file; TEST_NO_GET_PICTURE leaves out "GetPicture").
// It reads "TPIC" files: the magic, the 32-bit sizes of the header and the pixel block, then
// the two blocks as they are handed over, so a test can give the host any BITMAPINFO (whose two
// resolution fields GetPictureInfo reports as the densities, in dots per inch). A file
// starting with "TPIF" makes GetPicture fail. When QZT_TEST_LOG names a file, the plug-in
// appends "<tag> load" when it is loaded and "<tag> ask <n>" when IsSupported is called.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "plugin_info_text.h"
#include "plugin_interface.h"
#include "common/plugin_block.h"

#ifndef TEST_TAG
#error "TEST_TAG names the variant"
#endif

namespace {

void log_line(const char *what) {
  const char *log = std::getenv("QZT_TEST_LOG");
  if (!log || !*log) return;
  if (FILE *f = std::fopen(log, "a")) {
    std::fprintf(f, "%s %s\n", TEST_TAG, what);
    std::fclose(f);
  }
}

struct load_logger {
  load_logger() { log_line("load"); }
} logger;

const char *const info_texts[] = {"00IN", ("test import plug-in " TEST_TAG), "*.tpic", "test pictures"};

bool read_all(const char *name, std::vector<unsigned char> &bytes) {
  FILE *f = std::fopen(name, "rb");
  if (!f) return false;
  unsigned char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
  std::fclose(f);
  return true;
}

uint32_t le32(const unsigned char *p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t{p[3]} << 24; }

}  // namespace

PLUGIN_EXPORT int PLUGIN_API GetPluginInfo(int32_t number, char *buffer, int32_t size) {
  return copy_info_text(info_texts, number, buffer, size);
}

// Logs "ask <n>", n being the length of the block up to its last nonzero byte: the host hands
// over 2048 bytes, zero-filled past the end of a shorter file.
PLUGIN_EXPORT int PLUGIN_API IsSupported(const char *, void *header) {
  const auto *b = static_cast<const unsigned char *>(header);
  int used = 2048;
  while (used > 0 && b[used - 1] == 0) --used;
  log_line(("ask " + std::to_string(used)).c_str());
#ifdef TEST_REFUSE
  return 0;
#else
  return std::memcmp(b, "TPI", 3) == 0;
#endif
}

PLUGIN_EXPORT int PLUGIN_API GetPictureInfo(const char *name, int32_t, uint32_t,
                                            plugin_picture_info *info) {
  std::vector<unsigned char> d;
  if (!read_all(name, d) || d.size() < 12 + 16) return 2;
  const unsigned char *h = d.data() + 12;
  info->width = static_cast<int32_t>(le32(h + 4));
  info->height = static_cast<int32_t>(le32(h + 8));
  info->bits_per_pixel = static_cast<int16_t>(h[14] | h[15] << 8);
  // The densities are the header's two resolution fields, taken as dots per inch.
  if (d.size() >= 12 + 32) {
    info->x_density = static_cast<uint16_t>(le32(h + 24));
    info->y_density = static_cast<uint16_t>(le32(h + 28));
  }
  return 0;
}

#ifndef TEST_NO_GET_PICTURE
PLUGIN_EXPORT int PLUGIN_API GetPicture(const char *name, int32_t, uint32_t, plugin_handle *header,
                                        plugin_handle *pixels, plugin_progress, int32_t) {
  std::vector<unsigned char> d;
  if (!read_all(name, d) || d.size() < 12 || std::memcmp(d.data(), "TPIC", 4) != 0) return 1;
  const size_t hs = le32(&d[4]), ps = le32(&d[8]);
  if (d.size() < 12 + hs + ps) return 1;
  *header = block_alloc(hs);
  *pixels = block_alloc(ps);
  // Through data(): an empty block's bytes start at the end of the file's bytes.
  std::memcpy(block_lock(*header), d.data() + 12, hs);
  std::memcpy(block_lock(*pixels), d.data() + 12 + hs, ps);
  block_unlock(*header);
  block_unlock(*pixels);
  return 0;
}
#endif
