// The encoder's threads: starting and joining the worker group, the spin-then-sleep waits and
// the ring of buffers that hands each coded segment to the writer in order.
#include "qzt_codec_segments.h"

#include <system_error>

worker_group::worker_group(unsigned count, void (*work)(void *, unsigned), void *ctx) {
  threads_.reserve(count);
  for (unsigned k = 0; k < count; k++) {
    try {
      threads_.emplace_back(work, ctx, k);
    } catch (const std::system_error &) {
      break;
    }
  }
}

worker_group::~worker_group() {
  for (std::thread &t : threads_) t.join();
}

void spin_waiter::pause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#else
  std::this_thread::yield();
#endif
}

void spin_waiter::wake() {
  if (sleepers_.load() == 0) return;
  std::lock_guard<std::mutex> lock(m_);
  cv_.notify_all();
}

bool segment_ring::start(size_t count, unsigned slots, size_t slot_bytes) {
  count_ = count;
  next_ = 0;
  stopped_ = false;
  slot_count_ = slots;
  slots_ = std::make_unique<slot[]>(slots);
  if (slot_bytes > SIZE_MAX / slots) return false;
  buffers_.reset(static_cast<uint8_t *>(mem_alloc(slot_bytes * slots)));
  if (!buffers_) return false;
  for (unsigned s = 0; s < slots; s++) {
    slots_[s].buf = buffers_.get() + size_t(s) * slot_bytes;
    slots_[s].segment = s;
  }
  return true;
}

bool segment_ring::take(size_t &k, uint8_t *&buf) {
  // A segment is taken only once its slot is free, so that the writer can code every segment
  // that waits for a slot itself rather than wait for a worker that the system may not run.
  for (;;) {
    size_t c = next_.load();
    if (stopped_ || c >= count_) return false;
    slot &s = slots_[c % slot_count_];
    waiter_.await([&] { return stopped_ || next_.load() != c || s.segment == c; });
    if (stopped_) return false;
    if (s.segment == c && next_.compare_exchange_strong(c, c + 1)) {
      waiter_.wake();  // for the workers that waited for the same segment
      k = c;
      buf = s.buf;
      return true;
    }
  }
}

uint8_t *segment_ring::claim(size_t k) {
  size_t expected = k;
  if (stopped_ || !next_.compare_exchange_strong(expected, k + 1)) return nullptr;
  waiter_.wake();  // for the workers that waited for it
  // The writer has freed the slot of every earlier segment, so this slot waits for k.
  return slots_[k % slot_count_].buf;
}

bool segment_ring::try_take(size_t &k, uint8_t *&buf) {
  size_t c = next_.load();
  if (stopped_ || c >= count_) return false;
  slot &s = slots_[c % slot_count_];
  if (s.segment != c || !next_.compare_exchange_strong(c, c + 1)) return false;
  waiter_.wake();  // for the workers that waited for the same segment
  k = c;
  buf = s.buf;
  return true;
}

void segment_ring::done(size_t k, size_t bytes) {
  slot &s = slots_[k % slot_count_];
  s.bytes = bytes;
  s.ready = true;
  waiter_.wake();
}

bool segment_ring::wait(size_t k, const uint8_t *&buf, size_t &bytes) {
  slot &s = slots_[k % slot_count_];
  waiter_.await([&] { return stopped_ || s.ready; });
  if (stopped_) return false;
  buf = s.buf;
  bytes = s.bytes;
  return true;
}

void segment_ring::release(size_t k) {
  slot &s = slots_[k % slot_count_];
  s.ready = false;
  s.segment = k + slot_count_;
  waiter_.wake();
}

void segment_ring::stop() {
  stopped_ = true;
  waiter_.wake();
}
