// Restoring QZT files with qzt -d: round trips through the coded and the stored path, the
// refusal to overwrite, the plug-in route for other files, damaged files that are reported
// without leaving any output behind, and a picture of many blocks, whole and broken mid-way.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "bmp_fixture.h"
#include "qzt_codec.h"
#include "test_support.h"

namespace {

ts::run_result qzt(const std::string &cwd, std::vector<std::string> args) {
  args.insert(args.begin(), ts::program("qzt"));
  return ts::run(args, {.cwd = cwd});
}

void put32(std::string &s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) s.at(at + i) = static_cast<char>(v >> (8 * i));
}
uint32_t le32(const std::string &s, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; i--) v = v << 8 | static_cast<uint8_t>(s.at(at + i));
  return v;
}

fx::bmp_spec drawing() {
  fx::bmp_spec s;
  s.width = 37;
  s.height = 23;
  s.palette = {0x000000, 0xFFFFFF};
  s.colors_used = 2;
  s.rows.assign(8 * 23, '\xFF');
  for (int y = 5; y < 15; y++) s.rows[y * 8 + 2] = 0x0F;
  s.trailer = "after the rows";
  return s;
}

fx::bmp_spec noise() {
  fx::bmp_spec s;
  s.width = 11;
  s.height = -5;
  s.bit_count = 24;
  std::mt19937 rng(3);
  s.rows.assign(36 * 5, '\0');
  for (char &c : s.rows) c = static_cast<char>(rng());
  return s;
}

// Compresses `bmp` as sub/photo.bmp and returns the QZT file's bytes.
std::string compress(const ts::temp_dir &dir, const std::string &bmp) {
  std::filesystem::create_directories(dir / "sub");
  ts::write_file(dir / (std::string("sub") + ts::sep + "photo.bmp"), bmp);
  auto r = qzt(dir.path, {std::string("sub") + ts::sep + "photo.bmp"});
  EXPECT_EQ(r.status, 0) << r.out;
  return ts::read_file(dir / "photo.qzt").value_or("");
}

