// The encoder's passes on several threads, for every encoder: counting in stretches that
// whoever is free takes next, and coding in segments that the workers and this thread take in
// order, handed on in order by this thread. Nothing waits for a worker that has not begun: a
// worker that the system starts late finds the work taken and ends, so that threads on busy
// processors cost little more than one thread.
#include "qzt_codec_threads.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

#include "qzt_codec_segments.h"

namespace {

using namespace qzt_codec_parts;

// Counting: the whole blocks past the head go in stretches of `span` bytes. Coding: segment k
// holds the runs that start in [k span, (k + 1) span). A segment takes at most two bytes for
// each byte of its span (the costliest runs, an escaped byte alone or twice, take two a byte)
// and max_run_bytes for the run that it leaves open at its end.
struct segments_plan {
  size_t span;  // a multiple of walk_block, past the head
  size_t count;
  unsigned workers;
};

// The plan, when the rows are held in one view, come to two segments or more and the plan has
// two threads or more (this one and the workers).
bool plan_segments(const rows_walk &w, const pass_kernels &k, segments_plan &sp) {
  const thread_plan tp = encode_thread_plan(w.threads, w.n, k.threads_least);
  if (w.chunk < w.n || tp.threads < 2) return false;
  const size_t least = w.rb + 1 + walk_block;  // the head and a block
  if (least > SIZE_MAX / 4) return false;
  size_t span = std::max(tp.segment, least);
  span = (span + walk_block - 1) / walk_block * walk_block;
  if (w.n / span < 2) return false;
  sp = {span, (w.n + span - 1) / span, tp.threads - 1};
  return true;
}

// What the workers and this thread share.
struct threaded_pass {
  const pass_kernels *k = nullptr;
  segments_plan sp{};
  segment_job job{};  // p, rb and n from the start; e, esc and tables once chosen
  // Counting.
  size_t blocks_from = 0, blocks_end = 0, stretches = 0;
  std::atomic<size_t> next_stretch{0};
  std::mutex m;
  block_counts total;
  std::atomic<size_t> counted{0};  // stretches whose counts are in total
  // Coding.
  enum step : int { counting, coding, ended };
  std::atomic<int> now{counting};
  spin_waiter waiter;
  segment_ring ring;
};

// Takes stretches until none is left and adds their counts to the total. The stretches taken
// one after the other lie far apart, in as many parts of the rows as there are threads: threads
// that fault in pages of the map at once then seldom wait for each other on the same page table.
void count_stretches(threaded_pass &t) {
  const segment_job &j = t.job;
  const unsigned parts = t.sp.workers + 1;
  const size_t per = (t.stretches + parts - 1) / parts;
  block_counts c;
  size_t mine = 0;
  for (size_t q; (q = t.next_stretch.fetch_add(1)) < per * parts;) {
    const size_t s = q % parts * per + q / parts;
    if (s >= t.stretches) continue;
    const size_t i = t.blocks_from + s * t.sp.span;
    t.k->count(j.p, j.rb, i, std::min(i + t.sp.span, t.blocks_end), c);
    mine++;
  }
  if (mine == 0) return;
  {
    std::lock_guard<std::mutex> lock(t.m);
    t.total.add(c);
  }
  t.counted += mine;
  t.waiter.wake();
}

// A worker: counts, then codes segments until none is left, or ends with the pass.
void pass_worker(void *ctx, unsigned) {
  auto &t = *static_cast<threaded_pass *>(ctx);
  if (t.now.load() == threaded_pass::counting) count_stretches(t);
  t.waiter.await([&] { return t.now.load() != threaded_pass::counting; });
  if (t.now.load() != threaded_pass::coding) return;
  size_t k;
  uint8_t *buf;
  while (t.ring.take(k, buf)) t.ring.done(k, t.k->code_segment(t.job, k, buf));
}

// Hands the coded segments on in order, through the output buffer, which goes to the sink in
// blocks as when coding on one thread. A segment that no worker has taken yet is coded here.
encode_result write_segments(threaded_pass &t, stream_out &out, uint8_t *o) {
  uint8_t *lim = out.limit;
  for (size_t k = 0; k < t.sp.count; k++) {
    const uint8_t *seg;
    size_t len;
    if (uint8_t *buf = t.ring.claim(k)) {
      len = t.k->code_segment(t.job, k, buf);
      seg = buf;
    } else {
      // While a worker codes segment k, this thread codes the next ones that have a free slot,
      // so that it adds a coder to the workers rather than waits for them.
      size_t later;
      uint8_t *later_buf;
      while (!t.ring.ready(k) && t.ring.try_take(later, later_buf))
        t.ring.done(later, t.k->code_segment(t.job, later, later_buf));
      if (!t.ring.wait(k, seg, len)) return encode_result::unreadable;  // not reached: only this thread stops the ring
    }
    while (len > 0) {
      const size_t c = std::min(len, static_cast<size_t>(lim - o));
      std::memcpy(o, seg, c);
      o += c;
      seg += c;
      len -= c;
      if (o >= lim && !out.settle(o, lim)) {
        t.ring.stop();
        return out.failure;
      }
    }
    t.ring.release(k);
  }
  return out.finish(o);
}

// The view of all the rows.
const uint8_t *whole_view(const rows_walk &w) {
  walk_state ws;
  window win;
  return next_window(w, ws, win) ? win.r.p : nullptr;
}

}  // namespace

