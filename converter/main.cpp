// vandro: converts printer definitions between binary definition files, source files and C.
#include "driver.h"

int main(int argc, char **argv) { return run_driver(argc, argv); }
