// The bounding-box text of a picture and the resolution note of its .bb file.
#include "bbox_text.h"

#include <cinttypes>
#include <cstdio>

namespace {

// A resolution with at most four decimals and no trailing zeros: "300", "95.9866", "96.012".
std::string dpi_text(double dpi) {
  char text[64];
  std::snprintf(text, sizeof text, "%.4f", dpi);
  std::string s = text;
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  return s;
}

}  // namespace

bb_resolution resolution_of_dpi(int32_t dpi) {
  if (dpi <= 0) return {};
  return {double(dpi), double(dpi)};
}

bb_resolution resolution_of_ppm(int32_t x_ppm, int32_t y_ppm) {
  if (x_ppm <= 0 || y_ppm <= 0) return {};
  // 0.0254 metres to the inch; 254 / 10000 keeps the product exact before the one division.
  return {double(x_ppm) * 254 / 10000, double(y_ppm) * 254 / 10000};
}

std::string bbox_text(int32_t width, int32_t height, const bb_resolution &r) {
  const int64_t h = height < 0 ? -int64_t{height} : int64_t{height};
  char text[128];
  if (!has_resolution(r))
    std::snprintf(text, sizeof text, "%%%%BoundingBox: 0 0 %d %" PRId64 "\n", width, h);
  else
    std::snprintf(text, sizeof text, "%%%%BoundingBox: 0 0 %fin %fin\n", double(width) / r.x,
                  double(h) / r.y);
  return text;
}

std::string resolution_note(const bb_resolution &r) {
  if (!has_resolution(r)) return {};
  if (r.x == r.y) return "(" + dpi_text(r.x) + " dpi)";
  return "(" + dpi_text(r.x) + "x" + dpi_text(r.y) + " dpi)";
}

bb_resolution measure_at(const qzt_options &options, const bb_resolution &recorded) {
  return options.bb_auto ? recorded : resolution_of_dpi(options.bb_dpi);
}
