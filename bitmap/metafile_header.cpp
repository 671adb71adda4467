// Reading metafile headers and records through a metafile_source: the fields of the
// enhanced-metafile header and the checks made on it, the placeable header, and the records of
// a plain Windows metafile that give it a frame. Every read goes through one bounded reader
// with a fixed buffer, which refuses bytes past the end of the file.
#include "metafile_header.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "common/byte_order.h"
#include "qzt_shared.h"

namespace {

// Enhanced-metafile header record (ENHMETAHEADER).
constexpr uint32_t emr_header = 1;
constexpr uint64_t emf_min_header = 88;  // up to and including szlMillimeters
constexpr uint64_t emf_read_header = 100;
constexpr uint64_t emf_frame_at = 24;
constexpr uint64_t emf_signature_at = 40;
constexpr uint64_t emf_bytes_at = 48;
constexpr uint64_t emf_records_at = 52;
constexpr uint64_t emf_device_at = 72;
constexpr uint64_t emf_min_record = 8;

// The comment records in which GDI carries an enhanced metafile inside a Windows metafile
// (META_ESCAPE, MFCOMMENT): escape function at 6, its byte count at 8, the identifier "WMFC"
// at 10, comment type 1 at 14, version, checksum and flags, the count of such records at 28,
// then this record's bytes of the metafile at 32, the bytes still to come at 36, the whole
// metafile's size at 40 and the bytes themselves from 44.
constexpr uint32_t meta_escape = 0x0626;
constexpr uint32_t mfcomment = 0x000F;
constexpr uint32_t wmfc_identifier = 0x43464D57;
constexpr uint32_t wmfc_enhanced = 1;
constexpr size_t wmfc_data_at = 44;
constexpr uint64_t wmfc_fields = wmfc_data_at - 10;  // what the byte count counts besides the data

// Windows metafile header (METAHEADER), 9 words.
constexpr uint64_t wmf_header_size = 18;
constexpr uint32_t wmf_header_words = 9;

// Mapping modes.
constexpr int mm_text = 1, mm_lometric = 2, mm_himetric = 3, mm_loenglish = 4,
              mm_hienglish = 5, mm_twips = 6, mm_isotropic = 7, mm_anisotropic = 8;

// Logical units per inch of the fixed mapping modes, 0 for the others.
int32_t fixed_units_per_inch(int mode) {
  switch (mode) {
    case mm_lometric: return 254;
    case mm_himetric: return 2540;
    case mm_loenglish: return 100;
    case mm_hienglish: return 1000;
    case mm_twips: return 1440;
    default: return 0;
  }
}

// Sequential reads of a source through a fixed buffer: a read inside the buffered window is a
// copy, any other refills the window from the requested offset.
struct source_reader {
  const metafile_source &src;
  uint8_t buf[16384];
  uint64_t start = 0;
  size_t len = 0;

  explicit source_reader(const metafile_source &s) : src(s) {}

