// Fuzz targets of the import plug-ins, one per plug-in: the input, as a file, goes through the
// plug-in's entry points as qzt calls them (IsSupported on the first 2048 bytes, zero-filled;
// GetPictureInfo; GetPicture). Promises: information and picture agree in their answer and in
// size and depth; a picture taken lies within the decoding limits and its blocks hold exactly
// what its header claims; the same file decodes to the same bytes twice (nothing uninitialised
// reaches the blocks).
#include <cstring>
#include <filesystem>
#include <string>

#include "common/plugin_block.h"
#include "fuzz_targets.h"
#include "import_plugins.h"
#include "platform.h"
#include "plugin_interface.h"

namespace {

struct import_plugin {
  void *lib = nullptr;
  import_is_supported_fn is_supported = nullptr;
  import_get_picture_info_fn get_info = nullptr;
  import_get_picture_fn get_picture = nullptr;
};

// The plug-ins lie beside the running program (bin/); each is loaded once and kept.
import_plugin &plugin(const char *target, const char *file) {
  static import_plugin loaded[8];
  static const char *names[8] = {};
  int i = 0;
  while (names[i] && std::strcmp(names[i], file) != 0) ++i;
  if (!names[i]) {
    char own[260] = {};
    platform_program_path(own, sizeof own);
    const std::string path = (std::filesystem::path(own).parent_path() / file).string();
    import_plugin &p = loaded[i];
    p.lib = platform_load_library(path.c_str());
    FUZZ_CHECK(target, p.lib != nullptr, "cannot load " + path);
    p.is_supported = reinterpret_cast<import_is_supported_fn>(platform_library_entry(p.lib, "IsSupported"));
    p.get_info = reinterpret_cast<import_get_picture_info_fn>(platform_library_entry(p.lib, "GetPictureInfo"));
    p.get_picture = reinterpret_cast<import_get_picture_fn>(platform_library_entry(p.lib, "GetPicture"));
    FUZZ_CHECK(target, p.is_supported && p.get_info && p.get_picture, "entry points missing in " + path);
    names[i] = file;
  }
  return loaded[i];
}

struct picture_blocks {
  std::string header, pixels;
};

// GetPicture's status; on success the two blocks' bytes, the blocks freed.
int get_picture(const import_plugin &p, const std::string &file, picture_blocks &out) {
  plugin_handle h = nullptr, b = nullptr;
  const int st = p.get_picture(file.c_str(), 0, 0, &h, &b, nullptr, 0);
  if (st == 0) {
    const auto block = [](plugin_handle x) {
      std::string s(static_cast<const char *>(block_lock(x)), block_size(x));
      block_unlock(x);
      return s;
    };
    out.header = block(h);
    out.pixels = block(b);
  }
  block_free(h);
  block_free(b);
  return st;
}

uint32_t le(const std::string &s, size_t at, int n) {
  uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(s[at + i]);
  return v;
}

int run_import(const char *target, const char *plugin_file, fuzz_bytes input) {
  import_plugin &p = plugin(target, plugin_file);
  const std::string file = fuzz_path("input.pic");
  if (!write_whole_file(file, input)) return 0;
  uint8_t head[2048] = {};
  std::memcpy(head, input.data(), std::min(input.size(), sizeof head));
  if (!p.is_supported(file.c_str(), head)) return 0;

  plugin_picture_info info{};
  const int info_status = p.get_info(file.c_str(), 0, 0, &info);
  picture_blocks first, second;
  const int st = get_picture(p, file, first);
  FUZZ_CHECK(target, (st == 0) == (info_status == 0), "information and picture disagree");
  if (st != 0) return 0;
  FUZZ_CHECK(target, first.header.size() >= 40 && le(first.header, 0, 4) == 40, "no 40-byte header");
  const int32_t w = static_cast<int32_t>(le(first.header, 4, 4)), h = static_cast<int32_t>(le(first.header, 8, 4));
  const uint32_t depth = le(first.header, 14, 2);
  FUZZ_CHECK(target, w == info.width && h == info.height && int(depth) == info.bits_per_pixel,
             "the picture is not the one described");
  FUZZ_CHECK(target, w > 0 && h > 0 && uint64_t(w) * uint64_t(h) <= (uint64_t{1} << 28), "over the pixel limit");
  FUZZ_CHECK(target, depth == 1 || depth == 4 || depth == 8 || depth == 24, "an unexpected depth");
  const dib_extent e = dib_extent_of({reinterpret_cast<const uint8_t *>(first.header.data()), first.header.size()});
  FUZZ_CHECK(target, e.header_bytes == first.header.size() && e.image_bytes == first.pixels.size(),
             "blocks of another size than the header claims");
  FUZZ_CHECK(target, get_picture(p, file, second) == 0, "a second decoding failed");
  FUZZ_CHECK(target, first.header == second.header && first.pixels == second.pixels,
             "two decodings of one file differ");
  return 0;
}

}  // namespace

int fuzz_import_png(fuzz_bytes input) { return run_import("import_png", "ifpng.spi", input); }
int fuzz_import_jpeg(fuzz_bytes input) { return run_import("import_jpeg", "ifjpeg.spi", input); }
int fuzz_import_gif(fuzz_bytes input) { return run_import("import_gif", "ifgif.spi", input); }
int fuzz_import_tiff(fuzz_bytes input) { return run_import("import_tiff", "iftiff.spi", input); }
int fuzz_import_webp(fuzz_bytes input) { return run_import("import_webp", "ifwebp.spi", input); }
int fuzz_import_bmp(fuzz_bytes input) { return run_import("import_bmp", "ifbmp.spi", input); }
int fuzz_import_qzt(fuzz_bytes input) { return run_import("import_qzt", "ifqzt.spi", input); }
