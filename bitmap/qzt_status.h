// The outcomes of qzt's operations: one named status for every way a run can end, each with its
// exit status and its message. The library returns an outcome; only the command line prints
// the message and ends the process with the exit status.
#pragma once

#include <cstdint>
#include <string>

#include "status_codes.h"


// How a run ended: the status and the texts its message names (the file, and for a few
// messages a second and third text).
struct qzt_outcome {
  qzt_status status = qzt_status::ok;
  std::string subject, second, third;
};

inline qzt_outcome fail(qzt_status s, std::string subject = {}, std::string second = {},
                        std::string third = {}) {
  return {s, std::move(subject), std::move(second), std::move(third)};
}

inline bool failed(const qzt_outcome &o) { return o.status != qzt_status::ok; }

// The exit status of the process for `s` (0 for ok).
int exit_status(qzt_status s);
// The message printed for the outcome, exactly (empty for ok and usage).
std::string status_message(const qzt_outcome &o);
