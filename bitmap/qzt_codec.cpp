// qzt_encode: chooses the encoder once, from the processor and the system, and honours the
// switch that forces the plain one (QZT_CODEC_PLAIN in the environment, or qzt_codec_force_plain).
// Every encoder gives the same bytes; they differ only in speed.
#include <atomic>
#include <cstdlib>

#include "qzt_codec_items.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#define QZT_CODEC_X86 1
#else
// No vector encoder for this processor.
bool qzt_encode_avx2(const uint8_t *, size_t, size_t, coded_stream &) { return false; }
#endif

namespace {

#ifdef QZT_CODEC_X86

// AVX2 with POPCNT and BMI1, and a system that saves the vector registers (OSXSAVE set, and
// XCR0 enabling the SSE and AVX state); without the latter the instructions fault.
bool cpu_has_avx2() {
  unsigned a, b, c, d;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
  const bool popcnt = c & bit_POPCNT, osxsave = c & bit_OSXSAVE, avx = c & bit_AVX;
  if (!popcnt || !osxsave || !avx) return false;
  unsigned xcr0_low, xcr0_high;
  __asm__("xgetbv" : "=a"(xcr0_low), "=d"(xcr0_high) : "c"(0));
  if ((xcr0_low & 0x6) != 0x6) return false;
  if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
  return (b & bit_AVX2) && (b & bit_BMI);
}
#else
bool cpu_has_avx2() { return false; }
#endif

// The environment's switch: set and neither empty nor "0".
bool plain_by_environment() {
  const char *v = std::getenv("QZT_CODEC_PLAIN");
  return v && *v && !(v[0] == '0' && v[1] == 0);
}

std::atomic<bool> forced_plain{false};

bool vector_usable() {
  static const bool usable = cpu_has_avx2() && !plain_by_environment();
  return usable;
}

}  // namespace

void qzt_codec_force_plain(bool on) { forced_plain.store(on); }

codec_path qzt_codec_path() {
  return !forced_plain.load() && vector_usable() ? codec_path::avx2 : codec_path::plain;
}

bool qzt_encode(const uint8_t *rows, uint32_t row_bytes, uint32_t height, coded_stream &out) {
  const size_t n = size_t(row_bytes) * height;
  if (n == 0) return false;
  if (qzt_codec_path() == codec_path::avx2) return qzt_encode_avx2(rows, row_bytes, n, out);
  return qzt_encode_plain(rows, row_bytes, n, out);
}
