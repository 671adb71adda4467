// The test listener's sockets on Winsock.
#include <winsock2.h>
#include <ws2tcpip.h>

#include "test_listener.h"

intptr_t listen_on_loopback(int &port) {
  // Winsock needs WSAStartup before its other calls; the static runs it once per process and keeps
  // the result, so after a failure later calls give -1 too.
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  if (!started) return -1;
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return -1;
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int len = sizeof a;
  if (bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
      getsockname(s, reinterpret_cast<sockaddr *>(&a), &len) != 0 || listen(s, 1) != 0) {
    closesocket(s);
    return -1;
  }
  port = ntohs(a.sin_port);
  return static_cast<intptr_t>(s);
}

intptr_t accept_within(intptr_t listening, int timeout_ms) {
  SOCKET s = static_cast<SOCKET>(listening);
  fd_set ready;
  FD_ZERO(&ready);
  FD_SET(s, &ready);
  // Splits the milliseconds into seconds and microseconds: 1500 becomes 1 s and 500000 µs.
  timeval tv = {timeout_ms / 1000, (timeout_ms % 1000) * 1000};
  // Winsock ignores select's first argument, so 0 will do.
  SOCKET c = select(0, &ready, nullptr, nullptr, &tv) == 1 ? accept(s, nullptr, nullptr)
                                                            : INVALID_SOCKET;
  closesocket(s);
  // SOCKET is unsigned, so failure is turned into -1 for serve, which tests for a negative handle.
  return c == INVALID_SOCKET ? -1 : static_cast<intptr_t>(c);
}

long receive_some(intptr_t s, char *buf, std::size_t size) {
  return recv(static_cast<SOCKET>(s), buf, static_cast<int>(size), 0);
}

void close_socket(intptr_t s, bool reset) {
  if (reset) {
    // With a zero linger time closesocket aborts the connection and discards unsent data.
    linger l = {1, 0};
    setsockopt(static_cast<SOCKET>(s), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char *>(&l),
               sizeof l);
  }
  closesocket(static_cast<SOCKET>(s));
}
