// qzt_restore: reads and checks the QZT header and stored name, then streams the body: the BMP
// headers and a stored body are copied in blocks, coded rows are decoded a window at a time, and
// the BMP is written beside the stored name in the current directory as the rows complete, and
// takes that name once it is whole. Every header value is checked against the file before the
// output is created; a body that turns out broken or unreadable removes the output again.
#include "qzt_restore.h"

#include <algorithm>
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

// The body is read in blocks of this size, and the rows are decoded into a window of about
// rows_window bytes (at least a few rows), which goes to the output whenever it is full.
constexpr size_t read_size = 64 << 10;
constexpr size_t rows_window = 256 << 10;

// The BMP being written: a temporary file beside it that takes the stored name only at the
// end, and only when nothing of that name exists by then (a file made meanwhile by a second run
// restoring the same name, or a dangling link, is "already exists"), so nothing is ever written
// through a link or over another file, and the name never holds a part of a picture. Unless
// finish() succeeds, the temporary file is removed (by an interrupt too).
struct new_output {
  const char *name;
  file_replacement r;
  explicit new_output(const char *n) : name(n) {}
  qzt_status create() {
    // Something other than a file there (made since the check) is there all the same.
    const file_status s = begin_replacement(r, name, file_mode::binary);
    if (s == file_status::not_regular) return qzt_status::exists;
    if (s != file_status::ok) return qzt_status::cannot_write;
    // Every write is a large block, or the BMP headers once: the stream's own buffer would
    // only copy them again.
    std::setvbuf(r.file.get(), nullptr, _IONBF, 0);
    return qzt_status::ok;
  }
  FILE *stream() const { return r.file.get(); }
  qzt_status finish() {
    switch (commit_new_replacement(r)) {
      case file_status::ok: return qzt_status::ok;
      case file_status::exists: return qzt_status::exists;
      default: return qzt_status::cannot_write;
    }
  }
};

bool put_rows(void *ctx, const uint8_t *bytes, size_t len) {
  return write_all(static_cast<FILE *>(ctx), bytes, len);
}

// The body in order, from the bytes of it that the first read of the file already holds and
// then from the file in blocks.
struct body_reader {
  FILE *f;
  std::span<const uint8_t> held;  // the body's first bytes, read with the header
  uint64_t left;                  // bytes of the body not yet given out
  uint8_t *block;
  // The next piece of the body (empty once it is all given out); false when the file ends
  // early or a read fails.
  bool next(std::span<const uint8_t> &piece) {
    size_t n = static_cast<size_t>(std::min<uint64_t>(left, held.empty() ? read_size : held.size()));
    if (!held.empty()) {
      piece = held.first(n);
      held = {};
    } else {
      if (read_block(f, block, n) != n) return false;
      piece = {block, n};
    }
    left -= n;
    return true;
  }
};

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

qzt_outcome qzt_restore(const char *name, std::string &written, const qzt_options &options, std::string *lines) {
  written.clear();
  file_ptr f;
  if (qzt_status s = open_input(name, f); s != qzt_status::ok) return fail(s);
  uint8_t head[qzt_header_size + qzt_name_limit];
  size_t got = std::fread(head, 1, sizeof head, f.get());
  if (std::ferror(f.get())) return fail(qzt_status::cannot_read);
  if (got < 2 || head[0] != 'B' || head[1] != 'C') {
    f.reset();
    plugin_report report;
    qzt_outcome o = plugin_image(name, plugin_request::convert, options, written, &report);
    if (lines) *lines = report.lines;
    return o;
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

  uint64_t file_size = 0;
  if (!regular_file_size(f.get(), file_size)) return fail(qzt_status::cannot_read);
  if (qzt_status why = status_of(qzt_body_status(h, file_size)); why != qzt_status::ok) return fail(why, name);

  // Everything is allocated before the output is created; the rows' window holds at least a
  // few rows, so that its copy of the last row stays small beside what it writes.
  qzt_decoder dec;
  if (!stored && !qzt_decoder_start(dec, h.row_bytes, h.height, h.escape,
                                    static_cast<size_t>(std::min<uint64_t>(
                                        SIZE_MAX, std::max<uint64_t>(rows_window, 4 * uint64_t(h.row_bytes))))))
    return fail(qzt_status::no_memory);
  std::unique_ptr<uint8_t[], mem_deleter> block(static_cast<uint8_t *>(mem_alloc(read_size)));
  if (!block) return fail(qzt_status::no_memory);
  body_reader body{f.get(), {}, h.body_size, block.get()};
  if (h.header_offset <= got) {
    body.held = std::span<const uint8_t>(head, got).subspan(h.header_offset);
  } else if (!seek_to(f.get(), h.header_offset)) {
    return fail(qzt_status::cannot_read);
  }

  new_output out(stored_name);
  if (qzt_status s = out.create(); s != qzt_status::ok)
    return s == qzt_status::exists ? fail(s, stored_name) : fail(s);
  uint64_t headers_left = stored ? h.body_size : h.bits_offset;
  platform_reserve_file(out.stream(), headers_left + (stored ? 0 : dec.left));
  const stream_sink sink{put_rows, out.stream()};
  // The BMP headers (or the stored body) are copied; the coded rows go through the decoder,
  // whose last bytes end the reading: what follows them in the body is not needed.
  while (headers_left > 0 || (!stored && dec.left > 0)) {
    std::span<const uint8_t> piece;
    if (!body.next(piece)) return fail(qzt_status::cannot_read);
    if (piece.empty()) break;
    const size_t copy = static_cast<size_t>(std::min<uint64_t>(headers_left, piece.size()));
    if (!write_all(out.stream(), piece.data(), copy)) return fail(qzt_status::cannot_write);
    headers_left -= copy;
    if (stored || copy == piece.size()) continue;
    int r = qzt_decoder_feed(dec, piece.data() + copy, piece.size() - copy, sink);
    if (r == decode_repeat_at_start) return fail(qzt_status::coded_rows_repeat_first, name);
    if (r != decode_ok) return fail(qzt_status::cannot_write);
  }
  if (!stored && qzt_decoder_finish(dec) != decode_ok) return fail(qzt_status::coded_rows_short, name);
  f.reset();
  if (qzt_status s = out.finish(); s != qzt_status::ok)
    return s == qzt_status::exists ? fail(s, stored_name) : fail(s);
  if (!stored) written = stored_name;
  return {};
}
