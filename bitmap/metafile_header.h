// The byte layouts of Windows metafiles that qzt reads: the enhanced-metafile header, the
// placeable header in front of a Windows metafile, and the records of a plain Windows metafile.
// Also our own rule for giving a Windows metafile a frame and a reference device where no GDI
// converts it (the POSIX build). Every read goes through bounded little-endian readers.
#pragma once

#include <cstdint>
#include <span>

// A metafile's frame in units of 0.01 mm and the size in pixels of its reference device, as
// the enhanced-metafile header states them (rclFrame, szlDevice).
struct metafile_frame {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  int32_t device_cx = 0, device_cy = 0;
};

enum class metafile_read { ok, unreadable, no_memory };

// The reference device of our own reader: the display that Windows (and Wine) reports for a
// typical screen, 1024 x 768 pixels on 271 x 203 mm, that is 96 pixels per inch.
constexpr int32_t reference_device_cx = 1024;
constexpr int32_t reference_device_cy = 768;
constexpr int32_t reference_device_mm_cx = 271;
constexpr int32_t reference_device_mm_cy = 203;
// Logical units per inch of a plain Windows metafile's window extent: one unit is one pixel of
// the reference device.
constexpr int32_t plain_metafile_units_per_inch = 96;

// " EMF" at offset 40 of an enhanced metafile; the key at offset 0 of a placeable metafile.
constexpr uint32_t enhanced_signature = 0x464D4520;
constexpr uint32_t placeable_key = 0x9AC6CDD7;
constexpr uint32_t placeable_header_size = 22;

// True when the value at offset 40 is the enhanced-metafile signature.
bool has_enhanced_signature(std::span<const uint8_t> file);
// True when the value at offset 0 is the placeable key.
bool has_placeable_key(std::span<const uint8_t> file);

// Frame and reference device from an enhanced-metafile header record (its first 100 bytes, or
// fewer when the record is shorter, down to the 88 bytes that hold the fields used); false
// when the bytes are too few.
bool enhanced_header_fields(std::span<const uint8_t> header, metafile_frame &out);

// True when the file begins with an enhanced-metafile header record: type 1, the signature,
// and a record size that fits the file.
bool is_enhanced_metafile(std::span<const uint8_t> file);

// The Windows metafile inside a placeable file: from offset 22, its own size field (16-bit
// words, the value at file offset 28) times two bytes. False when that runs past the file.
bool placeable_metafile_bits(std::span<const uint8_t> file, std::span<const uint8_t> &bits);

// Our own frames for Windows metafiles, with the reference device above:
// - placeable: the header's box (left, top, right, bottom) at its units per inch;
// - plain: the first SetWindowExt record's extent at plain_metafile_units_per_inch.
// The frame starts at 0, 0; its width and height are the box's or extent's magnitudes,
// rounded to whole 0.01 mm. False for a malformed metafile, a box with 0 units per inch, or a
// plain metafile without SetWindowExt.
bool placeable_frame(std::span<const uint8_t> file, metafile_frame &out);
bool plain_metafile_frame(std::span<const uint8_t> file, metafile_frame &out);

// Our own reader of a whole metafile file: an enhanced metafile gives its header's frame and
// device; a file that carries the enhanced signature but does not open as one gives nothing;
// a placeable or a plain Windows metafile gets its frame by the rules above.
bool own_metafile_frame(std::span<const uint8_t> file, metafile_frame &out);
