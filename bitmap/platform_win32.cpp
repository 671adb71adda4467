// The Win32 implementation of qzt's platform layer.
#include "platform.h"

#include <io.h>
#include <windows.h>

#include <cstdint>
#include <memory>
#include <span>

#include "qzt_shared.h"

bool platform_file_exists(const char *name) { return _access(name, 0) == 0; }

bool platform_program_path(char *buf, size_t size) {
  if (size == 0) return false;
  DWORD n = GetModuleFileNameA(nullptr, buf, static_cast<DWORD>(size));
  if (n == 0 || n >= size) {
    buf[0] = '\0';
    return false;
  }
  return true;
}

bool platform_name_separator(unsigned char c) { return c == '\\' || c == '/' || c == ':'; }

bool platform_lead_byte(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

namespace {

// A read-only view of a whole file, released when it goes out of scope.
struct file_view {
  HANDLE file = INVALID_HANDLE_VALUE;
  HANDLE mapping = nullptr;
  const uint8_t *bytes = nullptr;
  size_t size = 0;
  ~file_view() {
    if (bytes) UnmapViewOfFile(bytes);
    if (mapping) CloseHandle(mapping);
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  }
};

bool map_file(const char *name, file_view &v) {
  v.file = CreateFileA(name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
  if (v.file == INVALID_HANDLE_VALUE) return false;
  DWORD high = 0;
  DWORD low = GetFileSize(v.file, &high);
  if ((low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) || high != 0 || low == 0)
    return false;
  v.mapping = CreateFileMappingA(v.file, nullptr, PAGE_READONLY, 0, 0, nullptr);
  if (!v.mapping) return false;
  v.bytes = static_cast<const uint8_t *>(MapViewOfFile(v.mapping, FILE_MAP_READ, 0, 0, 0));
  v.size = low;
  return v.bytes != nullptr;
}

// A Windows metafile opened by name, turned into an enhanced metafile by GDI with no reference
// device and no picture description.
metafile_read convert_windows_metafile(const char *name, HENHMETAFILE &emf) {
  HMETAFILE wmf = GetMetaFileA(name);
  if (!wmf) return metafile_read::unreadable;
  metafile_read r = metafile_read::unreadable;
  UINT size = GetMetaFileBitsEx(wmf, 0, nullptr);
  if (size != 0) {
    std::unique_ptr<uint8_t, mem_deleter> bits(static_cast<uint8_t *>(mem_alloc(size)));
    if (!bits) {
      r = metafile_read::no_memory;
    } else if (GetMetaFileBitsEx(wmf, size, bits.get()) == size) {
      emf = SetWinMetaFileBits(size, bits.get(), nullptr, nullptr);
      if (emf) r = metafile_read::ok;
    }
  }
  DeleteMetaFile(wmf);
  return r;
}

}  // namespace

metafile_read platform_metafile_frame(const char *name, metafile_frame &out) {
  HENHMETAFILE emf = GetEnhMetaFileA(name);
  if (!emf) {
    file_view v;
    if (!map_file(name, v)) return metafile_read::unreadable;
    std::span<const uint8_t> file(v.bytes, v.size);
    std::span<const uint8_t> bits;
    if (has_enhanced_signature(file)) {
      emf = GetEnhMetaFileA(name);
    } else if (has_placeable_key(file)) {
      // The placeable header's box and units are left aside: GDI assigns the frame.
      if (placeable_metafile_bits(file, bits))
        emf = SetWinMetaFileBits(static_cast<UINT>(bits.size()), bits.data(), nullptr, nullptr);
    } else {
      metafile_read r = convert_windows_metafile(name, emf);
      if (r != metafile_read::ok) return r;
    }
    if (!emf) return metafile_read::unreadable;
  }
  alignas(ENHMETAHEADER) uint8_t header[100] = {};
  UINT got = GetEnhMetaFileHeader(emf, sizeof header, reinterpret_cast<ENHMETAHEADER *>(header));
  bool ok = got != 0 &&
            enhanced_header_fields(std::span<const uint8_t>(header, sizeof header), out);
  DeleteEnhMetaFile(emf);
  return ok ? metafile_read::ok : metafile_read::unreadable;
}

bool platform_rename_new(const char *from, const char *to) {
  // MoveFileA without flags never replaces an existing file.
  return MoveFileA(from, to) != 0;
}
