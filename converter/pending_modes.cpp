// Stand-ins for the source-file reader and writer until their modules land: the modes that
// need them end with a clear message (the driver then stops with exit status 1). The owner of
// each module deletes its function from here.
#include "messages.h"
#include "source_parser.h"

int read_source_file(const char *file_name, printer_definition &, uint8_t *, int, char *, int) {
  msg_context ctx;
  ctx.file_name = file_name;
  report_error(ctx, "Reading source files is not supported yet.\n");
  return -1;
}
