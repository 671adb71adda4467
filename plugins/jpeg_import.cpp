// ifjpeg.spi: JPEG pictures through libjpeg-turbo, with its default (accurate) decoding. Grey
// pictures become 8-bit pictures with a grey palette, the others 24-bit RGB (CMYK ones as the
// product of each ink with black). The resolution comes from the JFIF density, else from the
// EXIF resolution.
#include <cstdio>
#include <csetjmp>
#include <cstring>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>

#include "import_plugin.h"

namespace {

constexpr const char *info_texts[] = {
    "00IN",
    "qzt JPEG import plug-in (libjpeg-turbo)",
    "*.jpg;*.jpeg;*.jpe;*.jfif",
    "JPEG pictures",
};

// A progressive file may hold any number of scans, each of which costs a pass over the whole
// picture: more than this is taken as a damaged (or hostile) file.
constexpr int max_scans = 500;

bool sniff_jpeg(std::span<const uint8_t> head) {
  return head.size() >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF;
}

struct error_trap {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};

void trap_error(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<error_trap *>(cinfo->err)->jump, 1); }
// Warnings mark damaged data (a file cut short, corrupt entropy codes): such a file is refused.
// An unknown JFIF version is harmless.
void trap_message(j_common_ptr cinfo, int level) {
  if (level < 0 && cinfo->err->msg_code != JWRN_JFIF_MAJOR) trap_error(cinfo);
}

void check_scans(j_common_ptr cinfo) {
  auto *d = reinterpret_cast<j_decompress_ptr>(cinfo);
  if (d->input_scan_number > max_scans) std::longjmp(reinterpret_cast<error_trap *>(cinfo->err)->jump, 1);
}

// The EXIF block of an APP1 marker: its IFD0 resolution tags.
struct exif_reader {
  const uint8_t *p;
  std::size_t n;
  bool big;
  uint32_t get(std::size_t at, int width) const {
    uint32_t v = 0;
    for (int i = 0; i < width; ++i) v |= uint32_t{p[at + i]} << (8 * (big ? width - 1 - i : i));
    return v;
  }
};

void exif_resolution(const uint8_t *data, std::size_t size, raster &r) {
  if (size < 14 || std::memcmp(data, "Exif\0\0", 6) != 0) return;
  exif_reader t{data + 6, size - 6, data[6] == 'M'};
  if (!(t.p[0] == 'I' && t.p[1] == 'I') && !(t.p[0] == 'M' && t.p[1] == 'M')) return;
  const uint32_t ifd = t.get(4, 4);
  if (ifd > t.n || t.n - ifd < 2) return;
  const uint32_t count = t.get(ifd, 2);
  double res[2] = {0, 0};
  uint32_t unit = 2;  // inches unless the file says otherwise
  for (uint32_t i = 0; i < count; ++i) {
    const std::size_t e = ifd + 2 + std::size_t(12) * i;
    if (e + 12 > t.n) break;
    const uint32_t tag = t.get(e, 2), type = t.get(e + 2, 2);
    if ((tag == 0x011A || tag == 0x011B) && type == 5) {
      const uint32_t at = t.get(e + 8, 4);
      if (at > t.n || t.n - at < 8) continue;
      const uint32_t num = t.get(at, 4), den = t.get(at + 4, 4);
      if (den) res[tag - 0x011A] = double(num) / den;
    } else if (tag == 0x0128 && type == 3) {
      unit = t.get(e + 8, 2);
    }
  }
  if (unit != 2 && unit != 3) return;
  const double k = unit == 3 ? 2.54 : 1.0;
  r.x_dpi = res[0] * k;
  r.y_dpi = res[1] * k;
}

struct decompressor {
  jpeg_decompress_struct cinfo;
  volatile bool made = false;
  ~decompressor() {
    if (made) jpeg_destroy_decompress(&cinfo);
  }
};

