// lumsen's destinations without a spooler on Windows: TCP connections through Winsock, whose
// acknowledged end is read from the system's table of TCP connections, and devices through
// CreateFileA and WriteFile.
#include "platform.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>

#include <windows.h>

#include <cstring>
#include <vector>

namespace {

// The system's text for an error code, without its line end and final full stop.
std::string system_reason(DWORD code) {
  char buf[512];
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                           code, 0, buf, sizeof buf, nullptr);
  std::string r(buf, n);
  while (!r.empty() && (r.back() == '\n' || r.back() == '\r' || r.back() == '.' || r.back() == ' '))
    r.pop_back();
  return r.empty() ? "error " + std::to_string(code) : r;
}

bool winsock_started() {
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}

// Waits until the socket is readable (or writable) or timeout_ms passes: 1 ready, 0 timed out,
// -1 failed; `failed` set when a connect reports its failure through the exception set.
int wait_socket(SOCKET s, bool for_write, int timeout_ms, bool *failed = nullptr) {
  fd_set ready, errors;
  FD_ZERO(&ready);
  FD_ZERO(&errors);
  FD_SET(s, &ready);
  FD_SET(s, &errors);
  timeval tv = {timeout_ms / 1000, (timeout_ms % 1000) * 1000};
  int r = select(0, for_write ? nullptr : &ready, for_write ? &ready : nullptr, &errors, &tv);
  if (failed) *failed = r > 0 && FD_ISSET(s, &errors);
  return r == SOCKET_ERROR ? -1 : r > 0 ? 1 : 0;
}

SOCKET connect_one(const addrinfo *a, int timeout_ms, int &error) {
  SOCKET s = socket(a->ai_family, a->ai_socktype, a->ai_protocol);
  if (s == INVALID_SOCKET) {
    error = WSAGetLastError();
    return s;
  }
  u_long nonblocking = 1;
  ioctlsocket(s, FIONBIO, &nonblocking);
  error = 0;
  if (connect(s, a->ai_addr, static_cast<int>(a->ai_addrlen)) != 0) {
    error = WSAGetLastError();
    if (error == WSAEWOULDBLOCK) {
      bool failed = false;
      int ready = wait_socket(s, true, timeout_ms, &failed);
      error = 0;
      if (ready == 0) {
        error = WSAETIMEDOUT;
      } else if (ready < 0 || failed) {
        int len = sizeof error;
        if (getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char *>(&error), &len) != 0 ||
            error == 0)
          error = WSAECONNREFUSED;
      }
    }
  }
  if (error) {
    closesocket(s);
    return INVALID_SOCKET;
  }
  nonblocking = 0;
  ioctlsocket(s, FIONBIO, &nonblocking);
  return s;
}

// The two ends of an open connection, taken when it is made: once both sides are closed the
// socket no longer names its peer, and the table of TCP connections is searched by them.
struct connection_ends {
  SOCKET s;
  sockaddr_storage local;
  sockaddr_storage peer;
};
std::vector<connection_ends> open_connections;

const connection_ends *ends_of(SOCKET s) {
  for (const connection_ends &c : open_connections)
    if (c.s == s) return &c;
  return nullptr;
}

void forget(SOCKET s) {
  for (auto it = open_connections.begin(); it != open_connections.end(); ++it)
    if (it->s == s) {
      open_connections.erase(it);
      return;
    }
}

// A port of a table entry: the low 16 bits, in network order like the socket's own.
bool same_port(DWORD entry, u_short port) { return static_cast<u_short>(entry) == port; }

// The table of TCP connections of one address family into `table`; false when it cannot be had.
bool read_tcp_table(ULONG family, std::vector<char> &table) {
  for (int attempt = 0; attempt < 4; attempt++) {
    ULONG size = static_cast<ULONG>(table.size());
    ULONG r = family == AF_INET
                  ? GetTcpTable(reinterpret_cast<MIB_TCPTABLE *>(table.data()), &size, FALSE)
                  : GetTcp6Table(reinterpret_cast<MIB_TCP6TABLE *>(table.data()), &size, FALSE);
    if (r == NO_ERROR) return true;
    if (r != ERROR_INSUFFICIENT_BUFFER) return false;
    table.resize(size + 4096);
  }
  return false;
}

