// The import plug-in host: finds the first Susie import plug-in that accepts a file, searching
// the current directory, the program's directory and the Susie viewer's plug-in directory in
// that order, and turns the file into a BMP file, an information line or a bounding box.
#include "import_plugins.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "common/byte_order.h"
#include "common/plugin_block.h"
#include "common/safe_file.h"
#include "bbox_text.h"
#include "export_plugins.h"
#include "name_parts.h"
#include "platform.h"
#include "qzt_shared.h"

namespace {

constexpr size_t header_probe_size = 2048;
constexpr size_t text_size = 260;

// An import plug-in and its entry points.
struct import_plugin {
  library_ptr lib;
  import_is_supported_fn is_supported = nullptr;
  import_get_picture_fn get_picture = nullptr;
  import_get_picture_info_fn get_picture_info = nullptr;
  plugin_get_info_fn get_plugin_info = nullptr;
};

// Loads one candidate and asks it about the file; true when it is taken (it stays in `plugin`).
bool try_plugin(import_plugin &plugin, const std::string &path, const char *name, plugin_request request,
                bool exporting, uint8_t *probe) {
  library_ptr lib(platform_load_library(path.c_str()));
  if (!lib) return false;
  import_plugin p;
  p.is_supported = reinterpret_cast<import_is_supported_fn>(platform_library_entry(lib.get(), "IsSupported"));
  p.get_picture = reinterpret_cast<import_get_picture_fn>(platform_library_entry(lib.get(), "GetPicture"));
  p.get_picture_info =
      reinterpret_cast<import_get_picture_info_fn>(platform_library_entry(lib.get(), "GetPictureInfo"));
  p.get_plugin_info = reinterpret_cast<plugin_get_info_fn>(platform_library_entry(lib.get(), "GetPluginInfo"));
  if (!p.is_supported || !p.get_picture) return false;
  if ((request == plugin_request::information || request == plugin_request::bounding_box) && !p.get_picture_info)
    return false;
  if ((request == plugin_request::information || (request == plugin_request::convert && !exporting)) &&
      !p.get_plugin_info)
    return false;
  if (p.is_supported(name, probe) == 0) return false;
  p.lib = std::move(lib);
  plugin = std::move(p);
  return true;
}

// Tries every *.spi entry of one directory in listing order.
bool search_directory(import_plugin &plugin, const std::string &prefix, const char *name, plugin_request request,
                      bool exporting, uint8_t *probe) {
  std::vector<platform_dir_entry> entries;
  platform_list_dir(prefix.c_str(), "*.spi", entries);
  for (const auto &e : entries) {
    if (e.directory || e.system) continue;
    if (try_plugin(plugin, prefix + e.name, name, request, exporting, probe)) return true;
  }
  return false;
}

// The plug-in's description (info number 1), always terminated.
std::string plugin_description(const import_plugin &plugin) {
  char text[text_size] = {};
  plugin.get_plugin_info(1, text, static_cast<int32_t>(sizeof text));
  text[sizeof text - 1] = '\0';
  return text;
}

// Writes the BMP file: the file header, the header block's BITMAPINFO and the pixel rows, to a
// temporary file beside it that takes the name only when complete. An older file of that name
// is replaced; a new name is taken only when nothing of that name exists by then, so a dangling
// link or a file made meanwhile is "already exists", and the name never holds a part of the
// picture. A failure (or an interrupt) leaves no part of the new file and the older one
// unchanged.
qzt_outcome write_bmp(const std::string &file, std::span<const uint8_t> header,
                      std::span<const uint8_t> pixels, const dib_extent &e) {
  const std::string head = bmp_file_header(e);
  const bool replacing = file_exists(file.c_str());
  file_replacement r;
  const file_status begun = begin_replacement(r, file.c_str(), file_mode::binary);
  if (begun == file_status::not_regular && !replacing) return fail(qzt_status::exists, file);
  if (begun != file_status::ok) return fail(qzt_status::cannot_write);
  if (!write_all(r.file.get(), head.data(), head.size()) ||
      !write_all(r.file.get(), header.data(), e.header_bytes) ||
      !write_all(r.file.get(), pixels.data(), e.image_bytes))
    return fail(qzt_status::cannot_write);
  if (replacing) {
    if (commit_replacement(r) != file_status::ok) return fail(qzt_status::cannot_write);
    return {};
  }
  const file_status s = commit_new_replacement(r);
  if (s == file_status::exists) return fail(qzt_status::exists, file);
  if (s != file_status::ok) return fail(qzt_status::cannot_write);
  return {};
}

// The pixel block first, then the header block.
void release_blocks(plugin_handle header, plugin_handle pixels) {
  block_unlock(pixels);
  block_free(pixels);
  block_unlock(header);
  block_free(header);
}

qzt_outcome decode_picture(const import_plugin &plugin, const char *name, const qzt_options &options,
                           std::string &written, std::string &lines) {
  plugin_handle header_handle = nullptr, pixel_handle = nullptr;
  if (plugin.get_picture(name, 0, 0, &header_handle, &pixel_handle, nullptr, 0) != 0)
    return fail(qzt_status::plugin_failed);
  auto *hp = static_cast<const uint8_t *>(block_lock(header_handle));
  auto *pp = static_cast<const uint8_t *>(block_lock(pixel_handle));
  // Refused blocks are released like accepted ones.
  auto refuse = [&](qzt_outcome o) {
    release_blocks(header_handle, pixel_handle);
    return o;
  };
  if (!hp || !pp) return refuse(fail(qzt_status::plugin_failed));
  std::span<const uint8_t> header(hp, block_size(header_handle));
  std::span<const uint8_t> pixels(pp, block_size(pixel_handle));
  // The blocks come from an outside library: never read past what it handed over.
  if (header.size() < 40) return refuse(fail(qzt_status::plugin_failed));
  const dib_extent e = dib_extent_of(header);
  if (!dib_fits(e, header.size(), pixels.size())) return refuse(fail(qzt_status::plugin_failed));

  if (options.export_name) {
    qzt_outcome o = export_step(header, &header_handle, &pixel_handle, options);
    release_blocks(header_handle, pixel_handle);
    if (!failed(o)) written = options.export_name;
    return o;
  }
  const std::string bmp = bmp_file_name(name);
  // A BMP handed to -d is read by a plug-in too: never write the picture over its own file.
  if (same_file(bmp.c_str(), name)) return refuse(fail(qzt_status::exists, bmp));
  qzt_outcome o = write_bmp(bmp, header, pixels, e);
  release_blocks(header_handle, pixel_handle);
  if (failed(o)) return o;
  lines = plugin_description(plugin) + ":\n";
  written = bmp;
  return {};
}

}  // namespace

