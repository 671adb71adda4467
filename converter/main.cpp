// vandro: converts printer definitions between binary definition files, source files and C.
#include "common/interrupt_cleanup.h"
#include "common/program_info.h"
#include "driver.h"

int main(int argc, char **argv) {
  // An interrupted run removes the files it was writing.
  install_interrupt_cleanup();
  switch (info_request_of(argc, argv)) {
    case info_request::help: run_driver(1, argv); return info_status();  // the usage text
    case info_request::version: return print_version("vandro");
    case info_request::none: break;
  }
  return run_driver(argc, argv);
}
