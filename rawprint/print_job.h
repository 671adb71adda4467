// One raw print job on one printer: choosing and opening the printer, starting the document,
// handing over blocks, and ending or aborting the job, with the spooler's failures reported on
// the error stream. Each failing step returns the exit status that ends the program.
#pragma once

#include <cstdio>
#include <span>

#include "platform.h"

// Exit statuses of the job's failures.
enum : int {
  status_open_failed = 3,
  status_start_failed = 4,
  status_write_failed = 5,
  status_end_failed = 6,
};

struct print_job {
  const spooler *sp = nullptr;
  FILE *err = nullptr;         // where messages go (written without a line end of their own)
  char name[256] = {};         // the printer name as used for opening: at most 255 characters
  printer_handle handle = nullptr;
};

// Fixes the printer name (`printer` as given, cut to 255 characters, or the default printer
// when it is null), opens the printer and starts the document. 0, or status_open_failed /
// status_start_failed after the message.
int start_print_job(print_job &job, const char *printer);
// Hands a block to the spooler; an empty block does nothing. 0, or status_write_failed after
// aborting the job and writing the message.
int write_block(print_job &job, std::span<const char> block);
// Ends the document and closes the printer. 0, also when only closing failed (the job is
// complete then and is left alone); status_end_failed when ending failed, after aborting.
int end_print_job(print_job &job);
// Deletes the job being spooled, if a printer is held, and forgets the handle; never closes.
void abort_print_job(print_job &job);
