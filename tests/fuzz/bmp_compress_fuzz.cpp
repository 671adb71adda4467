// Fuzz target: the BMP headers and colour analysis of the input (whole and fed in pieces), then
// the encoder on its rows. A picture that compresses must come back byte for byte up to the end
// of its pixel rows (through the QZT file and the restore run, and through the codec in memory),
// and a compress run that fails leaves no QZT file behind.
#include <algorithm>
#include <cstring>
#include <memory>

#include "bmp_input.h"
#include "fuzz_targets.h"
#include "qzt_codec.h"
#include "qzt_compress.h"
#include "qzt_fuzz.h"
#include "qzt_restore.h"

namespace {

const char *target = "bmp_compress";

void check_codec(const uint8_t *rows, uint32_t row_bytes, uint32_t height) {
  coded_stream coded;
  if (!qzt_encode(rows, row_bytes, height, coded)) return;
  const size_t size = size_t(row_bytes) * height;
  FUZZ_CHECK(target, coded.size < size, "a coded stream not shorter than the rows");
  std::unique_ptr<uint8_t[]> back(new uint8_t[size]);
  int r = qzt_decode({coded.bytes.get(), coded.size}, back.get(), row_bytes, height, coded.escape);
  FUZZ_CHECK(target, r == decode_ok, "the coded rows do not decode: " + std::to_string(r));
  FUZZ_CHECK(target, std::memcmp(back.get(), rows, size) == 0, "the rows decode differently");
}

// The analysis fed in pieces of sizes drawn from the file's last byte gives read_bmp's results.
void check_pieces(std::span<const uint8_t> f, const bmp_figures &g, const color_info &c) {
  static constexpr size_t sizes[] = {1, 3, 7, 64, 1000, 65536};
  const size_t piece = sizes[f.back() % 6];
  bmp_figures pg;
  color_info pc;
  color_scan scan;
  FUZZ_CHECK(target, read_bmp_headers(f, f.size(), pg, pc, scan) == QZT_OK, "the headers read apart fail");
  for (size_t at = pg.bits_offset; at < f.size(); at += piece)
    if (!feed_color_scan(scan, f.data() + at, std::min(piece, f.size() - at))) break;
  finish_color_scan(scan, pc);
  FUZZ_CHECK(target, pg.bits_offset == g.bits_offset && pg.row_bytes == g.row_bytes && pg.height == g.height &&
                         pg.width == g.width && pc.kind == c.kind && pc.flags == c.flags &&
                         pc.black_index == c.black_index && pc.white_index == c.white_index && pc.polarity == c.polarity,
             "the analysis in pieces of " + std::to_string(piece) + " differs");
}

}  // namespace

int fuzz_bmp_compress(fuzz_bytes input) {
  in_fuzz_folder folder;
  if (!write_whole_file("in.bmp", input)) return 0;

  bmp_figures g;
  color_info c;
  if (read_bmp(input, g, c) == QZT_OK) {
    FUZZ_CHECK(target, c.kind >= 0 && c.kind <= 7 && c.kind != 1, "kind " + std::to_string(c.kind));
    FUZZ_CHECK(target, (c.flags & ~7) == 0, "flags " + std::to_string(c.flags));
    FUZZ_CHECK(target, !(c.flags & 2) || (c.flags & 1), "found by scanning but not two-colour");
    FUZZ_CHECK(target, c.polarity == 0 || c.polarity == 1, "polarity");
    check_pieces(input, g, c);
    const uint64_t rows_size = uint64_t(g.row_bytes) * uint64_t(g.height);
    if (g.row_bytes > 0 && g.height > 0 && g.row_bytes <= UINT32_MAX && g.height <= UINT32_MAX &&
        g.bits_offset <= input.size() && rows_size <= input.size() - g.bits_offset)
      check_codec(input.data() + g.bits_offset, uint32_t(g.row_bytes), uint32_t(g.height));
  }

  if (failed(write_qzt("in.bmp", "in.qzt", "out.bmp"))) {
    FUZZ_CHECK(target, folder_names() == std::vector<std::string>{"in.bmp"},
               "a failed compress run left: " + joined(folder_names()));
    return 0;
  }
  FUZZ_CHECK(target, path_exists("in.qzt"), "compress returned without its file");
  std::string written;
  const qzt_outcome restored = qzt_restore("in.qzt", written);
  FUZZ_CHECK(target, !failed(restored), "a QZT file just written does not restore: " +
                                            status_message(restored));
  bool ok = false;
  std::string back = read_whole_file("out.bmp", &ok);
  FUZZ_CHECK(target, ok, "the restore wrote no out.bmp");
  FUZZ_CHECK(target, back.size() <= input.size() &&
                         std::memcmp(back.data(), input.data(), back.size()) == 0,
             "the restored BMP differs from the input");
  return 0;
}
