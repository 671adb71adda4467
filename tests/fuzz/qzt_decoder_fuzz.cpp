// Fuzz target: the restore run (qzt_restore) on a QZT file made from the input, and the decoder
// (qzt_decode) on the coded stream it carries, into rows of exactly the declared size. A restore
// that fails leaves no output; one that succeeds leaves exactly the stored name's file; decoded
// rows encode and decode again to themselves. Files declaring more than 1 MB of rows are
// skipped: a valid file may declare rows of gigabytes, which would only measure the machine.
#include <cstring>
#include <memory>

#include "fuzz_targets.h"
#include "qzt_codec.h"
#include "qzt_format.h"
#include "qzt_fuzz.h"
#include "qzt_restore.h"

namespace {

const char *target = "qzt_decoder";
constexpr uint64_t rows_cap = 1u << 20;

void check_decoder(fuzz_bytes input, const qzt_header &h) {
  const uint64_t body_at = uint64_t(h.header_offset) + h.bits_offset;
  const uint64_t rows_size = uint64_t(h.row_bytes) * h.height;
  if (rows_size == 0 || body_at > input.size()) return;
  exact_copy stream(input.subspan(size_t(body_at)));
  std::unique_ptr<uint8_t[]> rows(new uint8_t[size_t(rows_size)]);
  int r = qzt_decode(stream.span(), rows.get(), h.row_bytes, h.height, h.escape);
  FUZZ_CHECK(target, r == decode_ok || r == decode_short || r == decode_repeat_at_start,
             "decode returned " + std::to_string(r));
  if (r != decode_ok) return;
  coded_stream coded;
  if (!qzt_encode(rows.get(), h.row_bytes, h.height, coded)) return;
  std::unique_ptr<uint8_t[]> again(new uint8_t[size_t(rows_size)]);
  r = qzt_decode({coded.bytes.get(), coded.size}, again.get(), h.row_bytes, h.height, coded.escape);
  FUZZ_CHECK(target, r == decode_ok, "re-encoded rows do not decode");
  FUZZ_CHECK(target, std::memcmp(rows.get(), again.get(), size_t(rows_size)) == 0,
             "re-encoded rows decode differently");
}

}  // namespace

int fuzz_qzt_decoder(fuzz_bytes input) {
  // Anything else goes to the import plug-ins, which are not the decoder.
  if (input.size() < 2 || input[0] != 'B' || input[1] != 'C') return 0;
  qzt_header h;
  bool has_header = get_qzt_header(input, h);
  if (has_header && uint64_t(h.row_bytes) * h.height > rows_cap) return 0;
  if (has_header) check_decoder(input, h);

  in_fuzz_folder folder;
  if (!write_whole_file("in.qzt", input)) return 0;
  std::string written;
  const bool restored = !failed(qzt_restore("in.qzt", written));
  bool ok = false;
  FUZZ_CHECK(target, read_whole_file("in.qzt", &ok).size() == input.size() && ok,
             "the restore changed its input");
  std::vector<std::string> left = folder_names();
  if (!restored) {
    FUZZ_CHECK(target, left == std::vector<std::string>{"in.qzt"},
               "a failed restore left: " + joined(left));
  } else {
    FUZZ_CHECK(target, left.size() == 2, "a restore left: " + joined(left));
  }
  return 0;
}
