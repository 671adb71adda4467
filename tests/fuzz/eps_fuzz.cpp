// Fuzz target: eps_bbox and the extraction of the PostScript section (-p) on an EPS file made
// from the input. A bounding-box text is one line beginning with "%%BoundingBox:". An
// extraction that succeeds leaves the section (cut at the end of the file) under the input's
// name and the former file byte for byte under the backup name, and no temporary file; one
// that fails leaves the input untouched and nothing else.
#include <cstring>

#include "common/byte_order.h"
#include "eps_bbox.h"
#include "eps_extract.h"
#include "fuzz_targets.h"
#include "qzt_fuzz.h"
#include "qzt_shared.h"

namespace {
const char *target = "eps";
}

int fuzz_eps(fuzz_bytes input) {
  in_fuzz_folder folder;
  if (!write_whole_file("in.eps", input)) return 0;
  const std::string original(reinterpret_cast<const char *>(input.data()), input.size());

  const std::string t = eps_bbox("in.eps");
  if (!t.empty()) {
    FUZZ_CHECK(target, t.rfind("%%BoundingBox: ", 0) == 0 && t.back() == '\n' &&
                           t.find('\n') == t.size() - 1,
               "bounding-box text: " + t);
  }

  std::string report;
  const bool extracted = !failed(extract_eps_postscript("in.eps", report));
  std::vector<std::string> left = folder_names();
  bool ok = false;
  if (!extracted) {
    FUZZ_CHECK(target, left == std::vector<std::string>{"in.eps"},
               "a failed extraction left: " + joined(left));
    FUZZ_CHECK(target, read_whole_file("in.eps") == original, "a failed extraction changed the file");
    return 0;
  }
  FUZZ_CHECK(target, input.size() >= 4 &&
                         std::memcmp(input.data(), "\xC5\xD0\xD3\xC6", 4) == 0,
             "extracted from a file without the signature");
  FUZZ_CHECK(target, (left == std::vector<std::string>{"in.eps", "in.eps.bak"}),
             "an extraction left: " + joined(left));
  FUZZ_CHECK(target, read_whole_file("in.eps.bak", &ok) == original && ok,
             "the backup is not the former file");
  if (input.size() >= 12) {
    uint64_t at = get_le32_or_minus_one(input, 4), length = get_le32_or_minus_one(input, 8);
    std::string expected;
    if (at < input.size()) expected = original.substr(size_t(at), size_t(std::min<uint64_t>(length, input.size() - at)));
    FUZZ_CHECK(target, read_whole_file("in.eps") == expected, "the section is not what was cut");
  }
  return 0;
}
