// The desktop tests' pictures and damaged QZT files (see desktop_cases.h).
#include "desktop_cases.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "test_support.h"

namespace desktop {

namespace {

namespace fs = std::filesystem;

// Stores v low byte first, so 0x80000000 becomes the bytes 00 00 00 80. A field that would run
// past the end is left alone, and s never grows.
void set32(std::string &s, size_t at, uint32_t v) {
  if (at + 4 > s.size()) return;
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
void set16(std::string &s, size_t at, uint32_t v) {
  if (at + 2 > s.size()) return;
  s[at] = static_cast<char>(v & 0xFF);
  s[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}
// Reads from the highest byte down, so the byte at s[at] ends up lowest. The cast to uint8_t stops
// a negative char from filling the upper bits with ones. There is no range check here: the caller
// must know that at + 4 bytes exist.
uint32_t get32(const std::string &s, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(s[at + i]);
  return v;
}

// Gives one entry for each length from 0 to size - 1. The loop stops short of the whole file,
// which is intact and could not be marked must_fail.
void add_prefixes(std::vector<damaged_file> &out, const std::string &name, const std::string &bytes) {
  for (size_t n = 0; n < bytes.size(); ++n)
    out.push_back({name + " cut to " + std::to_string(n) + " bytes", bytes.substr(0, n), true});
}

// Header fields, the copied BMP headers and the first coded bytes of one QZT file.
void add_edits(std::vector<damaged_file> &out, const std::string &name, const std::string &q) {
  // These offsets come from the intact file, before any edit. A 12-byte core header has 16-bit
  // width and height, which puts its bit count at info + 10; the longer headers have 32-bit ones
  // and the count at info + 14.
  const size_t h = get32(q, 4);           // the copied BMP headers
  const size_t info = h + 14;             // the BMP information header
  const bool core = get32(q, info) == 12;
  const size_t bits = info + (core ? 10 : 14);
  const size_t rows = h + get32(q, 8);    // the pixel data
  struct edit {
    const char *what;
    size_t at;
    int size;  // 1, 2 or 4 bytes
    uint32_t value;
    bool must_fail;
  };
  // Each row gives a position, a field size and the new value. Values taken from q follow the
  // file: the flag is flipped with XOR, so 0 becomes 1 and 1 becomes 0, and the escape repeat is
  // written low byte first, so an escape of 0x20 gives the bytes 20 E1. A false must_fail does not
  // promise that the file loads.
  const edit edits[] = {
      {"signature", 1, 1, 'D', true},
      {"header offset past the end", 4, 4, static_cast<uint32_t>(q.size() + 1), true},
      {"header offset in the header", 4, 4, 8, false},
      {"header offset 4 GiB", 4, 4, 0xFFFFFFFF, true},
      {"BMP headers 4 GiB", 8, 4, 0xFFFFFFF0, true},
      {"BMP headers none", 8, 4, 0, false},
      {"row bytes 0", 12, 4, 0, false},
      {"row bytes 4 GiB", 12, 4, 0xFFFFFFFC, false},
      {"row bytes 1", 12, 4, 1, false},
      {"height 0", 16, 4, 0, false},
      {"height 2^31", 16, 4, 0x80000000, false},
      {"height 4 GiB", 16, 4, 0xFFFFFFFF, false},
      {"width 0", 20, 4, 0, false},
      {"width 4 GiB", 20, 4, 0xFFFFFFFF, false},
      {"width 2^31", 20, 4, 0x80000000, false},
      {"body 4 GiB", 24, 4, 0xFFFFFFFF, false},
      {"body 0", 24, 4, 0, true},
      {"stored flag flipped", 2, 1, static_cast<uint32_t>(static_cast<uint8_t>(q[2]) ^ 1), false},
      {"escape 0", 3, 1, 0, false},
      {"escape 0x11", 3, 1, 0x11, false},
      {"stored name unended", h - 1, 1, 'a', false},
      {"BMP signature", h, 1, 'X', false},
      {"BMP information header 0 bytes", info, 4, 0, false},
      {"BMP information header 4 GiB", info, 4, 0xFFFFFFFF, false},
      {"BMP information header 13 bytes", info, 4, 13, false},
      {"bits per pixel 0", bits, 2, 0, false},
      {"bits per pixel 7", bits, 2, 7, false},
      {"bits per pixel 2", bits, 2, 2, false},
      {"bits per pixel 64", bits, 2, 64, false},
      {"bits per pixel 65535", bits, 2, 0xFFFF, false},
      {"compression RLE8", info + 16, 4, 1, false},
      {"compression bit fields", info + 16, 4, 3, false},
      {"colours used 4 Gi", info + 32, 4, 0xFFFFFFFF, false},
      {"colours used 300", info + 32, 4, 300, false},
      {"BMP width 2^31 - 1", info + 4, 4, 0x7FFFFFFF, false},
      {"BMP width negative", info + 4, 4, 0xFFFFFFFF, false},
      {"BMP height negative", info + 8, 4, 0xFFFFFFFE, false},
      {"BMP height 2^31", info + 8, 4, 0x80000000, false},
      {"first row byte an escape repeat", rows, 2, static_cast<uint32_t>(static_cast<uint8_t>(q[3]) | 0xE100), false},
      {"first row byte an escape", rows, 1, static_cast<uint8_t>(q[3]), false},
  };
  for (const edit &e : edits) {
    if (core && e.at >= info + 12 && e.at < info + 40) continue;  // fields the core header lacks
    // Without this skip, set16 and set32 would leave the copy intact, yet it would still be listed
    // as damaged; the one-byte write has no range check of its own.
    if (e.at + e.size > q.size()) continue;
    // Starts from the intact file each time, so an entry carries one edit and a failure points to
    // one field.
    std::string b = q;
    if (e.size == 1) b[e.at] = static_cast<char>(e.value);
    if (e.size == 2) set16(b, e.at, e.value);
    if (e.size == 4) set32(b, e.at, e.value);
    out.push_back({name + ": " + e.what, b, e.must_fail});
  }
  // The rows run on with junk, or are all escape bytes.
  out.push_back({name + ": junk after the rows", q + std::string(64, '\xF3'), false});
  std::string junk = q;
  // The min keeps the start iterator inside the string when the header puts the rows past the end;
  // then nothing is filled.
  std::fill(junk.begin() + static_cast<std::ptrdiff_t>(std::min(rows, q.size())), junk.end(), q[3]);
  out.push_back({name + ": rows all escape bytes", junk, false});
}

// A few bytes changed at random positions, many times over (a fixed seed).
void add_random(std::vector<damaged_file> &out, const std::string &name, const std::string &q, int count) {
  // A xorshift generator must not start at 0, or it would return 0 for ever. The state starts
  // afresh in each call, so a given file and index always give the same bytes; adding or moving a
  // draw changes the files after it.
  uint32_t state = 0x2545F491u;
  const auto next = [&] {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  };
  for (int i = 0; i < count; ++i) {
    std::string b = q;
    const int changes = 1 + static_cast<int>(next() % 4);
    for (int c = 0; c < changes; ++c) {
      // Mostly within the headers, where one byte changes the most.
      const size_t span = next() % 2 ? std::min<size_t>(b.size(), 128) : b.size();
      // The value is drawn before the position, as C++17 orders an assignment. q must not be
      // empty, or span would be 0. A draw may hit the same place twice or write the byte already
      // there, so these files cannot be marked must_fail.
      b[next() % span] = static_cast<char>(next());
    }
    out.push_back({name + ": random change " + std::to_string(i), b, false});
  }
}

}  // namespace

std::vector<std::string> picture_names() {
  std::vector<std::string> names;
  for (const auto &e : fs::directory_iterator(fs::path(DESKTOP_PICTURES) / "qzt"))
    if (e.path().extension() == ".qzt") names.push_back(e.path().stem().string());
  // Directory order is unspecified; sorting keeps the test order the same between runs.
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> small_picture_names() {
  std::vector<std::string> names = picture_names();
  names.erase(std::remove(names.begin(), names.end(), large_page), names.end());
  return names;
}

std::string qzt_path(const std::string &name) { return std::string(DESKTOP_PICTURES) + "/qzt/" + name + ".qzt"; }
std::string bmp_path(const std::string &name) { return std::string(DESKTOP_PICTURES) + "/bmp/" + name + ".bmp"; }

std::vector<std::string> corpus_files() {
  std::vector<std::string> files;
  for (const char *dir : {"tests/fuzz/corpus", "tests/fuzz/findings"}) {
    const fs::path top = fs::path(MIRTAL_SOURCE_DIR) / dir;
    // The recursive iterator would throw on a missing folder, so one that does not exist adds no
    // files.
    if (!fs::exists(top)) continue;
    for (const auto &e : fs::recursive_directory_iterator(top))
      if (e.is_regular_file()) files.push_back(e.path().string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// A 400-byte picture gives 400 prefixes, up to 40 field edits, 2 row variants and 150 random
// changes, 592 entries at most.
std::vector<damaged_file> damaged_files() {
  std::vector<damaged_file> out;
  for (const char *name : {"bw_37x23", "rgb24_1x1", "pal4_core_37x23", "corpus_grey_8bit_topdown"}) {
    const std::string q = file_bytes(qzt_path(name));
    // An unreadable picture arrives as an empty string and is passed over without a message. The
    // limit also keeps the fixed header fields that add_edits reads first in range, and the span
    // in add_random above 0.
    if (q.size() < 40) continue;
    add_prefixes(out, name, q);
    add_edits(out, name, q);
    add_random(out, name, q, 150);
  }
  return out;
}

// Replaces the whole of env, so callers add their own variables after this call. error must point
// to a string.
bool make_mime_data(const std::string &dir, environment &env, std::string *error) {
  const std::string packages = dir + "/data/mime/packages";
  std::error_code ec;
  fs::create_directories(packages, ec);
  // Success is judged by ec, since create_directories also returns false when the folder is
  // already there.
  if (ec || !ts::write_file(packages + "/qzt.xml", file_bytes(DESKTOP_SOURCE "/qzt-mime.xml"))) {
    *error = "cannot make " + packages;
    return false;
  }
  env = {{"XDG_DATA_HOME", dir + "/data"}, {"XDG_DATA_DIRS", "/usr/share"}, {"GIO_USE_VFS", "local"}};
  const ts::run_result r = ts::run({DESKTOP_TOOL_update_mime_database, dir + "/data/mime"}, {.env = env});
  // Exit status 0 is not enough: a message on stderr, or no compiled file for the type, also
  // counts as failure.
  if (r.status != 0 || !r.err.empty() || !fs::exists(dir + "/data/mime/image/x-qzt.xml")) {
    *error = "update-mime-database: status " + std::to_string(r.status) + ": " + r.err;
    return false;
  }
  return true;
}

// A stream that did not open yields no characters, so callers cannot tell a missing file from an
// empty one. The streambuf iterators keep whitespace bytes, which formatted reading would skip.
std::string file_bytes(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace desktop