  // Copies n bytes (at most the buffer's size) at offset `at`; false past the end of the file
  // or when the file cannot be read.
  bool get(uint64_t at, size_t n, uint8_t *out) {
    if (n > sizeof buf || at > src.size || n > src.size - at) return false;
    if (at < start || at + n > start + len) {
      size_t want = static_cast<size_t>(std::min<uint64_t>(sizeof buf, src.size - at));
      len = 0;
      if (!src.read(src.context, at, buf, want)) return false;
      start = at;
      len = want;
    }
    std::memcpy(out, buf + (at - start), n);
    return true;
  }
  bool u16(uint64_t at, uint32_t &v) {
    uint8_t b[2];
    if (!get(at, 2, b)) return false;
    v = get_le16_or_minus_one(b, 0);
    return true;
  }
  bool u32(uint64_t at, uint32_t &v) {
    uint8_t b[4];
    if (!get(at, 4, b)) return false;
    v = get_le32_or_minus_one(b, 0);
    return true;
  }
};

int32_t s32(std::span<const uint8_t> b, uint64_t at) {
  return static_cast<int32_t>(get_le32_or_minus_one(b, at));
}

int32_t s16(std::span<const uint8_t> b, uint64_t at) {
  return static_cast<int16_t>(static_cast<uint16_t>(get_le16_or_minus_one(b, at)));
}

// A length in logical units at `per_inch` units per inch, in whole 0.01 mm, rounded.
int32_t to_hundredths_mm(int64_t units, int64_t per_inch) {
  int64_t v = (std::llabs(units) * 2540 * 2 + per_inch) / (2 * per_inch);
  return static_cast<int32_t>(v);
}

metafile_frame reference_frame(int64_t width, int64_t height, int64_t per_inch) {
  metafile_frame f;
  f.right = to_hundredths_mm(width, per_inch);
  f.bottom = to_hundredths_mm(height, per_inch);
  f.device_cx = reference_device_cx;
  f.device_cy = reference_device_cy;
  return f;
}

// A Windows metafile header at `at`: memory or disk type, 9 header words.
bool windows_metafile_header(source_reader &r, uint64_t at) {
  uint8_t h[wmf_header_size];
  if (!r.get(at, sizeof h, h)) return false;
  uint32_t type = get_le16_or_minus_one(h, 0);
  return (type == 1 || type == 2) && get_le16_or_minus_one(h, 2) == wmf_header_words;
}

// The records of a plain Windows metafile, one at a time; parameters are 16-bit words.
struct wmf_record {
  source_reader &r;
  uint64_t params_at = 0;
  uint64_t params = 0;  // the words present in the file (a cut last record has fewer)

