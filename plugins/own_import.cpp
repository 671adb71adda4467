// ifbmp.spi: BMP, TGA, PSD and PNM pictures through the project's own bounded readers
// (bmp_reader.cpp, tga_reader.cpp, psd_reader.cpp, pnm_reader.cpp).
#include "own_readers.h"

namespace {

constexpr const char *info_texts[] = {
    "00IN",
    "qzt BMP, TGA, PSD and PNM import plug-in",
    "*.bmp;*.dib;*.tga;*.psd;*.pnm;*.pbm;*.pgm;*.ppm",
    "BMP, TGA, PSD and PNM pictures",
};

// TGA, which has no magic, comes last.
constexpr struct {
  bool (*sniff)(std::span<const uint8_t>);
  import_status (*decode)(std::span<const uint8_t>, raster &);
} readers[] = {
    {sniff_bmp, decode_bmp},
    {sniff_psd, decode_psd},
    {sniff_pnm, decode_pnm},
    {sniff_tga, decode_tga},
};

bool sniff_own(std::span<const uint8_t> head) {
  for (const auto &rd : readers)
    if (rd.sniff(head)) return true;
  return false;
}

import_status decode_own(std::span<const uint8_t> file, raster &r) {
  for (const auto &rd : readers)
    if (rd.sniff(file)) return rd.decode(file, r);
  return import_not_mine;
}

}  // namespace

const import_format this_import_format = {info_texts, sniff_own, decode_own};
