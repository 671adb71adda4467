// Win32 half of the test helpers: folders through the Win32 file API, programs through
// CreateProcessA with pipes drained by threads, so the end-to-end tests run the real .exe files
// under Wine exactly as they run natively.
#include "test_support.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <thread>

namespace ts {

const bool windows = true;
const char *const eol = "\r\n";
const char sep = '\\';

std::string self_dir() {
  char buf[MAX_PATH * 4];
  DWORD n = GetModuleFileNameA(nullptr, buf, sizeof buf);
  std::string p(buf, n);
  // Either slash may end the folder part.
  size_t slash = p.find_last_of("\\/");
  return slash == std::string::npos ? "." : p.substr(0, slash);
}

std::string program(std::string_view name) { return join(self_dir(), std::string(name) + ".exe"); }

std::string make_temp_dir() {
  char base[MAX_PATH];
  DWORD n = GetTempPathA(sizeof base, base);
  if (n == 0 || n >= sizeof base) return {};
  // The counter lives across calls, so two folders asked for within one clock tick still get
  // different names. CreateDirectoryA fails on an existing name, and the next attempt then tries a
  // new one.
  static unsigned counter = 0;
  for (int attempt = 0; attempt < 1000; attempt++) {
    std::string p = join(base, "mirtal-test-" + std::to_string(GetCurrentProcessId()) + "-" +
                                   std::to_string(GetTickCount()) + "-" + std::to_string(counter++));
    if (CreateDirectoryA(p.c_str(), nullptr)) return p;
  }
  return {};
}

void remove_tree(const std::string &path) {
  if (path.empty()) return;
  DWORD attr = GetFileAttributesA(path.c_str());
  if (attr == INVALID_FILE_ATTRIBUTES) return;
  if (!(attr & FILE_ATTRIBUTE_DIRECTORY)) {
    // DeleteFileA refuses a read-only file, so the attribute is cleared first.
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(path.c_str());
    return;
  }
  // list_dir has collected all names and closed its search handle before the first deletion, and
  // RemoveDirectoryA needs the folder empty.
  for (const std::string &name : list_dir(path)) remove_tree(join(path, name));
  RemoveDirectoryA(path.c_str());
}

std::vector<std::string> list_dir(const std::string &path) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA fd;
  HANDLE h = FindFirstFileA(join(path, "*").c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) return names;
  do {
    if (!strcmp(fd.cFileName, ".") || !strcmp(fd.cFileName, "..")) continue;
    names.push_back(fd.cFileName);
  } while (FindNextFileA(h, &fd));
  FindClose(h);
  std::sort(names.begin(), names.end());
  return names;
}

// Quotes one argument by the rules that the C run time's argument parser undoes.
static std::string quote_arg(const std::string &a) {
  // An argument without blanks or quotes passes as it is, backslashes included. An empty one needs
  // the quotes, or it would vanish from the command line.
  if (!a.empty() && a.find_first_of(" \t\"") == std::string::npos) return a;
  std::string r = "\"";
  size_t backslashes = 0;
  for (char c : a) {
    if (c == '\\') {
      backslashes++;
      continue;
    }
    // Backslashes are special only before a quote: there each is doubled and one more escapes the
    // quote, so \" becomes \\\". Elsewhere they are copied unchanged.
    if (c == '"') r.append(backslashes * 2 + 1, '\\');
    else r.append(backslashes, '\\');
    backslashes = 0;
    r += c;
  }
  r.append(backslashes * 2, '\\');
  r += '"';
  return r;
}

// Runs on its own thread until the last write end of the pipe is closed; dest must not be read
// before that thread is joined.
static void drain(HANDLE h, std::string *dest) {
  char buf[65536];
  DWORD got;
  while (ReadFile(h, buf, sizeof buf, &got, nullptr) && got > 0) dest->append(buf, got);
}

static std::string environment_block(const run_options &options) {
  std::vector<std::string> vars;
  if (char *env = GetEnvironmentStringsA()) {
    for (char *p = env; *p; p += strlen(p) + 1) vars.push_back(p);
    FreeEnvironmentStringsA(env);
  }
  for (auto &kv : options.env) {
    // The "=" belongs to the key, so setting PATH leaves PATHEXT alone. The comparison ignores
    // case, as Windows does for variable names, so an existing "Path" is replaced.
    std::string key = kv.first + "=";
    vars.erase(std::remove_if(vars.begin(), vars.end(),
                              [&](const std::string &v) { return _strnicmp(v.c_str(), key.c_str(), key.size()) == 0; }),
               vars.end());
    vars.push_back(key + kv.second);
  }
  std::string block;
  for (auto &v : vars) {
    block += v;
    block += '\0';
  }
  // An empty string ends the block: A=1 and B=2 give "A=1", null, "B=2", null, null.
  block += '\0';
  return block;
}