  bool param(uint64_t i, int32_t &v) {
    uint32_t w;
    if (i >= params || !r.u16(params_at + 2 * i, w)) return false;
    v = static_cast<int16_t>(static_cast<uint16_t>(w));
    return true;
  }
};

// A window or viewport extent: the first record of its kind counts.
struct extent {
  bool set = false;
  int32_t x = 0, y = 0;
};

// The extent of a SetWindowExt or SetViewportExt record (y, then x), unless one came before.
void first_extent(wmf_record &rec, extent &e) {
  int32_t y, x;
  if (e.set || !rec.param(0, y) || !rec.param(1, x)) return;
  e = {true, x, y};
}

// The box around the points that the drawing records touch.
struct drawn_box {
  bool any = false;
  int32_t min_x = 0, min_y = 0, max_x = 0, max_y = 0;
  void add(int32_t x, int32_t y) {
    if (!any) {
      min_x = max_x = x;
      min_y = max_y = y;
      any = true;
      return;
    }
    min_x = std::min(min_x, x);
    max_x = std::max(max_x, x);
    min_y = std::min(min_y, y);
    max_y = std::max(max_y, y);
  }
};

// A point stored as y then x at parameter i.
void add_yx(wmf_record &rec, uint64_t i, drawn_box &box) {
  int32_t y, x;
  if (rec.param(i, y) && rec.param(i + 1, x)) box.add(x, y);
}

// A rectangle stored as bottom, right, top, left from parameter i.
void add_rect(wmf_record &rec, uint64_t i, drawn_box &box) {
  add_yx(rec, i, box);
  add_yx(rec, i + 2, box);
}

// A destination stored as height, width, y, x from parameter i.
void add_dest(wmf_record &rec, uint64_t i, drawn_box &box) {
  int32_t h, w, y, x;
  if (!rec.param(i, h) || !rec.param(i + 1, w) || !rec.param(i + 2, y) || !rec.param(i + 3, x))
    return;
  box.add(x, y);
  box.add(x + w, y + h);
}

// `n` points stored as x, y pairs from parameter i.
void add_points(wmf_record &rec, uint64_t i, uint64_t n, drawn_box &box) {
  for (uint64_t k = 0; k < n; k++) {
    int32_t x, y;
    if (!rec.param(i + 2 * k, x) || !rec.param(i + 2 * k + 1, y)) return;
    box.add(x, y);
  }
}

// Adds what a drawing record touches; other records are passed over.
void add_drawing(uint32_t function, wmf_record &rec, drawn_box &box) {
  int32_t n;
  switch (function) {
    case 0x0213:  // LineTo
    case 0x0214:  // MoveTo
    case 0x0A32:  // ExtTextOut: y, x, count, options, ...
      add_yx(rec, 0, box);
      break;
    case 0x041F:  // SetPixel: colour (2 words), y, x
      add_yx(rec, 2, box);
      break;
    case 0x0521:  // TextOut: count, the string padded to whole words, y, x
      if (rec.param(0, n) && n >= 0) add_yx(rec, 1 + (static_cast<uint64_t>(n) + 1) / 2, box);
      break;
    case 0x041B:  // Rectangle
    case 0x0418:  // Ellipse
      add_rect(rec, 0, box);
      break;
    case 0x061C:  // RoundRect: corner height and width first
      add_rect(rec, 2, box);
      break;
    case 0x0817:  // Arc
    case 0x081A:  // Pie
    case 0x0830:  // Chord: the end and start points first
      add_rect(rec, 4, box);
      break;
    case 0x061D:  // PatBlt: raster operation (2 words) first
      add_dest(rec, 2, box);
      break;
    case 0x0F43:  // StretchDIB: raster operation, colour usage, source box first
      add_dest(rec, 7, box);
      break;
    case 0x0940:  // DIBBitBlt: raster operation, source point first
    case 0x0B41:  // DIBStretchBlt: raster operation, source box first
    {
      // Without a bitmap the record has its base size and one reserved word after the
      // raster operation.
      uint64_t base = function >> 8;
      uint64_t at = (function == 0x0940 ? 4 : 6) + (rec.params == base ? 1 : 0);
      add_dest(rec, at, box);
      break;
    }
    case 0x0324:  // Polygon
    case 0x0325:  // Polyline: count, then the points
      if (rec.param(0, n) && n > 0) add_points(rec, 1, static_cast<uint64_t>(n), box);
      break;
    case 0x0538: {  // PolyPolygon: polygon count, the point counts, then all points
      int32_t polygons;
      if (!rec.param(0, polygons) || polygons <= 0) break;
      uint64_t total = 0;
      for (int32_t k = 0; k < polygons; k++) {
        if (!rec.param(1 + static_cast<uint64_t>(k), n)) return;
        if (n > 0) total += static_cast<uint64_t>(n);
      }
      add_points(rec, 1 + static_cast<uint64_t>(polygons), total, box);
      break;
    }
    default:
      break;
  }
}

}  // namespace

metafile_source memory_source(std::span<const uint8_t> &bytes) {
  metafile_source s;
  s.size = bytes.size();
  s.context = &bytes;
  s.read = [](void *context, uint64_t at, uint8_t *out, size_t n) {
    auto &b = *static_cast<std::span<const uint8_t> *>(context);
    if (at > b.size() || n > b.size() - at) return false;
    if (n) std::memcpy(out, b.data() + at, n);
    return true;
  };
  return s;
}

bool sound_frame(const metafile_frame &f) {
  return int64_t{f.right} > f.left && int64_t{f.bottom} > f.top && f.device_cx > 0 &&
         f.device_cy > 0;
}

metafile_kind metafile_kind_of(const metafile_source &src) {
  source_reader r(src);
  uint32_t v;
  if (r.u32(emf_signature_at, v) && v == enhanced_signature)
    return r.u32(0, v) && v == emr_header ? metafile_kind::enhanced
                                          : metafile_kind::damaged_enhanced;
  if (r.u32(0, v) && v == placeable_key) return metafile_kind::placeable;
  return metafile_kind::plain;
}

