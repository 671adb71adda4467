// qzt_encode and qzt_encode_stream: choose the encoder once, from the processor and the system,
// and honour the switch that forces the plain one (QZT_CODEC_PLAIN in the environment, or
// qzt_codec_force_plain). Every encoder gives the same bytes; they differ only in speed. The
// in-memory encoder reads the rows as one window and keeps the whole stream in its buffer; the
// streaming one reads windows of the source's limit and hands the stream over in blocks.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>

#include "common/processors.h"
#include "qzt_codec_items.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#define QZT_CODEC_X86 1
#else
// No vector encoder for this processor.
encode_result qzt_encode_avx2(const rows_walk &, stream_out &, uint8_t &) { return encode_result::stored; }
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

// The stream bytes after which qzt_encode_stream hands a block over.
std::atomic<size_t> block_bytes{size_t(256) << 10};

bool vector_usable() {
  static const bool usable = cpu_has_avx2() && !plain_by_environment();
  return usable;
}

}  // namespace

void qzt_codec_force_plain(bool on) { forced_plain.store(on); }

codec_path qzt_codec_path() {
  return !forced_plain.load() && vector_usable() ? codec_path::avx2 : codec_path::plain;
}

void qzt_encode_block(size_t bytes) { block_bytes.store(std::max<size_t>(bytes, 1)); }

namespace {
std::atomic<unsigned> chosen_threads{0};
std::atomic<size_t> chosen_segment{0};
}  // namespace

void qzt_encode_threads(unsigned threads, size_t segment) {
  chosen_threads.store(threads);
  chosen_segment.store(segment);
}

qzt_codec_parts::thread_plan qzt_codec_parts::encode_thread_plan(unsigned asked, size_t n, size_t least) {
  unsigned threads = asked == qzt_threads_as_set ? chosen_threads.load() : asked;
  // More than four gain nothing on a page: the passes then wait on the memory and the system.
  // Threads on processors that other work keeps busy cost more than they gain: only the idle
  // ones take threads, and only for rows on which they pay.
  if (threads == 0) threads = n < least ? 1 : std::clamp(processors_idle(), 1u, 4u);
  const size_t segment = chosen_segment.load();
  return {threads, segment ? segment : size_t(256) << 10};
}

namespace {

encode_result run_encoder(const rows_walk &w, stream_out &out, uint8_t &escape) {
  if (qzt_codec_path() == codec_path::avx2) return qzt_encode_avx2(w, out, escape);
  return qzt_encode_plain(w, out, escape);
}

// The rows in memory, as one view.
const uint8_t *memory_view(void *ctx, size_t, size_t) { return static_cast<const uint8_t *>(ctx); }

}  // namespace

bool qzt_encode(const uint8_t *rows, uint32_t row_bytes, uint32_t height, coded_stream &out, unsigned threads) {
  const uint64_t n = uint64_t(row_bytes) * height;
  if (n == 0 || n > SIZE_MAX - out_reserve) return false;
  const row_source src{SIZE_MAX, memory_view, const_cast<uint8_t *>(rows)};
  rows_walk w;
  w.threads = threads;
  plan_walk(src, row_bytes, static_cast<size_t>(n), w);
  // The buffer holds the whole stream, which becomes the result.
  stream_out so{static_cast<size_t>(n), static_cast<size_t>(n) + out_reserve, nullptr};
  uint8_t escape = 0;
  if (run_encoder(w, so, escape) != encode_result::coded) return false;
  out.bytes = std::move(so.buf);
  out.size = static_cast<size_t>(so.size);
  out.escape = escape;
  return true;
}

encode_result qzt_encode_stream(const row_source &rows, uint32_t row_bytes, uint32_t height,
                                const stream_sink &sink, uint8_t &escape, uint64_t &size, unsigned threads) {
  const uint64_t n = uint64_t(row_bytes) * height;
  if (n == 0) return encode_result::stored;
  if (n > SIZE_MAX) return encode_result::no_memory;
  rows_walk w;
  w.threads = threads;
  if (!plan_walk(rows, row_bytes, static_cast<size_t>(n), w)) return encode_result::no_memory;
  // A block and the reserve, or less when the whole stream fits in that.
  const size_t cap = static_cast<size_t>(std::min<uint64_t>(n, block_bytes.load())) + out_reserve;
  stream_out so{static_cast<size_t>(n), cap, &sink};
  uint8_t e = 0;
  const encode_result r = run_encoder(w, so, e);
  if (r == encode_result::coded) {
    escape = e;
    size = so.size;
  }
  return r;
}
