// main() of the Win32 test programs. GoogleTest on Windows keeps its per-thread values (the
// SCOPED_TRACE stack, the result reporter) in a registry that starts a watcher thread the first
// time a thread touches one. A test process lives a few milliseconds, so without care that
// thread is often still starting (not yet through the loader's thread attach) when the process
// exits, and ending a thread in that state crashes Wine 8.0 (i386) now and then: the process
// dies of SIGSEGV after the test printed PASSED. Here the main thread makes GoogleTest start
// its watcher before any test runs and waits until the thread has attached (the TLS callback
// below sees it), so at exit it is an ordinary thread blocked in a wait. Nothing about how a
// test or the process ends is changed, so every real crash still shows.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>

namespace {

HANDLE thread_attached;

void NTAPI on_tls_event(PVOID, DWORD reason, PVOID) {
  if (reason == DLL_THREAD_ATTACH && thread_attached) SetEvent(thread_attached);
}

}  // namespace

// The loader calls the callbacks of the .CRT$XL* sections for every thread it starts.
extern "C" __attribute__((section(".CRT$XLY"), used)) const PIMAGE_TLS_CALLBACK mirtal_tls_callback =
    on_tls_event;

int main(int argc, char **argv) {
  testing::InitGoogleTest(&argc, argv);
  thread_attached = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  { testing::ScopedTrace start_watcher(__FILE__, __LINE__, ""); }
  if (thread_attached && WaitForSingleObject(thread_attached, 10000) != WAIT_OBJECT_0)
    std::fprintf(stderr, "test main: GoogleTest's watcher thread did not start within 10 s\n");
  return RUN_ALL_TESTS();
}
