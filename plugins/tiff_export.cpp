// extif.xpi and extiff.xpi: TIFF files through libtiff, one page at the picture's depth: a
// black-and-white page as CCITT G4, a grey one as grey, another palette picture as a palette
// TIFF of 1, 4 or 8 bits, everything else as 8-bit RGB; all but G4 Deflate-compressed. The
// resolution goes into XResolution and YResolution, in inches.
#include <tiffio.h>

#include <cstdarg>
#include <cstring>
#include <memory>

#include "export_plugin.h"

#ifndef MIRTAL_TIFF_EXT
#error "MIRTAL_TIFF_EXT names the extension this plug-in writes (.tif or .tiff)"
#endif

namespace {

// Encodes a raster into a byte vector by giving libtiff callbacks over memory instead of a file.
// encode_tiff opens the handle on a memory_sink, sets the tags from the picture's depth and
// palette, packs and writes the rows from the top down, then closes the handle, which completes
// the bytes in the vector. libtiff's errors reach note_error, which raises a flag local to
// encode_tiff; the result is known only after the close.
constexpr const char *info_texts[] = {"00XN", "qzt TIFF export plug-in (libtiff)", "", MIRTAL_TIFF_EXT};

// The file grows in memory; libtiff seeks back to patch its directory.
struct memory_sink {
  std::vector<uint8_t> *bytes;
  std::size_t at = 0;
};

tmsize_t sink_read(thandle_t h, void *out, tmsize_t n) {
  auto *s = static_cast<memory_sink *>(h);
  if (n <= 0 || s->at >= s->bytes->size()) return 0;
  const std::size_t k = std::min<std::size_t>(std::size_t(n), s->bytes->size() - s->at);
  std::memcpy(out, s->bytes->data() + s->at, k);
  s->at += k;
  return tmsize_t(k);
}
tmsize_t sink_write(thandle_t h, void *data, tmsize_t n) {
  auto *s = static_cast<memory_sink *>(h);
  if (n < 0) return -1;
  // A write inside the existing bytes overwrites them, one past the end grows the vector: with 8
  // bytes and at = 4, writing 4 patches in place, writing 6 grows it to 10.
  const std::size_t end = s->at + std::size_t(n);
  if (end > s->bytes->size()) s->bytes->resize(end);
  std::memcpy(s->bytes->data() + s->at, data, std::size_t(n));
  s->at = end;
  return n;
}
toff_t sink_seek(thandle_t h, toff_t off, int whence) {
  auto *s = static_cast<memory_sink *>(h);
  const toff_t base = whence == SEEK_CUR ? s->at : whence == SEEK_END ? s->bytes->size() : 0;
  // toff_t is unsigned, so a negative offset arrives as a huge number and is refused. Testing off
  // alone first keeps base + off from wrapping. A position past the end is allowed; a later write
  // fills the gap with zeros.
  if (off > (toff_t{1} << 40) || base + off > (toff_t{1} << 40)) return toff_t(-1);
  s->at = static_cast<std::size_t>(base + off);
  return s->at;
}
// The bytes belong to encode_tiff's caller, so there is nothing to release.
int sink_close(thandle_t) { return 0; }
toff_t sink_size(thandle_t h) { return static_cast<memory_sink *>(h)->bytes->size(); }
// Zero means no mapping, which leaves libtiff to read through sink_read.
int no_map(thandle_t, void **, toff_t *) { return 0; }
void no_unmap(thandle_t, void *, toff_t) {}

int note_error(TIFF *, void *failed, const char *, const char *, va_list) {
  *static_cast<bool *>(failed) = true;
  // Nonzero marks the message as handled, so libtiff's global handler does not print it.
  return 1;
}
int ignore_warning(TIFF *, void *, const char *, const char *, va_list) { return 1; }

struct options_free {
  void operator()(TIFFOpenOptions *o) const { TIFFOpenOptionsFree(o); }
};

bool encode_tiff(const raster &r, std::vector<uint8_t> &out) {
  bool failed = false;
  std::unique_ptr<TIFFOpenOptions, options_free> opts(TIFFOpenOptionsAlloc());
  if (!opts) return false;
  TIFFOpenOptionsSetErrorHandlerExtR(opts.get(), note_error, &failed);
  TIFFOpenOptionsSetWarningHandlerExtR(opts.get(), ignore_warning, nullptr);
  out.clear();
  memory_sink sink{&out};
  TIFF *t = TIFFClientOpenExt("output", "w", &sink, sink_read, sink_write, sink_seek, sink_close, sink_size, no_map,
                              no_unmap, opts.get());
  if (!t) return false;

  // Zero means not black and white; otherwise the sign tells which index is black, positive for
  // index 1 as white.
  const int bw = black_and_white(r);
  const bool grey = r.depth <= 8 && is_grey(r);
  const int bits = r.depth == 24 ? 8 : r.depth;
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(r.width));
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(r.height));
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, uint16_t(bits));
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, uint16_t(r.depth == 24 ? 3 : 1));
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
  std::vector<uint16_t> map[3];
  if (bw) {
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, bw > 0 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_MINISWHITE);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
  } else {
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC,
                 r.depth == 24 ? PHOTOMETRIC_RGB : grey ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_PALETTE);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
    if (r.depth == 24) TIFFSetField(t, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    if (r.depth <= 8 && !grey) {
      for (auto &m : map) m.resize(r.palette.size());
      // TIFF colour maps have 16-bit entries: times 257 takes 0xFF to 65535 and 0x80 to 0x8080.
      // libtiff takes 2^bits entries from each array, so the palette must be that long.
      for (std::size_t i = 0; i < r.palette.size(); ++i)
        for (int c = 0; c < 3; ++c) map[c][i] = static_cast<uint16_t>(((r.palette[i] >> (16 - 8 * c)) & 0xFF) * 257);
      TIFFSetField(t, TIFFTAG_COLORMAP, map[0].data(), map[1].data(), map[2].data());
    }
  }
  if (r.x_dpi > 0 && r.y_dpi > 0) {
    TIFFSetField(t, TIFFTAG_XRESOLUTION, float(r.x_dpi));
    TIFFSetField(t, TIFFTAG_YRESOLUTION, float(r.y_dpi));
    TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  }
  // The default depends on the row size and the compression, so those tags must be set before
  // this.
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(t, 0));

  const std::size_t w = r.width;
  const std::size_t row = r.depth == 24 ? 3 * w : (w * r.depth + 7) / 8;
  std::vector<uint8_t> line(row);
  for (std::size_t y = 0; y < std::size_t(r.height) && !failed; ++y) {
    if (r.depth == 24) {
      std::memcpy(line.data(), &r.pixels[3 * w * y], row);
    } else {
      // The packing below only sets bits, so those of the previous row must go first.
      std::fill(line.begin(), line.end(), 0);
      for (std::size_t x = 0; x < w; ++x) {
        const std::size_t bit = x * r.depth;
        // The leftmost pixel takes the highest bits. At depth 4, pixel 1 starts at bit 4 and is
        // shifted by 0 into the low half of byte 0; pixel 2 is shifted by 4 into byte 1. An index
        // must fit in the depth, or it would spill into its neighbour.
        line[bit / 8] |= static_cast<uint8_t>(r.pixels[y * w + x] << (8 - r.depth - bit % 8));
      }
    }
    if (TIFFWriteScanline(t, line.data(), uint32_t(y), 0) < 0) failed = true;
  }
  // This also runs after a failed row, to free the handle, and can itself raise failed.
  TIFFClose(t);  // writes the directory
  return !failed;
}

}  // namespace

const export_format this_export_format = {info_texts, encode_tiff};