// Nothing after the jump target has a destructor: libjpeg's errors come back here by longjmp.
import_status decode_jpeg(std::span<const uint8_t> file, raster &r) {
  decompressor d;
  error_trap trap;
  jpeg_progress_mgr progress{};
  std::vector<uint8_t> ink;
  std::memset(&d.cinfo, 0, sizeof d.cinfo);
  d.cinfo.err = jpeg_std_error(&trap.mgr);
  trap.mgr.error_exit = trap_error;
  trap.mgr.emit_message = trap_message;
  if (setjmp(trap.jump)) return import_broken;
  jpeg_create_decompress(&d.cinfo);
  d.made = true;
  d.cinfo.mem->max_memory_to_use = long(max_picture_bytes / 2);
  progress.progress_monitor = check_scans;
  d.cinfo.progress = &progress;
  jpeg_mem_src(&d.cinfo, file.data(), static_cast<unsigned long>(file.size()));
  jpeg_save_markers(&d.cinfo, JPEG_APP0 + 1, 0xFFFF);
  jpeg_read_header(&d.cinfo, TRUE);

  // Huffman coding spends at least one bit on every block of every component (its first DC
  // code): the file must hold that much. Arithmetic coding may spend less.
  if (!d.cinfo.arith_code) {
    uint64_t blocks = 0;
    for (int c = 0; c < d.cinfo.num_components; ++c)
      blocks += uint64_t(d.cinfo.comp_info[c].width_in_blocks) * d.cinfo.comp_info[c].height_in_blocks;
    if (blocks > 8 * uint64_t(file.size())) return import_broken;
  }
  const bool grey = d.cinfo.jpeg_color_space == JCS_GRAYSCALE;
  const bool cmyk = d.cinfo.jpeg_color_space == JCS_CMYK || d.cinfo.jpeg_color_space == JCS_YCCK;
  // CMYK rows are read at 4 bytes a pixel before they become RGB.
  const import_status st = start_raster(r, d.cinfo.image_width, d.cinfo.image_height, grey ? 8 : 24, cmyk ? 4 : 0);
  if (st != import_ok) return st;
  if (d.cinfo.saw_JFIF_marker && (d.cinfo.density_unit == 1 || d.cinfo.density_unit == 2)) {
    const double k = d.cinfo.density_unit == 2 ? 2.54 : 1.0;
    r.x_dpi = d.cinfo.X_density * k;
    r.y_dpi = d.cinfo.Y_density * k;
  } else {
    for (jpeg_saved_marker_ptr m = d.cinfo.marker_list; m; m = m->next)
      if (m->marker == JPEG_APP0 + 1) {
        exif_resolution(m->data, m->data_length, r);
        break;
      }
  }
  if (grey) r.palette = grey_palette(8);

  d.cinfo.out_color_space = grey ? JCS_GRAYSCALE : cmyk ? JCS_CMYK : JCS_RGB;
  jpeg_start_decompress(&d.cinfo);
  const std::size_t w = r.width;
  const int comps = d.cinfo.output_components;
  if (d.cinfo.output_width != w || d.cinfo.output_height != JDIMENSION(r.height) ||
      comps != (grey ? 1 : cmyk ? 4 : 3))
    return import_broken;
  if (cmyk) ink.resize(w * 4);
  while (d.cinfo.output_scanline < d.cinfo.output_height) {
    const std::size_t y = d.cinfo.output_scanline;
    uint8_t *row = raster_row(r, y);
    JSAMPROW rows[1] = {cmyk ? ink.data() : row};
    if (jpeg_read_scanlines(&d.cinfo, rows, 1) != 1) return import_broken;
    if (cmyk) {
      // Adobe's files store the inks inverted: each value is already 255 minus the ink.
      for (std::size_t x = 0; x < w; ++x)
        for (int c = 0; c < 3; ++c) row[3 * x + c] = static_cast<uint8_t>((ink[4 * x + c] * ink[4 * x + 3] + 127) / 255);
    }
  }
  jpeg_finish_decompress(&d.cinfo);
  return import_ok;
}

}  // namespace

const import_format this_import_format = {info_texts, sniff_jpeg, decode_jpeg, true};
