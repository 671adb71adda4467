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

#include "common/safe_file.h"
#include "import_plugins.h"
#include "platform.h"
#include "qzt_codec.h"
#include "qzt_format.h"
#include "qzt_shared.h"

namespace {

// The BMP is created exclusively: a file made meanwhile (a second run restoring the same name)
// or a dangling link of that name makes the creation fail, so nothing is ever written through
// a link or over another file. A failed write removes the file this run created.
qzt_outcome write_output(const char *name, const uint8_t *a, size_t a_len, const uint8_t *b, size_t b_len) {
  file_ptr out;
  file_status s = create_new_file(name, file_mode::binary, out);
  if (s == file_status::exists) return fail(qzt_status::exists, name);
  if (s != file_status::ok) return fail(qzt_status::cannot_write);
  bool ok = write_all(out.get(), a, a_len) && write_all(out.get(), b, b_len);
  ok = close_file(out) && ok;
  if (!ok) {
    std::remove(name);
    return fail(qzt_status::cannot_write);
  }
  return {};
}

}  // namespace

qzt_status unsafe_stored_name(const char *name) {
  if (name[0] == '\0') return qzt_status::stored_name_empty;
  // Terminals and scripts that list the folder would take such bytes for commands.
  for (const char *p = name; *p; p++)
    if (static_cast<unsigned char>(*p) < 0x20 || *p == 0x7F) return qzt_status::stored_name_control;
  if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0 || std::strpbrk(name, "/\\:"))
    return qzt_status::stored_name_not_plain;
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
      return qzt_status::stored_name_plugin;
  }
  return qzt_status::ok;
}

qzt_outcome qzt_restore(const char *name, std::string &written) {
  written.clear();
  file_ptr f;
  if (qzt_status s = open_input(name, f); s != qzt_status::ok) return fail(s);
  uint8_t head[qzt_header_size + qzt_name_limit];
  size_t got = std::fread(head, 1, sizeof head, f.get());
  if (std::ferror(f.get())) return fail(qzt_status::cannot_read);
  if (got < 2 || head[0] != 'B' || head[1] != 'C') {
    f.reset();
    return plugin_image(name, 0, qzt_options{}, written);
  }
  qzt_header h;
  if (!get_qzt_header({head, got}, h)) return fail(qzt_status::header_cut_short, name);
  const auto *stored_name = reinterpret_cast<const char *>(head + qzt_header_size);
  if (!std::memchr(stored_name, 0, got - qzt_header_size))
    return fail(got < sizeof head ? qzt_status::stored_name_cut_short : qzt_status::stored_name_unended, name);
  if (qzt_status why = unsafe_stored_name(stored_name); why != qzt_status::ok) return fail(why, name);
  // The BMP's size must fit the 32-bit size field of its file header (a stored body always
  // does); this is known from the header alone, before anything is allocated.
  const uint64_t rows_size = uint64_t(h.row_bytes) * h.height;
  const bool stored = h.stored & 1;
  if (!stored && h.bits_offset + rows_size > UINT32_MAX)
    return fail(qzt_status::too_large_for_bmp, name);
  if (file_exists(stored_name)) return fail(qzt_status::exists, stored_name);

  if (std::fseek(f.get(), 0, SEEK_END) != 0) return fail(qzt_status::cannot_read);
  const long file_size = std::ftell(f.get());
  if (file_size < 0) return fail(qzt_status::cannot_read);
  if (qzt_status why = qzt_body_status(h, uint64_t(file_size)); why != qzt_status::ok) return fail(why, name);
  if (!stored && rows_size > SIZE_MAX - 1) return fail(qzt_status::no_memory);

  std::unique_ptr<uint8_t[], mem_deleter> body(static_cast<uint8_t *>(mem_alloc(h.body_size)));
  if (!body) return fail(qzt_status::no_memory);
  if (std::fseek(f.get(), static_cast<long>(h.header_offset), SEEK_SET) != 0 ||
      std::fread(body.get(), 1, h.body_size, f.get()) != h.body_size)
    return fail(qzt_status::cannot_read);
  f.reset();

  if (stored) return write_output(stored_name, body.get(), h.body_size, nullptr, 0);
  std::unique_ptr<uint8_t[], mem_deleter> rows(
      static_cast<uint8_t *>(mem_alloc(static_cast<size_t>(rows_size))));
  if (!rows) return fail(qzt_status::no_memory);
  int r = qzt_decode({body.get() + h.bits_offset, h.body_size - h.bits_offset}, rows.get(), h.row_bytes,
                     h.height, h.escape);
  if (r == decode_short) return fail(qzt_status::coded_rows_short, name);
  if (r == decode_repeat_at_start) return fail(qzt_status::coded_rows_repeat_first, name);
  qzt_outcome o = write_output(stored_name, body.get(), h.bits_offset, rows.get(), static_cast<size_t>(rows_size));
  if (failed(o)) return o;
  written = stored_name;
  return {};
}
