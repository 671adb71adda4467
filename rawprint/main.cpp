// lumsen: sends a file, or standard input, to a printer as one raw print job.
#include <cstdio>
#include <cstring>

#include "common/program_info.h"
#include "lumsen.h"
#include "platform.h"

int main(int argc, char **argv) {
  switch (info_request_of(argc, argv)) {
    case info_request::help:  // the usage text without the blank lines that part it from a message
      std::fputs(usage_text + std::strspn(usage_text, "\n"), stdout);
      return info_status();
    case info_request::version: return print_version("lumsen");
    case info_request::none: break;
  }
  prepare_process();
  set_binary_mode(stdin);
  return run_lumsen(std::span<char *const>(argv + 1, argc > 0 ? argc - 1 : 0), stdin, stderr,
                    system_spooler());
}
