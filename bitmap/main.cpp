// qzt: placeholder entry point until the program's modules land.
#include <cstdio>
int main() {
  std::fputs("qzt: not built yet\n", stderr);
  return 1;
}
