// The encoder's passes on several threads: worker threads, waits that spin before they sleep,
// and the ring of buffers through which the segments that the workers code reach the output in
// order.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "format_bytes.h"

// Threads that each run work(ctx, k), k = 0 to count - 1, joined when the group goes. Starting
// stops at the first thread the system refuses; `started` tells how many run.
class worker_group {
 public:
  worker_group(unsigned count, void (*work)(void *, unsigned), void *ctx);
  ~worker_group();
  worker_group(const worker_group &) = delete;
  worker_group &operator=(const worker_group &) = delete;
  unsigned started() const { return static_cast<unsigned>(threads_.size()); }

 private:
  std::vector<std::thread> threads_;
};

// Waits for a condition on atomics that other threads change: the steps of a pass take tens to
// hundreds of microseconds, and waking a sleeping thread costs as much, so a wait first spins
// for up to 300 microseconds, yielding now and then to threads that want the processor, and only
// then sleeps until wake(). Whoever changes what a condition reads calls wake() after it.
class spin_waiter {
 public:
  template <class F>
  void await(F ready) {
    if (spin(ready)) return;
    // Counted as a sleeper before the last look, so that a change made after that look is
    // followed by a wake that finds this thread.
    std::unique_lock<std::mutex> lock(m_);
    sleepers_++;
    cv_.wait(lock, ready);
    sleepers_--;
  }
  void wake();

 private:
  template <class F>
  static bool spin(F &ready) {
    if (ready()) return true;
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(300);
    for (unsigned i = 1;; i++) {
      pause();
      if (ready()) return true;
      if (i % 256 == 0) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::yield();
      }
    }
  }
  static void pause();
  std::mutex m_;
  std::condition_variable cv_;
  std::atomic<unsigned> sleepers_{0};
};

// Segments 0 to count - 1, coded by workers into `slots` buffers of slot_bytes each (segment k
// into slot k mod slots) and handed on in order by one writer. A worker takes the next segment
// once its slot is free (it waits for that with the segment untaken); the writer codes each
// segment that no worker has taken yet itself, waits for the others in turn, and frees each
// slot after using it. stop() ends the pass early: no segment is taken after it, and waits
// return.
class segment_ring {
 public:
  // False when the buffers cannot be allocated.
  bool start(size_t count, unsigned slots, size_t slot_bytes);
  // The worker's next segment and its buffer; false when none is left or the pass has stopped.
  bool take(size_t &k, uint8_t *&buf);
  // The writer's: takes segment k itself, when no worker has, and gives its buffer; else null.
  uint8_t *claim(size_t k);
  // The writer's, while a worker codes the segment it waits for: takes the next segment as a
  // worker would, but only when its slot is free now; false when not.
  bool try_take(size_t &k, uint8_t *&buf);
  // Whether segment k (taken) is complete.
  bool ready(size_t k) const { return slots_[k % slot_count_].ready.load(); }
  // The worker's segment k is complete with `bytes` bytes in its buffer.
  void done(size_t k, size_t bytes);
  // The writer's: waits for segment k; false when the pass has stopped.
  bool wait(size_t k, const uint8_t *&buf, size_t &bytes);
  // The writer is done with segment k: its slot takes the segment `slots` later.
  void release(size_t k);
  void stop();

 private:
  struct slot {
    uint8_t *buf = nullptr;
    std::atomic<size_t> segment{0};  // the segment the slot holds or waits for
    std::atomic<bool> ready{false};  // that segment is complete
    size_t bytes = 0;
  };
  spin_waiter waiter_;
  // The slots' buffers in one block: each block given back to the system costs every processor
  // that ran a thread of the program a flush of its address cache.
  std::unique_ptr<uint8_t[], mem_deleter> buffers_;
  std::unique_ptr<slot[]> slots_;
  unsigned slot_count_ = 0;
  size_t count_ = 0;
  std::atomic<size_t> next_{0};
  std::atomic<bool> stopped_{false};
};
