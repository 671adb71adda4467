// Fuzz target: image_info on the headers of a BMP file ("BM") or of a QZT file ("BC", through
// the BMP headers it carries, reached the way the command line reaches them), in information
// mode and in bounding-box mode in pixels, at 300 dpi and at the header's own resolution (-b:auto).
// A bounding-box text is one or more whole lines, the first beginning with "%%BoundingBox:".
#include <cstdio>
#include <memory>

#include "common/byte_order.h"
#include "fuzz_targets.h"
#include "image_info.h"
#include "qzt_fuzz.h"
#include "qzt_shared.h"

namespace {

const char *target = "image_info";

struct closer {
  void operator()(FILE *f) const { std::fclose(f); }
};

void describe(bool qzt, int mode, int32_t dpi, bool own = false) {
  std::unique_ptr<FILE, closer> f(std::fopen("in.pic", "rb"));
  if (!f) return;
  uint64_t size = 0;
  if (qzt) {
    // The command line refuses a header offset past the end first.
    std::fseek(f.get(), 4, SEEK_SET);
    uint32_t header_offset = uint32_t(read_le32_or_minus_one(f.get()));
    std::fseek(f.get(), 0, SEEK_END);
    long end = std::ftell(f.get());
    if (end < 0 || header_offset > uint64_t(end)) return;
    size = uint64_t(end);
    std::fseek(f.get(), long(header_offset), SEEK_SET);
  }
  qzt_options options;
  options.bb_dpi = dpi;
  options.bb_auto = own;
  std::string t;
  bb_resolution at;
  const qzt_outcome o = image_info(f.get(), size, mode, options, t, at);
  if (failed(o)) {
    FUZZ_CHECK(target, exit_status(o.status) == 13, "image_info failed with " + status_message(o));
    return;
  }
  if (mode != 2) return;
  FUZZ_CHECK(target, t.rfind("%%BoundingBox:", 0) == 0 && !t.empty() && t.back() == '\n',
             "bounding-box text: " + t);
}

}  // namespace

int fuzz_image_info(fuzz_bytes input) {
  if (input.size() < 2 || input[0] != 'B' || (input[1] != 'M' && input[1] != 'C')) return 0;
  in_fuzz_folder folder;
  if (!write_whole_file("in.pic", input)) return 0;
  bool qzt = input[1] == 'C';
  describe(qzt, 1, -1);
  describe(qzt, 2, 0);
  describe(qzt, 2, 300);
  describe(qzt, 2, 0, true);
  return 0;
}
