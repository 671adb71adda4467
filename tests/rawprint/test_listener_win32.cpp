// The test listener on Winsock.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <chrono>

#include "test_listener.h"

namespace {

SOCKET bound_socket(int &port) {
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  if (!started) return INVALID_SOCKET;
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return s;
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int len = sizeof a;
  if (bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
      getsockname(s, reinterpret_cast<sockaddr *>(&a), &len) != 0) {
    closesocket(s);
    return INVALID_SOCKET;
  }
  port = ntohs(a.sin_port);
  return s;
}

void close_with_reset(SOCKET s) {
  linger l = {1, 0};
  setsockopt(s, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char *>(&l), sizeof l);
  closesocket(s);
}

void serve(test_listener *l) {
  SOCKET listening = static_cast<SOCKET>(l->socket);
  fd_set ready;
  FD_ZERO(&ready);
  FD_SET(listening, &ready);
  timeval tv = {60, 0};
  SOCKET c = select(0, &ready, nullptr, nullptr, &tv) == 1 ? accept(listening, nullptr, nullptr)
                                                             : INVALID_SOCKET;
  closesocket(listening);
  if (c == INVALID_SOCKET) return;
  char buf[65536];
  for (;;) {
    int n = recv(c, buf, sizeof buf, 0);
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
    closesocket(c);
}

}  // namespace

bool start_listener(test_listener &l, listener_options options) {
  l.options = options;
  SOCKET s = bound_socket(l.port);
  if (s == INVALID_SOCKET || listen(s, 1) != 0) {
    if (s != INVALID_SOCKET) closesocket(s);
    l.port = 0;
    return false;
  }
  l.socket = static_cast<intptr_t>(s);
  l.thread = std::thread(serve, &l);
  return true;
}

void wait_for_client(test_listener &l) {
  if (l.thread.joinable()) l.thread.join();
}

int closed_port() {
  int port = 0;
  SOCKET s = bound_socket(port);
  if (s == INVALID_SOCKET) return 0;
  closesocket(s);
  return port;
}
