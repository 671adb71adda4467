// Reading metafile headers from their bytes: the fields of the enhanced-metafile header, the
// placeable header, and the SetWindowExt record of a plain Windows metafile. Each read is
// checked against the size of the buffer before le16_at / le32_at is called.
#include "metafile_header.h"

#include <cstdlib>

#include "qzt_shared.h"

namespace {

// Enhanced-metafile header record (ENHMETAHEADER).
constexpr uint32_t emr_header = 1;
constexpr uint64_t emf_min_header = 88;  // up to and including szlMillimeters
constexpr uint64_t emf_frame_at = 24;
constexpr uint64_t emf_signature_at = 40;
constexpr uint64_t emf_device_at = 72;

// Windows metafile header (METAHEADER), 9 words.
constexpr uint64_t wmf_header_size = 18;
constexpr uint32_t wmf_header_words = 9;
constexpr uint32_t meta_eof = 0x0000;
constexpr uint32_t meta_setwindowext = 0x020C;

bool fits(std::span<const uint8_t> b, uint64_t at, uint64_t n) {
  return at <= b.size() && n <= b.size() - at;
}

int32_t s32(std::span<const uint8_t> b, uint64_t at) {
  return static_cast<int32_t>(le32_at(b, at));
}

int32_t s16(std::span<const uint8_t> b, uint64_t at) {
  return static_cast<int16_t>(static_cast<uint16_t>(le16_at(b, at)));
}

// A length in logical units at `per_inch` units per inch, in whole 0.01 mm, rounded.
int32_t to_hundredths_mm(int64_t units, int64_t per_inch) {
  int64_t v = (std::llabs(units) * 2540 * 2 + per_inch) / (2 * per_inch);
  return static_cast<int32_t>(v);
}

// A Windows metafile header at the start of `mf`: memory or disk type, 9 header words.
bool windows_metafile_header(std::span<const uint8_t> mf) {
  if (!fits(mf, 0, wmf_header_size)) return false;
  uint32_t type = le16_at(mf, 0);
  return (type == 1 || type == 2) && le16_at(mf, 2) == wmf_header_words;
}

metafile_frame reference_frame(int32_t width, int32_t height) {
  metafile_frame f;
  f.right = width;
  f.bottom = height;
  f.device_cx = reference_device_cx;
  f.device_cy = reference_device_cy;
  return f;
}

}  // namespace

bool has_enhanced_signature(std::span<const uint8_t> file) {
  return fits(file, emf_signature_at, 4) && le32_at(file, emf_signature_at) == enhanced_signature;
}

bool has_placeable_key(std::span<const uint8_t> file) {
  return fits(file, 0, 4) && le32_at(file, 0) == placeable_key;
}

bool enhanced_header_fields(std::span<const uint8_t> header, metafile_frame &out) {
  if (!fits(header, 0, emf_min_header)) return false;
  out.left = s32(header, emf_frame_at);
  out.top = s32(header, emf_frame_at + 4);
  out.right = s32(header, emf_frame_at + 8);
  out.bottom = s32(header, emf_frame_at + 12);
  out.device_cx = s32(header, emf_device_at);
  out.device_cy = s32(header, emf_device_at + 4);
  return true;
}

bool is_enhanced_metafile(std::span<const uint8_t> file) {
  if (!fits(file, 0, emf_min_header) || le32_at(file, 0) != emr_header) return false;
  uint32_t size = le32_at(file, 4);
  return size >= emf_min_header && size <= file.size() && has_enhanced_signature(file);
}

bool placeable_metafile_bits(std::span<const uint8_t> file, std::span<const uint8_t> &bits) {
  if (!has_placeable_key(file) || !fits(file, placeable_header_size + 6, 4)) return false;
  uint64_t bytes = 2ull * le32_at(file, placeable_header_size + 6);
  if (!fits(file, placeable_header_size, bytes)) return false;
  bits = file.subspan(placeable_header_size, bytes);
  return true;
}

bool placeable_frame(std::span<const uint8_t> file, metafile_frame &out) {
  std::span<const uint8_t> bits;
  if (!placeable_metafile_bits(file, bits) || !windows_metafile_header(bits)) return false;
  int64_t left = s16(file, 6), top = s16(file, 8), right = s16(file, 10), bottom = s16(file, 12);
  int64_t per_inch = le16_at(file, 14);
  if (per_inch == 0) return false;
  out = reference_frame(to_hundredths_mm(right - left, per_inch),
                        to_hundredths_mm(bottom - top, per_inch));
  return true;
}

bool plain_metafile_frame(std::span<const uint8_t> file, metafile_frame &out) {
  if (!windows_metafile_header(file)) return false;
  // Records: size in 16-bit words (at least the 3 of size and function), function, parameters.
  uint64_t at = le16_at(file, 2) * 2ull;
  while (fits(file, at, 6)) {
    uint64_t bytes = 2ull * le32_at(file, at);
    uint32_t function = le16_at(file, at + 4);
    if (bytes < 6 || !fits(file, at, bytes) || function == meta_eof) return false;
    if (function == meta_setwindowext && bytes >= 10) {
      // The parameters are stored last to first: the y extent, then the x extent.
      int64_t y = s16(file, at + 6), x = s16(file, at + 8);
      out = reference_frame(to_hundredths_mm(x, plain_metafile_units_per_inch),
                            to_hundredths_mm(y, plain_metafile_units_per_inch));
      return true;
    }
    at += bytes;
  }
  return false;
}

bool own_metafile_frame(std::span<const uint8_t> file, metafile_frame &out) {
  if (is_enhanced_metafile(file)) return enhanced_header_fields(file, out);
  if (has_enhanced_signature(file)) return false;
  if (has_placeable_key(file)) return placeable_frame(file, out);
  return plain_metafile_frame(file, out);
}