run_result run(const std::vector<std::string> &argv, const run_options &options) {
  run_result r;
  if (argv.empty()) return r;
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE out_read, out_write, err_read, err_write, in_read = nullptr, in_write = nullptr;
  if (!CreatePipe(&out_read, &out_write, &sa, 0) || !CreatePipe(&err_read, &err_write, &sa, 0)) return r;
  // The child should inherit only its own pipe ends. Were in_write inherited too, the child would
  // hold its own input open and never see its end.
  SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(err_read, HANDLE_FLAG_INHERIT, 0);
  if (options.input) {
    if (!CreatePipe(&in_read, &in_write, &sa, 0)) return r;
    SetHandleInformation(in_write, HANDLE_FLAG_INHERIT, 0);
  } else {
    std::string name = options.input_file.empty() ? "NUL" : options.input_file;
    in_read = CreateFileA(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                          OPEN_EXISTING, 0, nullptr);
  }

  std::string cmd;
  for (auto &a : argv) {
    if (!cmd.empty()) cmd += ' ';
    // CreateProcessA takes one string, which the child's run time splits again, so each argument
    // is quoted by itself, argv[0] included.
    cmd += quote_arg(a);
  }
  std::vector<char> cmdline(cmd.begin(), cmd.end());
  cmdline.push_back('\0');
  std::string env = environment_block(options);

  STARTUPINFOA si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = in_read;
  si.hStdOutput = out_write;
  si.hStdError = err_write;
  PROCESS_INFORMATION pi{};
  BOOL ok = CreateProcessA(argv[0].c_str(), cmdline.data(), nullptr, nullptr, TRUE, 0, env.data(),
                           options.cwd.empty() ? nullptr : options.cwd.c_str(), &si, &pi);
  // The parent's copies must be closed, or the drain threads would never see the end of the output
  // and the joins below would hang.
  CloseHandle(out_write);
  CloseHandle(err_write);
  if (in_read && in_read != INVALID_HANDLE_VALUE) CloseHandle(in_read);
  // Status stays -1, and no thread has been started yet that would need joining.
  if (!ok) {
    CloseHandle(out_read);
    CloseHandle(err_read);
    if (in_write) CloseHandle(in_write);
    return r;
  }
  // Each pipe gets its own thread, so a child that fills one of them is not held up while this
  // thread waits for the process.
  std::thread out_thread(drain, out_read, &r.out);
  std::thread err_thread(drain, err_read, &r.err);
  std::thread in_thread;
  if (in_write) {
    // The lambda holds references to locals of run, so it must be joined before run returns.
    in_thread = std::thread([&] {
      const std::string &data = *options.input;
      size_t done = 0;
      while (done < data.size()) {
        DWORD w = 0;
        // Pieces of at most 65536 bytes fit a DWORD for any input size: 150000 bytes are offered
        // as 65536, 65536 and 18928 when each write takes its whole piece.
        DWORD chunk = static_cast<DWORD>(std::min<size_t>(data.size() - done, 65536));
        // A child that has closed its input makes the write fail; the hook and the close below
        // still run.
        if (!WriteFile(in_write, data.data() + done, chunk, &w, nullptr) || w == 0) break;
        done += w;
      }
      if (options.before_input_end) options.before_input_end();
      CloseHandle(in_write);
    });
  }
  if (WaitForSingleObject(pi.hProcess, options.timeout_seconds * 1000u) == WAIT_TIMEOUT) {
    TerminateProcess(pi.hProcess, 255);
    r.timed_out = true;
    // Termination is not immediate, and the exit code is final only once the process has ended.
    WaitForSingleObject(pi.hProcess, INFINITE);
  }
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  if (in_thread.joinable()) in_thread.join();
  out_thread.join();
  err_thread.join();
  CloseHandle(out_read);
  CloseHandle(err_read);
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  // Crash codes turn negative here: 0xC0000005 becomes -1073741819. The test below wants both top
  // bits set, which an ordinary status such as 3 does not have.
  r.status = static_cast<int>(code);
  // An unhandled exception ends a process with its NTSTATUS (0xC0000005 and the like).
  r.signalled = !r.timed_out && (code & 0xC0000000u) == 0xC0000000u;
  return r;
}

}  // namespace ts