bool qzt_codec_parts::encode_on_threads(const rows_walk &w, const pass_kernels &k, stream_out &out, unsigned &e,
                                        encode_result &r) {
  segments_plan sp;
  if (!plan_segments(w, k, sp)) return false;
  threaded_pass t;
  t.k = &k;
  t.sp = sp;
  const uint8_t *p = whole_view(w);
  if (!p) {
    r = encode_result::unreadable;
    return true;
  }
  t.job = {p, w.rb, w.n, sp.span, sp.count, 0, 0, nullptr};
  t.blocks_from = std::min(w.n, w.rb + 1);
  t.blocks_end = t.blocks_from + (w.n - t.blocks_from) / walk_block * walk_block;
  t.stretches = (t.blocks_end - t.blocks_from + sp.span - 1) / sp.span;
  auto end_workers = [&t] {
    t.now = threaded_pass::ended;
    t.waiter.wake();
  };
  std::unique_ptr<uint8_t[], mem_deleter> tables;  // kept until the workers have ended
  worker_group g(sp.workers, pass_worker, &t);
  count_stretches(t);
  t.waiter.await([&] { return t.counted.load() == t.stretches; });
  r = k.choose(w, p, t.blocks_end, t.total, e);
  const auto esc = static_cast<uint8_t>(e << 4);
  uint8_t *o = r == encode_result::coded ? out.open() : nullptr;
  if (r == encode_result::coded && !o) r = encode_result::no_memory;
  // The view again, as a view lasts until the next one.
  if (r == encode_result::coded && !(t.job.p = whole_view(w))) r = encode_result::unreadable;
  if (r == encode_result::coded && k.table_bytes) {
    tables.reset(static_cast<uint8_t *>(mem_alloc(k.table_bytes)));
    if (!tables) r = encode_result::no_memory;
  }
  if (r != encode_result::coded) {
    end_workers();
    return true;
  }
  // One slot for each thread, and one more, so that a thread seldom waits for its slot.
  if (!t.ring.start(sp.count, sp.workers + 2, 2 * sp.span + 2 * out_reserve)) {
    end_workers();
    r = k.code(w, e, esc, out);
    return true;
  }
  if (tables) k.prepare(tables.get(), e, esc);
  t.job.e = e;
  t.job.esc = esc;
  t.job.tables = tables.get();
  t.now = threaded_pass::coding;
  t.waiter.wake();
  r = write_segments(t, out, o);
  // Workers still coding see the stop, or find no segment left.
  t.ring.stop();
  return true;
}
