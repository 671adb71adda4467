// Fuzz target: the metafile header reader on a file made from the input: our own reader of
// enhanced, placeable and plain metafiles (and of enhanced ones carried in a plain one's
// comment records) over the bytes (a source that refuses every read past
// the input's end), and metafile_bbox over the file (the platform's reader: ours natively, our
// checks and then GDI on Win32). A bounding-box text begins with
// "%%BoundingBox: 0 0 " and is made of whole lines.
#include "fuzz_targets.h"
#include "metafile_bbox.h"
#include "metafile_header.h"
#include "qzt_fuzz.h"
#include "qzt_shared.h"

namespace {
const char *target = "metafile";
}

int fuzz_metafile(fuzz_bytes input) {
  exact_copy bytes(input);
  metafile_frame frame;
  own_metafile_frame(bytes.span(), frame);
  std::span<const uint8_t> view = bytes.span();
  const metafile_source src = memory_source(view);
  if (metafile_kind_of(src) == metafile_kind::plain &&
      embedded_enhanced_frame(src, frame) == embedded_enhanced::found)
    FUZZ_CHECK(target, own_metafile_frame(bytes.span(), frame),
               "a carried enhanced metafile's frame not taken");
  enhanced_header_fields(bytes.span(), frame);

  in_fuzz_folder folder;
  if (!write_whole_file("in.wmf", input)) return 0;
  std::string t;
  const qzt_status s = metafile_bbox("in.wmf", t);
  FUZZ_CHECK(target, s == qzt_status::ok, "metafile_bbox failed: " + status_message(fail(s)));
  if (!t.empty()) {
    FUZZ_CHECK(target, t.rfind("%%BoundingBox: 0 0 ", 0) == 0 && t.back() == '\n',
               "bounding-box text: " + t);
  }
  FUZZ_CHECK(target, folder_names() == std::vector<std::string>{"in.wmf"},
             "metafile_bbox left: " + joined(folder_names()));
  return 0;
}
