// Metafiles built from their fields for the metafile tests: enhanced, plain and placeable
// files, the comment records in which GDI carries an enhanced metafile, and the fixtures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace mf {

std::string fixture(const char *name);

// `m` with the little-endian 32-bit value `v` at offset `at`.
std::string with_le32(std::string m, size_t at, uint32_t v);

// A complete enhanced metafile: the header record (108 bytes) and the end-of-file record.
std::string enhanced_metafile(int32_t left, int32_t top, int32_t right, int32_t bottom,
                              uint32_t device_cx, uint32_t device_cy);

// A plain Windows metafile with the given records (each: function, then 16-bit parameters).
std::string windows_metafile(const std::vector<std::vector<uint16_t>> &records);

std::string placeable(int16_t left, int16_t top, int16_t right, int16_t bottom, uint16_t inch,
                      const std::string &metafile);

// The records of a plain metafile with SetMapMode and a window extent of 400 x 300.
extern const std::vector<std::vector<uint16_t>> window_400_by_300;

// The comment records in which GDI carries the enhanced metafile `emf`, in chunks of at most
// `chunk` bytes (META_ESCAPE, MFCOMMENT, "WMFC"), as 16-bit words from the function on: escape
// function, byte count, identifier, comment type 1, version, checksum, flags, count of records,
// this chunk's size (words 14, 15), the bytes still to come (16, 17), the whole size (18, 19),
// then the chunk.
std::vector<std::vector<uint16_t>> embedding(const std::string &emf, size_t chunk);

// The 32-bit value of words i and i + 1 of a record set to v.
std::vector<uint16_t> with_dword(std::vector<uint16_t> r, size_t i, uint32_t v);

// `first` followed by `then`.
std::vector<std::vector<uint16_t>> joined(std::vector<std::vector<uint16_t>> first,
                                          const std::vector<std::vector<uint16_t>> &then);

// A plain Windows metafile (its header at offset 0) without the comment records that carry an
// enhanced metafile: what a reader that knows nothing of them sees.
std::string without_embedding(const std::string &m);

}  // namespace mf
