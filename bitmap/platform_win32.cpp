// The Win32 implementation of qzt's platform layer.
#include "platform.h"

#include <io.h>
#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <string>

#include "qzt_shared.h"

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

const char platform_dir_separator = '\\';

void *platform_load_library(const char *path) {
  // A bare or relative name may be looked up along the DLL search path (the program's directory
  // first): load the named file by its full path.
  char full[MAX_PATH];
  DWORD n = GetFullPathNameA(path, sizeof full, full, nullptr);
  if (n == 0 || n >= sizeof full) return nullptr;
  return reinterpret_cast<void *>(LoadLibraryA(full));
}

void *platform_library_entry(void *lib, const char *name) {
  return lib ? reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(lib), name)) : nullptr;
}

void platform_unload_library(void *lib) {
  if (lib) FreeLibrary(static_cast<HMODULE>(lib));
}

void platform_list_dir(const char *prefix, const char *pattern, std::vector<platform_dir_entry> &out) {
  out.clear();
  const std::string spec = std::string(prefix) + pattern;
  WIN32_FIND_DATAA fd;
  HANDLE h = FindFirstFileA(spec.c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) return;
  do {
    platform_dir_entry e;
    e.name = fd.cFileName;
    e.directory = (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    e.system = (fd.dwFileAttributes & FILE_ATTRIBUTE_SYSTEM) != 0;
    out.push_back(std::move(e));
  } while (FindNextFileA(h, &fd));
  FindClose(h);
}

// HKEY_CURRENT_USER\Software\<author>\Susie\Plug-in, value 0. The author segment is the
// environment variable QZT_SUSIE_AUTHOR when set, else the build's MIRTAL_SUSIE_AUTHOR.
size_t platform_susie_dir(char *buf, size_t size) {
  if (size == 0) return 0;
  buf[0] = '\0';
  const char *author = std::getenv("QZT_SUSIE_AUTHOR");
  if (!author || !*author) author = MIRTAL_SUSIE_AUTHOR;
  const std::string key = std::string("Software\\") + author + "\\Susie\\Plug-in";
  HKEY k;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return 0;
  char value_name[256];
  DWORD name_len = sizeof value_name, type = 0, data_len = static_cast<DWORD>(size);
  if (RegEnumValueA(k, 0, value_name, &name_len, nullptr, &type, reinterpret_cast<BYTE *>(buf),
                    &data_len) != ERROR_SUCCESS)
    buf[0] = '\0';
  else
    buf[data_len < size ? data_len : size - 1] = '\0';
  RegCloseKey(k);
  return std::strlen(buf);
}

void platform_windows_dir(char *buf, size_t size) {
  if (size == 0) return;
  UINT n = GetWindowsDirectoryA(buf, static_cast<UINT>(size));
  if (n == 0 || n >= size) buf[0] = '\0';
}
