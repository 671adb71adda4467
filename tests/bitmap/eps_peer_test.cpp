// qzt -p against a real peer: for DOS EPS files that epstool made (TIFF and Windows metafile
// previews added to EPS files written by Ghostscript), qzt leaves exactly the PostScript that
// "epstool --extract-postscript" extracts. make_peer_eps.sh makes the files before this runs.
#include <gtest/gtest.h>

#include <string>

#include "test_support.h"

namespace {

std::string peer_file(const std::string &name) {
  std::string p = std::string(MIRTAL_PEER_DIR) + "/" + name;
  if (ts::windows) {
    for (char &c : p)
      if (c == '/') c = '\\';
    p = "Z:" + p;  // Wine maps the Unix root to Z:
  }
  return p;
}

TEST(ExtractPostScriptPeer, AgreesWithEpstool) {
  for (const char *name : {"drawing-tiff", "drawing-wmf", "image-tiff", "image-wmf"}) {
    auto eps = ts::read_file(peer_file(std::string(name) + ".eps"));
    auto ps = ts::read_file(peer_file(std::string(name) + ".ps"));
    ASSERT_TRUE(eps && ps) << name << ": run make_peer_eps.sh (needs gs and epstool)";
    ASSERT_EQ(eps->substr(0, 4), "\xC5\xD0\xD3\xC6") << name;

    ts::temp_dir dir;
    ASSERT_TRUE(ts::write_file(dir / "fig.eps", *eps));
    ts::run_result r = ts::run({ts::program("qzt"), "-p", "fig.eps"}, {.cwd = dir.path});
    EXPECT_EQ(r.status, 0) << name;
    EXPECT_TRUE(ts::read_file(dir / "fig.eps") == *ps) << name << ": differs from epstool's";
    EXPECT_TRUE(ts::read_file(dir / "fig.eps.bak") == *eps) << name;
    EXPECT_FALSE(ts::file_exists(dir / "fig.eps$")) << name;
  }
}

}  // namespace
