// The export plug-in host: the five candidate places of "ex<format>.xpi", the info-3 extension
// check, the colour-depth ladder and the call of CreatePicture.
#include "export_plugins.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "common/byte_order.h"
#include "common/safe_file.h"
#include "common/text.h"
#include "import_plugins.h"
#include "platform.h"
#include "qzt_shared.h"

namespace {

constexpr size_t max_ext_length = 5;

void unload(export_plugin &plugin) { plugin = export_plugin{}; }

}  // namespace

int next_depth(int depth) {
  if (depth < 4) return 4;
  if (depth < 8) return 8;
  if (depth < 16) return 16;
  if (depth < 24) return 24;
  return 32;
}

int load_export_plugin(export_plugin &plugin, const char *path, const char *ext) {
  if (!file_exists(path)) return 0;
  library_ptr lib(platform_load_library(path));
  if (!lib) return 0;
  export_plugin p;
  p.get_plugin_info = reinterpret_cast<plugin_get_info_fn>(platform_library_entry(lib.get(), "GetPluginInfo"));
  p.is_supported = reinterpret_cast<export_is_supported_fn>(platform_library_entry(lib.get(), "IsSupported"));
  p.create_picture =
      reinterpret_cast<export_create_picture_fn>(platform_library_entry(lib.get(), "CreatePicture"));
  if (!p.get_plugin_info || !p.is_supported || !p.create_picture) return 0;
  char info[32] = {};
  p.get_plugin_info(3, info, static_cast<int32_t>(sizeof info));
  info[sizeof info - 1] = '\0';
  // The text from its second character on names the extension written.
  if (info[0] == '\0' || compare_ignoring_case(info + 1, ext) != 0) return 0;
  p.lib = std::move(lib);
  plugin = std::move(p);
  return 1;
}

int find_export_plugin(export_plugin &plugin, const char *ext, int depth, const char *format,
                       const char *program_path) {
  unload(plugin);
  if (!ext || ext[0] == '\0' || std::strlen(ext) > max_ext_length) return 0;
  const std::string file = std::string("ex") + (format ? format : ext) + ".xpi";
  const std::string sub = std::string("exp_plug") + platform_dir_separator;
  const std::string own = expand_dir_spec("^x", program_path);
  bool found = load_export_plugin(plugin, file.c_str(), ext) ||
               load_export_plugin(plugin, (own + file).c_str(), ext) ||
               load_export_plugin(plugin, (own + sub + file).c_str(), ext);
  if (!found) {
    char dir[256];
    if (read_susie_dir(dir, sizeof dir) > 0) {
      const std::string susie = expand_dir_spec(dir, program_path);
      found = load_export_plugin(plugin, (susie + file).c_str(), ext);
      if (!found && read_susie_dir(dir, sizeof dir) > 0)
        found = load_export_plugin(plugin, (expand_dir_spec(dir, program_path) + sub + file).c_str(), ext);
    }
  }
  if (!found) return 0;
  for (;;) {
    if (depth > 32) break;
    if (plugin.is_supported(depth) != 0) return depth;
    if (depth >= 32) break;
    depth = next_depth(depth);
  }
  unload(plugin);
  return 0;
}

int export_picture(const export_plugin &plugin, const char *name, plugin_handle *header_handle,
                   plugin_handle *pixel_handle, int32_t width, int32_t height, int depth) {
  if (!plugin.lib) return -1;
  plugin_picture_info record{};
  record.left = 0;
  record.top = 0;
  record.width = width;
  record.height = height;
  record.x_density = 1;
  record.y_density = 1;
  record.bits_per_pixel = static_cast<int16_t>(depth);
  record.info = nullptr;
  return plugin.create_picture(name, 0, header_handle, pixel_handle, &record, nullptr, 0);
}

qzt_outcome export_step(std::span<const uint8_t> header, plugin_handle *header_handle,
                        plugin_handle *pixel_handle, const qzt_options &options) {
  const char *out = options.export_name;
  const std::string ext =
      std::string(out).substr(std::min(std::strlen(out), static_cast<size_t>(options.export_ext_pos) + 1));
  const int depth = static_cast<int>(get_le16(header, 14));
  export_plugin plugin;
  const int found = find_export_plugin(plugin, ext.c_str(), depth, options.export_format, options.program_path);
  if (found != depth) {
    unload(plugin);
    if (found == 0) return fail(qzt_status::no_export_plugin, ext);
    return fail(qzt_status::depth_not_supported, std::to_string(depth));
  }
  const int32_t width = static_cast<int32_t>(get_le32(header, 4));
  const int32_t height = static_cast<int32_t>(get_le32(header, 8));
  // The plug-in writes a temporary file beside the output, which replaces an older output only
  // once the plug-in has succeeded; on a failure the temporary file goes and the older output
  // stays as it was. The plug-in opens the file itself, so this side closes it meanwhile and
  // reopens it (writing nothing, and never creating it again: an interrupt may have removed
  // it) for the checked close and the rename.
  file_replacement r;
  if (begin_replacement(r, out, file_mode::binary) != file_status::ok) {
    unload(plugin);
    return fail(qzt_status::export_failed, out);
  }
  r.file.reset();
  const int result = export_picture(plugin, r.temporary.c_str(), header_handle, pixel_handle, width, height, depth);
  unload(plugin);
  if (result != 0) return fail(qzt_status::export_failed, out);
  r.file.reset(std::fopen(r.temporary.c_str(), "r+b"));
  if (commit_replacement(r) != file_status::ok) return fail(qzt_status::export_failed, out);
  return {};
}