// The state of the connection in the system's table of TCP connections: a MIB_TCP_STATE value,
// 0 when the table has no such connection, -1 when the table cannot be read.
long connection_state(const connection_ends &c) {
  const ULONG family = c.local.ss_family;
  std::vector<char> table(16384);
  if (!read_tcp_table(family, table)) return -1;
  if (family == AF_INET) {
    const auto &me = reinterpret_cast<const sockaddr_in &>(c.local);
    const auto &peer = reinterpret_cast<const sockaddr_in &>(c.peer);
    const auto *t = reinterpret_cast<const MIB_TCPTABLE *>(table.data());
    for (DWORD i = 0; i < t->dwNumEntries; i++) {
      const MIB_TCPROW &e = t->table[i];
      if (e.dwLocalAddr == me.sin_addr.s_addr && same_port(e.dwLocalPort, me.sin_port) &&
          e.dwRemoteAddr == peer.sin_addr.s_addr && same_port(e.dwRemotePort, peer.sin_port))
        return static_cast<long>(e.dwState);
    }
    return 0;
  }
  const auto &me = reinterpret_cast<const sockaddr_in6 &>(c.local);
  const auto &peer = reinterpret_cast<const sockaddr_in6 &>(c.peer);
  const auto *t = reinterpret_cast<const MIB_TCP6TABLE *>(table.data());
  for (DWORD i = 0; i < t->dwNumEntries; i++) {
    const MIB_TCP6ROW &e = t->table[i];
    if (std::memcmp(&e.LocalAddr, &me.sin6_addr, 16) == 0 && same_port(e.dwLocalPort, me.sin6_port) &&
        std::memcmp(&e.RemoteAddr, &peer.sin6_addr, 16) == 0 &&
        same_port(e.dwRemotePort, peer.sin6_port))
      return static_cast<long>(e.State);
  }
  return 0;
}

}  // namespace

bool connect_stream(const char *host, const char *port, int timeout_ms, direct_handle &out,
                    std::string &reason) {
  out = no_direct_handle;
  if (!winsock_started()) {
    reason = system_reason(WSAGetLastError());
    return false;
  }
  addrinfo hints = {};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  addrinfo *list = nullptr;
  if (int r = getaddrinfo(host, port, &hints, &list); r != 0) {
    reason = system_reason(static_cast<DWORD>(r));
    return false;
  }
  int error = WSAECONNREFUSED;
  for (const addrinfo *a = list; a; a = a->ai_next) {
    SOCKET s = connect_one(a, timeout_ms, error);
    if (s == INVALID_SOCKET) continue;
    connection_ends c = {s, {}, {}};
    int local_len = sizeof c.local, peer_len = sizeof c.peer;
    if (getsockname(s, reinterpret_cast<sockaddr *>(&c.local), &local_len) != 0 ||
        getpeername(s, reinterpret_cast<sockaddr *>(&c.peer), &peer_len) != 0) {
      error = WSAGetLastError();
      closesocket(s);
      continue;
    }
    open_connections.push_back(c);
    out = static_cast<direct_handle>(s);
    break;
  }
  freeaddrinfo(list);
  if (out == no_direct_handle) reason = system_reason(static_cast<DWORD>(error));
  return out != no_direct_handle;
}

