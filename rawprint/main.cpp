// lumsen: sends a file, or standard input, to a printer as one raw print job.
#include <cstdio>

#include "lumsen.h"
#include "platform.h"

int main(int argc, char **argv) {
  set_binary_mode(stdin);
  return run_lumsen(std::span<char *const>(argv + 1, argc > 0 ? argc - 1 : 0), stdin, stderr,
                    system_spooler());
}
