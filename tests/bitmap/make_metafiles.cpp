// Writes the metafile fixtures of the metafile tests with the platform's own GDI (run once under
// Wine; the files are committed in fixtures/). Built in the Win32 build only:
//   make_metafiles.exe <folder>
// a4.emf      enhanced, frame 0 0 21000 29700 (0.01 mm), one rectangle
// drawn.emf   enhanced without a frame: GDI takes the frame from what is drawn
// window.wmf  plain Windows metafile, window extent 400 x 300, one rectangle
// noext.wmf   plain Windows metafile without a window extent
// and, from the enhanced metafiles a4.emf, drawn.emf, inkscape.emf and libreoffice.emf found in
// the folder, the Windows metafiles that GDI writes from them (GetWinMetaFileBits,
// MM_ANISOTROPIC, the display as reference): a4_gdi.wmf, drawn_gdi.wmf, ... Those carry the
// enhanced metafile in their comment records.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// GDI's Windows metafile of the enhanced metafile `emf_name`, written to `wmf_name`.
bool write_gdi_wmf(const std::string &emf_name, const std::string &wmf_name) {
  HENHMETAFILE emf = GetEnhMetaFileA(emf_name.c_str());
  if (!emf) return false;
  HDC ref = GetDC(nullptr);
  UINT size = GetWinMetaFileBits(emf, 0, nullptr, MM_ANISOTROPIC, ref);
  std::vector<BYTE> bits(size);
  bool ok = size != 0 && GetWinMetaFileBits(emf, size, bits.data(), MM_ANISOTROPIC, ref) == size;
  ReleaseDC(nullptr, ref);
  DeleteEnhMetaFile(emf);
  if (!ok) return false;
  FILE *f = std::fopen(wmf_name.c_str(), "wb");
  if (!f) return false;
  ok = std::fwrite(bits.data(), 1, size, f) == size;
  return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_metafiles <folder>\n");
    return 2;
  }
  std::string dir = argv[1];
  auto path = [&](const char *name) { return dir + "\\" + name; };
  int failures = 0;

  RECT a4 = {0, 0, 21000, 29700};
  HDC dc = CreateEnhMetaFileA(nullptr, path("a4.emf").c_str(), &a4, "mirtal\0a4\0");
  if (dc) {
    Rectangle(dc, 10, 10, 200, 300);
    DeleteEnhMetaFile(CloseEnhMetaFile(dc));
  } else {
    failures++;
  }

  dc = CreateEnhMetaFileA(nullptr, path("drawn.emf").c_str(), nullptr, nullptr);
  if (dc) {
    Ellipse(dc, 20, 30, 120, 80);
    DeleteEnhMetaFile(CloseEnhMetaFile(dc));
  } else {
    failures++;
  }

  dc = CreateMetaFileA(path("window.wmf").c_str());
  if (dc) {
    SetMapMode(dc, MM_ANISOTROPIC);
    SetWindowOrgEx(dc, 0, 0, nullptr);
    SetWindowExtEx(dc, 400, 300, nullptr);
    Rectangle(dc, 10, 10, 390, 290);
    DeleteMetaFile(CloseMetaFile(dc));
  } else {
    failures++;
  }

  dc = CreateMetaFileA(path("noext.wmf").c_str());
  if (dc) {
    Rectangle(dc, 10, 10, 100, 50);
    DeleteMetaFile(CloseMetaFile(dc));
  } else {
    failures++;
  }

  for (const char *stem : {"a4", "drawn", "inkscape", "libreoffice"}) {
    if (!write_gdi_wmf(path((std::string(stem) + ".emf").c_str()),
                       path((std::string(stem) + "_gdi.wmf").c_str())))
      failures++;
  }
  return failures == 0 ? 0 : 1;
}
