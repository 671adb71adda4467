// The command line of qzt: reads the options, probes the file name with default extensions,
// picks the operation from the option and the file's extension or first bytes, writes the .bb
// file for -b and prints the short confirmations. Every path ends the process.
#include "command_line.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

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
#include "qzt_shared.h"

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

// The banner names the program file as it is installed ("qzt", "qzt.exe").
[[noreturn]] void usage() {
  const char *program = module_path[0] ? module_path + split_name(module_path).base : "qzt";
  std::printf("       %s (1.0) 2024-2026 (by the mirtal tools team)\n\n", program);
  for (const char *line : usage_lines) std::printf("%s\n", line);
  end_process(exit_usage);
}

[[noreturn]] void name_too_long(const char *what, size_t limit) {
  print_exit(exit_name_too_long, "\nThe %s is too long (at most %u characters)!\n", what, static_cast<unsigned>(limit));
}

[[noreturn]] void not_found(const char *name) { print_exit(exit_not_found, "%s is not found!\n", name); }

void append_or_fail(name_buffer &b, const char *ext) {
  if (!name_append(b, ext)) name_too_long("file name", sizeof b.text - 1);
}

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

// Writes the .bb file beside the input: the bounding-box text and a comment line with the
// input's base name and, with a resolution, its note ("(300 dpi)").
[[noreturn]] void write_bb(const name_buffer &in, const char *text) {
  char bb[derived_name_size];
  if (!derive_name(bb, in.text, 0, in.parts, ".bb")) name_too_long(".bb file name", derived_name_size - 1);
  // An input named x.bb would be replaced by its own bounding box.
  if (platform_same_file(bb, in.text)) print_exit(exit_cannot_create, "Cannot create %s!\n", bb);
  std::unique_ptr<FILE, file_closer> f(std::fopen(bb, "w"));
  if (!f) print_exit(exit_cannot_create, "Cannot create %s!\n", bb);
  std::fputs(text, f.get());
  std::fprintf(f.get(), "%c%c %s", '%', '%', in.text + in.parts.base);
  // Metafiles are measured at no resolution of theirs: -b:<dpi> still names the one typed.
  const bb_resolution at = bb_auto ? bb_measured_at() : resolution_of_dpi(bb_dpi);
  std::fputs(resolution_note(at).c_str(), f.get());
  std::fputc('\n', f.get());
  bool ok = !std::ferror(f.get());
  ok = std::fclose(f.release()) == 0 && ok;
  if (!ok) {
    std::remove(bb);
    print_exit(exit_cannot_create, "Cannot create %s!\n", bb);
  }
  print_exit(0, "-> %s", bb);
}

[[noreturn]] void compress(name_buffer &name) {
  if (!has_extension(name.parts) && !platform_file_exists(name.text)) append_or_fail(name, ".bmp");
  std::printf("%s", name.text);
  const char *base = name.text + name.parts.base;
  if (std::strlen(base) >= derived_name_size) name_too_long("base name", derived_name_size - 1);
  char out[derived_name_size];
  if (!derive_name(out, name.text, name.parts.base, name.parts, ".qzt"))
    name_too_long("output name", derived_name_size - 1);
  write_qzt(name.text, out, base);
  print_exit(0, "-> %s", out);
}

[[noreturn]] void restore(name_buffer &name) {
  if (!has_extension(name.parts) && !platform_file_exists(name.text)) append_or_fail(name, ".qzt");
  qzt_restore(name.text);
  end_process(0);
}

[[noreturn]] void extract(name_buffer &name) {
  if (!platform_file_exists(name.text)) {
    if (has_extension(name.parts)) not_found(name.text);
    append_or_fail(name, ".ps");
    if (!platform_file_exists(name.text)) {
      name_replace_extension(name, ".eps");
      if (!platform_file_exists(name.text)) not_found(name.text);
    }
  }
  extract_eps_postscript(name.text);
  end_process(0);
}

