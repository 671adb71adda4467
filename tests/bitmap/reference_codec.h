// A plain reference of the QZT coding, written byte by byte from the format's definition, to
// check the fast codec of bitmap_core against.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ref {

using bytes = std::vector<uint8_t>;

// The transformed rows t of the rows p.
bytes transform(const bytes &p, size_t row_bytes);
// The inverse transform: rows p whose transform is t.
bytes untransform(const bytes &t, size_t row_bytes);

struct coded {
  bytes stream;
  uint8_t escape = 0;
};
// The coded stream, or nothing when it would not be shorter than the rows.
std::optional<coded> encode(const bytes &p, size_t row_bytes, size_t height);

// The rows, or nothing for a stream that ends too early or repeats before any byte.
std::optional<bytes> decode(const bytes &stream, size_t row_bytes, size_t height, uint8_t escape);

}  // namespace ref
