// The registry of files to remove when a run is interrupted, on top of the platform's handlers.
// One lock guards it: taken by every hold (with the interrupts of the holding thread blocked)
// and by the handler, which never gives it back since the process ends after it.
#include "common/interrupt_cleanup.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "common/platform.h"

namespace {

// A run has a few outputs under way at most (a temporary and the file it is about to become).
constexpr int slot_count = 16;

std::atomic_flag registry_lock = ATOMIC_FLAG_INIT;
// The names, each a block of its own from malloc; null for a free slot. Read by the handler only
// while it holds the lock.
char *slots[slot_count];
// How deep this thread's holds are nested: only the outermost takes and gives back the lock.
thread_local int hold_depth = 0;

void take_lock() {
  while (registry_lock.test_and_set(std::memory_order_acquire)) {
  }
}

}  // namespace

void install_interrupt_cleanup() { platform_install_interrupt_handlers(); }

interrupt_hold::interrupt_hold() {
  if (hold_depth++ > 0) return;
  platform_hold_interrupts(true);
  take_lock();
}

interrupt_hold::~interrupt_hold() {
  if (--hold_depth > 0) return;
  registry_lock.clear(std::memory_order_release);
  platform_hold_interrupts(false);
}

int cleanup_add(const char *name) {
  interrupt_hold hold;
  for (int i = 0; i < slot_count; ++i) {
    if (slots[i]) continue;
    const size_t n = std::strlen(name) + 1;
    char *copy = static_cast<char *>(std::malloc(n));
    if (!copy) return -1;
    std::memcpy(copy, name, n);
    slots[i] = copy;
    return i;
  }
  return -1;
}

void cleanup_drop(int slot) {
  if (slot < 0 || slot >= slot_count) return;
  interrupt_hold hold;
  std::free(slots[slot]);
  slots[slot] = nullptr;
}

void run_interrupt_cleanup() {
  take_lock();
  for (char *name : slots)
    if (name) platform_remove_interrupted(name);
}
