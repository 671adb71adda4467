// lumsen's platform layer on Windows: the spooler operations are the winspool calls they are
// named after, the input stream is switched to binary mode by the C run time, TCP connections
// go through Winsock and devices through CreateFileA.
#include "platform.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace {

uint32_t get_profile_string(const char *section, const char *key, const char *fallback, char *buf,
                            uint32_t size) {
  // On Windows the "windows"/"device" entry holds the default printer's name, driver and port
  // separated by commas, not the name alone as the CUPS version returns it.
  return GetProfileStringA(section, key, fallback, buf, size);
}

int open_printer(const char *name, printer_handle *out, void *defaults) {
  // The result goes through a local handle, so the caller gets null on failure whatever
  // OpenPrinterA left behind.
  HANDLE h = nullptr;
  BOOL ok = OpenPrinterA(const_cast<char *>(name), &h, static_cast<PRINTER_DEFAULTSA *>(defaults));
  *out = ok ? h : nullptr;
  return ok;
}

uint32_t start_doc_printer(printer_handle h, uint32_t level, const doc_info_1 *doc) {
  // Rebuilt field by field because the Win32 record has non-const pointers. This is the level 1
  // layout, so `level` must be 1 for the spooler to read it correctly. A null output_file is
  // passed on as null.
  DOC_INFO_1A info;
  info.pDocName = const_cast<char *>(doc->doc_name);
  info.pOutputFile = const_cast<char *>(doc->output_file);
  info.pDatatype = const_cast<char *>(doc->datatype);
  return StartDocPrinterA(h, level, reinterpret_cast<BYTE *>(&info));
}

int write_printer(printer_handle h, const void *data, uint32_t count, uint32_t *written) {
  // DWORD and uint32_t are distinct types here, so the count goes through a local. It is copied
  // out on failure too, and is then whatever WritePrinter reported, or 0.
  DWORD n = 0;
  BOOL ok = WritePrinter(h, const_cast<void *>(data), count, &n);
  *written = n;
  return ok;
}

int end_doc_printer(printer_handle h) { return EndDocPrinter(h); }
int close_printer(printer_handle h) { return ClosePrinter(h); }
int abort_printer(printer_handle h) { return AbortPrinter(h); }
// Holds only until the next Win32 call on this thread, so it must be read directly after the
// failure.
uint32_t get_last_error() { return GetLastError(); }

// The entries must follow the field order of `spooler`. Ending, closing and aborting share one
// signature, so swapping them would still compile.
const spooler winspool = {get_profile_string, open_printer, start_doc_printer, write_printer,
                          end_doc_printer,    close_printer, abort_printer,   get_last_error};

}  // namespace

const spooler &system_spooler() { return winspool; }

// In text mode the run time would turn CR LF into LF and stop at a 0x1A byte, which would damage
// raw printer data.
void set_binary_mode(FILE *f) { _setmode(_fileno(f), _O_BINARY); }

bool is_character_device(FILE *f) {
  HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(f)));
  // A stream without a valid system handle counts as not being a character device.
  return h != INVALID_HANDLE_VALUE && GetFileType(h) == FILE_TYPE_CHAR;
}

namespace {

// The system's text for an error code, without its line end and final full stop.
std::string system_reason(DWORD code) {
  char buf[512];
  // IGNORE_INSERTS leaves placeholders such as %1 in the text as they are, since no arguments are
  // supplied for them.
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                           code, 0, buf, sizeof buf, nullptr);
  std::string r(buf, n);
  while (!r.empty() && (r.back() == '\n' || r.back() == '\r' || r.back() == '.' || r.back() == ' '))
    r.pop_back();
  // A code without a system text still gives a usable reason, such as "error 12345".
  return r.empty() ? "error " + std::to_string(code) : r;
}

bool winsock_started() {
  // The static runs WSAStartup once, on the first connection; later calls return the stored
  // result, so a failed start is not tried again.
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}

