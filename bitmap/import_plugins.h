// The import plug-in host: files of other graphic formats, read through Susie import plug-ins
// (*.spi) found in the current directory, beside the program or in the Susie viewer's plug-in
// directory. Also the directory helpers that the export plug-in host shares.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "bbox_text.h"
#include "dib_file.h"
#include "plugin_interface.h"
#include "qzt_shared.h"
#include "qzt_status.h"

// What a plug-in's run has for the command line to print and measure: the lines for standard
// output (the plug-in's description, and for information its size line) and the resolution
// the picture records.
struct plugin_report {
  std::string lines;
  bb_resolution recorded;
};

// What plugin_image is asked to do with a file.
enum class plugin_request {
  // Convert the file (to a BMP, or through the export step when options.export_name is set) and
  // give the name written in `text`.
  convert,
  // Give its information in report->lines.
  information,
  // Give its bounding-box text, at options.bb_dpi.
  bounding_box,
};

// Does what `request` names; not_understood when no plug-in reads the file. Nothing is printed:
// on success the lines to print go to `report` (when given).
qzt_outcome plugin_image(const char *name, plugin_request request, const qzt_options &options,
                         std::string &text, plugin_report *report = nullptr);

// The resolution a plug-in reports in the record: its densities in dots per inch, none when
// either is 0.
bb_resolution plugin_resolution(const plugin_picture_info &info);

// The name of the BMP file written for an input name: its base name with the text from the last
// dot replaced by ".bmp", or ".bmp" appended when the base name has no dot after its first
// character.
std::string bmp_file_name(const char *input);

// The Susie viewer's plug-in directory from the per-user setting, into buf (size bytes);
// returns its length, 0 (buf empty) when there is none or it does not fit.
size_t read_susie_dir(char *buf, size_t size);

// A directory prefix from a specification: empty (the current directory) or ending with a
// separator. "^x" stands for the directory of the program at program_path, "^w" for the Windows
// directory; a null specification counts as "^x" and a separator.
std::string expand_dir_spec(const char *spec, const char *program_path);