bool enhanced_header_fields(std::span<const uint8_t> header, metafile_frame &out) {
  if (header.size() < emf_min_header) return false;
  out.left = s32(header, emf_frame_at);
  out.top = s32(header, emf_frame_at + 4);
  out.right = s32(header, emf_frame_at + 8);
  out.bottom = s32(header, emf_frame_at + 12);
  out.device_cx = s32(header, emf_device_at);
  out.device_cy = s32(header, emf_device_at + 4);
  return true;
}

namespace {

// The checks on an enhanced metafile's header, given its first bytes (up to 100) and the size
// of the whole metafile: type 1, the signature, a record size from 88 bytes up to the size, a
// total of bytes from the record size up to the size, a count of records from 1 up to what
// that total can hold.
bool checked_enhanced_header(std::span<const uint8_t> first, uint64_t size,
                             metafile_frame &out) {
  if (first.size() < 8 || get_le32_or_minus_one(first, 0) != emr_header) return false;
  uint64_t record = get_le32_or_minus_one(first, 4);
  if (record < emf_min_header || record > size) return false;
  size_t n = static_cast<size_t>(std::min<uint64_t>(record, emf_read_header));
  if (first.size() < n) return false;
  std::span<const uint8_t> header = first.first(n);
  uint64_t bytes = get_le32_or_minus_one(header, emf_bytes_at), records = get_le32_or_minus_one(header, emf_records_at);
  if (get_le32_or_minus_one(header, emf_signature_at) != enhanced_signature) return false;
  if (bytes < record || bytes > size) return false;
  if (records < 1 || records > bytes / emf_min_record) return false;
  return enhanced_header_fields(header, out);
}

}  // namespace

bool enhanced_metafile_frame(const metafile_source &src, metafile_frame &out) {
  source_reader r(src);
  uint8_t h[emf_read_header];
  size_t n = static_cast<size_t>(std::min<uint64_t>(src.size, emf_read_header));
  if (!r.get(0, n, h)) return false;
  return checked_enhanced_header(std::span<const uint8_t>(h, n), src.size, out);
}

embedded_enhanced embedded_enhanced_frame(const metafile_source &src, metafile_frame &out) {
  source_reader r(src);
  if (!windows_metafile_header(r, 0)) return embedded_enhanced::none;
  uint8_t head[emf_read_header];
  uint64_t have = 0, want = 0, total = 0, carried = 0;

  // The comment records come first: look at the escape records before any other record.
  uint64_t at = wmf_header_size;
  uint32_t words, function;
  while (r.u32(at, words) && r.u16(at + 4, function) && function == meta_escape) {
    if (words < 3) return embedded_enhanced::none;  // damage: left to the plain rule
    uint64_t record = 2ull * words;
    uint8_t c[wmfc_data_at];
    if (record >= wmfc_data_at && r.get(at, sizeof c, c) && get_le16_or_minus_one(c, 6) == mfcomment &&
        get_le32_or_minus_one(c, 10) == wmfc_identifier && get_le32_or_minus_one(c, 14) == wmfc_enhanced) {
      // One chunk of the enhanced metafile: its bytes must lie inside the record and the
      // file, and the chunks must add up to the size the first one states.
      uint64_t chunk = get_le32_or_minus_one(c, 32), remaining = get_le32_or_minus_one(c, 36), size = get_le32_or_minus_one(c, 40);
      if (have == 0 && carried == 0) {
        if (size < emf_min_header || size > src.size) return embedded_enhanced::damaged;
        total = size;
        want = std::min<uint64_t>(total, emf_read_header);
      }
      if (size != total || chunk > record - wmfc_data_at || chunk + wmfc_fields > get_le16_or_minus_one(c, 8) ||
          chunk > total - carried || remaining != total - carried - chunk)
        return embedded_enhanced::damaged;
      size_t take = static_cast<size_t>(std::min<uint64_t>(chunk, want - have));
      if (take > 0 && !r.get(at + wmfc_data_at, take, head + have))
        return embedded_enhanced::damaged;
      have += take;
      carried += chunk;
      if (have == want)
        return checked_enhanced_header(std::span<const uint8_t>(head, have), total, out)
                   ? embedded_enhanced::found
                   : embedded_enhanced::damaged;
    } else if (carried > 0) {
      break;  // another escape amid the chunks
    }
    at += record;
  }
  return carried > 0 ? embedded_enhanced::damaged : embedded_enhanced::none;
}

