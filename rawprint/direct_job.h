// Raw jobs that need no spooler: "-psocket://HOST[:PORT]" sends the input to a network printer
// over AppSocket (a plain TCP connection, port 9100 by default), "-pfile:PATH" writes it to a
// device such as a USB printer node or a serial port. Each failing step returns the exit status
// that ends the program, after its message.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

#include "platform.h"

// Exit status of a direct destination that cannot be opened or reached (the others are those
// of the spooler's job: 5 for a failed write, 6 for a failed end).
enum : int { status_destination_failed = 8 };

// How long a connection may take to be made, and how long the printer may take to close its
// side and acknowledge the whole job once it has been sent.
constexpr int connect_timeout_ms = 30 * 1000;
constexpr int close_timeout_ms = 300 * 1000;

enum class direct_kind { none, socket, device };

struct direct_job {
  direct_kind kind = direct_kind::none;
  std::string host;         // socket: the host, without brackets around an IPv6 address
  std::string port;         // socket: the port, "9100" when none is given
  std::string text;         // the -p text after "-p", as given
  bool bad = false;         // the text has a prefix but no valid destination after it
  std::string name;         // the destination in messages: "HOST:PORT" or the device path
  FILE *err = nullptr;      // where messages go (written without a line end of their own)
  direct_handle handle = no_direct_handle;
};

// Recognises a direct destination in the -p text, once for the run: kind none for a spooler
// printer name (null, or without either prefix). `bad` is set for "socket://" with no host or a
// port that is not a number from 1 to 65535, and for "file:" with no path.
direct_kind parse_direct_destination(const char *printer, direct_job &job);

// Connects or opens the device of a parsed job. 0, or status_destination_failed after the
// message ("Bad destination TEXT." for a bad one).
int start_direct_job(direct_job &job);
// Hands a block over; an empty block does nothing. 0, or status_write_failed after the message
// (the connection is reset, so the printer does not take a cut-off job as complete).
int write_direct_block(direct_job &job, std::span<const char> block);
// Ends the job: a connection's sending side is shut down, the printer must close its side in
// close_timeout_ms and must be known to have acknowledged every byte; a device is closed. 0, or
// status_end_failed after the message.
int end_direct_job(direct_job &job);
// Abandons the job: a connection is reset, a device closed.
void abort_direct_job(direct_job &job);
