// "-pfile:" against a Windows named pipe whose reader quits part way (the Win32 twin of the
// native FIFO test): a write to a pipe nobody reads any more is a reported failure, status 5.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>

#include "test_support.h"

namespace {

std::string pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; i++) s[i] = static_cast<char>((i * 131) >> 3);
  return s;
}

// The pipe's server end: it waits for lumsen to connect, reads `quit_after` bytes into `got`
// and closes its end without reading more.
void read_then_quit(HANDLE pipe, size_t quit_after, std::string *got) {
  if (!ConnectNamedPipe(pipe, nullptr) && GetLastError() != ERROR_PIPE_CONNECTED) {
    CloseHandle(pipe);
    return;
  }
  char buf[4096];
  while (got->size() < quit_after) {
    DWORD n = 0;
    DWORD want = static_cast<DWORD>(std::min(sizeof buf, quit_after - got->size()));
    if (!ReadFile(pipe, buf, want, &n, nullptr) || n == 0) break;
    got->append(buf, n);
  }
  DisconnectNamedPipe(pipe);
  CloseHandle(pipe);
}

TEST(LumsenDevice, AReaderThatQuitsIsAFailedWrite) {
  ts::temp_dir dir;
  std::string data = pattern(size_t{3} << 20);
  ASSERT_TRUE(ts::write_file(dir / "data.bin", data));
  const std::string name =
      "\\\\.\\pipe\\lumsen-test-" + std::to_string(GetCurrentProcessId()) + "-quits";
  HANDLE pipe = CreateNamedPipeA(name.c_str(), PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1,
                                 0, 65536, 0, nullptr);
  ASSERT_NE(pipe, INVALID_HANDLE_VALUE) << GetLastError();
  std::string got;
  std::thread reader(read_then_quit, pipe, size_t{8192}, &got);
  ts::run_result r = ts::run({ts::program("lumsen"), "-pfile:" + name, dir / "data.bin"});
  reader.join();
  EXPECT_EQ(r.status, 5) << r.err;
  const std::string start = "Cannot write to " + name + ": ";
  EXPECT_EQ(r.err.rfind(start, 0), 0u) << r.err;
  EXPECT_GT(r.err.size(), start.size() + 1) << r.err;
  EXPECT_TRUE(got == data.substr(0, 8192)) << "the reader got other bytes";
}

}  // namespace
