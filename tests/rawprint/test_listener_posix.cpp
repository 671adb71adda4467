// The test listener's sockets on POSIX.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "test_listener.h"

intptr_t listen_on_loopback(int &port) {
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return -1;
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  // The zeroed address asks for port 0, so bind picks a free one and getsockname writes it back
  // into a, in network byte order.
  if (bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
      getsockname(s, reinterpret_cast<sockaddr *>(&a), &len) != 0 || listen(s, 1) != 0) {
    close(s);
    return -1;
  }
  port = ntohs(a.sin_port);
  return s;
}

intptr_t accept_within(intptr_t listening, int timeout_ms) {
  int s = static_cast<int>(listening);
  pollfd p = {s, POLLIN, 0};
  // A result of 1 means a client is waiting; on a time-out (0) accept is skipped, as it would
  // block.
  int c = poll(&p, 1, timeout_ms) == 1 ? accept(s, nullptr, nullptr) : -1;
  close(s);
  return c;
}

long receive_some(intptr_t s, char *buf, std::size_t size) {
  return static_cast<long>(recv(static_cast<int>(s), buf, size, 0));
}

void close_socket(intptr_t s, bool reset) {
  if (reset) {
    // Lingering switched on with zero seconds makes close drop unsent data and send a reset
    // instead of the normal end.
    linger l = {1, 0};
    setsockopt(static_cast<int>(s), SOL_SOCKET, SO_LINGER, &l, sizeof l);
  }
  close(static_cast<int>(s));
}
