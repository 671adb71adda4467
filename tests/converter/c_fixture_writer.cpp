// Build-time program: writes the C export of the compile test's definition to the file named
// by its argument (the test program then compiles that file as an initialiser).
#include "c_fixture.h"
#include "c_source.h"

int main(int argc, char **argv) {
  if (argc != 2) return 2;
  printer_definition def = c_fixture_definition();
  return write_c_source(argv[1], c_fixture_comment, def, nullptr, 0) == 0 ? 0 : 1;
}
