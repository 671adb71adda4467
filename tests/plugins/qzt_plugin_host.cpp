// A small host of its own for ifqzt.spi, apart from qzt: loads the plug-in by the path given,
// calls its four entry points on a file as a Susie viewer does, prints what they answer and
// writes the picture handed over as a BMP file (file header, then the two blocks).
//   qzt_plugin_host PLUGIN PICTURE OUTPUT.bmp [memory]
// Exit status: 0 with a picture, 1 when the plug-in is unusable, 2 when it declines or fails.
// With "memory", its last line, once the plug-in has answered, gives the process's peak memory before the
// requests and after them ("memory: BEFORE AFTER" in KiB): natively VmHWM, on Win32 the peak
// working set (which Wine takes from VmHWM).
#include <cstdio>
#include <cstring>
#include <vector>

#include "common/plugin_block.h"
#include "plugin_interface.h"

#if defined(_WIN32)
#include <windows.h>
#include <psapi.h>
namespace {
unsigned long peak_kib() {
  PROCESS_MEMORY_COUNTERS c{};
  c.cb = sizeof c;
  return GetProcessMemoryInfo(GetCurrentProcess(), &c, sizeof c) ? static_cast<unsigned long>(c.PeakWorkingSetSize >> 10) : 0;
}
void *load(const char *path) { return reinterpret_cast<void *>(LoadLibraryA(path)); }
void *entry(void *lib, const char *name) {
  return reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(lib), name));
}
}  // namespace
#else
#include <dlfcn.h>
namespace {
unsigned long peak_kib() {
  unsigned long kib = 0;
  if (FILE *f = std::fopen("/proc/self/status", "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, f))
      if (std::sscanf(line, "VmHWM: %lu", &kib) == 1) break;
    std::fclose(f);
  }
  return kib;
}
void *load(const char *path) { return dlopen(path, RTLD_NOW | RTLD_LOCAL); }
void *entry(void *lib, const char *name) { return dlsym(lib, name); }
}  // namespace
#endif

namespace {

void put32(std::vector<uint8_t> &out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

}  // namespace

int main(int argc, char **argv) {
  const bool memory = argc == 5 && std::strcmp(argv[4], "memory") == 0;
  if (argc != 4 && !memory) {
    std::fprintf(stderr, "usage: qzt_plugin_host PLUGIN PICTURE OUTPUT.bmp [memory]\n");
    return 1;
  }
  void *lib = load(argv[1]);
  if (!lib) {
    std::printf("cannot load %s\n", argv[1]);
    return 1;
  }
  auto info_fn = reinterpret_cast<plugin_get_info_fn>(entry(lib, "GetPluginInfo"));
  auto supported = reinterpret_cast<import_is_supported_fn>(entry(lib, "IsSupported"));
  auto picture_info = reinterpret_cast<import_get_picture_info_fn>(entry(lib, "GetPictureInfo"));
  auto picture = reinterpret_cast<import_get_picture_fn>(entry(lib, "GetPicture"));
  if (!info_fn || !supported || !picture_info || !picture) {
    std::printf("entry points missing\n");
    return 1;
  }
  char text[260];
  for (int n = 0; n < 4; ++n) {
    info_fn(n, text, sizeof text);
    std::printf("info %d: %s\n", n, text);
  }

  uint8_t head[2048] = {};
  FILE *f = std::fopen(argv[2], "rb");
  if (!f) {
    std::printf("cannot read %s\n", argv[2]);
    return 1;
  }
  const size_t got = std::fread(head, 1, sizeof head, f);
  const bool read = got > 0 && !std::ferror(f);
  std::fclose(f);
  if (!read) return 1;
  const int yes = supported(argv[2], head);
  std::printf("supported: %d\n", yes);
  if (!yes) return 2;

  const unsigned long before = peak_kib();
  plugin_picture_info pi{};
  const int st = picture_info(argv[2], 0, 0, &pi);
  std::printf("info: %d, %d x %d, %d bits, %u x %u dpi\n", st, pi.width, pi.height, pi.bits_per_pixel,
              pi.x_density, pi.y_density);
  plugin_handle hh = nullptr, bh = nullptr;
  const int pst = picture(argv[2], 0, 0, &hh, &bh, nullptr, 0);
  std::printf("picture: %d\n", pst);
  if (pst != 0) {
    if (memory) std::printf("memory: %lu %lu\n", before, peak_kib());
    return 2;
  }

  const auto *hp = static_cast<const uint8_t *>(block_lock(hh));
  const auto *bp = static_cast<const uint8_t *>(block_lock(bh));
  const size_t hn = block_size(hh), bn = block_size(bh);
  std::vector<uint8_t> bmp = {'B', 'M'};
  put32(bmp, static_cast<uint32_t>(14 + hn + bn));
  put32(bmp, 0);
  put32(bmp, static_cast<uint32_t>(14 + hn));
  bmp.insert(bmp.end(), hp, hp + hn);
  bmp.insert(bmp.end(), bp, bp + bn);
  block_unlock(bh);
  block_unlock(hh);
  block_free(bh);
  block_free(hh);
  if (memory) std::printf("memory: %lu %lu\n", before, peak_kib());
  FILE *o = std::fopen(argv[3], "wb");
  const bool ok = o && std::fwrite(bmp.data(), 1, bmp.size(), o) == bmp.size();
  if (o && std::fclose(o) != 0) return 1;
  return ok ? 0 : 1;
}
