// Windows metafiles that the platform's GDI writes from enhanced metafiles (GetWinMetaFileBits)
// while the test runs: metafile_bbox gives each the text of the enhanced metafile it came from.
// Win32 build only; the native build reads the copies that make_metafiles.cpp wrote the same
// way (fixtures/*_gdi.wmf).
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "metafile_bbox.h"
#include "qzt_status.h"
#include "test_support.h"

namespace {

std::string text_of(const std::string &name) {
  std::string text;
  EXPECT_EQ(metafile_bbox(name.c_str(), text), qzt_status::ok);
  return text;
}

// GDI's Windows metafile of the enhanced metafile `emf_name` (MM_ANISOTROPIC, the display as
// reference), or nothing.
std::string gdi_windows_metafile(const std::string &emf_name) {
  HENHMETAFILE emf = GetEnhMetaFileA(emf_name.c_str());
  if (!emf) return {};
  HDC ref = GetDC(nullptr);
  UINT size = GetWinMetaFileBits(emf, 0, nullptr, MM_ANISOTROPIC, ref);
  std::string bits(size, '\0');
  if (size == 0 || GetWinMetaFileBits(emf, size, reinterpret_cast<BYTE *>(bits.data()),
                                      MM_ANISOTROPIC, ref) != size)
    bits.clear();
  ReleaseDC(nullptr, ref);
  DeleteEnhMetaFile(emf);
  return bits;
}

TEST(MetafileGdi, WindowsMetafilesWrittenByGdiTakeTheirEnhancedMetafilesText) {
  ts::temp_dir dir;
  for (const char *stem : {"a4", "drawn", "inkscape", "libreoffice"}) {
    std::string emf = ts::source_path(std::string("tests/bitmap/fixtures/") + stem + ".emf");
    std::string wmf = gdi_windows_metafile(emf);
    ASSERT_GT(wmf.size(), 22u) << stem;
    // GDI's form: the comment records that carry the enhanced metafile come first.
    EXPECT_EQ(wmf.compare(28, 4, "WMFC"), 0) << stem;
    std::string name = dir / (std::string(stem) + ".wmf");
    ASSERT_TRUE(ts::write_file(name, wmf));
    std::string expected = text_of(emf);
    ASSERT_FALSE(expected.empty()) << stem;
    EXPECT_EQ(text_of(name), expected) << stem;
  }
}

}  // namespace