bool placeable_frame(const metafile_source &src, metafile_frame &out) {
  source_reader r(src);
  uint8_t h[placeable_header_size];
  if (!r.get(0, sizeof h, h) || get_le32_or_minus_one(h, 0) != placeable_key) return false;
  if (!windows_metafile_header(r, placeable_header_size)) return false;
  int64_t left = s16(h, 6), top = s16(h, 8), right = s16(h, 10), bottom = s16(h, 12);
  int64_t per_inch = get_le16_or_minus_one(h, 14);
  if (per_inch == 0) return false;
  out = reference_frame(right - left, bottom - top, per_inch);
  return true;
}

bool plain_metafile_frame(const metafile_source &src, metafile_frame &out, bool *map_mode) {
  source_reader r(src);
  if (map_mode) *map_mode = false;
  if (!windows_metafile_header(r, 0)) return false;
  int mode = 0;
  extent window, viewport;
  drawn_box box;

  // Records: size in 16-bit words (at least the 3 of size and function), function, parameters.
  uint64_t at = wmf_header_size;
  uint32_t words, function;
  while (r.u32(at, words) && r.u16(at + 4, function)) {
    if (words < 3) return false;
    if (function == 0x0000) break;  // end of file
    wmf_record rec{r, at + 6, 0};
    uint64_t present = (src.size - rec.params_at) / 2;
    rec.params = std::min<uint64_t>(words - 3, present);
    int32_t a;
    switch (function) {
      case 0x0103:  // SetMapMode
        if (mode == 0 && rec.param(0, a)) mode = a;
        if (map_mode) *map_mode = true;
        break;
      case 0x020C:  // SetWindowExt
        first_extent(rec, window);
        break;
      case 0x020E:  // SetViewportExt
        first_extent(rec, viewport);
        break;
      default:
        add_drawing(function, rec, box);
        break;
    }
    at += 2ull * words;
  }

  if (mode == 0) mode = mm_text;
  int64_t drawn_w = int64_t{box.max_x} - box.min_x, drawn_h = int64_t{box.max_y} - box.min_y;
  if (int32_t per_inch = fixed_units_per_inch(mode)) {
    if (!box.any) return false;
    out = reference_frame(drawn_w, drawn_h, per_inch);
  } else if ((mode == mm_isotropic || mode == mm_anisotropic) && viewport.set) {
    out = reference_frame(viewport.x, viewport.y, device_pixels_per_inch);
  } else if (window.set) {
    out = reference_frame(window.x, window.y, window_units_per_inch);
  } else if (box.any) {
    out = reference_frame(drawn_w, drawn_h, device_pixels_per_inch);
  } else {
    return false;
  }
  return true;
}

bool own_metafile_frame(const metafile_source &src, metafile_frame &out) {
  switch (metafile_kind_of(src)) {
    case metafile_kind::enhanced: return enhanced_metafile_frame(src, out);
    case metafile_kind::damaged_enhanced: return false;
    case metafile_kind::placeable: return placeable_frame(src, out);
    case metafile_kind::plain:
      switch (embedded_enhanced_frame(src, out)) {
        case embedded_enhanced::found: return true;
        case embedded_enhanced::damaged: return false;
        case embedded_enhanced::none: return plain_metafile_frame(src, out);
      }
  }
  return false;
}

bool own_metafile_frame(std::span<const uint8_t> file, metafile_frame &out) {
  return own_metafile_frame(memory_source(file), out);
}
