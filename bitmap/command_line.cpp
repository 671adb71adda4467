// The command line of qzt: reads the options, probes the file name with default extensions,
// picks the operation from the option and the file's extension or first bytes, writes the .bb
// file for -b, prints the short confirmations and, alone in qzt, the message of a failure.
#include "command_line.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "common/byte_order.h"
#include "common/safe_file.h"
#include "common/text.h"
#include "bbox_text.h"
#include "eps_bbox.h"
#include "eps_extract.h"
#include "image_info.h"
#include "import_plugins.h"
#include "metafile_bbox.h"
#include "name_parts.h"
#include "platform.h"
#include "qzt_compress.h"
#include "qzt_restore.h"
#include "qzt_format.h"
#include "qzt_shared.h"
#include "qzt_status.h"

namespace {

constexpr const char *usage_lines[] = {
    "Usage: qzt    <BMP file>",
    "       qzt -d <QZT|other graphic file>",
    "       qzt -x [<ext>] <graphic file(input)> <output graphic file(output)>",
    "       qzt -b[:<dpi>] <BMP|QZT|EPSF|WMF|EMF|other graphic file>",
    "       qzt -p <EPSF file with a binary header>",
    "       qzt -v <BMP|QZT|WMF|EMF|other graphic file>",
    "",
    "\t    BMP (BMP file) -> QZT (compressed BMP file)",
    "\t-d: Graphic file   -> BMP (use Susie plug-in for other graphic files)",
    "\t-x: transform the format  (ex. qzt -x jpeg foo.png foo.jpg)",
    "\t-b: Graphic file   -> BoundingBox with the extension .bb",
    "\t\t\t <dpi> is dpi(default 72)",
    "\t-p: Extract PostScript codes from EPSF with a binary header",
    "\t-v: Print information of Graphic file",
    "",
    "Susie plug-ins (*.spi) are necessary for other graphic files.",
    "*.spi are searched from",
    "  current directory -> qzt's directory -> Susie's directory",
    "ABC output plug-ins (ex<ext>.xpi) are necessary for -x",
};

qzt_outcome usage() {
  print_usage();
  return fail(qzt_status::usage);
}

bool append(name_buffer &b, const char *ext) { return name_append(b, ext); }

// The text from the last dot, or the whole name when it has none.
const char *from_last_dot(const name_buffer &b) { return b.text + b.parts.dot; }

// The -b resolution: leading white space, an optional sign, digits; none gives 0. Values beyond
// the 32-bit range are held at its ends.
int32_t parse_dpi(const char *s) {
  long v = std::strtol(s, nullptr, 10);
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// A name that is there but is no regular file (a folder, FIFO or device): no reader may open
// it, since a FIFO would hold the run, and reading a device or folder gives no picture.
bool not_regular(const char *name) { return file_exists(name) && !is_regular_file(name); }

qzt_outcome confirm(const std::string &name) {
  std::printf("-> %s", name.c_str());
  return {};
}

// Writes the .bb file beside the input: the bounding-box text and a comment line with the
// input's base name and, with a resolution, its note ("(300 dpi)").
qzt_outcome write_bb(const name_buffer &in, const std::string &text, const bb_resolution &at) {
  char bb[derived_name_size];
  if (!derive_name(bb, in.text, 0, in.parts, ".bb")) return fail(qzt_status::bb_name_too_long);
  // An input named x.bb would be replaced by its own bounding box.
  if (same_file(bb, in.text)) return fail(qzt_status::cannot_create, bb);
  // Written beside the older .bb file and renamed over it once complete.
  file_replacement r;
  if (begin_replacement(r, bb, file_mode::text) != file_status::ok) return fail(qzt_status::cannot_create, bb);
  FILE *f = r.file.get();
  std::fputs(text.c_str(), f);
  std::fprintf(f, "%c%c %s", '%', '%', in.text + in.parts.base);
  std::fputs(resolution_note(at).c_str(), f);
  std::fputc('\n', f);
  if (commit_replacement(r) != file_status::ok) return fail(qzt_status::cannot_create, bb);
  return confirm(bb);
}

qzt_outcome compress(name_buffer &name) {
  if (!has_extension(name.parts) && !file_exists(name.text) && !append(name, ".bmp"))
    return fail(qzt_status::file_too_long);
  std::printf("%s", name.text);
  if (not_regular(name.text)) return fail(qzt_status::cannot_read);
  const char *base = name.text + name.parts.base;
  if (std::strlen(base) >= derived_name_size) return fail(qzt_status::base_name_too_long);
  char out[derived_name_size];
  if (!derive_name(out, name.text, name.parts.base, name.parts, ".qzt"))
    return fail(qzt_status::output_name_too_long);
  qzt_outcome o = write_qzt(name.text, out, base);
  return failed(o) ? o : confirm(out);
}

qzt_outcome restore(name_buffer &name, const qzt_options &options) {
  if (!has_extension(name.parts) && !file_exists(name.text) && !append(name, ".qzt"))
    return fail(qzt_status::file_too_long);
  if (not_regular(name.text)) return fail(qzt_status::cannot_read);
  std::string written, lines;
  qzt_outcome o = qzt_restore(name.text, written, options, &lines);
  if (!failed(o)) std::fputs(lines.c_str(), stdout);
  if (failed(o) || written.empty()) return o;
  return confirm(written);
}

qzt_outcome extract(name_buffer &name) {
  if (!file_exists(name.text)) {
    if (has_extension(name.parts)) return fail(qzt_status::not_found, name.text);
    if (!append(name, ".ps")) return fail(qzt_status::file_too_long);
    if (!file_exists(name.text)) {
      name_replace_extension(name, ".eps");
      if (!file_exists(name.text)) return fail(qzt_status::not_found, name.text);
    }
  }
  // Never renamed when it is not a regular file.
  if (not_regular(name.text)) return fail(qzt_status::cannot_read);
  std::string report;
  qzt_outcome o = extract_eps_postscript(name.text, report);
  if (!failed(o)) std::printf("%s", report.c_str());
  return o;
}

// -x goes straight to the import plug-ins, which hand the picture to the export step.
qzt_outcome convert(int argc, char **argv, qzt_options options) {
  if (argc < 4) return fail(qzt_status::bad_parameter);
  const char *out = argv[argc - 1];
  name_parts p = split_name(out);
  if (std::strlen(out + p.dot) > 5) return fail(qzt_status::bad_parameter);
  options.export_name = out;
  options.export_ext_pos = static_cast<int32_t>(p.dot);
  if (argc >= 5) options.export_format = argv[argc - 3];
  const char *in = argv[argc - 2];
  if (not_regular(in)) return fail(qzt_status::cannot_read);
  if (same_file(out, in)) return fail(qzt_status::same_as_input);
  std::string written;
  plugin_report report;
  qzt_outcome o = plugin_image(in, plugin_request::convert, options, written, &report);
  if (failed(o)) return o;
  std::fputs(report.lines.c_str(), stdout);
  return confirm(written);
}

// Information mode: done; bounding-box mode: write the .bb file, with the note of the resolution
// the picture was measured at.
qzt_outcome finish(const name_buffer &name, const qzt_options &options, const std::string &text,
                   const bb_resolution &at) {
  if (options.bb_dpi < 0) return {};
  return write_bb(name, text, at);
}

// Information mode prints the lines image_info gave.
qzt_outcome print_info(qzt_outcome o, int mode, const std::string &text) {
  if (!failed(o) && mode == 1) std::fputs(text.c_str(), stdout);
  return o;
}

// A QZT or BMP file: image_info on the BMP headers (those a QZT file carries at its header
// offset); anything else goes to the import plug-ins.
qzt_outcome describe_file(const name_buffer &name, const qzt_options &options, std::string &text,
                          bb_resolution &at) {
  const int mode = options.bb_dpi < 0 ? 1 : 2;
  file_ptr f;
  if (qzt_status s = open_input(name.text, f); s != qzt_status::ok) return fail(s);
  uint8_t head[8];
  const size_t got = read_block(f.get(), head, sizeof head);
  if (std::ferror(f.get())) return fail(qzt_status::cannot_read);
  const std::span<const uint8_t> first(head, got);
  if (byte_or_minus_one(first, 0) == 'B' && byte_or_minus_one(first, 1) == 'C') {
    const uint32_t header_offset = qzt_header_offset(first);
    // The size in 64 bits: a stored QZT file may be larger than 2 GiB.
    uint64_t size = 0;
    if (!regular_file_size(f.get(), size)) return fail(qzt_status::cannot_read);
    if (header_offset > size || !seek_to(f.get(), header_offset))
      return fail(qzt_status::header_past_end, name.text);
    return print_info(image_info(f.get(), size, mode, options, text, at), mode, text);
  }
  if (byte_or_minus_one(first, 0) == 'B' && byte_or_minus_one(first, 1) == 'M') {
    std::rewind(f.get());
    return print_info(image_info(f.get(), 0, mode, options, text, at), mode, text);
  }
  f.reset();
  plugin_report report;
  const plugin_request request = mode == 1 ? plugin_request::information : plugin_request::bounding_box;
  qzt_outcome o = plugin_image(name.text, request, options, text, &report);
  if (failed(o)) return o;
  std::fputs(report.lines.c_str(), stdout);
  at = measure_at(options, report.recorded);
  return o;
}

qzt_outcome describe(name_buffer &name, const char *option, qzt_options options) {
  if (not_regular(name.text)) return fail(qzt_status::cannot_read);
  if (option[1] == 'b') {
    const bool value = option[2] == ':' || option[2] == '=';
    // "auto" is no number, so the form was free: it gave what plain -b gives.
    options.bb_auto = value && std::strcmp(option + 3, "auto") == 0;
    options.bb_dpi = value && !options.bb_auto ? parse_dpi(option + 3) : 0;
    const char *ext = from_last_dot(name);
    if (compare_ignoring_case(ext, ".ps") == 0 || compare_ignoring_case(ext, ".eps") == 0) {
      if (!file_exists(name.text)) return fail(qzt_status::not_found, name.text);
      const std::string text = eps_bbox(name.text);
      if (text.empty()) return fail(qzt_status::not_understood);
      return write_bb(name, text, {});  // no resolution note for EPS
    }
  }
  const char *ext = from_last_dot(name);
  if (std::strcmp(ext, ".wmf") == 0 || std::strcmp(ext, ".emf") == 0) {
    std::string text;
    if (qzt_status s = metafile_bbox(name.text, text); s != qzt_status::ok) return fail(s);
    // A metafile records no resolution: -b:<dpi> still names the one typed, -b:auto none.
    if (!text.empty()) return finish(name, options, text, measure_at(options, {}));
  }
  if (!file_exists(name.text)) {
    if (has_extension(name.parts)) return fail(qzt_status::not_found, name.text);
    name_buffer probe = name;
    if (!append(probe, ".qzt")) return fail(qzt_status::file_too_long);
    if (!file_exists(probe.text)) {
      name_replace_extension(probe, ".bmp");
      if (!file_exists(probe.text)) return fail(qzt_status::not_found, name.text);
    }
    if (not_regular(probe.text)) return fail(qzt_status::cannot_read);
    name = probe;
  }
  std::string text;
  bb_resolution at;
  qzt_outcome o = describe_file(name, options, text, at);
  return failed(o) ? o : finish(name, options, text, at);
}

qzt_outcome run(int argc, char **argv) {
  // The program's own path, handed down to the plug-in searches.
  char program_path[260] = {};
  platform_program_path(program_path, sizeof program_path);
  qzt_options options;
  options.program_path = program_path;
  if (argc < 2) return usage();
  name_buffer name;
  if (!name_set(name, argv[argc - 1])) return fail(qzt_status::file_too_long);
  if (argc == 2 || argv[1][0] != '-') return compress(name);
  switch (argv[1][1]) {
    case 'b':
    case 'v': return describe(name, argv[1], options);
    case 'd': return restore(name, options);
    case 'p': return extract(name);
    case 'x': return convert(argc, argv, options);
    default: return usage();
  }
}

}  // namespace

// The banner names the program file as it is installed ("qzt", "qzt.exe").
void print_usage() {
  char path[260] = {};
  platform_program_path(path, sizeof path);
  const char *program = path[0] ? path + split_name(path).base : "qzt";
  std::printf("       %s (1.0) 2024-2026 (by the mirtal tools team)\n\n", program);
  for (const char *line : usage_lines) std::printf("%s\n", line);
}

int qzt_main(int argc, char **argv) {
  const qzt_outcome o = run(argc, argv);
  std::fputs(status_message(o).c_str(), stdout);
  std::fflush(stdout);
  return exit_status(o.status);
}
