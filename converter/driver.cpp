// The vandro driver: reads the options, picks the mode's reader and writer, and takes every file
// argument through deriving its names, reading, the overwrite question and writing. The first
// failure ends the run with exit status 1; outputs of earlier files stay written, and an older
// output of the failing file stays as it was.
#include <string>
#include <vector>

#include "binary_definition.h"
#include "c_source.h"
#include "definition_io.h"
#include "driver.h"
#include "file_names.h"
#include "messages.h"
#include "platform.h"
#include "source_parser.h"
#include "source_writer.h"

namespace {

constexpr const char banner[] = "VANDRO version 3.1 beta-p1 (94/08/31)\n";
constexpr const char revision[] = "$Revision: 1.1 $\n";
constexpr const char description[] =
    "  Written by the mirtal tools developers.\n"
    "    This program converts printer-definition-files for the TeX printer\n"
    "  driver, mirtal.\n";
constexpr const char usage[] =
    "Usage: vandro [options] SOURCE-1 [SOURCE-2 ... SOURCE-n]\n"
    "Options:\n"
    "  -r  *.cfg -> *.src\n"
    "  -c  *.src -> *.c\n"
    "  -rc *.cfg -> *.c\n"
    "  -q  quiet mode.\n"
    "Examples:\n"
    "  vandro escp_24.src         `escp_24.src' -> `escp_24.cfg'\n"
    "  vandro -r escp_24.cfg      `escp_24.cfg' -> `escp_24.src'\n"
    "  vandro -rc escp_24.cfg pc-pr_24.cfg\n"
    "                             `escp_24.cfg' -> `escp_24.c'\n"
    "                             `pc-pr_24.cfg'-> `pc-pr_24.c'\n";
constexpr const char help[] = "Type 'vandro' for help.\n";

struct mode {
  definition_reader reader;
  const char *input_ext;
  definition_writer writer;
  const char *output_ext;
};

// The reader follows `reverse`; the writer follows `c_output` first, then `reverse`.
mode pick_mode(bool reverse, bool c_output) {
  mode m;
  m.reader = reverse ? read_binary_definition : read_source_file;
  m.input_ext = reverse ? ".cfg" : ".src";
  if (c_output) {
    m.writer = write_c_source;
    m.output_ext = ".c";
  } else if (reverse) {
    m.writer = write_source_file;
    m.output_ext = ".src";
  } else {
    m.writer = write_binary_definition;
    m.output_ext = ".cfg";
  }
  return m;
}

// One file argument through the mode; 0 when its output was written.
int convert_one(const char *typed, const mode &m, bool quiet, printer_definition &def,
                std::vector<uint8_t> &arena, std::vector<char> &comment) {
  msg_context ctx;
  ctx.file_name = typed;
  std::string input, output;
  int names = derive_file_names(typed, m.input_ext, m.output_ext, input, output);
  if (names == names_not_found) {
    report_error(ctx, "File not found.\n");
    return -1;
  }
  if (names == names_too_long) {
    report_errorf(ctx, "File name too long (more than %d characters).\n", int(MAX_FILE_NAME));
    return -1;
  }

  // A folder, FIFO or device is refused before it is opened: reading a FIFO could wait
  // forever, and none of them holds a definition.
  if (!is_regular_file(input.c_str())) {
    ctx.file_name = input.c_str();
    report_error(ctx, "Not a regular file.\n");
    return -1;
  }

  // A source named like its output (vandro x.cfg on a source file called x.cfg) would be
  // replaced by what was made from it.
  if (same_file(input.c_str(), output.c_str())) {
    ctx.file_name = input.c_str();
    report_error(ctx, "Input and output are the same file.\n");
    return -1;
  }

  if (m.reader(input.c_str(), def, arena.data(), int(arena.size()), comment.data(),
               int(comment.size())) != 0) {
    emit_text("Stopped.\n");
    return -1;
  }

  if (!quiet && file_exists(output.c_str())) {
    ctx.file_name = output.c_str();
    report_warning(ctx, "This file already exists. Overwrite ? (y/n) ");
    if (!ask_overwrite(stdin)) {
      emit_text("O.K. Stopped.\n");
      return -1;
    }
  }

  // The input name is at most MAX_FILE_NAME bytes, so the comment always fits its buffer.
  std::string text = "This file was generated from " + input + " by vandro automatically.";
  std::size_t length = text.size();
  if (length + 1 > comment.size()) return -1;
  text.copy(comment.data(), length);
  comment[length] = '\0';
  char *rest = comment.data() + length + 1;
  int rest_size = int(comment.size() - length - 1);

  if (m.writer(output.c_str(), comment.data(), def, rest, rest_size) < 0) {
    emit_text("Stopped.\n");
    return -1;
  }
  emit_format("Wrote on '%s'.\n", output.c_str());
  return 0;
}

}  // namespace

bool ask_overwrite(FILE *in) {
  for (;;) {
    int c = std::fgetc(in);
    if (c == EOF) return false;
    if (c == 'y' || c == 'Y') return true;
    if (c == 'n' || c == 'N') return false;
  }
}

int run_driver(int argc, char **argv) {
  if (argc < 2) {
    set_message_stream(stdout);
    emit_text(banner);
    emit_text(description);
    emit_text(usage);
    return 0;
  }

  msg_context args;
  args.file_name = "Argument";
  args.line = -1;
  bool reverse = false, c_output = false, quiet = false;
  int first = 1;
  for (; first < argc && argv[first][0] == '-'; ++first) {
    for (const char *p = argv[first] + 1; *p; ++p) {
      switch (*p) {
      case 'V':
        set_message_stream(stdout);
        emit_text(banner);
        emit_text(revision);
        return 0;
      case 'r': reverse = true; break;
      case 'c': c_output = true; break;
      case 'q': quiet = true; break;
      default:
        report_errorf(args, "Unknown flag `%s'.\n", argv[first]);
        report_error(args, help);
        return 1;
      }
    }
  }
  if (first >= argc) {
    report_error(args, "No input.\n");
    report_error(args, help);
    return 1;
  }

  const mode m = pick_mode(reverse, c_output);
  if (!(reverse && !c_output)) quiet = true;

  printer_definition def{};
  std::vector<uint8_t> arena(STORAGE_SIZE);
  std::vector<char> comment(COMMENT_BUFFER_SIZE);
  for (int i = first; i < argc; ++i)
    if (convert_one(argv[i], m, quiet, def, arena, comment) != 0) return 1;
  return 0;
}
