// What lumsen needs from its platform: the print spooler's operations, reached through a table
// so that tests can count calls or inject failures behind the same seam, the two things it
// asks of its input stream (binary mode, the character-device test), the process set-up, and
// the streams of the destinations that need no spooler (a TCP connection, a device). Each
// platform has three files: platform_*.cpp (the process and its input stream), spooler_*.cpp
// (winspool on Win32, CUPS on POSIX) and direct_*.cpp (Winsock or POSIX sockets, and devices).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// The document description handed to start_doc_printer (the level-1 record).
struct doc_info_1 {
  const char *doc_name;     // shown in the spooler's job list
  const char *output_file;  // null: the job goes to the printer's own port
  const char *datatype;     // "RAW": the bytes go to the printer untouched
};

// An open printer; null when none is open.
using printer_handle = void *;

// The spooler operations. Results follow the Win32 calls they are named after: nonzero on
// success, and get_last_error gives the code of the call that just failed.
struct spooler {
  // The text under `key` of profile `section` into buf (at most size - 1 bytes and a
  // terminator), or `fallback` when there is none; returns the length copied. lumsen asks for
  // the default printer entry: section "windows", key "device".
  uint32_t (*get_profile_string)(const char *section, const char *key, const char *fallback,
                                 char *buf, uint32_t size);
  // Opens the printer `name`; *out receives the handle (null on failure). `defaults` is unused
  // by lumsen and passed as null.
  int (*open_printer)(const char *name, printer_handle *out, void *defaults);
  // Starts one document on the printer; returns the job's number, 0 on failure.
  uint32_t (*start_doc_printer)(printer_handle h, uint32_t level, const doc_info_1 *doc);
  // Hands count bytes to the current document; *written receives what the spooler took.
  int (*write_printer)(printer_handle h, const void *data, uint32_t count, uint32_t *written);
  // Ends the document: the job is complete and may print.
  int (*end_doc_printer)(printer_handle h);
  // Releases the handle.
  int (*close_printer)(printer_handle h);
  // Deletes the job being spooled on the handle (the handle stays open).
  int (*abort_printer)(printer_handle h);
  // The error code of the spooler call that just failed.
  uint32_t (*get_last_error)();
};

// This platform's spooler.
const spooler &system_spooler();

// Sets the process up before the run: a write to a pipe, FIFO or socket whose reader has gone
// fails with an error that lumsen reports, instead of ending the process with a signal.
void prepare_process();
// Puts a stream into binary mode: no translation of line ends or end-of-file bytes.
void set_binary_mode(FILE *f);
// True when the stream reads from a character device (a console, a terminal, a port, the null
// device) rather than from a file or a pipe.
bool is_character_device(FILE *f);

// A connection or an open device of a destination that needs no spooler.
using direct_handle = intptr_t;
constexpr direct_handle no_direct_handle = -1;

// Each of these gives the system's reason for a failure in `reason` ("Connection refused").
// Connects to host:port over TCP (every address the name has, in turn), waiting at most
// timeout_ms for each.
bool connect_stream(const char *host, const char *port, int timeout_ms, direct_handle &out,
                    std::string &reason);
// Sends all `size` bytes.
bool send_stream(direct_handle h, const void *data, size_t size, std::string &reason);
// Shuts down the sending side: the peer sees the end of the data.
bool shut_down_sending(direct_handle h, std::string &reason);
// Waits at most timeout_ms for what the peer sends, and receives up to `size` bytes of it: the
// count, 0 once the peer has closed its side, -1 on a failure or a time-out (at once when
// timeout_ms is 0 or less).
long receive_stream(direct_handle h, char *buf, size_t size, int timeout_ms, std::string &reason);
// After the sending side was shut down and the peer has closed its side: waits at most
// timeout_ms until the peer is known to have acknowledged every byte sent and the end of the
// data. False when it has not (a reset, a time-out) or when this cannot be known.
bool wait_acknowledged(direct_handle h, int timeout_ms, std::string &reason);
// Closes the connection.
void close_stream(direct_handle h);
// Closes the connection with a reset, so the peer sees an abandoned job rather than its end.
void reset_stream(direct_handle h);
// Opens an existing device or other non-regular file for writing, without creating or
// truncating anything and without waiting (a FIFO without a reader is refused); refuses a
// regular file and a folder.
bool open_device(const char *path, direct_handle &out, std::string &reason);
// Writes all `size` bytes; a reader that has gone (a FIFO or pipe) is a failure like any other.
bool write_device(direct_handle h, const void *data, size_t size, std::string &reason);
// Closes the device; false when the close reports an error.
bool close_device(direct_handle h, std::string &reason);
