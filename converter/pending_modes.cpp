// Stand-ins for the source-file reader and writer until their modules land: the modes that
// need them end with a clear message (the driver then stops with exit status 1). The owner of
// each module deletes its function from here.
#include "messages.h"
#include "source_writer.h"

int write_source_file(const char *file_name, const char *, const printer_definition &, char *,
                      int) {
  msg_context ctx;
  ctx.file_name = file_name;
  report_error(ctx, "Writing source files is not supported yet.\n");
  return -1;
}
