// Raw jobs to a network printer's AppSocket port or to a device, without a spooler.
#include "direct_job.h"

#include <chrono>
#include <cstring>

#include "print_job.h"

namespace {

// Runs a raw job over one handle in direct_job, with kind choosing between the socket and device
// calls at each step. start_direct_job parses the destination and opens it, write_direct_block may
// then be called repeatedly, and end_direct_job or abort_direct_job finishes. The caller sets
// job.err beforehand; failures are reported there and returned as a status. A failed open or
// write, an end and an abort all leave no_direct_handle, so a further abort does nothing.
constexpr char socket_prefix[] = "socket://";
constexpr char file_prefix[] = "file:";

bool starts_with(const char *text, const char *prefix) {
  return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// A port: 1 to 65535 in decimal digits.
bool valid_port(const std::string &p) {
  // Five digits at most keep v below 100000, so it cannot overflow; leading zeros such as "00080"
  // pass.
  if (p.empty() || p.size() > 5) return false;
  long v = 0;
  for (char c : p) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  return v >= 1 && v <= 65535;
}

// "HOST", "HOST:PORT", "[V6]" or "[V6]:PORT" into host and port; false for anything else.
bool split_host_port(const std::string &text, std::string &host, std::string &port) {
  std::string rest;
  // Brackets keep the colons of a V6 address apart from the port's: "[::1]:9101" gives host "::1"
  // and rest ":9101". Without them "fe80::1" splits at its first colon and fails on port ":1".
  if (!text.empty() && text[0] == '[') {
    size_t close = text.find(']');
    if (close == std::string::npos) return false;
    host = text.substr(1, close - 1);
    rest = text.substr(close + 1);
  } else {
    size_t colon = text.find(':');
    host = text.substr(0, colon);
    rest = colon == std::string::npos ? "" : text.substr(colon);
  }
  if (host.empty() || host.find_first_of("/[]") != std::string::npos) return false;
  if (rest.empty()) {
    port = "9100";
    return true;
  }
  // "HOST:" leaves an empty port, which valid_port refuses; text after "]" must begin with a
  // colon.
  port = rest.substr(1);
  return rest[0] == ':' && valid_port(port);
}

void report(const direct_job &job, const char *what, const std::string &reason) {
  std::fprintf(job.err, "%s %s: %s.", what, job.name.c_str(), reason.c_str());
  std::fflush(job.err);
}

int ms_left(std::chrono::steady_clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// The end of a socket job, within close_timeout_ms in all: the sending side is shut down, what
// the printer still sends is read and dropped until it closes its side, and then the printer
// must be known to have acknowledged every byte and the end. False, with the reason, otherwise
// (a reset, a time-out, or no way to know); the connection is closed either way.
bool finish_stream(direct_handle h, std::string &reason) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(close_timeout_ms);
  bool ok = shut_down_sending(h, reason);
  while (ok) {
    char drop[4096];
    long n = receive_stream(h, drop, sizeof drop, ms_left(deadline), reason);
    if (n == 0) break;
    ok = n > 0;
  }
  ok = ok && wait_acknowledged(h, ms_left(deadline), reason);
  close_stream(h);
  return ok;
}

}  // namespace

direct_kind parse_direct_destination(const char *printer, direct_job &job) {
  job.kind = direct_kind::none;
  job.bad = false;
  job.text = printer ? printer : "";
  if (!printer) return job.kind;
  if (starts_with(printer, socket_prefix)) {
    job.kind = direct_kind::socket;
    job.bad = !split_host_port(printer + std::strlen(socket_prefix), job.host, job.port);
    bool v6 = job.host.find(':') != std::string::npos;
    job.name = (v6 ? "[" + job.host + "]" : job.host) + ":" + job.port;
  } else if (starts_with(printer, file_prefix)) {
    job.kind = direct_kind::device;
    job.name = printer + std::strlen(file_prefix);
    job.bad = job.name.empty();
  }
  return job.kind;
}

int start_direct_job(direct_job &job) {
  if (job.bad || job.kind == direct_kind::none) {
    std::fprintf(job.err, "Bad destination %s.", job.text.c_str());
    std::fflush(job.err);
    return status_destination_failed;
  }
  std::string reason;
  bool ok = job.kind == direct_kind::socket
                ? connect_stream(job.host.c_str(), job.port.c_str(), connect_timeout_ms, job.handle,
                                 reason)
                : open_device(job.name.c_str(), job.handle, reason);
  if (!ok) {
    job.handle = no_direct_handle;
    report(job, job.kind == direct_kind::socket ? "Cannot connect to" : "Cannot open", reason);
    return status_destination_failed;
  }
  return 0;
}

int write_direct_block(direct_job &job, std::span<const char> block) {
  // An empty block counts as written and touches neither the handle nor the network.
  if (block.empty()) return 0;
  std::string reason;
  bool ok = job.kind == direct_kind::socket
                ? send_stream(job.handle, block.data(), block.size(), reason)
                : write_device(job.handle, block.data(), block.size(), reason);
  if (!ok) {
    // The abort discards its own close message, so reason still holds the write's failure for the
    // report.
    abort_direct_job(job);
    report(job, job.kind == direct_kind::socket ? "Cannot send to" : "Cannot write to", reason);
    return status_write_failed;
  }
  return 0;
}

int end_direct_job(direct_job &job) {
  std::string reason;
  bool ok = job.kind == direct_kind::socket ? finish_stream(job.handle, reason)
                                            : close_device(job.handle, reason);
  job.handle = no_direct_handle;
  if (!ok) {
    report(job, "Cannot end the job on", reason);
    return status_end_failed;
  }
  return 0;
}

void abort_direct_job(direct_job &job) {
  if (job.handle == no_direct_handle) return;
  std::string ignored;
  if (job.kind == direct_kind::socket)
    reset_stream(job.handle);
  else
    close_device(job.handle, ignored);
  job.handle = no_direct_handle;
}
