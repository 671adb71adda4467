// The metafile tests' builders (metafile_builders.h).
#include "metafile_builders.h"

#include "test_support.h"

namespace mf {

std::string fixture(const char *name) {
  return ts::source_path(std::string("tests/bitmap/fixtures/") + name);
}

// Works on a copy, so one intact file can yield many damaged ones. The length stays the same as
// long as at + 4 lies within m; an offset past the end throws.
std::string with_le32(std::string m, size_t at, uint32_t v) {
  std::string b;
  ts::put_le32(b, v);
  return m.replace(at, 4, b);
}

// The smallest complete file: a 108-byte header record and a 20-byte end record. The tests patch
// fields by byte offset (total bytes at 48, record count at 52), so the order and widths of these
// writes must stay.
std::string enhanced_metafile(int32_t left, int32_t top, int32_t right, int32_t bottom,
                              uint32_t device_cx, uint32_t device_cy) {
  std::string m;
  ts::put_le32(m, 1);    // EMR_HEADER
  ts::put_le32(m, 108);  // record size
  for (int i = 0; i < 4; i++) ts::put_le32(m, 0);  // bounds
  ts::put_le32(m, left);
  ts::put_le32(m, top);
  ts::put_le32(m, right);
  ts::put_le32(m, bottom);
  ts::put_le32(m, 0x464D4520);  // " EMF"
  ts::put_le32(m, 0x10000);     // version
  ts::put_le32(m, 128);         // bytes in the file
  ts::put_le32(m, 2);           // records
  ts::put_le16(m, 1);           // handles
  ts::put_le16(m, 0);
  for (int i = 0; i < 3; i++) ts::put_le32(m, 0);  // description, palette
  ts::put_le32(m, device_cx);
  ts::put_le32(m, device_cy);
  ts::put_le32(m, 320);  // device size in millimetres
  ts::put_le32(m, 240);
  for (int i = 0; i < 3; i++) ts::put_le32(m, 0);  // pixel format, OpenGL
  ts::put_le32(m, 320000);
  ts::put_le32(m, 240000);
  ts::put_le32(m, 14);  // EMR_EOF
  ts::put_le32(m, 20);
  ts::put_le32(m, 0);
  ts::put_le32(m, 16);
  ts::put_le32(m, 20);
  return m;
}

// Each record is its function number followed by its parameters, so it needs at least one word.
std::string windows_metafile(const std::vector<std::vector<uint16_t>> &records) {
  std::string body;
  for (const auto &r : records) {
    // Sizes count 16-bit words, the two of the size field included: {0x020C, 300, 400} gives 3 + 2
    // = 5.
    ts::put_le32(body, 3 + (r.size() - 1));
    for (uint16_t w : r) ts::put_le16(body, w);
  }
  // The explicit length keeps the zero bytes, at which a plain literal would end.
  body += std::string("\x03\x00\x00\x00\x00\x00", 6);  // end of file record
  std::string m;
  ts::put_le16(m, 1);  // memory metafile
  ts::put_le16(m, 9);  // header words
  ts::put_le16(m, 0x300);
  ts::put_le32(m, static_cast<uint32_t>((18 + body.size()) / 2));
  ts::put_le16(m, 0);
  ts::put_le32(m, 8);
  ts::put_le16(m, 0);
  return m + body;
}

// Puts 22 bytes in front of the metafile, hence the 22 that tests add to offsets or cut off.
std::string placeable(int16_t left, int16_t top, int16_t right, int16_t bottom, uint16_t inch,
                      const std::string &metafile) {
  std::string h;
  ts::put_le32(h, 0x9AC6CDD7);
  ts::put_le16(h, 0);
  ts::put_le16(h, static_cast<uint16_t>(left));
  ts::put_le16(h, static_cast<uint16_t>(top));
  ts::put_le16(h, static_cast<uint16_t>(right));
  ts::put_le16(h, static_cast<uint16_t>(bottom));
  ts::put_le16(h, inch);
  ts::put_le32(h, 0);
  ts::put_le16(h, 0);
  return h + metafile;
}

// Parameters are stored last first: y before x, and bottom, right, top, left for the rectangle.
const std::vector<std::vector<uint16_t>> window_400_by_300 = {
    {0x0103, 8},               // SetMapMode MM_ANISOTROPIC
    {0x020C, 0xFED4, 400},     // SetWindowExt: y -300, x 400
    {0x041B, 290, 390, 10, 10}  // Rectangle
};

// Splits emf into comment records of at most chunk bytes each; chunk must not be 0, and an empty
// emf gives no records.
std::vector<std::vector<uint16_t>> embedding(const std::string &emf, size_t chunk) {
  std::vector<std::vector<uint16_t>> records;
  // Rounds up: 128 bytes in chunks of 100 make 2 records, of 100 and 28 bytes.
  size_t count = (emf.size() + chunk - 1) / chunk;
  for (size_t at = 0; at < emf.size(); at += chunk) {
    std::string piece = emf.substr(at, chunk);
    auto dword = [](std::vector<uint16_t> &r, size_t v) {
      r.push_back(static_cast<uint16_t>(v));
      r.push_back(static_cast<uint16_t>(v >> 16));
    };
    // 34 is the bytes from the signature through the total size, before the piece itself. The sum
    // must fit 16 bits.
    std::vector<uint16_t> r = {0x0626, 0x000F, static_cast<uint16_t>(34 + piece.size())};
    dword(r, 0x43464D57);
    dword(r, 1);
    dword(r, 0x10000);
    r.push_back(0);
    dword(r, 0);
    dword(r, count);
    dword(r, piece.size());
    // Bytes still to come after this piece, 0 in the last record.
    dword(r, emf.size() - at - piece.size());
    dword(r, emf.size());
    // Records hold whole words, so an odd piece gets a filler byte; the sizes written above still
    // give its real length.
    if (piece.size() % 2) piece += '\0';
    for (size_t i = 0; i < piece.size(); i += 2)
      r.push_back(static_cast<uint16_t>(static_cast<uint8_t>(piece[i]) |
                                        static_cast<uint8_t>(piece[i + 1]) << 8));
    records.push_back(r);
  }
  return records;
}

// i counts words from the function number: in a record of embedding, 16 is the bytes still to come
// and 18 the total.
std::vector<uint16_t> with_dword(std::vector<uint16_t> r, size_t i, uint32_t v) {
  r[i] = static_cast<uint16_t>(v);
  r[i + 1] = static_cast<uint16_t>(v >> 16);
  return r;
}

std::vector<std::vector<uint16_t>> joined(std::vector<std::vector<uint16_t>> first,
                                          const std::vector<std::vector<uint16_t>> &then) {
  first.insert(first.end(), then.begin(), then.end());
  return first;
}

std::string without_embedding(const std::string &m) {
  std::string out = m.substr(0, 18);
  for (size_t at = 18; at + 6 <= m.size();) {
    size_t words = static_cast<uint8_t>(m[at]) | static_cast<uint8_t>(m[at + 1]) << 8 |
                   static_cast<uint8_t>(m[at + 2]) << 16;
    std::string rec = m.substr(at, 2 * words);
    // Both tests are needed, since other escape records must stay. Byte 10 follows the size,
    // function, escape number and byte count.
    if (!(rec.compare(4, 2, "\x26\x06", 2) == 0 && rec.compare(10, 4, "WMFC") == 0)) out += rec;
    // The end record has already been copied here, so the result keeps it and drops whatever
    // follows.
    if (rec.compare(4, 2, "\0\0", 2) == 0 || words == 0) break;
    at += 2 * words;
  }
  // The size field must match the shortened file, again in words.
  return with_le32(out, 6, static_cast<uint32_t>(out.size() / 2));
}

}  // namespace mf
