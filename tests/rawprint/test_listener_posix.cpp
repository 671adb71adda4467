// The test listener on POSIX sockets.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include "test_listener.h"

namespace {

int bound_socket(int &port) {
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return -1;
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
      getsockname(s, reinterpret_cast<sockaddr *>(&a), &len) != 0) {
    close(s);
    return -1;
  }
  port = ntohs(a.sin_port);
  return s;
}

void close_with_reset(int s) {
  linger l = {1, 0};
  setsockopt(s, SOL_SOCKET, SO_LINGER, &l, sizeof l);
  close(s);
}

void serve(test_listener *l) {
  int listening = static_cast<int>(l->socket);
  pollfd p = {listening, POLLIN, 0};
  int c = poll(&p, 1, 60000) == 1 ? accept(listening, nullptr, nullptr) : -1;
  close(listening);
  if (c < 0) return;
  char buf[65536];
  for (;;) {
    ssize_t n = recv(c, buf, sizeof buf, 0);
    if (n < 0) break;
    if (n == 0) {
      l->saw_end = true;
      break;
    }
    l->received.append(buf, static_cast<size_t>(n));
    if (l->received.size() >= l->options.reset_after) break;
  }
  if (l->saw_end && l->options.close_delay_ms)
    std::this_thread::sleep_for(std::chrono::milliseconds(l->options.close_delay_ms));
  l->closed = true;
  if (!l->saw_end || l->options.reset_at_end)
    close_with_reset(c);
  else
    close(c);
}

}  // namespace

bool start_listener(test_listener &l, listener_options options) {
  l.options = options;
  int s = bound_socket(l.port);
  if (s < 0 || listen(s, 1) != 0) {
    if (s >= 0) close(s);
    l.port = 0;
    return false;
  }
  l.socket = s;
  l.thread = std::thread(serve, &l);
  return true;
}

void wait_for_client(test_listener &l) {
  if (l.thread.joinable()) l.thread.join();
}

int closed_port() {
  int port = 0;
  int s = bound_socket(port);
  if (s < 0) return 0;
  close(s);
  return port;
}
