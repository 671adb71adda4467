// ifpng.spi: PNG pictures through libpng. Palette pictures keep their indexes (1, 2 and 4 bits
// as 1, 4 and 4 bits), grey ones become 1-, 4- or 8-bit pictures with a grey palette, colour
// ones 24-bit; 16-bit samples keep their high byte, alpha is dropped. pHYs gives the resolution.
#include <png.h>

#include <csetjmp>
#include <cstring>
#include <vector>

#include "import_plugin.h"

namespace {

constexpr const char *info_texts[] = {
    "00IN",
    "qzt PNG import plug-in (libpng)",
    "*.png",
    "PNG pictures",
};

bool sniff_png(std::span<const uint8_t> head) {
  return head.size() >= 8 && png_sig_cmp(head.data(), 0, 8) == 0;
}

struct memory_source {
  std::span<const uint8_t> file;
  std::size_t at = 0;
};

void read_bytes(png_structp png, png_bytep out, png_size_t n) {
  auto *src = static_cast<memory_source *>(png_get_io_ptr(png));
  if (n > src->file.size() - src->at) png_error(png, "file cut short");
  std::memcpy(out, src->file.data() + src->at, n);
  src->at += n;
}

// The most bytes deflate gives for one byte of its stream.
constexpr uint64_t max_deflate_expansion = 1032;

void quiet_error(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void quiet_warning(png_structp, png_const_charp) {}

struct png_reader {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~png_reader() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

// The code after the jump target holds no object with a destructor: libpng's errors come
// back here by longjmp.
import_status decode_png(std::span<const uint8_t> file, raster &r) {
  png_reader rd;
  memory_source src{file};
  rd.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, quiet_error, quiet_warning);
  if (!rd.png) return import_too_large;
  rd.info = png_create_info_struct(rd.png);
  if (!rd.info) return import_too_large;
  if (setjmp(png_jmpbuf(rd.png))) return import_broken;
  png_set_read_fn(rd.png, &src, read_bytes);
  png_set_user_limits(rd.png, INT32_MAX, INT32_MAX);
  png_set_chunk_malloc_max(rd.png, 64u << 20);
  // The ancillary chunks not used here are skipped unread: a text or profile chunk that claims
  // a length far past the file's end costs nothing.
  static const png_byte skipped[] = "tEXt\0zTXt\0iTXt\0iCCP\0sPLT\0eXIf\0tIME\0bKGD\0hIST\0sBIT\0cHRM\0gAMA\0"
                                    "sRGB\0sCAL\0oFFs\0pCAL\0tRNS";
  png_set_keep_unknown_chunks(rd.png, PNG_HANDLE_CHUNK_NEVER, skipped, static_cast<int>(sizeof skipped / 5));
  png_read_info(rd.png, rd.info);

  png_uint_32 w = 0, h = 0;
  int bits = 0, type = 0, interlace = 0;
  png_get_IHDR(rd.png, rd.info, &w, &h, &bits, &type, &interlace, nullptr, nullptr);
  // Deflate gives at most 1032 bytes for each byte it reads: what is left of the file must be
  // able to give the samples of every pixel (the filtered rows hold them and more, interlaced
  // or not).
  const int channels = png_get_channels(rd.png, rd.info);
  const uint64_t samples = uint64_t(w) * h * bits * channels / 8;
  if (samples > max_deflate_expansion * (file.size() - src.at)) return import_broken;
  const bool grey = !(type & PNG_COLOR_MASK_COLOR);
  int depth = 24;
  if (type == PNG_COLOR_TYPE_PALETTE || grey) depth = bits == 1 ? 1 : bits <= 4 ? 4 : 8;
  const import_status st = start_raster(r, w, h, depth);
  if (st != import_ok) return st;

  png_uint_32 xppm = 0, yppm = 0;
  int unit = 0;
  if (png_get_pHYs(rd.png, rd.info, &xppm, &yppm, &unit) && unit == PNG_RESOLUTION_METER) {
    r.x_dpi = dpi_of_ppm(xppm);
    r.y_dpi = dpi_of_ppm(yppm);
  }

  if (type == PNG_COLOR_TYPE_PALETTE) {
    png_colorp colours = nullptr;
    int count = 0;
    if (png_get_PLTE(rd.png, rd.info, &colours, &count) == 0) return import_broken;
    for (int i = 0; i < count && std::size_t(i) < r.palette.size(); ++i)
      r.palette[i] = (uint32_t{colours[i].red} << 16) | (uint32_t{colours[i].green} << 8) | colours[i].blue;
  } else if (grey) {
    // A 2-bit grey picture is held at 4 bits: its four levels, then black.
    const std::vector<uint32_t> levels = grey_palette(bits >= 8 ? 8 : bits);
    std::copy(levels.begin(), levels.end(), r.palette.begin());
  }
  if (bits == 16) png_set_strip_16(rd.png);
  if (bits < 8) png_set_packing(rd.png);
  if (type & PNG_COLOR_MASK_ALPHA) png_set_strip_alpha(rd.png);
  const int passes = png_set_interlace_handling(rd.png);
  png_read_update_info(rd.png, rd.info);
  const std::size_t row = png_get_rowbytes(rd.png, rd.info);
  const std::size_t expected = std::size_t(w) * (depth <= 8 ? 1 : 3);
  if (row != expected) return import_broken;
  // Row by row, each pass of an interlaced picture over all rows, as libpng asks.
  for (int pass = 0; pass < passes; ++pass)
    for (png_uint_32 y = 0; y < h; ++y) png_read_row(rd.png, raster_row(r, y), nullptr);
  png_read_end(rd.png, nullptr);
  return import_ok;
}

}  // namespace

const import_format this_import_format = {info_texts, sniff_png, decode_png, true};
