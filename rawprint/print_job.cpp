// One raw print job on one printer, from choosing the printer to ending or aborting the job.
#include "print_job.h"

#include <cstring>

namespace {

const doc_info_1 raw_document = {"mirtal", nullptr, "RAW"};

// Copies at most 255 characters of text into the name buffer.
void set_name(print_job &job, const char *text) {
  size_t n = strnlen(text, sizeof job.name - 1);
  memcpy(job.name, text, n);
  job.name[n] = '\0';
}

// The default printer: the profile entry "name,driver,port" up to its first comma; empty when
// there is no entry.
void set_default_name(print_job &job) {
  job.name[0] = '\0';
  job.sp->get_profile_string("windows", "device", "", job.name, sizeof job.name);
  job.name[sizeof job.name - 1] = '\0';
  if (char *comma = strchr(job.name, ',')) *comma = '\0';
}

void report(const print_job &job, const char *call, uint32_t code) {
  fprintf(job.err, "%s() failed for \"%s\", error code = %d", call, job.name, static_cast<int>(code));
  fflush(job.err);
}

}  // namespace

int start_print_job(print_job &job, const char *printer) {
  if (printer)
    set_name(job, printer);
  else
    set_default_name(job);

  job.handle = nullptr;
  if (!job.sp->open_printer(job.name, &job.handle, nullptr)) {
    uint32_t code = job.sp->get_last_error();
    job.handle = nullptr;
    report(job, "OpenPrinter", code);
    return status_open_failed;
  }
  if (!job.sp->start_doc_printer(job.handle, 1, &raw_document)) {
    uint32_t code = job.sp->get_last_error();
    abort_print_job(job);
    report(job, "StartDocPrinter", code);
    return status_start_failed;
  }
  return 0;
}

int write_block(print_job &job, std::span<const char> block) {
  if (block.empty()) return 0;
  // What the spooler says it took is not examined: a successful call takes the whole block.
  uint32_t written = 0;
  if (!job.sp->write_printer(job.handle, block.data(), static_cast<uint32_t>(block.size()), &written)) {
    uint32_t code = job.sp->get_last_error();
    abort_print_job(job);
    report(job, "WritePrinter", code);
    return status_write_failed;
  }
  return 0;
}

int end_print_job(print_job &job) {
  if (!job.sp->end_doc_printer(job.handle)) {
    // The job is deleted, so nothing prints: that is a failure of the run.
    uint32_t code = job.sp->get_last_error();
    abort_print_job(job);
    report(job, "EndDocPrinter", code);
    job.handle = nullptr;
    return status_end_failed;
  }
  if (!job.sp->close_printer(job.handle)) {
    // The job is complete already; aborting now would delete what prints, so it stays.
    report(job, "CloseDocPrinter", job.sp->get_last_error());
  }
  job.handle = nullptr;
  return 0;
}

void abort_print_job(print_job &job) {
  if (!job.handle) return;
  job.sp->abort_printer(job.handle);
  job.handle = nullptr;
}
