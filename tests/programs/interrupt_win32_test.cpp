// Runs of qzt ended by Ctrl-C while they write, in the Win32 build: afterwards the folder holds
// exactly what it held before (no temporary file, no part of an output, the older file byte for
// byte), and the program ended with STATUS_CONTROL_C_EXIT, as a console program ended by Ctrl-C.
//
// The program runs in a console of its own (a console control event reaches only the processes
// of one console); once the file it writes has reached a size, the test suspends its main
// thread, attaches to that console and sends Ctrl-C to it (the handler runs on a thread of its
// own). Wine delivers Ctrl-C this way; it cannot send Ctrl-Break to
// another process, and a console's closing cannot be made without a window, so those two events
// (which the program handles in the same way) are not shown here.
#include <gtest/gtest.h>
#include <windows.h>

#include <map>
#include <string>
#include <vector>

#include "large_inputs.h"
#include "test_support.h"

namespace {

using names = std::vector<std::string>;

std::map<std::string, uint64_t> sizes_in(const std::string &dir) {
  std::map<std::string, uint64_t> out;
  WIN32_FIND_DATAA d;
  HANDLE h = FindFirstFileA((dir + "\\*").c_str(), &d);
  if (h == INVALID_HANDLE_VALUE) return out;
  do {
    const std::string n = d.cFileName;
    if (n != "." && n != "..") out[n] = (uint64_t(d.nFileSizeHigh) << 32) | d.nFileSizeLow;
  } while (FindNextFileA(h, &d));
  FindClose(h);
  return out;
}

// Starts the program in `cwd` in a new console, its standard handles on NUL.
bool start_in_console(const std::vector<std::string> &argv, const std::string &cwd, PROCESS_INFORMATION &pi) {
  std::string cmd;
  for (const auto &a : argv) cmd += (cmd.empty() ? "\"" : " \"") + a + "\"";
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE null = CreateFileA("NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                            OPEN_EXISTING, 0, nullptr);
  STARTUPINFOA si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = si.hStdOutput = si.hStdError = null;
  // The child inherits whether Ctrl-C is ignored: it must not be (a test run may have it so).
  SetConsoleCtrlHandler(nullptr, FALSE);
  const BOOL ok = CreateProcessA(argv[0].c_str(), cmd.data(), nullptr, nullptr, TRUE, CREATE_NEW_CONSOLE,
                                 nullptr, cwd.c_str(), &si, &pi);
  CloseHandle(null);
  return ok != 0;
}

// Ctrl-C to every process of the program's console; this process ignores it meanwhile.
bool send_ctrl_c(DWORD pid) {
  FreeConsole();
  if (!AttachConsole(pid)) return false;
  SetConsoleCtrlHandler(nullptr, TRUE);
  const BOOL sent = GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
  FreeConsole();
  SetConsoleCtrlHandler(nullptr, FALSE);
  return sent != 0;
}

TEST(Interrupt, QztLeavesNothingAfterCtrlC) {
  large_inputs in;
  ASSERT_TRUE(in.made);
  struct mode_case {
    const char *what;
    std::vector<std::string> args;
    const char *output;
    bool older;
    bool inputs;  // the inputs are copied into the run's folder
  } modes[] = {
      {"compress", {"n.bmp"}, "n.qzt", true, true},
      {"-d of a stored QZT file", {"-d", "..\\n.qzt"}, "n.bmp", false, false},
      {"-d of a coded QZT file", {"-d", "..\\c.qzt"}, "c.bmp", false, false},
      {"-d through the import plug-in", {"-d", "..\\pic.x"}, "pic.bmp", false, false},
      {"-x through the export plug-in", {"-x", "..\\pic.x", "out.tga"}, "out.tga", true, false},
      {"-p", {"-p", "big.eps"}, "big.eps", true, true},
  };
  const uint64_t points[] = {1, 18u << 20};
  int turn = 0;
  for (const auto &m : modes) {
    for (uint64_t point : points) {
      SCOPED_TRACE(std::string(m.what) + " at " + std::to_string(point) + " bytes");
      const std::string dir = in.dir / ("run" + std::to_string(turn++));
      ASSERT_TRUE(CreateDirectoryA(dir.c_str(), nullptr));
      if (m.inputs) {
        for (const char *n : {"n.bmp", "big.eps"})
          ASSERT_TRUE(CopyFileA((in.dir / n).c_str(), ts::join(dir, n).c_str(), TRUE));
      }
      const std::string out = ts::join(dir, m.output);
      const std::string older = "an older file of that name\n";
      if (m.older && std::string(m.output) != "big.eps") {
        ASSERT_TRUE(ts::write_file(out, older));
      }
      const auto before = sizes_in(dir);
      const std::string kept = m.older ? ts::read_file(out).value_or("") : "";

      std::vector<std::string> argv{ts::program("qzt")};
      argv.insert(argv.end(), m.args.begin(), m.args.end());
      PROCESS_INFORMATION pi;
      ASSERT_TRUE(start_in_console(argv, dir, pi));
      std::string grown;
      bool ended = false;
      while (grown.empty() && !ended) {
        ended = WaitForSingleObject(pi.hProcess, 0) == WAIT_OBJECT_0;
        for (const auto &[n, s] : sizes_in(dir))
          if (s >= point && !before.count(n)) grown = n;
      }
      // Held at this point (its main thread, which does the writing, suspended) until the
      // handler has ended it; resumed when it has not ended after a while: an export plug-in
      // holds the file open (the handler waits for it to close the file), the main thread was
      // inside a registry change, or it holds a lock of the system's that Wine needs to start
      // the handler's thread. The handler then still comes long before the write's end. The
      // hold is long: on a loaded machine Wine may take seconds to start the handler's thread,
      // and a thread resumed too early can finish a fast write (a stored picture's copy) first.
      SuspendThread(pi.hThread);
      EXPECT_FALSE(ended) << "the run ended first";
      EXPECT_TRUE(grown.rfind(std::string(m.output) + ".~", 0) == 0 ||
                  grown.rfind(std::string(m.output) + "$.~", 0) == 0)
          << grown;
      EXPECT_TRUE(send_ctrl_c(pi.dwProcessId));
      if (WaitForSingleObject(pi.hProcess, 20000) != WAIT_OBJECT_0)
        ResumeThread(pi.hThread);
      EXPECT_EQ(WaitForSingleObject(pi.hProcess, 60000), WAIT_OBJECT_0);
      DWORD code = 0;
      GetExitCodeProcess(pi.hProcess, &code);
      CloseHandle(pi.hThread);
      CloseHandle(pi.hProcess);
      EXPECT_EQ(code, 0xC000013Au);
      EXPECT_EQ(sizes_in(dir), before);
      if (m.older) {
        EXPECT_TRUE(ts::read_file(out).value_or("") == kept);
      }
      // Nothing blocks the next run: it writes the whole output (once for each mode).
      if (point == points[std::size(points) - 1]) {
        ts::run_result again = ts::run(argv, {.cwd = dir});
        EXPECT_EQ(again.status, 0) << again.out;
      }
      ts::remove_tree(dir);
    }
  }
}

}  // namespace
