// exqzt.xpi: qzt's compressed bitmaps. The picture handed over becomes the BMP file that qzt -d
// would write from it (file header, BITMAPINFO, pixel rows, all as handed over), and that BMP
// is compressed by qzt's own code, storing the output's base name with ".bmp": the file is the
// one `qzt` makes from that BMP.
#include <string>

#include "dib_file.h"
#include "export_plugin.h"
#include "qzt_of_bmp.h"

namespace {

constexpr const char *info_texts[] = {"00XN", "qzt compressed bitmap export plug-in", "", ".qzt"};

// The output's base name (after its last "/", "\" or ":") with the text from its last dot
// replaced by ".bmp", or ".bmp" appended when it has no dot after its first character. qzt's
// export host has the plug-in write a temporary file beside the output, named after it with
// ".~" and ten letters or digits: the name stored is that of the output.
std::string stored_name(const char *output) {
  std::string s(output);
  constexpr size_t suffix = 12;
  if (s.size() > suffix && s.compare(s.size() - suffix, 2, ".~") == 0 &&
      s.find_first_not_of("0123456789abcdefghijklmnopqrstuv", s.size() - 10) == std::string::npos)
    s.resize(s.size() - suffix);
  const size_t cut = s.find_last_of("/\\:");
  std::string base = cut == std::string::npos ? s : s.substr(cut + 1);
  const size_t dot = base.rfind('.');
  if (dot != std::string::npos && dot > 0) base.resize(dot);
  return base + ".bmp";
}

bool encode_qzt(std::span<const uint8_t> header, std::span<const uint8_t> pixels, const char *name,
                std::vector<uint8_t> &out) {
  if (header.size() < 40) return false;
  const dib_extent e = dib_extent_of(header);
  if (!dib_fits(e, header.size(), pixels.size())) return false;
  const std::string base = stored_name(name);
  // A QZT reader takes at most 256 bytes of name, its zero byte included.
  if (base.size() >= qzt_name_limit) return false;
  std::vector<uint8_t> bmp;
  const std::string file_header = bmp_file_header(e);
  bmp.reserve(file_header.size() + e.header_bytes + e.image_bytes);
  bmp.insert(bmp.end(), file_header.begin(), file_header.end());
  bmp.insert(bmp.end(), header.begin(), header.begin() + static_cast<std::ptrdiff_t>(e.header_bytes));
  bmp.insert(bmp.end(), pixels.begin(), pixels.begin() + static_cast<std::ptrdiff_t>(e.image_bytes));
  return qzt_of_bmp(bmp, base, out) == QZT_OK;
}

}  // namespace

const export_format this_export_format = {info_texts, nullptr, encode_qzt};
