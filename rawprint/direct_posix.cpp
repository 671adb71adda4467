// lumsen's destinations without a spooler on POSIX systems: TCP connections through the socket
// calls, whose acknowledged bytes come from Linux's count of the send queue (SIOCOUTQ), and
// devices through open and write.
#include <fcntl.h>
#include <linux/sockios.h>
#include <netdb.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform.h"

namespace {

long long now_ms() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000LL + t.tv_nsec / 1000000;
}

// Waits until the descriptor is ready for `events` or `deadline` (in now_ms terms) passes; 1
// ready, 0 timed out, -1 failed.
int wait_ready(int fd, short events, long long deadline) {
  for (;;) {
    long long left = deadline - now_ms();
    if (left <= 0) return 0;
    pollfd p = {fd, events, 0};
    int r = poll(&p, 1, static_cast<int>(left > 60000 ? 60000 : left));
    if (r > 0) return 1;
    if (r < 0 && errno != EINTR) return -1;
  }
}

// One connection attempt to one address, within the deadline; the socket or -1 with errno.
int connect_one(const addrinfo *a, long long deadline) {
  int fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
  if (fd < 0) return -1;
  int r = connect(fd, a->ai_addr, a->ai_addrlen);
  if (r != 0 && errno == EINPROGRESS) {
    int ready = wait_ready(fd, POLLOUT, deadline);
    int error = 0;
    socklen_t len = sizeof error;
    if (ready == 0)
      error = ETIMEDOUT;
    else if (ready < 0 || getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0)
      error = errno;
    r = error ? -1 : 0;
    errno = error;
  }
  if (r != 0) {
    int saved = errno;
    close(fd);
    errno = saved;
    return -1;
  }
  // Blocking from here on: each block is sent whole before the next is read.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

bool write_fully(int fd, const void *data, size_t size, bool socket, std::string &reason) {
  const char *p = static_cast<const char *>(data);
  while (size > 0) {
    // MSG_NOSIGNAL: a connection the printer has dropped gives EPIPE, not a signal.
    ssize_t n = socket ? send(fd, p, size, MSG_NOSIGNAL) : write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      reason = strerror(n < 0 ? errno : EIO);
      return false;
    }
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// The bytes sent that the peer has not acknowledged yet, the end of the data included once the
// sending side is shut down; -1 with errno when the count cannot be had.
long unacknowledged(int fd) {
  int queued = 0;
  return ioctl(fd, SIOCOUTQ, &queued) == 0 ? queued : -1;
}

// A failure the connection has recorded, such as a reset that came after the peer's close.
int pending_error(int fd) {
  int error = 0;
  socklen_t len = sizeof error;
  return getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) == 0 ? error : errno;
}

}  // namespace

bool connect_stream(const char *host, const char *port, int timeout_ms, direct_handle &out,
                    std::string &reason) {
  out = no_direct_handle;
  addrinfo hints = {};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo *list = nullptr;
  if (int r = getaddrinfo(host, port, &hints, &list); r != 0) {
    reason = r == EAI_SYSTEM ? strerror(errno) : gai_strerror(r);
    return false;
  }
  int error = ECONNREFUSED;
  for (const addrinfo *a = list; a; a = a->ai_next) {
    int fd = connect_one(a, now_ms() + timeout_ms);
    if (fd >= 0) {
      out = fd;
      break;
    }
    error = errno;
  }
  freeaddrinfo(list);
  if (out == no_direct_handle) reason = strerror(error);
  return out != no_direct_handle;
}

bool send_stream(direct_handle h, const void *data, size_t size, std::string &reason) {
  return write_fully(static_cast<int>(h), data, size, true, reason);
}

bool shut_down_sending(direct_handle h, std::string &reason) {
  if (shutdown(static_cast<int>(h), SHUT_WR) == 0) return true;
  reason = strerror(errno);
  return false;
}

long receive_stream(direct_handle h, char *buf, size_t size, int timeout_ms, std::string &reason) {
  int fd = static_cast<int>(h);
  long long deadline = now_ms() + timeout_ms;
  for (;;) {
    int ready = wait_ready(fd, POLLIN, deadline);
    if (ready <= 0) {
      reason = strerror(ready == 0 ? ETIMEDOUT : errno);
      return -1;
    }
    ssize_t n = recv(fd, buf, size, 0);
    if (n >= 0) return static_cast<long>(n);
    if (errno != EINTR) {
      reason = strerror(errno);
      return -1;
    }
  }
}

// The peer's close alone proves nothing: a peer that closes without reading (or at once after
// the connection is made) sends its end first and answers the bytes that come after it with a
// reset. So the send queue, which holds every byte until the peer acknowledges it, must empty,
// and no failure may have been recorded on the connection.
bool wait_acknowledged(direct_handle h, int timeout_ms, std::string &reason) {
  int fd = static_cast<int>(h);
  long long deadline = now_ms() + timeout_ms;
  int step_ms = 1;
  for (;;) {
    if (int error = pending_error(fd)) {
      reason = strerror(error);
      return false;
    }
    long queued = unacknowledged(fd);
    if (queued < 0) {
      reason = strerror(errno);
      return false;
    }
    if (queued == 0) return true;
    long long left = deadline - now_ms();
    if (left <= 0) {
      reason = strerror(ETIMEDOUT);
      return false;
    }
    // No event announces an acknowledgement (and a socket whose both sides are shut reports a
    // hang-up at once), so the queue is looked at again after a short sleep.
    poll(nullptr, 0, static_cast<int>(left < step_ms ? left : step_ms));
    if (step_ms < 50) step_ms *= 2;
  }
}

void close_stream(direct_handle h) { close(static_cast<int>(h)); }

void reset_stream(direct_handle h) {
  int fd = static_cast<int>(h);
  linger l = {1, 0};
  setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
  close(fd);
}

bool open_device(const char *path, direct_handle &out, std::string &reason) {
  out = no_direct_handle;
  // Never O_CREAT or O_TRUNC: a missing device node must not become a regular file that
  // stands in its place. O_NONBLOCK only for the open, so a FIFO without a reader is refused
  // at once instead of waiting.
  int fd = open(path, O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    reason = strerror(errno);
    return false;
  }
  struct stat st;
  bool stat_ok = fstat(fd, &st) == 0;
  if (!stat_ok || S_ISREG(st.st_mode)) {
    reason = stat_ok ? "a regular file is not a printer device" : strerror(errno);
    close(fd);
    return false;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  out = fd;
  return true;
}

bool write_device(direct_handle h, const void *data, size_t size, std::string &reason) {
  return write_fully(static_cast<int>(h), data, size, false, reason);
}

bool close_device(direct_handle h, std::string &reason) {
  if (close(static_cast<int>(h)) == 0) return true;
  reason = strerror(errno);
  return false;
}
