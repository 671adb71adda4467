// ifgif.spi: GIF pictures through giflib: the first image of the file, at its own size, with
// its own colour table or else the global one. The table's size gives the depth (2 colours:
// 1 bit, up to 16: 4 bits, else 8). GIF carries no resolution.
#include <gif_lib.h>

#include <cstring>

#include "import_plugin.h"

namespace {

constexpr const char *info_texts[] = {
    "00IN",
    "qzt GIF import plug-in (giflib)",
    "*.gif",
    "GIF pictures",
};

// LZW codes are 3 to 12 bits long, and a code of w bits gives at most 2^w bytes (its string
// is one longer than any in the table when it was made): at most 4096 / 12 bytes for each bit
// of the image data, 2731 for each byte.
constexpr uint64_t max_lzw_expansion = 2731;

// Extension blocks before the first image: more than this is taken as a damaged file.
constexpr int max_records = 100000;

bool sniff_gif(std::span<const uint8_t> head) {
  return head.size() >= 6 && (std::memcmp(head.data(), "GIF87a", 6) == 0 || std::memcmp(head.data(), "GIF89a", 6) == 0);
}

struct memory_source {
  std::span<const uint8_t> file;
  std::size_t at = 0;
};

int read_bytes(GifFileType *gif, GifByteType *out, int n) {
  auto *src = static_cast<memory_source *>(gif->UserData);
  std::size_t k = n < 0 ? 0 : std::size_t(n);
  if (k > src->file.size() - src->at) k = src->file.size() - src->at;
  std::memcpy(out, src->file.data() + src->at, k);
  src->at += k;
  return static_cast<int>(k);
}

struct gif_closer {
  GifFileType *gif = nullptr;
  ~gif_closer() {
    if (gif) DGifCloseFile(gif, nullptr);
  }
};

import_status decode_gif(std::span<const uint8_t> file, raster &r) {
  memory_source src{file};
  int error = 0;
  gif_closer g;
  g.gif = DGifOpen(&src, read_bytes, &error);
  if (!g.gif) return import_broken;
  GifFileType *gif = g.gif;
  GifRecordType type = UNDEFINED_RECORD_TYPE;
  for (int n = 0;; ++n) {
    if (n > max_records || DGifGetRecordType(gif, &type) != GIF_OK) return import_broken;
    if (type == IMAGE_DESC_RECORD_TYPE) break;
    if (type == TERMINATE_RECORD_TYPE) return import_broken;  // no image at all
    if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType *block = nullptr;
      if (DGifGetExtension(gif, &code, &block) != GIF_OK) return import_broken;
      while (block)
        if (DGifGetExtensionNext(gif, &block) != GIF_OK) return import_broken;
    }
  }
  if (DGifGetImageDesc(gif) != GIF_OK) return import_broken;
  const GifImageDesc &d = gif->Image;
  const ColorMapObject *map = d.ColorMap ? d.ColorMap : gif->SColorMap;
  if (!map || map->ColorCount <= 0 || map->ColorCount > 256) return import_broken;
  const int depth = map->ColorCount <= 2 ? 1 : map->ColorCount <= 16 ? 4 : 8;
  if (d.Width > 0 && d.Height > 0 && uint64_t(d.Width) * uint64_t(d.Height) > max_lzw_expansion * (file.size() - src.at))
    return import_broken;
  const import_status st = start_raster(r, d.Width, d.Height, depth);
  if (st != import_ok) return st;
  for (int i = 0; i < map->ColorCount; ++i) {
    const GifColorType &c = map->Colors[i];
    r.palette[i] = (uint32_t{c.Red} << 16) | (uint32_t{c.Green} << 8) | c.Blue;
  }
  const std::size_t w = r.width, h = r.height;
  const auto read_row = [&](std::size_t y) {
    return DGifGetLine(gif, raster_row(r, y), static_cast<int>(w)) == GIF_OK;
  };
  if (d.Interlace) {
    constexpr std::size_t start[] = {0, 4, 2, 1}, step[] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
      for (std::size_t y = start[pass]; y < h; y += step[pass])
        if (!read_row(y)) return import_broken;
  } else {
    for (std::size_t y = 0; y < h; ++y)
      if (!read_row(y)) return import_broken;
  }
  // An index that does not fit the depth (the code size may exceed the table) becomes 0.
  const uint8_t limit = static_cast<uint8_t>((1u << depth) - 1);
  if (r.keep_rows)
    for (uint8_t &p : r.pixels)
      if (p > limit) p = 0;
  return import_ok;
}

}  // namespace

const import_format this_import_format = {info_texts, sniff_gif, decode_gif, true};
