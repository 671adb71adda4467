// expng.xpi: PNG files through libpng, at the picture's depth: a palette picture as a palette
// PNG of 1, 4 or 8 bits, one whose palette is the grey ramp as a grey PNG of that depth, a
// 16-, 24- or 32-bit picture as 8-bit RGB. The resolution goes into pHYs.
#include <png.h>

#include <csetjmp>

#include "export_plugin.h"

namespace {

constexpr const char *info_texts[] = {"00XN", "qzt PNG export plug-in (libpng)", "", ".png"};

void append_bytes(png_structp png, png_bytep data, png_size_t n) {
  auto *out = static_cast<std::vector<uint8_t> *>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + n);
}
void no_flush(png_structp) {}
void quiet_error(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void quiet_warning(png_structp, png_const_charp) {}

struct png_writer {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~png_writer() { png_destroy_write_struct(&png, info ? &info : nullptr); }
};

// Rows of the PNG, packed at its bit depth, made before libpng is called (so that nothing
// with a destructor lives past the jump target).
std::vector<uint8_t> packed_rows(const raster &r, std::size_t &row) {
  const std::size_t w = r.width;
  if (r.depth == 24) {
    row = 3 * w;
    return r.pixels;
  }
  row = (w * r.depth + 7) / 8;
  std::vector<uint8_t> out(row * r.height, 0);
  for (std::size_t y = 0; y < std::size_t(r.height); ++y)
    for (std::size_t x = 0; x < w; ++x) {
      const std::size_t bit = x * r.depth;
      out[y * row + bit / 8] |= static_cast<uint8_t>(r.pixels[y * w + x] << (8 - r.depth - bit % 8));
    }
  return out;
}

bool encode_png(const raster &r, std::vector<uint8_t> &out) {
  std::size_t row = 0;
  const std::vector<uint8_t> rows = packed_rows(r, row);
  std::vector<png_bytep> lines(r.height);
  for (std::size_t y = 0; y < lines.size(); ++y) lines[y] = const_cast<png_bytep>(&rows[y * row]);
  std::vector<png_color> colours;
  for (uint32_t c : r.palette)
    colours.push_back({static_cast<png_byte>(c >> 16), static_cast<png_byte>(c >> 8), static_cast<png_byte>(c)});
  const bool grey = is_grey(r);
  png_writer wr;
  wr.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, quiet_error, quiet_warning);
  if (!wr.png) return false;
  wr.info = png_create_info_struct(wr.png);
  if (!wr.info) return false;
  if (setjmp(png_jmpbuf(wr.png))) return false;
  png_set_write_fn(wr.png, &out, append_bytes, no_flush);
  const int type = r.depth == 24 ? PNG_COLOR_TYPE_RGB : grey ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_PALETTE;
  png_set_IHDR(wr.png, wr.info, r.width, r.height, r.depth == 24 ? 8 : r.depth, type, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (type == PNG_COLOR_TYPE_PALETTE) png_set_PLTE(wr.png, wr.info, colours.data(), static_cast<int>(colours.size()));
  const uint32_t xppm = ppm_of_dpi(r.x_dpi), yppm = ppm_of_dpi(r.y_dpi);
  if (xppm && yppm) png_set_pHYs(wr.png, wr.info, xppm, yppm, PNG_RESOLUTION_METER);
  png_write_info(wr.png, wr.info);
  png_write_image(wr.png, lines.data());
  png_write_end(wr.png, nullptr);
  return true;
}

}  // namespace

const export_format this_export_format = {info_texts, encode_png};
