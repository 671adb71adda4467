// lumsen's main sequence: picks the input, refuses a character device, sends the input to the
// printer as one raw job in blocks of 4096 bytes and gives the exit status.
#pragma once

#include <cstdio>
#include <span>

#include "platform.h"

// Exit statuses of the run itself; the job's own are in print_job.h.
enum : int {
  status_ok = 0,
  status_cannot_open = 1,
  status_character_device = 2,
  status_read_failed = 7,
};

// The size of the blocks handed to the spooler.
constexpr size_t block_size = 4096;

// Runs lumsen with the arguments after the program name. `standard_input` is used when no file
// is named; messages go to `err`. The caller has put standard input into binary mode.
int run_lumsen(std::span<char *const> args, FILE *standard_input, FILE *err, const spooler &sp);

// The usage text written after the character-device message.
extern const char usage_text[];
