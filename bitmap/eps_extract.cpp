// Cutting the PostScript section out of an EPS file with a DOS binary header (-p). The section
// is copied to a fresh temporary file that becomes "name$" once complete (renamed over an older
// regular file of that name, or a link, which is replaced itself: nothing found at "name$" is
// ever opened or written through; anything else there is refused); then the input becomes
// "name.bak" and "name$" takes the input's name, so the input's bytes stay on disk under one
// name or the other at every step.
#include "eps_extract.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "common/byte_order.h"
#include "common/file_io.h"
#include "common/interrupt_cleanup.h"
#include "common/safe_file.h"
#include "qzt_shared.h"

namespace {

bool has_signature(FILE *in) {
  for (unsigned char want : eps_signature)
    if (std::getc(in) != want) return false;
  return true;
}

// Copies up to `length` bytes from the input's position; the copy ends early at the end of the
// input: cannot_read or cannot_write when a side fails.
qzt_status copy_section(FILE *in, FILE *out, uint32_t length) {
  unsigned char buf[16384];
  uint32_t left = length;
  while (left > 0) {
    size_t want = left < sizeof buf ? left : sizeof buf;
    size_t got = std::fread(buf, 1, want, in);
    if (got > 0 && std::fwrite(buf, 1, got, out) != got) return qzt_status::cannot_write;
    left -= static_cast<uint32_t>(got);
    if (got < want) break;
  }
  return std::ferror(in) ? qzt_status::cannot_read : qzt_status::ok;
}

}  // namespace

qzt_outcome extract_eps_postscript(const char *name, std::string &report) {
  const std::string temp = std::string(name) + "$";
  const std::string backup = std::string(name) + ".bak";

  file_ptr in;
  if (open_input(name, in) != qzt_status::ok || !has_signature(in.get())) return fail(qzt_status::not_epsf);
  uint32_t position = static_cast<uint32_t>(read_le32_or_minus_one(in.get()));
  uint32_t length = static_cast<uint32_t>(read_le32_or_minus_one(in.get()));
  // A position that cannot be reached lies past the end: nothing is copied.
  bool reachable = seek_to(in.get(), position);

  // A folder, FIFO or device at "name$" (or a link to one) is left alone: the temporary file
  // cannot be created there.
  file_replacement out;
  if (begin_replacement(out, temp.c_str(), file_mode::binary) != file_status::ok)
    return fail(qzt_status::cannot_write);
  qzt_status failure = reachable ? copy_section(in.get(), out.file.get(), length) : qzt_status::ok;
  in.reset();
  // A short copy must not take the input's place: the temporary file goes with `out`.
  if (failure != qzt_status::ok) return fail(failure);

  // The renames in one hold: an interrupt comes before them (and removes the temporary file) or
  // after them, never between.
  interrupt_hold hold;
  if (commit_replacement(out) != file_status::ok) return fail(qzt_status::cannot_write);
  if (!rename_new(name, backup.c_str())) {
    report = "Extract Postscript code in " + temp + "\n";
    return {};
  }
  if (!rename_new(temp.c_str(), name)) return fail(qzt_status::rename_failed, temp, name, backup);
  report = "Extract PostScript code.\nOriginal file -> " + backup + "\n";
  return {};
}