bb_resolution plugin_resolution(const plugin_picture_info &info) {
  if (info.x_density == 0 || info.y_density == 0) return {};
  return {double(info.x_density), double(info.y_density)};
}

std::string bmp_file_name(const char *input) {
  const name_parts p = split_name(input);
  std::string name(input + p.base);
  // A dot at the very start of the name does not begin an extension.
  if (p.dot >= 1 && p.dot >= p.base && input[p.dot] == '.') name.resize(p.dot - p.base);
  return name + ".bmp";
}

size_t read_susie_dir(char *buf, size_t size) {
  if (size == 0) return 0;
  buf[0] = '\0';
  return platform_susie_dir(buf, size);
}

std::string expand_dir_spec(const char *spec, const char *program_path) {
  const std::string own = std::string("^x") + platform_dir_separator;
  if (!spec) spec = own.c_str();
  std::string out;
  if (spec[0] == '^' && (spec[1] == 'x' || spec[1] == 'w')) {
    if (spec[1] == 'x') {
      out = program_path ? program_path : "";
      // Cut right after the last separator, looking from the fourth-last character back to the
      // second; without one only the first character stays.
      size_t keep = out.empty() ? 0 : 1;
      for (size_t i = out.size() >= 4 ? out.size() - 4 : 0; i >= 1 && i < out.size(); --i) {
        if (platform_name_separator(static_cast<unsigned char>(out[i]))) {
          keep = i + 1;
          break;
        }
      }
      out.resize(keep);
    } else {
      char win[260] = {};
      platform_windows_dir(win, sizeof win);
      out = win;
      // The system gives the directory without a final separator; the rest goes below it.
      if (!out.empty() && out.back() != '\\' && out.back() != '/') out += platform_dir_separator;
    }
    if (spec[2] != '\0') out += spec + 3;
  } else {
    out = spec;
  }
  if (!out.empty() && out.back() != '\\' && out.back() != '/') out += platform_dir_separator;
  return out;
}

qzt_outcome plugin_image(const char *name, plugin_request request, const qzt_options &options, std::string &text,
                         plugin_report *report) {
  text.clear();
  plugin_report unused;
  if (!report) report = &unused;
  *report = {};
  std::unique_ptr<uint8_t, mem_deleter> probe(static_cast<uint8_t *>(mem_alloc(header_probe_size)));
  if (!probe) return fail(qzt_status::no_memory);
  std::memset(probe.get(), 0, header_probe_size);
  {
    // The plug-ins open the file by its name again: only a regular file is handed to them.
    file_ptr f;
    if (qzt_status s = open_input(name, f); s != qzt_status::ok) return fail(s);
    (void)read_block(f.get(), probe.get(), header_probe_size);
    if (std::ferror(f.get())) return fail(qzt_status::cannot_read);
  }

  const bool exporting = request == plugin_request::convert && options.export_name;
  // The plug-in that takes the file, loaded until this run ends.
  import_plugin plugin;
  bool found = search_directory(plugin, "", name, request, exporting, probe.get()) ||
               search_directory(plugin, expand_dir_spec("^x", options.program_path), name, request, exporting,
                                probe.get());
  if (!found) {
    char dir[text_size];
    if (read_susie_dir(dir, sizeof dir) > 0)
      found = search_directory(plugin, expand_dir_spec(dir, options.program_path), name, request, exporting,
                               probe.get());
  }
  probe.reset();
  if (!found) return fail(qzt_status::not_understood);

  if (request == plugin_request::information || request == plugin_request::bounding_box) {
    plugin_picture_info record{};
    // A plug-in that took the file but cannot read its size has failed on it: the empty record
    // would pass for a picture of 0 x 0 pixels.
    if (plugin.get_picture_info(name, 0, 0, &record) != 0) return fail(qzt_status::plugin_failed);
    const int32_t w = record.width, h = record.height;
    report->recorded = plugin_resolution(record);
    if (request == plugin_request::bounding_box) {
      text = bbox_text(w, h, measure_at(options, report->recorded));
    } else {
      text = plugin_description(plugin);
      char size_line[96];
      std::snprintf(size_line, sizeof size_line, "Image size   : %3d x %3d (%d bit for color)\n", w, h,
                    record.bits_per_pixel);
      report->lines = text + ":\n" + size_line;
    }
    return {};
  }
  return decode_picture(plugin, name, options, text, report->lines);
}
