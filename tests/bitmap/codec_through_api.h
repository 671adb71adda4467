// The codec tests once more through libqzt's public interface: each picture the codec tests
// encode is compressed through qzt_compress_rows as well, and each stream they decode is
// restored through a reader from memory and from a read callback, which must give the same.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace api_check {

using bytes = std::vector<uint8_t>;

// The picture of rows p (row_bytes rb, a multiple of 4, as 8-bit grey rows of rb pixels)
// written through the interface: coded exactly as `stream` with `escape`, or stored when
// coded is false.
void encodes_as(const bytes &p, size_t rb, size_t h, bool coded, const bytes &stream, uint8_t escape);

// The QZT file that holds `stream` as the coded rows of rb x h bytes, read back through the
// interface: the result that qzt_decode gave (`result`) in the interface's words, and on
// success the rows `rows`.
void decodes_as(const bytes &stream, size_t rb, size_t h, uint8_t escape, int result, const bytes &rows);

}  // namespace api_check
