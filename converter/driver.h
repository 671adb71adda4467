// The vandro program: options, the mode table, the loop over the file names, the overwrite
// question and the generated-file comment.
#pragma once

#include <cstdio>

// Runs vandro with main's arguments; returns the exit status (0 or 1).
int run_driver(int argc, char **argv);

// Reads characters from `in` until y/Y (true) or n/N (false); anything else is skipped. The end
// of the input answers no.
bool ask_overwrite(FILE *in);
