// qzt: compresses BMP files into QZT files and back, describes pictures and writes bounding-box
// files; the work is in bitmap_core.
#include "command_line.h"
#include "common/interrupt_cleanup.h"
#include "common/program_info.h"

int main(int argc, char **argv) {
  // An interrupted run removes the files it was writing.
  install_interrupt_cleanup();
  switch (info_request_of(argc, argv)) {
    case info_request::help: print_usage(); return info_status();
    case info_request::version: return print_version("qzt");
    case info_request::none: break;
  }
  return qzt_main(argc, argv);
}
