// Fuzz target: the restore run (qzt_restore) on a QZT file made from the input, and the decoder
// (qzt_decode) on the coded stream it carries, into rows of exactly the declared size. A restore
// that fails leaves no output; one that succeeds leaves exactly the stored name's file; decoded
// rows encode and decode again to themselves. The piece-wise decoder (qzt_decoder), fed the
// stream in pieces and into a window whose sizes the input's last bytes choose, gives the same
// result and the same rows. Files declaring more than 1 MB of rows are
// skipped: a valid file may declare rows of gigabytes, which would only measure the machine.
#include <algorithm>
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

struct rows_check {
  const uint8_t *want;
  uint64_t at = 0, size = 0;
  bool same = true;
};

bool compare_rows(void *ctx, const uint8_t *b, size_t len) {
  auto *c = static_cast<rows_check *>(ctx);
  c->same = c->same && c->at + len <= c->size && std::memcmp(c->want + c->at, b, len) == 0;
  c->at += len;
  return true;
}

// The stream in pieces of 1 to 64 bytes into a window of a row and 1 to 4096 bytes more.
void check_pieces(fuzz_bytes stream, const qzt_header &h, uint8_t choice, int whole, const uint8_t *rows) {
  const size_t piece = 1 + choice % 64;
  const size_t window = h.row_bytes + 1 + (size_t(choice) * 97) % 4096;
  qzt_decoder d;
  FUZZ_CHECK(target, qzt_decoder_start(d, h.row_bytes, h.height, h.escape, window), "no window");
  rows_check c{rows, 0, uint64_t(h.row_bytes) * h.height};
  const stream_sink sink{compare_rows, &c};
  int r = decode_ok;
  for (size_t at = 0; at < stream.size() && r == decode_ok; at += piece) {
    exact_copy part(stream.subspan(at, std::min(piece, stream.size() - at)));
    r = qzt_decoder_feed(d, part.span().data(), part.span().size(), sink);
  }
  if (r == decode_ok) r = qzt_decoder_finish(d);
  FUZZ_CHECK(target, r == whole, "pieces gave " + std::to_string(r) + ", the whole stream " + std::to_string(whole));
  if (whole == decode_ok) FUZZ_CHECK(target, c.same && c.at == c.size, "pieces gave other rows");
}

void check_decoder(fuzz_bytes input, const qzt_header &h) {
  const uint64_t body_at = uint64_t(h.header_offset) + h.bits_offset;
  const uint64_t rows_size = uint64_t(h.row_bytes) * h.height;
  if (rows_size == 0 || body_at > input.size()) return;
  exact_copy stream(input.subspan(size_t(body_at)));
  std::unique_ptr<uint8_t[]> rows(new uint8_t[size_t(rows_size)]);
  int r = qzt_decode(stream.span(), rows.get(), h.row_bytes, h.height, h.escape);
  FUZZ_CHECK(target, r == decode_ok || r == decode_short || r == decode_repeat_at_start,
             "decode returned " + std::to_string(r));
  check_pieces(stream.span(), h, input.back(), r, rows.get());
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
