// qzt: compresses BMP files into QZT files and back, describes pictures and writes bounding-box
// files; the work is in bitmap_core.
#include "command_line.h"

int main(int argc, char **argv) { return qzt_main(argc, argv); }
