// The test listener's logic, over the platform's sockets.
#include "test_listener.h"

#include <chrono>

namespace {

void serve(test_listener *l) {
  intptr_t c = accept_within(l->socket, 60000);
  if (c < 0) return;
  if (l->options.close_at_once) {
    l->closed = true;
    close_socket(c, false);
    return;
  }
  char buf[65536];
  for (;;) {
    long n = receive_some(c, buf, sizeof buf);
    if (n < 0) break;
    if (n == 0) {
      l->saw_end = true;
      break;
    }
    l->received.append(buf, static_cast<size_t>(n));
    // Checked after the whole chunk is stored, so received may pass the limit: reset_after 1 can
    // leave up to 65536 bytes.
    if (l->received.size() >= l->options.reset_after) break;
  }
  if (l->saw_end && l->options.close_delay_ms)
    std::this_thread::sleep_for(std::chrono::milliseconds(l->options.close_delay_ms));
  l->closed = true;
  // Leaving the loop by the byte limit or a receive error keeps saw_end false, which forces a
  // reset.
  close_socket(c, !l->saw_end || l->options.reset_at_end);
}

}  // namespace

bool start_listener(test_listener &l, listener_options options) {
  l.options = options;
  l.socket = listen_on_loopback(l.port);
  if (l.socket < 0) {
    l.port = 0;
    return false;
  }
  // The thread keeps this pointer, so l must stay in place until the thread is joined.
  l.thread = std::thread(serve, &l);
  return true;
}

void wait_for_client(test_listener &l) {
  // The join makes received and saw_end, which are not atomic, readable without a race.
  if (l.thread.joinable()) l.thread.join();
}

int closed_port() {
  int port = 0;
  intptr_t s = listen_on_loopback(port);
  if (s < 0) return 0;
  close_socket(s, false);
  return port;
}
