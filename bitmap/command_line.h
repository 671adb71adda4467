// qzt's command line: argument rules, name probing, dispatch to the operations and the .bb file.
#pragma once

// Runs one qzt command; every path ends the process (the return value is the exit status when
// it does return).
int qzt_main(int argc, char **argv);

// The banner and the usage text, on standard output.
void print_usage();
