// A spooler for the tests that stands behind the same table as the real one: it logs every call
// in order, keeps the bytes handed to it and the job's state, and fails the one operation a test
// names. Its state is process-wide, as the table's operations take no context.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform.h"

enum class spooler_op { none, open, start, write, end, close };

struct counting_spooler_state {
  // Set up by the test.
  std::string profile_entry;   // what the default printer entry reads ("name,driver,port")
  bool has_profile_entry = false;
  spooler_op fail = spooler_op::none;
  int fail_on_write = 1;       // with fail == write: the number of the write that fails
  // Recorded.
  std::vector<std::string> calls;  // "open Laser", "write 4096", ...
  std::string printed;             // the bytes of all successful writes
  std::string opened_name;         // the name given to open_printer
  std::string state = "none";      // none, open, started, ended, closed, aborted
};

extern counting_spooler_state counting;

// Resets the state to a spooler that succeeds everywhere and has no default printer entry.
void reset_counting_spooler();
const spooler &counting_spooler();

// The error codes that the failing operations report; abort_printer sets another one, so that
// a code taken after the abort shows.
constexpr uint32_t open_error = 1801, start_error = 1804, write_error = 59, end_error = 6,
                   close_error = 1722, after_abort_error = 9999;
