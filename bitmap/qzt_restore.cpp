// qzt_restore: reads and checks the QZT header and stored name, reads the body in one block,
// decodes the rows (or takes the stored ones) and writes the BMP under the stored name in the
// current directory. Every header value is checked against the file before it is used, and the
// output is created only once everything has been read and decoded.
#include "qzt_restore.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "import_plugins.h"
#include "platform.h"
#include "qzt_codec.h"
#include "qzt_format.h"
#include "qzt_shared.h"

namespace {

[[noreturn]] void damaged(const char *file, const char *why) {
  print_exit(exit_damaged, "\n%s: %s!\n", file, why);
}

void plugin_route(const char *name) {
  const char *written = plugin_image(name, 0);
  std::printf("-> %s", written);
}

bool write_all(FILE *f, const void *p, size_t n) { return n == 0 || std::fwrite(p, 1, n, f) == n; }

void write_output(const char *name, const uint8_t *a, size_t a_len, const uint8_t *b, size_t b_len) {
  std::unique_ptr<FILE, file_closer> out(std::fopen(name, "wb"));
  if (!out) error_exit(4);
  bool ok = write_all(out.get(), a, a_len) && write_all(out.get(), b, b_len);
  ok = std::fclose(out.release()) == 0 && ok;
  if (!ok) {
    std::remove(name);
    error_exit(4);
  }
}

}  // namespace

const char *unsafe_stored_name(const char *name) {
  if (name[0] == '\0') return "the stored name is empty";
  if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0 || std::strpbrk(name, "/\\:"))
    return "the stored name is not a plain file name";
  // The body of a stored file is written as it stands, and qzt loads plug-ins from the current
  // directory: a QZT file must not plant one. Windows drops trailing dots and blanks from names
  // and its "*.spi" also matches longer extensions through their short names, so the test is on
  // the extension's start, without regard to case.
  size_t end = std::strlen(name);
  while (end > 0 && (name[end - 1] == '.' || name[end - 1] == ' ')) end--;
  const char *dot = nullptr;
  for (size_t i = 0; i < end; i++)
    if (name[i] == '.') dot = name + i;
  if (dot && static_cast<size_t>(name + end - dot) >= 4) {
    char ext[4];
    for (int i = 0; i < 4; i++) ext[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(dot[i])));
    if (std::memcmp(ext, ".spi", 4) == 0 || std::memcmp(ext, ".xpi", 4) == 0)
      return "the stored name is the name of a plug-in";
  }
  return nullptr;
}

void qzt_restore(const char *name) {
  std::unique_ptr<FILE, file_closer> f(std::fopen(name, "rb"));
  if (!f) error_exit(1);
  if (export_name) {
    f.reset();
    plugin_route(name);
    return;
  }
  uint8_t head[qzt_header_size + qzt_name_limit];
  size_t got = std::fread(head, 1, sizeof head, f.get());
  if (std::ferror(f.get())) error_exit(1);  // a directory opens on POSIX but cannot be read
  if (got < 2 || head[0] != 'B' || head[1] != 'C') {
    f.reset();
    plugin_route(name);
    return;
  }
  qzt_header h;
  if (!get_qzt_header({head, got}, h)) damaged(name, "the QZT header is cut short");
  const auto *stored_name = reinterpret_cast<const char *>(head + qzt_header_size);
  if (!std::memchr(stored_name, 0, got - qzt_header_size))
    damaged(name, "the stored name has no end within 256 bytes");
  if (const char *why = unsafe_stored_name(stored_name)) damaged(name, why);
  if (platform_file_exists(stored_name)) print_exit(exit_exists, "%s already exists!", stored_name);

  if (std::fseek(f.get(), 0, SEEK_END) != 0) error_exit(1);
  const long file_size = std::ftell(f.get());
  if (file_size < 0) error_exit(1);
  const uint64_t rows_size = uint64_t(h.row_bytes) * h.height;
  if (uint64_t(h.header_offset) + h.body_size > uint64_t(file_size))
    damaged(name, "the header points past the end of the file");
  if (h.bits_offset > h.body_size) damaged(name, "the header is larger than the body");
  const bool stored = h.stored & 1;
  if (stored && h.bits_offset + rows_size > h.body_size)
    damaged(name, "the stored rows do not fit the body");
  if (!stored && rows_size > SIZE_MAX - 1) error_exit(3);

  std::unique_ptr<uint8_t[], mem_deleter> body(static_cast<uint8_t *>(mem_alloc(h.body_size)));
  if (!body) error_exit(3);
  if (std::fseek(f.get(), static_cast<long>(h.header_offset), SEEK_SET) != 0 ||
      std::fread(body.get(), 1, h.body_size, f.get()) != h.body_size)
    error_exit(1);
  f.reset();

  if (stored) {
    write_output(stored_name, body.get(), h.body_size, nullptr, 0);
    return;
  }
  std::unique_ptr<uint8_t[], mem_deleter> rows(
      static_cast<uint8_t *>(mem_alloc(static_cast<size_t>(rows_size))));
  if (!rows) error_exit(3);
  int r = qzt_decode({body.get() + h.bits_offset, h.body_size - h.bits_offset}, rows.get(), h.row_bytes,
                     h.height, h.escape);
  if (r == decode_short) damaged(name, "the coded rows end too early");
  if (r == decode_repeat_at_start) damaged(name, "the coded rows begin with a repeat");
  write_output(stored_name, body.get(), h.bits_offset, rows.get(), static_cast<size_t>(rows_size));
  std::printf("-> %s", stored_name);
}
