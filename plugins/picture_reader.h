// A bounded reader over a file held in memory, for the plug-ins' own picture decoders: every
// read checks what is left, and a read past the end sets `failed` and yields zeros. Beside the
// common byte reader it reads big-endian numbers, seeks, and lets a parser peek at the bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

struct picture_reader {
  std::span<const uint8_t> data;
  std::size_t at = 0;
  bool failed = false;

  std::size_t left() const { return at < data.size() ? data.size() - at : 0; }
  bool seek(uint64_t to) {
    if (to > data.size()) return !(failed = true);
    at = static_cast<std::size_t>(to);
    return true;
  }
  bool skip(uint64_t n) { return seek(uint64_t(at) + n); }
  // The next n bytes, or an empty span (and failed) when fewer are left.
  std::span<const uint8_t> take(uint64_t n) {
    if (n > left()) {
      failed = true;
      return {};
    }
    auto s = data.subspan(at, static_cast<std::size_t>(n));
    at += static_cast<std::size_t>(n);
    return s;
  }
  uint32_t u8() {
    if (!left()) {
      failed = true;
      return 0;
    }
    return data[at++];
  }
  uint32_t le(int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) v |= u8() << (8 * i);
    return v;
  }
  uint32_t be(int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 8) | u8();
    return v;
  }
};
