// The counting spooler of the tests: logs calls, keeps the bytes, fails on demand.
#include "counting_spooler.h"

#include <algorithm>
#include <cstring>

// Stands in for a print system behind a table of functions, so a test can script one failure and
// then inspect what happened. The test resets the shared state, sets its inputs and passes the
// table to the code under test. Each operation except the error query logs itself first, so
// refused calls show up too, and it moves the job state on only when it succeeds.
counting_spooler_state counting;

namespace {

int handle_token;  // the one printer handle it gives out
uint32_t last_error = 0;

// A bad handle adds a second log entry after the call's own, so a comparison of the whole call
// list also catches it.
bool check(printer_handle h, const char *call) {
  if (h == &handle_token) return true;
  counting.calls.push_back(std::string(call) + " with a bad handle");
  return false;
}

// Stores the error code only when this operation is the one chosen to fail; otherwise the previous
// code stays.
bool failing(spooler_op op, uint32_t code) {
  if (counting.fail != op) return false;
  last_error = code;
  return true;
}

uint32_t get_profile_string(const char *section, const char *key, const char *fallback, char *buf,
                            uint32_t size) {
  counting.calls.push_back(std::string("profile ") + section + " " + key + " '" + fallback + "' " +
                           std::to_string(size));
  std::string text = counting.has_profile_entry ? counting.profile_entry : fallback;
  if (size == 0) return 0;
  // Leaves room for the terminator: a 400-character entry with size 256 is cut to 255, which is
  // also the result.
  size_t n = std::min<size_t>(text.size(), size - 1);
  memcpy(buf, text.data(), n);
  buf[n] = '\0';
  return static_cast<uint32_t>(n);
}

int open_printer(const char *name, printer_handle *out, void *defaults) {
  counting.calls.push_back(std::string("open ") + name + (defaults ? " with defaults" : ""));
  counting.opened_name = name;
  if (failing(spooler_op::open, open_error)) {
    *out = nullptr;
    return 0;
  }
  *out = &handle_token;
  counting.state = "open";
  return 1;
}

uint32_t start_doc_printer(printer_handle h, uint32_t level, const doc_info_1 *doc) {
  counting.calls.push_back("start " + std::to_string(level) + " " + doc->doc_name + " " +
                           (doc->output_file ? doc->output_file : "(null)") + " " + doc->datatype);
  if (!check(h, "start") || failing(spooler_op::start, start_error)) return 0;
  counting.state = "started";
  return 7;
}

int write_printer(printer_handle h, const void *data, uint32_t count, uint32_t *written) {
  counting.calls.push_back("write " + std::to_string(count));
  *written = 0;
  if (!check(h, "write")) return 0;
  int number = 0;
  // The current write is already logged, so the count starts at 1; with fail_on_write 2, the first
  // block is kept and the second refused.
  for (const std::string &c : counting.calls) number += c.rfind("write ", 0) == 0;
  if (number == counting.fail_on_write && failing(spooler_op::write, write_error)) return 0;
  counting.printed.append(static_cast<const char *>(data), count);
  *written = count;
  return 1;
}

int end_doc_printer(printer_handle h) {
  counting.calls.push_back("end");
  if (!check(h, "end") || failing(spooler_op::end, end_error)) return 0;
  counting.state = "ended";
  return 1;
}

int close_printer(printer_handle h) {
  counting.calls.push_back("close");
  if (!check(h, "close") || failing(spooler_op::close, close_error)) return 0;
  counting.state = "closed";
  return 1;
}

int abort_printer(printer_handle h) {
  counting.calls.push_back("abort");
  if (!check(h, "abort")) return 0;
  counting.state = "aborted";
  // An aborted job keeps no bytes, even from writes that succeeded.
  counting.printed.clear();
  last_error = after_abort_error;
  return 1;
}

uint32_t get_last_error() { return last_error; }

const spooler table = {get_profile_string, open_printer, start_doc_printer, write_printer,
                       end_doc_printer,    close_printer, abort_printer,   get_last_error};

}  // namespace

void reset_counting_spooler() {
  // Assigning a fresh object brings back the member defaults; last_error lives outside it and
  // needs its own reset.
  counting = counting_spooler_state{};
  last_error = 0;
}

const spooler &counting_spooler() { return table; }
