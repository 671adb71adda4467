// Little-endian numbers in byte buffers: reads and writes of 16 and 32 bits that never touch a
// byte outside the buffer, and a reader that walks a buffer and cannot run past its end (with
// seeks and the big-endian numbers some picture formats use). Every byte layout of the tools
// (definition files, bitmap headers, plug-in blocks, pictures) goes through here, as do qzt's
// header reads on streams and buffers, where a byte past the end reads as -1.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

// The 16- or 32-bit number at `at`; 0 when the bytes are not all inside `bytes`.
inline uint32_t get_le16(std::span<const uint8_t> bytes, std::size_t at) {
  if (at > bytes.size() || bytes.size() - at < 2) return 0;
  return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8;
}
inline uint32_t get_le32(std::span<const uint8_t> bytes, std::size_t at) {
  if (at > bytes.size() || bytes.size() - at < 4) return 0;
  return get_le16(bytes, at) | get_le16(bytes, at + 2) << 16;
}

// Reads four bytes from a stream, least significant first. A byte past the end of the file reads
// as -1 (getc's EOF) or-ed in at its place, so every bit from that byte upward is set: a file
// that ends inside the field gives the bytes it has below all ones, and one that ends before it
// gives -1.
inline int32_t read_le32_or_minus_one(FILE *f) {
  uint32_t v = 0;
  for (int i = 0; i < 4; i++) {
    int c = std::getc(f);
    v |= c == EOF ? ~0u << (8 * i) : static_cast<uint32_t>(c) << (8 * i);
  }
  return static_cast<int32_t>(v);
}

// The same rule on a buffer, for the QZT and BMP headers that qzt reads: a byte at or past the
// end of `b` reads as -1, or-ed in at its place, so a field cut short has every bit from its
// first missing byte upward set.
inline int byte_or_minus_one(std::span<const uint8_t> b, uint64_t at) { return at < b.size() ? b[at] : -1; }
inline uint32_t get_le32_or_minus_one(std::span<const uint8_t> b, uint64_t at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; i++) {
    int c = byte_or_minus_one(b, at + i);
    v |= c < 0 ? ~0u << (8 * i) : static_cast<uint32_t>(c) << (8 * i);
  }
  return v;
}
inline uint32_t get_le16_or_minus_one(std::span<const uint8_t> b, uint64_t at) {
  int lo = byte_or_minus_one(b, at), hi = byte_or_minus_one(b, at + 1);
  if (lo < 0) return 0xFFFF;
  if (hi < 0) return 0xFF00u | static_cast<uint32_t>(lo);
  return static_cast<uint32_t>(lo) | static_cast<uint32_t>(hi) << 8;
}

// Stores the low 16 or 32 bits of `v` at `at`; false, storing nothing, when the bytes would
// not all be inside `bytes`.
inline bool store_le16(std::span<uint8_t> bytes, std::size_t at, uint32_t v) {
  if (at > bytes.size() || bytes.size() - at < 2) return false;
  bytes[at] = uint8_t(v & 0xFF);
  bytes[at + 1] = uint8_t((v >> 8) & 0xFF);
  return true;
}
inline bool store_le32(std::span<uint8_t> bytes, std::size_t at, uint32_t v) {
  if (at > bytes.size() || bytes.size() - at < 4) return false;
  store_le16(bytes, at, v & 0xFFFF);
  store_le16(bytes, at + 2, v >> 16);
  return true;
}

// Appends the low 16 or 32 bits of `v`.
inline void put_le16(std::string &out, uint32_t v) {
  out.push_back(char(v & 0xFF));
  out.push_back(char((v >> 8) & 0xFF));
}
inline void put_le32(std::string &out, uint32_t v) {
  put_le16(out, v & 0xFFFF);
  put_le16(out, v >> 16);
}
// Overwrites the four bytes at `at` (which the caller has already appended); does nothing when
// they are not all inside `out`.
inline void patch_le32(std::string &out, std::size_t at, uint32_t v) {
  if (at > out.size() || out.size() - at < 4) return;
  for (int i = 0; i < 4; ++i) out[at + i] = char((v >> (8 * i)) & 0xFF);
}

// A reader over a buffer. Each read takes the next bytes; a read that would pass the end takes
// nothing, gives 0 (or an empty span) and sets `failed`, which stays set, so a caller may read a
// whole record and check once.
struct byte_reader {
  std::span<const uint8_t> bytes;
  std::size_t at = 0;
  bool failed = false;
};

// Bytes not yet read.
inline std::size_t reader_left(const byte_reader &r) { return r.bytes.size() - r.at; }

// The next `n` bytes, or an empty span (and `failed`) when fewer are left. `n` is 64 bits wide
// so that a count taken from a file cannot wrap on a 32-bit build.
inline std::span<const uint8_t> read_bytes(byte_reader &r, uint64_t n) {
  if (r.failed || reader_left(r) < n) {
    r.failed = true;
    return {};
  }
  std::span<const uint8_t> s = r.bytes.subspan(r.at, static_cast<std::size_t>(n));
  r.at += static_cast<std::size_t>(n);
  return s;
}
// Moves to byte `to` of the buffer (its end included); past the end the reader stays where it
// is and `failed` is set. A seek inside the buffer moves even after a failure, which stays set.
inline bool reader_seek(byte_reader &r, uint64_t to) {
  if (to > r.bytes.size()) return !(r.failed = true);
  r.at = static_cast<std::size_t>(to);
  return true;
}
// Passes over `n` bytes, by the rule of reader_seek.
inline bool reader_skip(byte_reader &r, uint64_t n) { return reader_seek(r, uint64_t(r.at) + n); }
inline uint32_t read_u8(byte_reader &r) {
  std::span<const uint8_t> s = read_bytes(r, 1);
  return s.empty() ? 0 : s[0];
}
inline uint32_t read_le16(byte_reader &r) { return get_le16(read_bytes(r, 2), 0); }
inline uint32_t read_le32(byte_reader &r) { return get_le32(read_bytes(r, 4), 0); }
// Big-endian numbers (most significant byte first), for the formats that store them so.
inline uint32_t read_be16(byte_reader &r) {
  std::span<const uint8_t> s = read_bytes(r, 2);
  return s.empty() ? 0 : uint32_t(s[0]) << 8 | s[1];
}
inline uint32_t read_be32(byte_reader &r) {
  std::span<const uint8_t> s = read_bytes(r, 4);
  return s.empty() ? 0 : uint32_t(s[0]) << 24 | uint32_t(s[1]) << 16 | uint32_t(s[2]) << 8 | s[3];
}
