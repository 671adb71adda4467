// iftiff.spi: TIFF pictures through libtiff, the first page: uncompressed, PackBits, LZW,
// Deflate and CCITT G3/G4 among others. Bilevel pages stay 1-bit, grey ones of 4 or 8 bits and
// palette ones of 4 or 8 bits keep their depth; everything else is read through libtiff's RGBA
// path as 24-bit RGB. XResolution, YResolution and ResolutionUnit give the resolution.
#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <memory>
#include <vector>

#include "import_plugin.h"

namespace {

// Turns the first page of a TIFF held in memory into a raster. decode_tiff opens the bytes through
// the mem_ callbacks, picks a depth from the tags, has start_raster prepare the raster, and then
// fills it: read_index_rows unpacks one-sample pages, libtiff's RGBA reader handles the rest. An
// error reported to note_error makes the outcome import_broken, even when the calls themselves
// succeeded.
constexpr const char *info_texts[] = {
    "00IN",
    "qzt TIFF import plug-in (libtiff)",
    "*.tif;*.tiff",
    "TIFF pictures",
};

// No single allocation of libtiff may be larger than this.
constexpr tmsize_t max_tiff_alloc = tmsize_t{256} << 20;

bool sniff_tiff(std::span<const uint8_t> head) {
  if (head.size() < 4) return false;
  const uint8_t *b = head.data();
  // "II" files store numbers low byte first, "MM" files high byte first, hence the swapped
  // positions. 42 is classic TIFF, 43 BigTIFF.
  return (b[0] == 'I' && b[1] == 'I' && (b[2] == 42 || b[2] == 43) && b[3] == 0) ||
         (b[0] == 'M' && b[1] == 'M' && b[2] == 0 && (b[3] == 42 || b[3] == 43));
}

struct memory_file {
  std::span<const uint8_t> bytes;
  toff_t at = 0;
};

tmsize_t mem_read(thandle_t h, void *out, tmsize_t n) {
  auto *m = static_cast<memory_file *>(h);
  if (n <= 0 || m->at >= m->bytes.size()) return 0;
  // A read across the end is cut short, and one starting at or past it gives 0, so damaged offsets
  // cannot lead outside the span.
  const toff_t k = std::min<toff_t>(toff_t(n), m->bytes.size() - m->at);
  std::memcpy(out, m->bytes.data() + m->at, k);
  m->at += k;
  return tmsize_t(k);
}
tmsize_t mem_write(thandle_t, void *, tmsize_t) { return 0; }
toff_t mem_seek(thandle_t h, toff_t off, int whence) {
  auto *m = static_cast<memory_file *>(h);
  toff_t base = whence == SEEK_CUR ? m->at : whence == SEEK_END ? m->bytes.size() : 0;
  // Refuses a sum that would wrap around 64 bits. A position past the end is accepted here and
  // gives empty reads.
  if (off > UINT64_MAX - base) return toff_t(-1);
  m->at = base + off;
  return m->at;
}
int mem_close(thandle_t) { return 0; }
toff_t mem_size(thandle_t h) { return static_cast<memory_file *>(h)->bytes.size(); }
int mem_map(thandle_t h, void **base, toff_t *size) {
  auto *m = static_cast<memory_file *>(h);
  *base = const_cast<uint8_t *>(m->bytes.data());
  *size = m->bytes.size();
  return 1;
}
void mem_unmap(thandle_t, void *, toff_t) {}

// Messages are swallowed; an error marks the file as damaged.
int note_error(TIFF *, void *failed, const char *, const char *, va_list) {
  *static_cast<bool *>(failed) = true;
  // Nonzero keeps libtiff from passing the message on to its global handler.
  return 1;
}
int ignore_warning(TIFF *, void *, const char *, const char *, va_list) { return 1; }

struct tiff_closer {
  void operator()(TIFF *t) const { TIFFClose(t); }
};
struct options_free {
  void operator()(TIFFOpenOptions *o) const { TIFFOpenOptionsFree(o); }
};

// Rounds 16 bits to 8: 65535 becomes 255 and 32896 becomes 128. The largest product, 65535 * 255
// plus the rounding term, still fits in 32 bits.
uint8_t colour_byte(uint16_t v) { return static_cast<uint8_t>((uint32_t{v} * 255 + 32767) / 65535); }

// The most bytes a codec gives for one byte it reads: deflate 1032; LZW, whose codes of 9 to
// 12 bits give at most 4096 bytes, 3641; PackBits, 128 bytes for 2, 64. 0: no useful bound
// (CCITT, JPEG and others), where only the strips or tiles must be there.
uint64_t max_expansion(uint16_t compression) {
  switch (compression) {
    case COMPRESSION_NONE:
      return 1;
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE:
      return 1032;
    case COMPRESSION_LZW:
      return 3641;
    case COMPRESSION_PACKBITS:
      return 64;
    default:
      return 0;
  }
}

// Whether the file holds the strips or tiles of the picture before it is allocated: every one
// of them with bytes, within the file, and together at least the picture's bytes over what the
// compression can expand them.
bool pieces_present(TIFF *t, uint64_t file_size, uint32_t h, uint16_t samples, uint16_t planar, uint16_t compression) {
  const bool tiled = TIFFIsTiled(t);
  const uint32_t n = tiled ? TIFFNumberOfTiles(t) : TIFFNumberOfStrips(t);
  if (n == 0) return false;
  uint64_t sum = 0;
  for (uint32_t i = 0; i < n; ++i) {
    int err = 0;
    const uint64_t offset = TIFFGetStrileOffsetWithErr(t, i, &err);
    const uint64_t count = err ? 0 : TIFFGetStrileByteCountWithErr(t, i, &err);
    if (err || count == 0 || offset > file_size || count > file_size - offset) return false;
    sum += count;
  }
  const uint64_t planes = planar == PLANARCONFIG_SEPARATE ? samples : 1;
  const uint64_t bytes = tiled ? uint64_t(TIFFTileSize64(t)) * n : uint64_t(TIFFVStripSize64(t, h)) * planes;
  const uint64_t k = max_expansion(compression);
  return k == 0 || bytes / k <= sum;
}

// Reads the strips' rows of a one-sample picture of 1, 4 or 8 bits into indexes (inverted for a
// grey picture whose 0 is white).
bool read_index_rows(TIFF *t, raster &r, int bits, bool invert_grey) {
  const std::size_t w = r.width;
  const tmsize_t line = TIFFScanlineSize(t);
  if (line <= 0 || uint64_t(line) < (uint64_t(w) * bits + 7) / 8) return false;
  std::vector<uint8_t> buf(static_cast<std::size_t>(line));
  for (int y = 0; y < r.height; ++y) {
    if (TIFFReadScanline(t, buf.data(), uint32_t(y), 0) < 0) return false;
    uint8_t *o = raster_row(r, std::size_t(y));
    const unsigned mask = (1u << bits) - 1;
    for (std::size_t x = 0; x < w; ++x) {
      const std::size_t bit = x * bits;
      uint8_t v = static_cast<uint8_t>((buf[bit / 8] >> (8 - bits - bit % 8)) & mask);
      if (invert_grey) v = static_cast<uint8_t>(mask - v);
      o[x] = v;
    }
  }
  return true;
}

// One RGBA pixel into three bytes.
void put_rgb(uint8_t *o, uint32_t p) {
  o[0] = static_cast<uint8_t>(TIFFGetR(p));
  o[1] = static_cast<uint8_t>(TIFFGetG(p));
  o[2] = static_cast<uint8_t>(TIFFGetB(p));
}

// Everything else through libtiff's RGBA reading, a strip or a tile at a time (libtiff gives
// each with its rows bottom-up).
import_status read_rgba_rows(TIFF *t, raster &r) {
  const uint32_t w = r.width, h = r.height;
  uint32_t tw = w, tl = 0;
  const bool tiled = TIFFIsTiled(t);
  if (tiled) {
    TIFFGetField(t, TIFFTAG_TILEWIDTH, &tw);
    TIFFGetField(t, TIFFTAG_TILELENGTH, &tl);
  } else {
    TIFFGetFieldDefaulted(t, TIFFTAG_ROWSPERSTRIP, &tl);
    tl = std::min(tl, h);
  }
  if (tw == 0 || tl == 0 || uint64_t(tw) * tl * 4 > uint64_t(max_tiff_alloc)) return import_broken;
  std::vector<uint32_t> piece;
  try {
    piece.assign(std::size_t(tw) * tl, 0);
  } catch (const std::bad_alloc &) {
    return import_too_large;
  }
  for (uint32_t row = 0; row < h; row += tl) {
    const uint32_t rows = std::min(tl, h - row);
    for (uint32_t col = 0; col < w; col += tw) {
      const bool ok = tiled ? TIFFReadRGBATileExt(t, col, row, piece.data(), 1)
                            : TIFFReadRGBAStripExt(t, row, piece.data(), 1);
      if (!ok) return import_broken;
      // A tile's rows end at its last buffer row, a strip's at the last row it holds.
      const uint32_t last = tiled ? tl - 1 : rows - 1;
      const uint32_t cols = std::min(tw, w - col);
      for (uint32_t i = 0; i < rows; ++i) {
        const uint32_t *in = &piece[std::size_t(last - i) * tw];
        uint8_t *o = raster_row(r, row + i) + std::size_t(col) * 3;
        for (uint32_t x = 0; x < cols; ++x) put_rgb(o + 3 * x, in[x]);
      }
    }
  }
  return import_ok;
}

import_status decode_tiff(std::span<const uint8_t> file, raster &r) {
  bool failed = false;
  std::unique_ptr<TIFFOpenOptions, options_free> opts(TIFFOpenOptionsAlloc());
  if (!opts) return import_too_large;
  TIFFOpenOptionsSetMaxSingleMemAlloc(opts.get(), max_tiff_alloc);
  TIFFOpenOptionsSetErrorHandlerExtR(opts.get(), note_error, &failed);
  TIFFOpenOptionsSetWarningHandlerExtR(opts.get(), ignore_warning, nullptr);
  memory_file m{file};
  // Mapped: libtiff reads the pieces from the bytes in memory (its reading through mem_read
  // refuses uncompressed tiles smaller than 32 x 32 in the RGBA path).
  std::unique_ptr<TIFF, tiff_closer> t(TIFFClientOpenExt("input", "r", &m, mem_read, mem_write, mem_seek, mem_close,
                                                         mem_size, mem_map, mem_unmap, opts.get()));
  if (!t) return import_broken;
  uint32_t w = 0, h = 0;
  uint16_t bits = 1, samples = 1, photometric = 0, planar = PLANARCONFIG_CONTIG, compression = COMPRESSION_NONE;
  if (!TIFFGetField(t.get(), TIFFTAG_IMAGEWIDTH, &w) || !TIFFGetField(t.get(), TIFFTAG_IMAGELENGTH, &h))
    return import_broken;
  TIFFGetFieldDefaulted(t.get(), TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(t.get(), TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(t.get(), TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(t.get(), TIFFTAG_COMPRESSION, &compression);
  if (!TIFFGetField(t.get(), TIFFTAG_PHOTOMETRIC, &photometric)) return import_broken;
  if (w == 0 || h == 0 || !pieces_present(t.get(), file.size(), h, samples, planar, compression)) return import_broken;

  const bool one_sample = samples == 1 && !TIFFIsTiled(t.get());
  const bool bilevel = one_sample && bits == 1 && photometric <= PHOTOMETRIC_MINISBLACK;
  const bool grey = one_sample && (bits == 4 || bits == 8) && photometric <= PHOTOMETRIC_MINISBLACK;
  const bool indexed = one_sample && (bits == 4 || bits == 8) && photometric == PHOTOMETRIC_PALETTE;
  const int depth = bilevel ? 1 : grey || indexed ? bits : 24;
  const import_status st = start_raster(r, w, h, depth);
  if (st != import_ok) return st;

  float xres = 0, yres = 0;
  uint16_t unit = RESUNIT_INCH;
  TIFFGetFieldDefaulted(t.get(), TIFFTAG_RESOLUTIONUNIT, &unit);
  if ((unit == RESUNIT_INCH || unit == RESUNIT_CENTIMETER) && TIFFGetField(t.get(), TIFFTAG_XRESOLUTION, &xres) &&
      TIFFGetField(t.get(), TIFFTAG_YRESOLUTION, &yres) && xres > 0 && yres > 0 && xres < 1e6 && yres < 1e6) {
    const double k = unit == RESUNIT_CENTIMETER ? 2.54 : 1.0;
    r.x_dpi = xres * k;
    r.y_dpi = yres * k;
  }

  const bool white_zero = photometric == PHOTOMETRIC_MINISWHITE;
  if (bilevel) {
    r.palette = white_zero ? std::vector<uint32_t>{0xFFFFFF, 0} : std::vector<uint32_t>{0, 0xFFFFFF};
    if (!read_index_rows(t.get(), r, 1, false)) return import_broken;
  } else if (grey) {
    r.palette = grey_palette(bits);
    if (!read_index_rows(t.get(), r, bits, white_zero)) return import_broken;
  } else if (indexed) {
    uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
    if (!TIFFGetField(t.get(), TIFFTAG_COLORMAP, &red, &green, &blue)) return import_broken;
    for (std::size_t i = 0; i < r.palette.size(); ++i)
      r.palette[i] = (uint32_t{colour_byte(red[i])} << 16) | (uint32_t{colour_byte(green[i])} << 8) | colour_byte(blue[i]);
    if (!read_index_rows(t.get(), r, bits, false)) return import_broken;
  } else {
    char why[1024] = {};
    if (!TIFFRGBAImageOK(t.get(), why)) return import_broken;
    if (const import_status rs = read_rgba_rows(t.get(), r); rs != import_ok) return rs;
  }
  return failed ? import_broken : import_ok;
}

}  // namespace

const import_format this_import_format = {info_texts, sniff_tiff, decode_tiff, true};
