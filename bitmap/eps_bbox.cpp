// The bounding box of an EPS file (-b): the first "%%BoundingBox:" comment with four numbers,
// searched from the PostScript section of a file with a DOS binary header, or from the start.
// The file is read in binary, so both builds see the same bytes (a CR before the line end is
// blank space to the number scan, and a Ctrl-Z byte does not end the search).
#include "eps_bbox.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>

#include "eps_extract.h"
#include "common/byte_order.h"
#include "common/file_io.h"
#include "qzt_shared.h"

namespace {

constexpr size_t text_size = 1024;
constexpr size_t line_size = 1024;  // a longer line comes in pieces of at most 1023 bytes
constexpr std::string_view mark = "%%BoundingBox:";

// Reads the signature byte by byte, stopping at the first that differs (the bytes read stay
// read). With the signature, moves to the PostScript section's position; false when that
// position cannot be reached.
bool skip_binary_header(FILE *in) {
  for (unsigned char want : eps_signature)
    if (std::getc(in) != want) return true;
  uint32_t position = static_cast<uint32_t>(read_le32_or_minus_one(in));
  return seek_to(in, position);
}

// The next piece of a line: up to and including "\n", at most line_size - 1 bytes, followed
// by a terminating zero. Its length, or 0 at the end of the file.
size_t read_piece(FILE *in, char (&line)[line_size]) {
  size_t n = 0;
  int c;
  while (n < line_size - 1 && (c = std::getc(in)) != EOF) {
    line[n++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  line[n] = '\0';
  return n;
}

// Removes every all-zero fraction: "612.000000" becomes "612"; "300.250000" stays.
void trim_zero_fractions(char *text) {
  for (char *p = std::strchr(text, '.'); p; p = std::strchr(p + 1, '.')) {
    char *q = p + 1;
    while (*q == '0') q++;
    if ((*q >= '1' && *q <= '9') || *q == '\0') continue;
    std::memmove(p, q, std::strlen(q) + 1);
  }
}

}  // namespace

std::string eps_bbox(const char *name) {
  file_ptr in;
  if (open_input(name, in) != qzt_status::ok || !skip_binary_header(in.get())) return {};

  char line[line_size];
  float v[4];
  bool found = false;
  while (!found) {
    size_t n = read_piece(in.get(), line);
    if (n == 0) return {};
    size_t at = std::string_view(line, n).find(mark);
    if (at == std::string_view::npos) continue;
    found = std::sscanf(line + at + mark.size(), "%f %f %f %f", &v[0], &v[1], &v[2], &v[3]) == 4;
  }
  in.reset();

  char text[text_size];
  std::snprintf(text, text_size, "%sBoundingBox: %f %f %f %f\n", "%%", static_cast<double>(v[0]),
                static_cast<double>(v[1]), static_cast<double>(v[2]), static_cast<double>(v[3]));
  trim_zero_fractions(text + 2);
  return text;
}