[[noreturn]] void convert(int argc, char **argv) {
  if (argc < 4) error_exit(10);
  const char *out = argv[argc - 1];
  name_parts p = split_name(out);
  if (std::strlen(out + p.dot) > 5) error_exit(10);
  export_name = out;
  export_ext_pos = static_cast<int32_t>(p.dot);
  if (argc >= 5) export_format = argv[argc - 3];
  qzt_restore(argv[argc - 2]);
  end_process(0);
}

// Information mode: finish with status 0; bounding-box mode: write the .bb file.
[[noreturn]] void finish(const name_buffer &name, const char *text) {
  if (bb_dpi < 0) end_process(0);
  write_bb(name, text);
}

[[noreturn]] void describe(name_buffer &name, const char *option) {
  if (option[1] == 'b') {
    const bool value = option[2] == ':' || option[2] == '=';
    // "auto" is no number, so the form was free: it gave what plain -b gives.
    bb_auto = value && std::strcmp(option + 3, "auto") == 0;
    bb_dpi = value && !bb_auto ? parse_dpi(option + 3) : 0;
    const char *ext = from_last_dot(name);
    if (same_ignoring_case(ext, ".ps") || same_ignoring_case(ext, ".eps")) {
      if (!platform_file_exists(name.text)) not_found(name.text);
      const char *text = eps_bbox(name.text);
      if (!text) error_exit(5);
      bb_dpi = 0;
      bb_auto = false;
      write_bb(name, text);
    }
  }
  const char *ext = from_last_dot(name);
  if (std::strcmp(ext, ".wmf") == 0 || std::strcmp(ext, ".emf") == 0) {
    if (const char *text = metafile_bbox(name.text)) finish(name, text);
  }
  if (!platform_file_exists(name.text)) {
    if (has_extension(name.parts)) not_found(name.text);
    name_buffer probe = name;
    append_or_fail(probe, ".qzt");
    if (!platform_file_exists(probe.text)) {
      name_replace_extension(probe, ".bmp");
      if (!platform_file_exists(probe.text)) not_found(name.text);
    }
    name = probe;
  }
  const int mode = bb_dpi < 0 ? 1 : 2;
  std::unique_ptr<FILE, file_closer> f(std::fopen(name.text, "rb"));
  if (!f) error_exit(1);
  int c0 = std::getc(f.get()), c1 = std::getc(f.get());
  if (std::ferror(f.get())) error_exit(1);  // a directory opens on POSIX but cannot be read
  const char *text;
  if (c0 == 'B' && c1 == 'C') {
    (void)std::getc(f.get());
    (void)std::getc(f.get());
    uint32_t header_offset = static_cast<uint32_t>(get_le32(f.get()));
    if (std::fseek(f.get(), 0, SEEK_END) != 0) error_exit(1);
    long size = std::ftell(f.get());
    if (size < 0 || header_offset > static_cast<unsigned long>(size) ||
        std::fseek(f.get(), static_cast<long>(header_offset), SEEK_SET) != 0)
      print_exit(exit_damaged, "\n%s: the header points past the end of the file!\n", name.text);
    text = image_info(f.get(), static_cast<uint64_t>(size), mode);
  } else if (c0 == 'B' && c1 == 'M') {
    std::rewind(f.get());
    text = image_info(f.get(), 0, mode);
  } else {
    f.reset();
    text = plugin_image(name.text, mode);
  }
  finish(name, text);
}

}  // namespace

int qzt_main(int argc, char **argv) {
  platform_program_path(module_path, sizeof module_path);
  if (argc < 2) usage();
  name_buffer name;
  if (!name_set(name, argv[argc - 1])) name_too_long("file name", sizeof name.text - 1);
  if (argc == 2 || argv[1][0] != '-') compress(name);
  switch (argv[1][1]) {
    case 'b':
    case 'v': describe(name, argv[1]);
    case 'd': restore(name);
    case 'p': extract(name);
    case 'x': convert(argc, argv);
    default: usage();
  }
}
