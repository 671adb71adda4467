// eps_bbox: the "%%BoundingBox:" search, the four single-precision numbers, the trimming of
// all-zero fractions, and the jump to the PostScript section of a file with a binary header.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "eps_bbox.h"
#include "test_support.h"

namespace {

// A DOS EPS binary header (30 bytes) giving the PostScript section's position and length.
std::string binary_header(uint32_t position, uint32_t length) {
  std::string h = "\xC5\xD0\xD3\xC6";
  ts::put_le32(h, position);
  ts::put_le32(h, length);
  for (int i = 0; i < 4; i++) ts::put_le32(h, 0);
  ts::put_le16(h, 0xFFFF);
  return h;
}

// The text, or nullopt for none.
std::optional<std::string> take(const std::string &text) {
  if (text.empty()) return std::nullopt;
  return text;
}

std::optional<std::string> bbox_of(const ts::temp_dir &dir, const std::string &bytes) {
  std::string name = dir / "fig.eps";
  EXPECT_TRUE(ts::write_file(name, bytes));
  return take(eps_bbox(name.c_str()));
}

struct bbox_case {
  const char *what;
  std::string file;
  const char *expected;  // null: no bounding box
};

TEST(EpsBbox, TextFiles) {
  const std::string head = "%!PS-Adobe-3.0 EPSF-3.0\n";
  const std::string long_line = "% " + std::string(1100, 'x') + " %%BoundingBox: 1 2 3 4\n";
  const bbox_case cases[] = {
      {"whole numbers", head + "%%BoundingBox: 0 0 612 792\n", "%%BoundingBox: 0 0 612 792\n"},
      {"fractions kept unless all zero", head + "%%BoundingBox: 10.5 20 300.25 400\n",
       "%%BoundingBox: 10.500000 20 300.250000 400\n"},
      {"single precision", head + "%%BoundingBox: 100.1 0 1 2\n",
       "%%BoundingBox: 100.099998 0 1 2\n"},
      {"signs and inner zeros", head + "%%BoundingBox: -0.0 -1.50 2.05 -7\n",
       "%%BoundingBox: -0 -1.500000 2.050000 -7\n"},
      {"atend defers to the trailer",
       head + "%%BoundingBox: (atend)\n%%EndComments\nshowpage\n%%Trailer\n"
              "%%BoundingBox: 5 6 70 80\n%%EOF\n",
       "%%BoundingBox: 5 6 70 80\n"},
      {"HiResBoundingBox does not match",
       head + "%%HiResBoundingBox: 1.5 2.5 3.5 4.5\n%%BoundingBox: 1 2 3 4\n",
       "%%BoundingBox: 1 2 3 4\n"},
      {"found anywhere in a line", head + "% see %%BoundingBox:  11 12\t13 14 more\n",
       "%%BoundingBox: 11 12 13 14\n"},
      {"CR LF line ends", "%!PS\r\n%%BoundingBox: 1 2 3 4\r\n", "%%BoundingBox: 1 2 3 4\n"},
      {"Ctrl-Z and NUL do not end the search",
       head + std::string("\x1A\n\0\n", 4) + "%%BoundingBox: 1 2 3 4\n",
       "%%BoundingBox: 1 2 3 4\n"},
      {"a long line read in pieces", head + long_line, "%%BoundingBox: 1 2 3 4\n"},
      {"fewer than four numbers", head + "%%BoundingBox: 1 2 3\n", nullptr},
      {"no bounding box", head + "%%Pages: 1\n", nullptr},
      {"empty file", "", nullptr},
      // The bytes compared with the binary signature are not read again: here the first "%".
      {"first byte taken by the signature test", "%%BoundingBox: 1 2 3 4\n", nullptr},
  };
  for (const bbox_case &c : cases) {
    ts::temp_dir dir;
    std::optional<std::string> got = bbox_of(dir, c.file);
    if (c.expected)
      EXPECT_EQ(got, c.expected) << c.what;
    else
      EXPECT_EQ(got, std::nullopt) << c.what;
  }
}

TEST(EpsBbox, BinaryHeaderJumpsToThePostScriptSection) {
  ts::temp_dir dir;
  // Between the header and the section lies a decoy comment that must not be searched.
  std::string decoy = "\n%%BoundingBox: 9 9 9 9\n";
  std::string section = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 5 6 7 8\n%%EOF\n";
  std::string file = binary_header(30 + decoy.size(), section.size()) + decoy + section;
  EXPECT_EQ(bbox_of(dir, file), "%%BoundingBox: 5 6 7 8\n");

  // The section's length does not bound the search: an (atend) value after it is found.
  std::string deferred = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: (atend)\n";
  file = binary_header(30, deferred.size()) + deferred + "%%BoundingBox: 1 2 3 4\n";
  EXPECT_EQ(bbox_of(dir, file), "%%BoundingBox: 1 2 3 4\n");

  // A position past the end leaves nothing to search.
  file = binary_header(5000, 10) + "%%BoundingBox: 1 2 3 4\n";
  EXPECT_EQ(bbox_of(dir, file), std::nullopt);
  file = binary_header(0xFFFFFFF0u, 10) + "%%BoundingBox: 1 2 3 4\n";
  EXPECT_EQ(bbox_of(dir, file), std::nullopt);
}

TEST(EpsBbox, MissingFileGivesNothing) {
  ts::temp_dir dir;
  EXPECT_EQ(take(eps_bbox((dir / "absent.eps").c_str())), std::nullopt);
}

}  // namespace
