// lumsen's main sequence: input, character-device refusal, the copy loop and the exit status.
#include "lumsen.h"

#include "command_line.h"
#include "common/file_io.h"
#include "print_job.h"

const char usage_text[] =
    "\n"
    "\n"
    "lumsen Ver.0.1: output data to printer (copy /b <file> PRN:)\n"
    "written by the mirtal tools developers, December 2026\n"
    "\n"
    "lumsen [-p<printer_name>] [<file>]\n"
    "default input : stdin\n"
    "default output: stdprn\n";

namespace {

// Copies the input to the job: every full block as soon as it is filled, then the remainder.
// A read error aborts the job, so that a cut-off copy never prints as if it were whole.
int copy_input(print_job &job, FILE *in, const char *input_name) {
  char block[block_size];
  size_t fill = 0;
  for (;;) {
    fill += read_block(in, block + fill, sizeof block - fill);
    if (fill < sizeof block) break;  // end of input (or a read error)
    if (int status = write_block(job, block)) return status;
    fill = 0;
  }
  if (ferror(in)) {
    abort_print_job(job);
    fprintf(job.err, "Cannot read %s.", input_name);
    fflush(job.err);
    return status_read_failed;
  }
  return write_block(job, std::span<const char>(block, fill));
}

}  // namespace

int run_lumsen(std::span<char *const> args, FILE *standard_input, FILE *err, const spooler &sp) {
  lumsen_arguments a = scan_arguments(args);

  file_ptr file;
  FILE *in = standard_input;
  if (a.file) {
    file.reset(fopen(a.file, "rb"));
    if (!file) {
      fprintf(err, "Cannot open %s.", a.file);
      fflush(err);
      return status_cannot_open;
    }
    in = file.get();
  }

  if (is_character_device(in)) {
    fprintf(err, "Input device is a character device.%s", usage_text);
    fflush(err);
    return status_character_device;
  }

  print_job job;
  job.sp = &sp;
  job.err = err;
  if (int status = start_print_job(job, a.printer)) return status;
  if (int status = copy_input(job, in, a.file ? a.file : "standard input")) return status;
  return end_print_job(job);
}
