// The export plug-in host of -x: finds the ABC export plug-in "ex<format>.xpi" for the output
// extension, settles the colour depth it accepts and has it write the decoded picture.
#pragma once

#include <cstdint>
#include <span>

#include "platform.h"
#include "plugin_interface.h"
#include "qzt_shared.h"
#include "qzt_status.h"

// An export plug-in and its entry points; lib is null when none is loaded.
struct export_plugin {
  library_ptr lib;
  plugin_get_info_fn get_plugin_info = nullptr;
  export_is_supported_fn is_supported = nullptr;
  export_create_picture_fn create_picture = nullptr;
};

// Runs the export step for the picture GetPicture returned: the locked BITMAPINFO block and
// the addresses of the two handle variables; the output is options.export_name.
qzt_outcome export_step(std::span<const uint8_t> header, plugin_handle *header_handle,
                        plugin_handle *pixel_handle, const qzt_options &options);

// Loads into `p` the export plug-in for `ext` (null: only unloads the one loaded), named after
// `format` when one is given, searching beside the program at program_path too, and returns the
// first depth from `depth` up the ladder 1, 4, 8, 16, 24, 32 that it accepts, or 0.
int find_export_plugin(export_plugin &p, const char *ext, int depth, const char *format = nullptr,
                       const char *program_path = nullptr);

// 1 when the library at `path` exists, loads, has the three entry points and names `ext` in its
// info text 3 (it then stays loaded in `p`); 0 otherwise, with `p` left as it was.
int load_export_plugin(export_plugin &p, const char *path, const char *ext);

// Has the export plug-in `p` write the picture; its result, or -1 when none is loaded.
int export_picture(const export_plugin &p, const char *name, plugin_handle *header_handle, plugin_handle *pixel_handle,
                   int32_t width, int32_t height, int depth);

// The depth asked after `depth` on the ladder: below 4 -> 4, below 8 -> 8, below 16 -> 16,
// below 24 -> 24, else 32.
int next_depth(int depth);
