// Test helper: current-format binary definition files built from byte tables.
#pragma once

#include <cstdint>
#include <string>

#include "test_support.h"

namespace fixture {

// An entry of an integer table: slot and 16-bit value.
inline std::string int_entry(int slot, uint32_t value) {
  std::string s(1, char(slot));
  ts::put_le16(s, value);
  return s;
}
// An entry of a string or code table: slot, 16-bit length, bytes.
inline std::string item_entry(int slot, const std::string &bytes) {
  std::string s(1, char(slot));
  ts::put_le16(s, uint32_t(bytes.size()));
  return s + bytes;
}
// A table: count byte and its entries.
inline std::string table(int count, const std::string &entries = "") {
  return std::string(1, char(count)) + entries;
}

// A whole file: the 19-byte header with the three offsets, then the tables in order.
inline std::string cfg(uint32_t version, const std::string &ints, const std::string &strings,
                       const std::string &codes) {
  std::string s = ":K";
  ts::put_le16(s, version);
  ts::put_le32(s, 19);
  ts::put_le32(s, uint32_t(19 + ints.size()));
  ts::put_le32(s, uint32_t(19 + ints.size() + strings.size()));
  s += "S\xFF\xFF";
  return s + ints + strings + codes;
}

}  // namespace fixture
