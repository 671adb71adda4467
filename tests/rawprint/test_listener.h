// A TCP listener on 127.0.0.1 standing in for a network printer's AppSocket port: it takes one
// connection on a thread of its own and records every byte, then closes its side the way the
// case asks (cleanly, or with a reset, mid-job or at the end, or at once without reading). The logic is test_listener.cpp;
// the sockets are POSIX natively and Winsock in the Win32 build.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>

struct listener_options {
  std::size_t reset_after = SIZE_MAX;  // reset the connection once this many bytes came
  bool reset_at_end = false;           // answer the end of the data with a reset
  int close_delay_ms = 0;              // wait this long after the end before closing
  bool close_at_once = false;          // close as soon as the connection is accepted, unread
};

struct test_listener {
  int port = 0;                  // 0: not listening
  std::string received;          // valid after wait_for_client
  bool saw_end = false;          // the client shut down its sending side
  std::atomic<bool> closed{false};  // set just before the listener closes the connection
  listener_options options;
  std::thread thread;
  intptr_t socket = -1;
};

// Starts listening on a free port of 127.0.0.1 and accepts one connection (for at most 60 s)
// in the background; false when no socket can be made.
bool start_listener(test_listener &l, listener_options options = {});
// Waits for the connection to end and the listener to stop.
void wait_for_client(test_listener &l);
// A port of 127.0.0.1 that nothing listens on (bound, then released).
int closed_port();

// The platform half (test_listener_posix.cpp, test_listener_win32.cpp). A listening socket on
// a free port of 127.0.0.1, or -1.
intptr_t listen_on_loopback(int &port);
// Accepts one connection within timeout_ms and closes the listening socket; -1 for none.
intptr_t accept_within(intptr_t listening, int timeout_ms);
// Received bytes, 0 at the end of the peer's data, negative on an error.
long receive_some(intptr_t s, char *buf, std::size_t size);
// Closes a connection or listening socket, with a reset when `reset` is set.
void close_socket(intptr_t s, bool reset);
