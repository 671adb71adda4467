// io_floor: the least a whole compress or restore run must do with its files, as a program of
// its own so that its start-up is the smallest a program of ours can have.
//
//   io_floor map IN OUT BYTES   maps IN read-only, reads every byte of it, and writes its first
//                               BYTES bytes (IN repeated when shorter) to a new OUT: the floor
//                               of "qzt page.bmp", with BYTES the size of the QZT file.
//   io_floor stream OUT BYTES   writes BYTES bytes to a new OUT in blocks of 1 MiB: the floor
//                               of "qzt -d page.qzt", with BYTES the size of the BMP file.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool write_all(int fd, const uint8_t *p, size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

int fail(const char *what, const char *name) {
  std::fprintf(stderr, "io_floor: %s %s\n", what, name);
  return 1;
}

int create(const char *name) { return open(name, O_WRONLY | O_CREAT | O_TRUNC, 0644); }

int map_and_write(const char *in, const char *out, size_t bytes) {
  int fd = open(in, O_RDONLY);
  if (fd < 0) return fail("cannot open", in);
  struct stat st;
  if (fstat(fd, &st) != 0 || st.st_size <= 0) return fail("cannot size", in);
  const auto size = static_cast<size_t>(st.st_size);
  void *m = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  close(fd);
  if (m == MAP_FAILED) return fail("cannot map", in);
  const auto *p = static_cast<const uint8_t *>(m);
  // Every byte is read, as the colour scan and the encoder read them.
  uint64_t sum = 0;
  for (size_t i = 0; i + 8 <= size; i += 8) {
    uint64_t w;
    std::memcpy(&w, p + i, 8);
    sum += w;
  }
  int o = create(out);
  if (o < 0) return fail("cannot create", out);
  bool ok = true;
  for (size_t done = 0; ok && done < bytes;) {
    const size_t c = bytes - done < size ? bytes - done : size;
    ok = write_all(o, p, c);
    done += c;
  }
  ok = close(o) == 0 && ok;
  munmap(m, size);
  if (!ok) return fail("cannot write", out);
  return sum == 1 ? 3 : 0;  // the sum is used, so the reads are made
}

int stream_out(const char *out, size_t bytes) {
  constexpr size_t block = 1 << 20;
  static uint8_t buf[block];
  int o = create(out);
  if (o < 0) return fail("cannot create", out);
  bool ok = true;
  for (size_t done = 0; ok && done < bytes;) {
    const size_t c = bytes - done < block ? bytes - done : block;
    std::memset(buf, static_cast<int>(done >> 20), c);  // as a decoder fills each block
    ok = write_all(o, buf, c);
    done += c;
  }
  ok = close(o) == 0 && ok;
  return ok ? 0 : fail("cannot write", out);
}

}  // namespace

int main(int argc, char **argv) {
  if (argc == 5 && std::strcmp(argv[1], "map") == 0)
    return map_and_write(argv[2], argv[3], std::strtoull(argv[4], nullptr, 10));
  if (argc == 4 && std::strcmp(argv[1], "stream") == 0) return stream_out(argv[2], std::strtoull(argv[3], nullptr, 10));
  std::fprintf(stderr, "usage: io_floor map IN OUT BYTES | io_floor stream OUT BYTES\n");
  return 2;
}
