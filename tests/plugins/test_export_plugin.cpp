// A small export plug-in for the host's tests, built in several variants: TEST_TAG names it,
// TEST_INFO3 is its info text 3, TEST_DEPTHS lists the depths IsSupported accepts (as
// ",24,32,"), TEST_FAIL makes CreatePicture fail. CreatePicture writes a line with the tag and
// the picture record, then the header and pixel blocks as handed over. When QZT_TEST_LOG names
// a file, it appends "<tag> load" when loaded and "<tag> depth <n>" for every IsSupported call.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "plugin_info_text.h"
#include "plugin_interface.h"
#include "common/plugin_block.h"

#if !defined(TEST_TAG) || !defined(TEST_INFO3) || !defined(TEST_DEPTHS)
#error "TEST_TAG, TEST_INFO3 and TEST_DEPTHS describe the variant"
#endif

namespace {

void log_line(const std::string &what) {
  const char *log = std::getenv("QZT_TEST_LOG");
  if (!log || !*log) return;
  if (FILE *f = std::fopen(log, "a")) {
    std::fprintf(f, "%s %s\n", TEST_TAG, what.c_str());
    std::fclose(f);
  }
}

struct load_logger {
  load_logger() { log_line("load"); }
} logger;

const char *const info_texts[] = {"00XN", "test export plug-in " TEST_TAG, "", TEST_INFO3};

}  // namespace

PLUGIN_EXPORT int PLUGIN_API GetPluginInfo(int32_t number, char *buffer, int32_t size) {
  return copy_info_text(info_texts, number, buffer, size);
}

PLUGIN_EXPORT int PLUGIN_API IsSupported(int32_t depth) {
  log_line("depth " + std::to_string(depth));
  const std::string item = "," + std::to_string(depth) + ",";
  return std::strstr(TEST_DEPTHS, item.c_str()) != nullptr;
}

PLUGIN_EXPORT int PLUGIN_API CreatePicture(const char *name, uint32_t, plugin_handle *header,
                                           plugin_handle *pixels, plugin_picture_info *info,
                                           plugin_progress, int32_t) {
#ifdef TEST_FAIL
  (void)name, (void)header, (void)pixels, (void)info;
  return 1;
#else
  FILE *f = std::fopen(name, "wb");
  if (!f) return 1;
  std::fprintf(f, "%s %d %d %d %d %d %d %d %s\n", TEST_TAG, info->left, info->top, info->width,
               info->height, info->x_density, info->y_density, info->bits_per_pixel,
               info->info ? "text" : "null");
  std::fwrite(block_lock(*header), 1, block_size(*header), f);
  std::fwrite(block_lock(*pixels), 1, block_size(*pixels), f);
  return std::fclose(f) == 0 ? 0 : 1;
#endif
}
