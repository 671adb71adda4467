// The encoder's passes on several threads, for every instruction set: the counting and the
// coding of rows held in one view, fed a table of the kernels of one encoder (qzt_codec_avx2.cpp,
// qzt_codec_plain.cpp), which keep the bytes of one thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qzt_codec_items.h"

namespace qzt_codec_parts {

// What the blocks of a stretch of rows add up to, in each encoder's own terms (the vector one:
// with[k], the bytes whose high nibble has every bit of k set, the run starts and some zero
// runs; the plain one: with[k], the bytes of high nibble k). The sums of stretches are those of
// the whole.
struct block_counts {
  uint64_t with[16] = {};
  size_t runs = 0;
  uint64_t zero_runs = 0;
  void add(const block_counts &c) {
    for (unsigned k = 0; k < 16; k++) with[k] += c.with[k];
    runs += c.runs;
    zero_runs += c.zero_runs;
  }
};

// The rows and the choices with which the workers code segment k of `count`: the runs that
// start in [k span, (k + 1) span) (the last segment: up to n; the first: the head as well),
// each coded whole, the last one past the segment's end too.
struct segment_job {
  const uint8_t *p;  // all rows
  size_t rb, n;
  size_t span;  // a multiple of walk_block, more than the head and a block
  size_t count;
  unsigned e;
  uint8_t esc;
  const void *tables;  // the encoder's tables for e (prepare's), or null
};

// The kernels of one encoder.
struct pass_kernels {
  // The rows' bytes from which threads that the caller did not count pay with this encoder in
  // a whole run: below that, starting them and faulting in the map's pages on several threads
  // cost about what they save.
  size_t threads_least;
  // Adds the counts of the whole blocks of [from, to) (from past the head, to - from a multiple
  // of walk_block) of the rows p of rb bytes each.
  void (*count)(const uint8_t *p, size_t rb, size_t from, size_t to, block_counts &c);
  // From the counts c of the blocks [head_end, blocks_end) of all rows p: coded, with the
  // escape nibble e, when coding may pay; stored when it surely does not; unreadable when a
  // view of w could not be had.
  encode_result (*choose)(const rows_walk &w, const uint8_t *p, size_t blocks_end, const block_counts &c,
                          unsigned &e);
  // Fills `tables` (table_bytes of them) for coding with e.
  size_t table_bytes;
  void (*prepare)(void *tables, unsigned e, uint8_t esc);
  // The items of segment k into buf (2 span + out_reserve bytes); returns their bytes.
  size_t (*code_segment)(const segment_job &j, size_t k, uint8_t *buf);
  // Codes the rows on this thread alone.
  encode_result (*code)(const rows_walk &w, unsigned e, uint8_t esc, stream_out &out);
};

// Counts and codes the rows of w on threads, when they are held in one view, come to two
// segments or more and the plan has threads: false when not (nothing was done); else true with
// r, the result, and e, the escape nibble when coded.
bool encode_on_threads(const rows_walk &w, const pass_kernels &k, stream_out &out, unsigned &e, encode_result &r);

}  // namespace qzt_codec_parts
