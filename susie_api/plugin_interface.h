// The plug-in interface shared by qzt's two plug-in hosts and the project's own plug-ins: the
// entry points of import plug-ins (*.spi) and export plug-ins (ex<format>.xpi), the picture
// information record and the memory handles that carry a decoded picture between them.
//
// Win32: the 32-bit interface of the Susie import plug-ins and the ABC export plug-ins. Entry
// points are __stdcall and exported undecorated ("IsSupported", not "IsSupported@8"); integers
// and pointers are 32 bits wide; memory handles are movable local-memory handles (HLOCAL) that
// the receiver locks with LocalLock, measures with LocalSize and frees with LocalFree.
//
// Native (POSIX): the same calls with the platform's C calling convention; integers keep their
// 32-bit widths, pointers and handles are pointer-sized. A memory handle is the address of a
// block from malloc that begins with a plugin_block_header recording how many data bytes
// follow; the data start plugin_block_data_offset bytes into the block. Locking yields the
// address of the data, unlocking does nothing, freeing calls free on the handle. The recorded
// size lets the receiver bound every read by what the sender really handed over.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(_WIN32)
#define PLUGIN_API __stdcall
#define PLUGIN_EXPORT extern "C" __declspec(dllexport)
#else
#define PLUGIN_API
#define PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))
#endif

// A movable memory block handed from one side to the other (HLOCAL on Win32).
using plugin_handle = void *;

// Native handles only: the size header at the start of each block.
struct plugin_block_header {
  uint64_t size;      // data bytes that follow the header
  uint64_t reserved;  // keeps the data 16-byte aligned
};
inline constexpr std::size_t plugin_block_data_offset = sizeof(plugin_block_header);

// The picture information record: 22 bytes of fields and a handle, packed without gaps
// (26 bytes on Win32). Little-endian on every platform the tools run on.
#pragma pack(push, 1)
struct plugin_picture_info {
  int32_t left;           // position of the picture; 0 from the host
  int32_t top;
  int32_t width;          // in pixels
  int32_t height;         // in pixels; negative for a picture stored top-down
  // Pixel density. Our import plug-ins give the file's resolution in dots per inch, rounded to
  // a whole number (at most 65535), or 0 when the file gives none; the exact value is in the
  // bitmap's pixels-per-metre fields. The export host passes 1 and 1.
  uint16_t x_density;
  uint16_t y_density;
  int16_t bits_per_pixel;
  plugin_handle info;     // a text block of the plug-in, or null
};
#pragma pack(pop)
static_assert(sizeof(plugin_picture_info) == 22 + sizeof(void *));

// Progress callback slot; the host always passes null.
using plugin_progress = int(PLUGIN_API *)(int done, int total, int32_t data);

// Import plug-in (*.spi).
// IsSupported(name, header): header is the address of a 2048-byte block holding the file's
//   first 2048 bytes, zero-filled past its end. Nonzero: the plug-in reads this file.
using import_is_supported_fn = int(PLUGIN_API *)(const char *name, void *header);
// GetPictureInfo(name, offset 0, flags 0 (a file), record): fills width, height and depth.
using import_get_picture_info_fn = int(PLUGIN_API *)(const char *name, int32_t offset,
                                                     uint32_t flags, plugin_picture_info *info);
// GetPicture(name, offset 0, flags 0, &header, &pixels, progress, data): 0 on success, with
//   *header holding a BITMAPINFO (header, colour table or bit-field masks) and *pixels the
//   pixel rows as they follow the colour table in a BMP file. The receiver frees both.
using import_get_picture_fn = int(PLUGIN_API *)(const char *name, int32_t offset, uint32_t flags,
                                                plugin_handle *header, plugin_handle *pixels,
                                                plugin_progress progress, int32_t data);
// GetPluginInfo(number, buffer, size): a text of the plug-in; number 1 is its description.
using plugin_get_info_fn = int(PLUGIN_API *)(int32_t number, char *buffer, int32_t size);

// Export plug-in (ex<format>.xpi).
// GetPluginInfo(3, ...): the text from its second character on names the extension written.
// IsSupported(depth): nonzero when the plug-in writes pictures of this depth in bits per pixel.
using export_is_supported_fn = int(PLUGIN_API *)(int32_t depth);
// CreatePicture(name, flags 0, &header, &pixels, record, progress, data): 0 when the file is
//   written. The handles are those of the import plug-in, locked; the plug-in only reads them.
using export_create_picture_fn = int(PLUGIN_API *)(const char *name, uint32_t flags,
                                                   plugin_handle *header, plugin_handle *pixels,
                                                   plugin_picture_info *info,
                                                   plugin_progress progress, int32_t data);
