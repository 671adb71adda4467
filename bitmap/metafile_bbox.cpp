// The bounding box of a Windows metafile (.wmf, .emf): the platform's metafile layer gives the
// frame (0.01 mm) and the reference device; the frame becomes a size in units of 1/70 inch.
#include "metafile_bbox.h"

#include <cstdint>
#include <cstdio>
#include <memory>

#include "platform.h"
#include "qzt_shared.h"

namespace {

constexpr size_t text_size = 1024;
// 70 / 2540: from 0.01 mm to units of 1/70 inch, as a single-precision constant.
constexpr float frame_factor = 0.027559055f;

// One extent of the frame in 1/70 inch, rounded to single precision. The volatile stores pin
// the rounding to single precision on an x87 unit too, so both builds print the same digits.
float frame_extent(int32_t low, int32_t high) {
  volatile float units = static_cast<float>(static_cast<int64_t>(high) - low);
  volatile float extent = units * frame_factor;
  return extent;
}

}  // namespace

qzt_status metafile_bbox(const char *name, std::string &out) {
  out.clear();
  metafile_frame frame;
  metafile_read r = platform_metafile_frame(name, frame);
  if (r == metafile_read::no_memory) return qzt_status::no_memory;
  if (r != metafile_read::ok) return qzt_status::ok;

  std::unique_ptr<char, mem_deleter> text(static_cast<char *>(mem_alloc(text_size)));
  if (!text) return qzt_status::no_memory;
  float w = frame_extent(frame.left, frame.right);
  float h = frame_extent(frame.top, frame.bottom);
  int n = std::snprintf(text.get(), text_size, "%sBoundingBox: 0 0 %f %f\n", "%%",
                        static_cast<double>(w), static_cast<double>(h));
  if (w != 0 && n > 0 && static_cast<size_t>(n) < text_size) {
    // The reference device's pixels across the picture's width in inches.
    volatile float per_unit = static_cast<float>(frame.device_cx) / w;
    std::snprintf(text.get() + n, text_size - n, "%s %d pixel x %d pixel (%f dpi)\n", "%%",
                  static_cast<int>(frame.device_cx), static_cast<int>(frame.device_cy),
                  per_unit * 70.0);
  }
  std::printf("%s\n", text.get());
  out = text.get();
  return qzt_status::ok;
}