// Waits until the socket is readable (or writable) or timeout_ms passes: 1 ready, 0 timed out,
// -1 failed; `failed` set when a connect reports its failure through the exception set.
int wait_socket(SOCKET s, bool for_write, int timeout_ms, bool *failed = nullptr) {
  // Winsock reports a failed non-blocking connect in the exception set, not the writable one.
  // Without `errors`, a refused connection would look like a timeout.
  fd_set ready, errors;
  FD_ZERO(&ready);
  FD_ZERO(&errors);
  FD_SET(s, &ready);
  FD_SET(s, &errors);
  // Whole seconds and the rest in microseconds: 1500 ms becomes 1 s and 500000 us.
  timeval tv = {timeout_ms / 1000, (timeout_ms % 1000) * 1000};
  int r = select(0, for_write ? nullptr : &ready, for_write ? &ready : nullptr, &errors, &tv);
  if (failed) *failed = r > 0 && FD_ISSET(s, &errors);
  return r == SOCKET_ERROR ? -1 : r > 0 ? 1 : 0;
}

// Tries one address and returns a connected, blocking socket, or INVALID_SOCKET with the cause in
// `error`. The socket is non-blocking only during the connect, so that wait_socket can limit the
// wait.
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
    // WSAEWOULDBLOCK only means that the connect is under way; any other code is final and skips
    // the wait.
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
  // send_stream and write loops above it expect blocking calls; a non-blocking send could fail
  // with WSAEWOULDBLOCK in the middle of a job.
  nonblocking = 0;
  ioctlsocket(s, FIONBIO, &nonblocking);
  return s;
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
    // On Windows getaddrinfo returns Winsock error codes, so the system's message table covers
    // them.
    reason = system_reason(static_cast<DWORD>(r));
    return false;
  }
  int error = WSAECONNREFUSED;
  for (const addrinfo *a = list; a; a = a->ai_next) {
    // Each address gets the full timeout: a name with two silent addresses can take 60 s at 30 s
    // each. `error` keeps the cause of the latest attempt, which is the one reported.
    SOCKET s = connect_one(a, timeout_ms, error);
    if (s != INVALID_SOCKET) {
      out = static_cast<direct_handle>(s);
      break;
    }
  }
  freeaddrinfo(list);
  if (out == no_direct_handle) reason = system_reason(static_cast<DWORD>(error));
  return out != no_direct_handle;
}

bool send_stream(direct_handle h, const void *data, size_t size, std::string &reason) {
  SOCKET s = static_cast<SOCKET>(h);
  const char *p = static_cast<const char *>(data);
  while (size > 0) {
    // send takes an int length, so large buffers go in slices: 150000 bytes are offered as 65536,
    // 65536 and 18928 if each is taken whole. The loop advances by what was accepted.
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

bool finish_stream(direct_handle h, int timeout_ms, std::string &reason) {
  SOCKET s = static_cast<SOCKET>(h);
  bool ok = false;
  if (shutdown(s, SD_SEND) != 0) {
    reason = system_reason(static_cast<DWORD>(WSAGetLastError()));
  } else {
    // The tick count wraps at 2^32, but the unsigned subtraction below still gives the time left.
    // Starting at 4294967000 with 300000 ms, the deadline wraps to 299704; at tick 100, 299604 ms
    // remain. Data from the printer does not extend the deadline.
    DWORD deadline = GetTickCount() + static_cast<DWORD>(timeout_ms);
    for (;;) {
      int left = static_cast<int>(deadline - GetTickCount());
      int ready = left > 0 ? wait_socket(s, false, left) : 0;
      if (ready <= 0) {
        reason = system_reason(static_cast<DWORD>(ready == 0 ? WSAETIMEDOUT : WSAGetLastError()));
        break;
      }
      char drop[4096];
      int n = recv(s, drop, sizeof drop, 0);
      // Zero bytes means the peer has closed its side in order, the one outcome that counts as
      // success.
      if (n == 0) {
        ok = true;
        break;
      }
      if (n < 0) {
        reason = system_reason(static_cast<DWORD>(WSAGetLastError()));
        break;
      }
    }
  }
  closesocket(s);
  return ok;
}

void reset_stream(direct_handle h) {
  SOCKET s = static_cast<SOCKET>(h);
  // Lingering switched on with a time of zero makes closesocket drop unsent data and send a reset
  // instead of a normal close.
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
  // The type is known only once the file is open, so a disk file is opened first, then closed
  // again unchanged.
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
    // A device may accept only part of the data, so the next write starts after the bytes it took.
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
