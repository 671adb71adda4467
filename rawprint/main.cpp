// lumsen: placeholder entry point until the program's modules land.
#include <cstdio>
int main() {
  std::fputs("lumsen: not built yet\n", stderr);
  return 1;
}
