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

// A file opened for shared reading, closed when it goes out of scope.
struct shared_file {
  HANDLE h = INVALID_HANDLE_VALUE;
  ~shared_file() {
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
};

// Reads of a metafile at given offsets: 64-bit offsets, so a file larger than the address space
// is read like any other.
bool read_at(void *context, uint64_t at, uint8_t *out, size_t n) {
  HANDLE h = *static_cast<HANDLE *>(context);
  while (n > 0) {
    OVERLAPPED o = {};
    o.Offset = static_cast<DWORD>(at);
    o.OffsetHigh = static_cast<DWORD>(at >> 32);
    DWORD want = n > 0x10000000 ? 0x10000000 : static_cast<DWORD>(n), got = 0;
    if (!ReadFile(h, out, want, &got, &o) || got == 0) return false;
    out += got;
    at += got;
    n -= got;
  }
  return true;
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

// The frame and device of an enhanced metafile's header as GDI gives them.
bool gdi_header(HENHMETAFILE emf, metafile_frame &out) {
  alignas(ENHMETAHEADER) uint8_t header[100] = {};
  UINT got = GetEnhMetaFileHeader(emf, sizeof header, reinterpret_cast<ENHMETAHEADER *>(header));
  bool ok = got != 0 &&
            enhanced_header_fields(std::span<const uint8_t>(header, sizeof header), out);
  DeleteEnhMetaFile(emf);
  return ok;
}

// The display's size in pixels: the device GDI takes when a metafile has no reference device.
bool screen_device(metafile_frame &out) {
  HDC dc = GetDC(nullptr);
  if (!dc) return false;
  out.device_cx = GetDeviceCaps(dc, HORZRES);
  out.device_cy = GetDeviceCaps(dc, VERTRES);
  ReleaseDC(nullptr, dc);
  return true;
}

// Opens the file for our own reader: a disk file read through read_at. Closed again before GDI
// opens the file by name, so that no sharing rule of GDI's can stand in the way.
bool open_source(const char *name, shared_file &f, metafile_source &src) {
  f.h = CreateFileA(name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                    FILE_ATTRIBUTE_NORMAL, nullptr);
  LARGE_INTEGER size;
  if (f.h == INVALID_HANDLE_VALUE || GetFileType(f.h) != FILE_TYPE_DISK ||
      !GetFileSizeEx(f.h, &size))
    return false;
  src.size = static_cast<uint64_t>(size.QuadPart);
  src.read = read_at;
  src.context = &f.h;
  return true;
}

}  // namespace

metafile_read platform_metafile_frame(const char *name, metafile_frame &out) {
  // The file's first bytes decide, and our own checks come before GDI, so that both builds read
  // and refuse the same files.
  metafile_kind kind;
  metafile_frame own;
  bool own_ok = false;
  {
    shared_file f;
    metafile_source src;
    if (!open_source(name, f, src)) return metafile_read::unreadable;
    kind = metafile_kind_of(src);
    switch (kind) {
      case metafile_kind::enhanced:
        if (!enhanced_metafile_frame(src, own)) return metafile_read::unreadable;
        break;
      case metafile_kind::damaged_enhanced:
        return metafile_read::unreadable;
      case metafile_kind::placeable:
        // The placeable header's box and units, with the display as the reference device.
        if (!placeable_frame(src, out) || !screen_device(out)) return metafile_read::unreadable;
        return metafile_read::ok;
      case metafile_kind::plain:
        // One that GDI wrote from an enhanced metafile takes that one's header, as natively.
        switch (embedded_enhanced_frame(src, out)) {
          case embedded_enhanced::found: return metafile_read::ok;
          case embedded_enhanced::damaged: return metafile_read::unreadable;
          case embedded_enhanced::none: break;
        }
        // Our own rule also for one larger than GDI should hold in memory, and for one without
        // SetMapMode, whose frame from GDI has nothing to do with the picture (0.7 to 46 times
        // its size, measured in doc/qzt.md).
        {
          bool map_mode = false;
          own_ok = plain_metafile_frame(src, own, &map_mode);
          if (src.size > gdi_plain_metafile_limit || !map_mode) {
            out = own;
            return own_ok ? metafile_read::ok : metafile_read::unreadable;
          }
        }
        break;
    }
  }
  if (kind == metafile_kind::enhanced) {
    // GDI's header; a sound file that GDI cannot open (one larger than the address space it
    // maps files into) keeps the header as read.
    HENHMETAFILE emf = GetEnhMetaFileA(name);
    if (!emf || !gdi_header(emf, out)) out = own;
    return metafile_read::ok;
  }
  // A plain Windows metafile: GDI converts it and assigns the frame and device. One that GDI
  // refuses (its size field past the end of the file, for example), or whose frame from GDI is
  // no picture's (empty or negative, or no device), gets our own frame when our reader can give
  // one, as on the POSIX build.
  HENHMETAFILE emf = nullptr;
  metafile_read r = convert_windows_metafile(name, emf);
  if (r == metafile_read::ok && gdi_header(emf, out) && sound_frame(out)) return metafile_read::ok;
  out = own;
  if (own_ok) return metafile_read::ok;
  return r == metafile_read::no_memory ? r : metafile_read::unreadable;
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

bool platform_map_open(const char *name, platform_map &m) {
  // Others may go on reading and writing the file, as with the C library's streams; a folder
  // cannot be opened this way, and a device is no disk file.
  HANDLE h = CreateFileA(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER size;
  if (GetFileType(h) != FILE_TYPE_DISK || !GetFileSizeEx(h, &size)) {
    CloseHandle(h);
    return false;
  }
  HANDLE mapping = nullptr;
  // An empty file has no mapping object (the system refuses one), and no views.
  if (size.QuadPart > 0) {
    mapping = CreateFileMappingA(h, nullptr, PAGE_READONLY, 0, 0, nullptr);
    if (!mapping) {
      CloseHandle(h);
      return false;
    }
  }
  m.file = reinterpret_cast<intptr_t>(h);
  m.mapping = mapping;
  m.size = static_cast<uint64_t>(size.QuadPart);
  m.shrunk = false;
  return true;
}

void platform_map_close(platform_map &m) {
  if (m.file == -1) return;
  if (m.mapping) CloseHandle(static_cast<HANDLE>(m.mapping));
  CloseHandle(reinterpret_cast<HANDLE>(m.file));
  m.file = -1;
  m.mapping = nullptr;
}

size_t platform_map_granularity() {
  SYSTEM_INFO si;
  GetSystemInfo(&si);
  return si.dwAllocationGranularity;
}

// Of the 2 GiB of a 32-bit process, a quarter for one view of the whole file; a larger file is
// read through windows.
uint64_t platform_map_whole_limit() { return sizeof(void *) >= 8 ? UINT64_MAX : uint64_t(512) << 20; }

const uint8_t *platform_map_view(platform_map &m, uint64_t offset, size_t len) {
  if (!m.mapping) return nullptr;
  void *v = MapViewOfFile(static_cast<HANDLE>(m.mapping), FILE_MAP_READ, static_cast<DWORD>(offset >> 32),
                          static_cast<DWORD>(offset), len);
  return static_cast<const uint8_t *>(v);
}

void platform_map_unview(platform_map &, const uint8_t *view, size_t) { UnmapViewOfFile(view); }

// A file with a mapped view cannot be made shorter on Windows (the system refuses to move its
// end), so the bytes read are always the file's.
bool platform_map_shrunk(platform_map &) { return false; }

// The file grows as it is written; Windows allocates its clusters then.
void platform_reserve_file(std::FILE *, uint64_t) {}
