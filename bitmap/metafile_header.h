// The byte layouts of Windows metafiles that qzt reads: the enhanced-metafile header, the
// placeable header in front of a Windows metafile, and the records of a plain Windows metafile.
// Also our own rules for giving a Windows metafile a frame and a reference device. The readers
// take the bytes they need from a metafile_source (a file, or a buffer in memory) through a
// small fixed buffer, so a file of any size is read in constant memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// A metafile's frame in units of 0.01 mm and the size in pixels of its reference device, as
// the enhanced-metafile header states them (rclFrame, szlDevice).
struct metafile_frame {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  int32_t device_cx = 0, device_cy = 0;
};

enum class metafile_read { ok, unreadable, no_memory };

// A frame that a picture can have: a width and a height above 0, and a device of some pixels.
bool sound_frame(const metafile_frame &f);

// The largest plain Windows metafile that the Win32 build hands to GDI, which holds the whole
// metafile several times over while it converts it (the process grows by 6 to 9 times the
// file's size under Wine, our copy of its bytes included); larger ones take our own rule there
// too.
constexpr uint64_t gdi_plain_metafile_limit = uint64_t{16} << 20;

// The bytes of a metafile: `size` bytes that `read` copies from offset `at` (n bytes into out;
// false when they cannot all be read). The platform layer makes one over an open file.
struct metafile_source {
  uint64_t size = 0;
  bool (*read)(void *context, uint64_t at, uint8_t *out, size_t n) = nullptr;
  void *context = nullptr;
};

// A source over bytes in memory (tests, the fuzz target).
metafile_source memory_source(std::span<const uint8_t> &bytes);

// The reference device of our own reader: the display that Windows (and Wine) reports for a
// typical screen, 1024 x 768 pixels, 96 pixels per inch.
constexpr int32_t reference_device_cx = 1024;
constexpr int32_t reference_device_cy = 768;
constexpr int32_t device_pixels_per_inch = 96;
// Logical units per inch of a window extent that the metafile leaves for its player to map (a
// twip, the unit of the Windows programs that write such metafiles).
constexpr int32_t window_units_per_inch = 1440;

// " EMF" at offset 40 of an enhanced metafile; the key at offset 0 of a placeable metafile.
constexpr uint32_t enhanced_signature = 0x464D4520;
constexpr uint32_t placeable_key = 0x9AC6CDD7;
constexpr uint32_t placeable_header_size = 22;

// What the first bytes of a file make of it.
enum class metafile_kind {
  enhanced,         // an enhanced-metafile header record: type 1 and the signature
  damaged_enhanced, // the signature at offset 40 without a header record around it
  placeable,        // the placeable key
  plain,            // anything else, read as a plain Windows metafile
};
metafile_kind metafile_kind_of(const metafile_source &src);

// Frame and reference device from an enhanced-metafile header record (its first 100 bytes, or
// fewer when the record is shorter, down to the 88 bytes that hold the fields used); false
// when the bytes are too few.
bool enhanced_header_fields(std::span<const uint8_t> header, metafile_frame &out);

// An enhanced metafile's header, checked against the file before anything else reads it: type
// 1, the signature, a record size from 88 bytes up to the file's size, a total of bytes from
// the record size up to the file's size, and a count of records from 1 up to what that total
// can hold (8 bytes each). Gives the header's frame and device; false for a damaged header.
bool enhanced_metafile_frame(const metafile_source &src, metafile_frame &out);

// A Windows metafile that GDI wrote from an enhanced metafile (GetWinMetaFileBits) carries the
// whole enhanced metafile in comment records (META_ESCAPE, MFCOMMENT, identifier "WMFC") in
// front of its other records, in chunks. found: the escape records at the start of the file
// hold such chunks, and the enhanced-metafile header put together from the first of them (at
// most 100 bytes; nothing else is read or kept) passes the checks of enhanced_metafile_frame
// against the size the chunks state (which must fit in the file); out is that header's frame
// and device. damaged: chunks whose sizes do not add up, or a header that fails the checks.
// none: no such records.
enum class embedded_enhanced { none, found, damaged };
embedded_enhanced embedded_enhanced_frame(const metafile_source &src, metafile_frame &out);

// A placeable Windows metafile: the placeable header and the Windows metafile header behind it
// must be whole. The frame is the placeable header's box (left, top, right, bottom) at its
// units per inch; the metafile's own size field is not used (producers count the placeable
// header in it or not), its bytes end with the file. The device is the reference device.
bool placeable_frame(const metafile_source &src, metafile_frame &out);

// A plain Windows metafile, its records read up to the end-of-file record or the end of the
// file (a record of fewer than 3 words is damage: no frame). The frame's size is, by the
// mapping mode in effect (SetMapMode, default MM_TEXT):
// - a fixed unit (MM_LOMETRIC, MM_HIMETRIC, MM_LOENGLISH, MM_HIENGLISH, MM_TWIPS): the extent
//   drawn, in that unit;
// - MM_ISOTROPIC, MM_ANISOTROPIC with a SetViewportExt: the viewport extent, in device pixels
//   at device_pixels_per_inch;
// - else with a SetWindowExt: the window extent at window_units_per_inch (the metafile sets up
//   a logical space for its player to map; MathType equations, for example);
// - else: the extent drawn, in device pixels at device_pixels_per_inch (MM_TEXT draws in
//   pixels).
// The extent drawn is the box around the points of the drawing records (lines, shapes,
// polygons, text positions, bitmaps). The first SetWindowExt and SetViewportExt count. No frame
// when nothing gives one. The device is the reference device. *map_mode (when given) tells
// whether a SetMapMode record came before the end, whatever the result.
bool plain_metafile_frame(const metafile_source &src, metafile_frame &out,
                          bool *map_mode = nullptr);

// Our own reader of a whole metafile by its kind, with the rules above: an enhanced metafile
// gives its header's frame and device, a damaged one nothing; a plain Windows metafile that
// carries an enhanced metafile gives that one's frame and device, or nothing when it is
// damaged, and the plain rule otherwise.
bool own_metafile_frame(const metafile_source &src, metafile_frame &out);
bool own_metafile_frame(std::span<const uint8_t> file, metafile_frame &out);
