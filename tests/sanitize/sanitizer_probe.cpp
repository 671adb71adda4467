// A program with one deliberate fault per argument, built only in the sanitizer build: the test
// beside it runs each fault and checks that the sanitizer build really stops the program on it.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {
volatile int sink;
// Sizes and indexes come through a volatile, so the compiler sees no fault to warn about.
volatile int extra = 1;
}

int main(int argc, char **argv) {
  if (argc < 2) return 2;
  std::string fault = argv[1];
  if (fault == "heap-overflow") {
    char *p = static_cast<char *>(std::malloc(8));
    std::memset(p, 0, size_t(8 + extra));
    sink = p[0];
    std::free(p);
  } else if (fault == "stack-overflow") {
    char buf[8];
    char *q = buf;
    for (int i = 0; i < 8 + extra; ++i) q[i] = char(i);
    sink = buf[3];
  } else if (fault == "use-after-free") {
    int *volatile p = static_cast<int *>(std::malloc(sizeof(int)));
    std::free(p);
    sink = *p;
  } else if (fault == "signed-overflow") {
    int x = INT_MAX;
    x += extra;
    sink = x;
  } else if (fault == "shift") {
    int s = 31 + extra;
    sink = 1 << s;
  } else if (fault == "leak") {
    void *p = std::malloc(64);
    sink = p != nullptr;
    p = nullptr;
  } else if (fault == "none") {
    std::puts("clean");
  } else {
    return 2;
  }
  return 0;
}
