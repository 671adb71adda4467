// qzt's command line: argument rules, name probing, dispatch to the operations and the .bb file.
#pragma once

// Runs one qzt command, prints the message of its outcome and returns the exit status.
int qzt_main(int argc, char **argv);

// The banner and the usage text, on standard output.
void print_usage();
