// exjpg.xpi and exjpeg.xpi: JPEG files through libjpeg-turbo, quality 90: a picture of grey
// levels only (a grey ramp, a black-and-white page) as a grey JPEG, any other as colour. The
// resolution goes into the JFIF density, in dots per inch (dots per centimetre when the
// resolution is not a whole number of dots per inch but is one of dots per centimetre).
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

#include "export_plugin.h"

namespace {

constexpr const char *jpg_texts[] = {"00XN", "qzt JPEG export plug-in (libjpeg-turbo)", "", ".jpg"};
constexpr int quality = 90;

struct error_trap {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};
void trap_error(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<error_trap *>(cinfo->err)->jump, 1); }
void quiet(j_common_ptr, int) {}

struct compressor {
  jpeg_compress_struct cinfo;
  volatile bool made = false;
  unsigned char *buffer = nullptr;
  unsigned long size = 0;
  ~compressor() {
    if (made) jpeg_destroy_compress(&cinfo);
    std::free(buffer);
  }
};

// Rows of 1 (grey) or 3 (RGB) bytes a pixel, made before libjpeg is called.
std::vector<uint8_t> sample_rows(const raster &r, bool grey) {
  if (r.depth == 24) return r.pixels;
  std::vector<uint8_t> out(r.pixels.size() * (grey ? 1 : 3));
  for (std::size_t i = 0; i < r.pixels.size(); ++i) {
    const uint32_t c = r.palette[r.pixels[i]];
    if (grey) {
      out[i] = static_cast<uint8_t>(c);
    } else {
      out[3 * i] = static_cast<uint8_t>(c >> 16);
      out[3 * i + 1] = static_cast<uint8_t>(c >> 8);
      out[3 * i + 2] = static_cast<uint8_t>(c);
    }
  }
  return out;
}

bool encode_jpeg(const raster &r, std::vector<uint8_t> &out) {
  const bool grey = greys_only(r);
  const std::vector<uint8_t> rows = sample_rows(r, grey);
  const std::size_t row = std::size_t(r.width) * (grey ? 1 : 3);
  compressor c;
  error_trap trap;
  c.cinfo.err = jpeg_std_error(&trap.mgr);
  trap.mgr.error_exit = trap_error;
  trap.mgr.emit_message = quiet;
  if (setjmp(trap.jump)) return false;
  jpeg_create_compress(&c.cinfo);
  c.made = true;
  jpeg_mem_dest(&c.cinfo, &c.buffer, &c.size);
  c.cinfo.image_width = r.width;
  c.cinfo.image_height = r.height;
  c.cinfo.input_components = grey ? 1 : 3;
  c.cinfo.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&c.cinfo);
  jpeg_set_quality(&c.cinfo, quality, TRUE);
  if (r.x_dpi > 0 && r.y_dpi > 0) {
    const bool inches = r.x_dpi == std::round(r.x_dpi) && r.y_dpi == std::round(r.y_dpi);
    const double k = inches ? 1.0 : 1 / 2.54;
    c.cinfo.density_unit = inches ? 1 : 2;
    c.cinfo.X_density = static_cast<UINT16>(std::fmin(65535, std::lround(r.x_dpi * k)));
    c.cinfo.Y_density = static_cast<UINT16>(std::fmin(65535, std::lround(r.y_dpi * k)));
  }
  jpeg_start_compress(&c.cinfo, TRUE);
  while (c.cinfo.next_scanline < c.cinfo.image_height) {
    JSAMPROW line[1] = {const_cast<JSAMPROW>(&rows[std::size_t(c.cinfo.next_scanline) * row])};
    jpeg_write_scanlines(&c.cinfo, line, 1);
  }
  jpeg_finish_compress(&c.cinfo);
  out.assign(c.buffer, c.buffer + c.size);
  return true;
}

}  // namespace

const export_format this_export_format = {jpg_texts, encode_jpeg};
