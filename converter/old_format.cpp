// Stand-in for the reader of old-format binary definition files until it lands.
#include "messages.h"
#include "old_format.h"

int read_old_format(printer_definition &, msg_context &ctx) {
  report_error(ctx, "Old format not supported yet.\n");
  return -1;
}