TEST(QztRestore, RoundTripInAnotherFolder) {
  for (bool stored : {false, true}) {
    SCOPED_TRACE(stored ? "stored" : "coded");
    ts::temp_dir dir;
    const std::string bmp = fx::make_bmp(stored ? noise() : drawing());
    const std::string q = compress(dir, bmp);
    ASSERT_EQ(q.at(2), stored ? 1 : 0);
    std::filesystem::create_directories(dir / "out");
    auto r = qzt(dir / "out", {"-d", ".." + std::string(1, ts::sep) + "photo"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, stored ? "" : "-> photo.bmp");
    const size_t end = le32(bmp, 10) + (stored ? 36 * 5 : 8 * 23);
    EXPECT_EQ(ts::read_file(dir / (std::string("out") + ts::sep + "photo.bmp")), bmp.substr(0, end));

    r = qzt(dir / "out", {"-d", ".." + std::string(1, ts::sep) + "photo.qzt"});
    EXPECT_EQ(r.out, "photo.bmp already exists!");
    EXPECT_EQ(r.status, 5);
  }
}

TEST(QztRestore, OtherFilesGoToThePlugIns) {
  ts::temp_dir dir;
  ts::write_file(dir / "a.bmp", fx::a_bmp());
  ASSERT_EQ(qzt(dir.path, {"a.bmp"}).status, 0);
  ts::write_file(dir / "copy.x", fx::a_bmp());
  std::filesystem::create_directories(dir / "out");
  const std::string up = ts::windows ? "..\\" : "../";
  // A BMP is not copied by -d: it goes to the import plug-ins (our own, beside qzt, reads it
  // and names itself).
  auto d = qzt(dir / "out", {"-d", up + "copy.x"});
  EXPECT_EQ(d.status, 0);
  EXPECT_EQ(d.out, ts::text("qzt BMP, TGA, PSD and PNM import plug-in:\n") +
                       "-> copy.bmp");
  EXPECT_EQ(ts::list_dir(dir / "out"), std::vector<std::string>{"copy.bmp"});
  std::filesystem::remove(ts::join(dir / "out", "copy.bmp"));
  // -x takes a QZT file through the plug-ins too: our QZT import plug-in reads it and the PNG
  // export plug-in writes it.
  auto x = qzt(dir / "out", {"-x", up + "a.qzt", "a.png"});
  EXPECT_EQ(x.status, 0) << x.out;
  EXPECT_EQ(x.out, "-> a.png");
  EXPECT_EQ(ts::read_file(ts::join(dir / "out", "a.png")).value_or("").substr(0, 4), "\x89PNG");
  auto r = qzt(dir.path, {"-d", "missing.qzt"});
  EXPECT_EQ(r.out, ts::text("\nCannot open the file to read!\n"));
  EXPECT_EQ(r.status, 1);
}

TEST(QztRestore, DamagedFilesAreReportedAndNothingIsWritten) {
  ts::temp_dir src;
  const std::string coded = compress(src, fx::make_bmp(drawing()));
  const std::string stored = compress(src, fx::make_bmp(noise()));
  ASSERT_EQ(coded.at(2), 0);
  ASSERT_EQ(stored.at(2), 1);
  const size_t name_end = 32 + 10;  // "photo.bmp" and its zero byte
  const uint32_t bits = le32(coded, 8);

  auto with_name = [&](const std::string &name) {
    std::string q = coded.substr(0, 32) + name + '\0' + coded.substr(name_end);
    put32(q, 4, static_cast<uint32_t>(33 + name.size()));
    return q;
  };
  auto field = [](std::string q, size_t at, uint32_t v) {
    put32(q, at, v);
    return q;
  };
  // A coded body whose stream stops short: drop its last byte.
  std::string short_stream = coded.substr(0, coded.size() - 1);
  put32(short_stream, 24, le32(coded, 24) - 1);
  // A coded body that starts with a repeat item.
  std::string repeat_first = coded.substr(0, name_end + bits);
  repeat_first += std::string("\x10\xE5", 2) + coded.substr(name_end + bits);
  put32(repeat_first, 24, le32(coded, 24) + 2);
  repeat_first[3] = 0x10;

  struct damaged_case {
    const char *what;
    std::string file;
    std::string why;
  };
  const damaged_case cases[] = {
      {"header cut short", coded.substr(0, 20), "the QZT header is cut short"},
      {"name without an end", coded.substr(0, 32) + std::string(300, 'n'), "the stored name has no end within 256 bytes"},
      {"name cut by the end of the file", coded.substr(0, 36), "the file is cut short inside the stored name"},
      {"name with an escape", with_name("\x1B[31mphoto.bmp"), "the stored name holds a control character"},
      {"name with a carriage return", with_name("photo\r.bmp"), "the stored name holds a control character"},
      {"name with a byte 0x01", with_name("\x01photo.bmp"), "the stored name holds a control character"},
      {"name with a delete", with_name("photo.bmp\x7F"), "the stored name holds a control character"},
      {"empty name", with_name(""), "the stored name is empty"},
      {"name with a folder", with_name("../photo.bmp"), "the stored name is not a plain file name"},
      {"name with a backslash", with_name("sub\\photo.bmp"), "the stored name is not a plain file name"},
      {"name with a drive", with_name("c:photo.bmp"), "the stored name is not a plain file name"},
      {"name .", with_name("."), "the stored name is not a plain file name"},
      {"name ..", with_name(".."), "the stored name is not a plain file name"},
      {"an import plug-in's name", with_name("evil.spi"), "the stored name is the name of a plug-in"},
      {"an export plug-in's name", with_name("expng.XPI"), "the stored name is the name of a plug-in"},
      {"a plug-in's name with a trailing dot", with_name("evil.spi. "), "the stored name is the name of a plug-in"},
      {"an extension that begins like a plug-in's", with_name("evil.spix"), "the stored name is the name of a plug-in"},
      {"header offset past the end", field(coded, 4, 100000), "the header points past the end of the file"},
      {"body size past the end", field(coded, 24, le32(coded, 24) + 1), "the header points past the end of the file"},
      {"bits offset past the body", field(coded, 8, le32(coded, 24) + 1), "the header is larger than the body"},
      {"stored rows past the body", field(stored, 16, le32(stored, 16) + 1), "the stored rows do not fit the body"},
      // 126 bytes claiming 65536-byte rows times 262144 rows: 16 GB, beyond a BMP's 32-bit size.
      {"rows beyond a BMP's size", field(field(coded, 12, 65536), 16, 262144).substr(0, 126),
       "the picture is too large for a BMP file"},
      {"stream ends early", short_stream, "the coded rows end too early"},
      {"repeat at the start", repeat_first, "the coded rows begin with a repeat"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    ts::temp_dir dir;
    ts::write_file(dir / "bad.qzt", c.file);
    auto r = qzt(dir.path, {"-d", "bad.qzt"});
    EXPECT_EQ(r.status, 13);
    EXPECT_EQ(r.out, ts::text("\nbad.qzt: " + c.why + "!\n"));
    EXPECT_EQ(ts::list_dir(dir.path), std::vector<std::string>{"bad.qzt"});
  }
}

// A 24-bit picture of 3 MB whose rows are the row above with a quarter of the bytes changed:
// its stream is read in several blocks and its rows are written in several windows.
TEST(QztRestore, ManyBlocksStreamThroughAndABreakMidwayLeavesNoFile) {
  fx::bmp_spec spec;
  spec.width = 1000;
  spec.height = 1000;
  spec.bit_count = 24;
  const size_t rb = 3000;
  std::mt19937 rng(11);
  spec.rows.resize(rb * 1000);
  for (size_t i = 0; i < spec.rows.size(); i++)
    spec.rows[i] = i < rb || rng() % 4 == 0 ? static_cast<char>(rng()) : spec.rows[i - rb];
  ts::temp_dir dir;
  const std::string bmp = fx::make_bmp(spec);
  const std::string q = compress(dir, bmp);
  ASSERT_EQ(q.at(2), 0);
  const size_t body_at = le32(q, 4), bits = le32(q, 8);
  ASSERT_GT(q.size() - body_at - bits, size_t(1) << 19);

  // Whole, and with a gap between the stored name and the body that the header offset skips.
  std::string gap = q.substr(0, body_at) + std::string(5000, 'g') + q.substr(body_at);
  put32(gap, 4, static_cast<uint32_t>(body_at + 5000));
  for (const std::string &file : {q, gap}) {
    ts::temp_dir out;
    ts::write_file(out / "p.qzt", file);
    auto r = qzt(out.path, {"-d", "p.qzt"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "-> photo.bmp");
    EXPECT_EQ(ts::read_file(out / "photo.bmp"), bmp);
  }

  // The stream cut at two thirds: the rows before the cut fill a window at least, written
  // before the break is found; the file is removed again.
  const size_t cut = body_at + bits + (q.size() - body_at - bits) * 2 / 3;
  std::string broken = q.substr(0, cut);
  put32(broken, 24, static_cast<uint32_t>(cut - body_at));
  qzt_decoder d;
  ASSERT_TRUE(qzt_decoder_start(d, rb, 1000, static_cast<uint8_t>(q.at(3)), 1 << 20));
  size_t handed_on = 0;
  const stream_sink count{[](void *ctx, const uint8_t *, size_t len) {
                          *static_cast<size_t *>(ctx) += len;
                          return true;
                        },
                        &handed_on};
  ASSERT_EQ(qzt_decoder_feed(d, reinterpret_cast<const uint8_t *>(broken.data()) + body_at + bits,
                             cut - body_at - bits, count),
            decode_ok);
  EXPECT_EQ(qzt_decoder_finish(d), decode_short);
  EXPECT_GE(handed_on, size_t(1) << 20);
  ts::temp_dir out;
  ts::write_file(out / "bad.qzt", broken);
  auto r = qzt(out.path, {"-d", "bad.qzt"});
  EXPECT_EQ(r.status, 13);
  EXPECT_EQ(r.out, ts::text("\nbad.qzt: the coded rows end too early!\n"));
  EXPECT_EQ(ts::list_dir(out.path), std::vector<std::string>{"bad.qzt"});
}

}  // namespace
