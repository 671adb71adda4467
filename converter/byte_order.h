// Little-endian numbers of the binary definition files, read from and written to byte buffers
// through bounds-checked helpers.
#pragma once

#include <cstdint>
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

// Appends the low 16 or 32 bits of `v`.
inline void put_le16(std::string &out, uint32_t v) {
  out.push_back(char(v & 0xFF));
  out.push_back(char((v >> 8) & 0xFF));
}
inline void put_le32(std::string &out, uint32_t v) {
  put_le16(out, v & 0xFFFF);
  put_le16(out, v >> 16);
}
// Overwrites the four bytes at `at` (which the caller has already appended).
inline void patch_le32(std::string &out, std::size_t at, uint32_t v) {
  if (at > out.size() || out.size() - at < 4) return;
  for (int i = 0; i < 4; ++i) out[at + i] = char((v >> (8 * i)) & 0xFF);
}
