// make_large_bmp: a 24-bit BMP file of several GiB written as a sparse file, for the large-file
// test of qzt: most rows are holes (black pixels that take no disk), and patterned rows (runs,
// gradients, noise, a repeated row) sit at the start, across every offset 2^32 - 2^k (k >= 31)
// inside the file (for a file under 4 GiB: 2 GiB) and at the end. Built for the host in both
// builds; the test runs the program under test on its files.
//
//   make_large_bmp OUT.bmp WIDTH HEIGHT
//       the BMP (bottom-up, 600 dpi; WIDTH a multiple of 4, so rows need no padding); prints
//       its size
//   make_large_bmp --stored FROM.qzt OUT.qzt WIDTH HEIGHT
//       the stored QZT file of that BMP: the header, name and BMP headers of FROM.qzt (a QZT
//       file that qzt made of a BMP of this program of the same width, of any height) with the
//       stored flag set, no escape, and the height and sizes of this one, then the BMP's rows
//       unchanged, sparse as in the BMP; prints its size
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr uint64_t bmp_headers = 14 + 40;

void put16(uint8_t *p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
void put32(uint8_t *p, uint32_t v) {
  put16(p, v & 0xFFFF);
  put16(p + 2, v >> 16);
}
uint32_t get32(const uint8_t *p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

// The bytes of row y: pixel runs whose lengths change along the row, a grey gradient, a stretch
// of noise that does not compress, and every fourth row a copy of the row below.
void pattern_row(uint64_t y, uint8_t *row, size_t n) {
  const uint64_t source = y % 4 == 3 ? y - 1 : y;
  uint64_t s = source * 0x9E3779B97F4A7C15ull + 1;
  for (size_t i = 0; i < n; i++) {
    uint8_t b;
    if (i < n / 3) {
      b = uint8_t(((i / (3 + source % 29)) % 4) * 0x55);
    } else if (i < 2 * n / 3) {
      b = uint8_t(i / 7 + source);
    } else if (i < 2 * n / 3 + 4096) {
      s ^= s << 13;
      s ^= s >> 7;
      s ^= s << 17;
      b = uint8_t(s >> 32);
    } else {
      b = 0xFF;
    }
    row[i] = b;
  }
}

bool write_at(int fd, const uint8_t *p, size_t n, uint64_t at) {
  while (n > 0) {
    ssize_t w = pwrite(fd, p, n, static_cast<off_t>(at));
    if (w <= 0) return false;
    p += w;
    n -= size_t(w);
    at += uint64_t(w);
  }
  return true;
}

struct layout {
  uint64_t row_bytes, height, rows_size;
};

// Writes the patterned rows of the BMP's pixel data at `base` in fd: 16 rows at each end and
// 16 rows around each boundary.
bool write_rows(int fd, uint64_t base, const layout &l) {
  std::vector<uint64_t> rows;
  for (uint64_t y = 0; y < 16 && y < l.height; y++) rows.push_back(y);
  for (int k = 31; k >= 16; k--) {
    const uint64_t boundary = (uint64_t(1) << 32) - (uint64_t(1) << k);
    if (boundary >= base + l.rows_size) break;
    const uint64_t mid = (boundary - base) / l.row_bytes;
    for (uint64_t y = mid >= 8 ? mid - 8 : 0; y < mid + 8 && y < l.height; y++) rows.push_back(y);
  }
  for (uint64_t y = l.height >= 16 ? l.height - 16 : 0; y < l.height; y++) rows.push_back(y);
  std::vector<uint8_t> row(l.row_bytes);
  for (uint64_t y : rows) {
    pattern_row(y, row.data(), row.size());
    if (!write_at(fd, row.data(), row.size(), base + y * l.row_bytes)) return false;
  }
  return true;
}

int create(const char *name, uint64_t size) {
  int fd = open(name, O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (fd >= 0 && ftruncate(fd, static_cast<off_t>(size)) != 0) {
    close(fd);
    unlink(name);
    return -1;
  }
  return fd;
}

int fail(const char *what, const char *name) {
  std::fprintf(stderr, "make_large_bmp: %s %s\n", what, name);
  return 1;
}

int make_bmp(const char *out, const layout &l) {
  const uint64_t size = bmp_headers + l.rows_size;
  if (size > UINT32_MAX) return fail("too large for a BMP:", out);
  uint8_t h[bmp_headers] = {'B', 'M'};
  put32(h + 2, uint32_t(size));
  put32(h + 10, uint32_t(bmp_headers));
  put32(h + 14, 40);
  put32(h + 18, uint32_t(l.row_bytes / 3));
  put32(h + 22, uint32_t(l.height));
  put16(h + 26, 1);
  put16(h + 28, 24);
  put32(h + 34, uint32_t(l.rows_size));
  put32(h + 38, 23622);  // 600 dpi in pixels per metre
  put32(h + 42, 23622);
  int fd = create(out, size);
  if (fd < 0) return fail("cannot create", out);
  const bool ok = write_at(fd, h, sizeof h, 0) && write_rows(fd, bmp_headers, l);
  if (close(fd) != 0 || !ok) {
    unlink(out);
    return fail("cannot write", out);
  }
  std::printf("%llu\n", (unsigned long long)size);
  return 0;
}

int make_stored(const char *from, const char *out, const layout &l) {
  uint8_t head[32 + 256 + bmp_headers];
  int in = open(from, O_RDONLY);
  const ssize_t got = in >= 0 ? pread(in, head, sizeof head, 0) : -1;
  if (in >= 0) close(in);
  if (got < 32 || head[0] != 'B' || head[1] != 'C') return fail("no QZT file:", from);
  const uint64_t header_offset = get32(head + 4), bits_offset = get32(head + 8);
  const uint64_t prefix = header_offset + bits_offset;
  if (bits_offset != bmp_headers || prefix > uint64_t(got) || get32(head + 12) != l.row_bytes)
    return fail("not a QZT file of a BMP of that width:", from);
  const uint64_t body = bits_offset + l.rows_size;
  if (body > UINT32_MAX) return fail("too large for a QZT file:", out);
  head[2] = 1;  // stored
  head[3] = 0;  // no escape
  put32(head + 16, uint32_t(l.height));
  put32(head + 24, uint32_t(body));
  uint8_t *bmp = head + header_offset;
  put32(bmp + 2, uint32_t(bmp_headers + l.rows_size));
  put32(bmp + 22, uint32_t(l.height));
  put32(bmp + 34, uint32_t(l.rows_size));
  const uint64_t size = header_offset + body;
  int fd = create(out, size);
  if (fd < 0) return fail("cannot create", out);
  const bool ok = write_at(fd, head, prefix, 0) && write_rows(fd, prefix, l);
  if (close(fd) != 0 || !ok) {
    unlink(out);
    return fail("cannot write", out);
  }
  std::printf("%llu\n", (unsigned long long)size);
  return 0;
}

bool dimensions(const char *w, const char *h, layout &l) {
  const unsigned long long width = std::strtoull(w, nullptr, 10), height = std::strtoull(h, nullptr, 10);
  if (width == 0 || height == 0 || width > 0x7FFFFFFF || height > 0x7FFFFFFF) return false;
  l.row_bytes = (width * 3 + 3) / 4 * 4;
  l.height = height;
  l.rows_size = l.row_bytes * height;
  // Only whole pixels per row, so that width = row_bytes / 3 holds.
  return l.row_bytes == width * 3;
}

}  // namespace

int main(int argc, char **argv) {
  layout l;
  if (argc == 4 && dimensions(argv[2], argv[3], l)) return make_bmp(argv[1], l);
  if (argc == 6 && std::strcmp(argv[1], "--stored") == 0 && dimensions(argv[4], argv[5], l))
    return make_stored(argv[2], argv[3], l);
  std::fprintf(stderr,
               "usage: make_large_bmp OUT.bmp WIDTH HEIGHT | make_large_bmp --stored FROM.qzt OUT.qzt WIDTH "
               "HEIGHT\n");
  return 2;
}