bool send_stream(direct_handle h, const void *data, size_t size, std::string &reason) {
  SOCKET s = static_cast<SOCKET>(h);
  const char *p = static_cast<const char *>(data);
  while (size > 0) {
    int n = send(s, p, static_cast<int>(size > 65536 ? 65536 : size), 0);
    if (n <= 0) {
      reason = system_reason(static_cast<DWORD>(n < 0 ? WSAGetLastError() : WSAECONNRESET));
      return false;
    }
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool shut_down_sending(direct_handle h, std::string &reason) {
  if (shutdown(static_cast<SOCKET>(h), SD_SEND) == 0) return true;
  reason = system_reason(static_cast<DWORD>(WSAGetLastError()));
  return false;
}

long receive_stream(direct_handle h, char *buf, size_t size, int timeout_ms, std::string &reason) {
  SOCKET s = static_cast<SOCKET>(h);
  // No time left is a time-out even when data are waiting, so a peer that never stops sending
  // cannot hold the end forever.
  int ready = timeout_ms > 0 ? wait_socket(s, false, timeout_ms) : 0;
  if (ready <= 0) {
    reason = system_reason(static_cast<DWORD>(ready == 0 ? WSAETIMEDOUT : WSAGetLastError()));
    return -1;
  }
  int n = recv(s, buf, static_cast<int>(size), 0);
  if (n < 0) {
    reason = system_reason(static_cast<DWORD>(WSAGetLastError()));
    return -1;
  }
  return n;
}

// Winsock tells no count of unacknowledged bytes (Wine has no SIO_TCP_INFO), so the connection's
// state answers: TIME_WAIT comes only after the peer has acknowledged the end of the data, and
// with it every byte before it, and then closed its side. Until then the end may still be on
// its way (FIN_WAIT, CLOSING). Any other state means the printer closed before it had the end
// (LAST_ACK, CLOSE_WAIT) or reset the connection (gone from the table); whether it took the
// bytes cannot be known then, so that is a failure too.
bool wait_acknowledged(direct_handle h, int timeout_ms, std::string &reason) {
  const connection_ends *c = ends_of(static_cast<SOCKET>(h));
  DWORD start = GetTickCount();
  DWORD step_ms = 1;
  for (;;) {
    long state = c ? connection_state(*c) : -1;
    if (state == MIB_TCP_STATE_TIME_WAIT) return true;
    bool ending = state == MIB_TCP_STATE_FIN_WAIT1 || state == MIB_TCP_STATE_FIN_WAIT2 ||
                  state == MIB_TCP_STATE_CLOSING;
    if (!ending) {
      reason = state < 0 ? "the printer's acknowledgement cannot be known"
                         : system_reason(WSAECONNRESET);
      return false;
    }
    if (GetTickCount() - start >= static_cast<DWORD>(timeout_ms)) {
      reason = system_reason(WSAETIMEDOUT);
      return false;
    }
    Sleep(step_ms);
    if (step_ms < 50) step_ms *= 2;
  }
}

void close_stream(direct_handle h) {
  forget(static_cast<SOCKET>(h));
  closesocket(static_cast<SOCKET>(h));
}

void reset_stream(direct_handle h) {
  SOCKET s = static_cast<SOCKET>(h);
  forget(s);
  linger l = {1, 0};
  setsockopt(s, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char *>(&l), sizeof l);
  closesocket(s);
}

bool open_device(const char *path, direct_handle &out, std::string &reason) {
  out = no_direct_handle;
  // OPEN_EXISTING: nothing is ever created in a device's place; a disk file is refused.
  HANDLE h = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    reason = system_reason(GetLastError());
    return false;
  }
  if (GetFileType(h) == FILE_TYPE_DISK) {
    CloseHandle(h);
    reason = "a regular file is not a printer device";
    return false;
  }
  out = reinterpret_cast<direct_handle>(h);
  return true;
}

bool write_device(direct_handle h, const void *data, size_t size, std::string &reason) {
  const char *p = static_cast<const char *>(data);
  while (size > 0) {
    DWORD n = 0;
    if (!WriteFile(reinterpret_cast<HANDLE>(h), p, static_cast<DWORD>(size), &n, nullptr) || n == 0) {
      reason = system_reason(GetLastError());
      return false;
    }
    p += n;
    size -= n;
  }
  return true;
}

bool close_device(direct_handle h, std::string &reason) {
  if (CloseHandle(reinterpret_cast<HANDLE>(h))) return true;
  reason = system_reason(GetLastError());
  return false;
}
