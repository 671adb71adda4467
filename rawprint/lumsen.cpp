// lumsen's main sequence: input, character-device refusal, the destination (a spooler's printer
// or a destination without a spooler), the copy loop and the exit status.
#include "lumsen.h"

#include "command_line.h"
#include "common/file_io.h"
#include "direct_job.h"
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

// Copies the input to a job: every full block as soon as it is filled, then the remainder. A
// read error aborts the job, so that a cut-off copy never prints as if it were whole.
template <typename write_fn, typename abort_fn>
int copy_input(FILE *in, const char *input_name, FILE *err, write_fn write, abort_fn abort) {
  char block[block_size];
  size_t fill = 0;
  for (;;) {
    fill += read_block(in, block + fill, sizeof block - fill);
    if (fill < sizeof block) break;  // end of input (or a read error)
    if (int status = write(std::span<const char>(block, fill))) return status;
    fill = 0;
  }
  if (ferror(in)) {
    abort();
    fprintf(err, "Cannot read %s.", input_name);
    fflush(err);
    return status_read_failed;
  }
  return write(std::span<const char>(block, fill));
}

// The job on a spooler's printer.
int spooler_job(const char *printer, FILE *in, const char *input_name, FILE *err,
                const spooler &sp) {
  print_job job;
  job.sp = &sp;
  job.err = err;
  if (int status = start_print_job(job, printer)) return status;
  int status = copy_input(
      in, input_name, err, [&](std::span<const char> b) { return write_block(job, b); },
      [&] { abort_print_job(job); });
  return status ? status : end_print_job(job);
}

// The job on a destination without a spooler, as parse_direct_destination has read it.
int direct_destination_job(direct_job &job, FILE *in, const char *input_name, FILE *err) {
  job.err = err;
  if (int status = start_direct_job(job)) return status;
  int status = copy_input(
      in, input_name, err, [&](std::span<const char> b) { return write_direct_block(job, b); },
      [&] { abort_direct_job(job); });
  return status ? status : end_direct_job(job);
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

  const char *input_name = a.file ? a.file : "standard input";
  direct_job direct;
  if (parse_direct_destination(a.printer, direct) != direct_kind::none)
    return direct_destination_job(direct, in, input_name, err);
  return spooler_job(a.printer, in, input_name, err, sp);
}
