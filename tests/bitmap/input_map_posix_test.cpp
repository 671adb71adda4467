// An input that becomes shorter while it is mapped (POSIX only: Windows refuses to shorten a
// file with a mapped view). Reads of the lost pages give zeros and the map reports it; the
// compress run ends with its read failure, leaves no temporary file and keeps the older output.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>

#include "bmp_fixture.h"
#include "input_map.h"
#include "qzt_compress.h"
#include "test_support.h"

namespace {

// Shortens a file to `size` bytes the first time a view is mapped.
struct shortening {
  std::string name;
  off_t size = 0;
  bool done = false;
};
void shorten(void *context) {
  auto *s = static_cast<shortening *>(context);
  if (s->done) return;
  s->done = true;
  ASSERT_EQ(truncate(s->name.c_str(), s->size), 0);
}

struct test_map_setting {
  explicit test_map_setting(const input_map_test &t) { set_input_map_test(t); }
  ~test_map_setting() { set_input_map_test({}); }
};

TEST(InputMapPosix, PagesLostToAShorterFileReadAsZerosAndAreReported) {
  ts::temp_dir dir;
  ASSERT_TRUE(ts::write_file(dir / "in.bin", std::string(100000, 'x')));
  for (size_t limit : {size_t(0), size_t(30000)}) {
    SCOPED_TRACE(limit);
    shortening s{dir / "in.bin", 100};
    test_map_setting setting({.limit = limit, .mapped = shorten, .context = &s});
    ASSERT_TRUE(ts::write_file(dir / "in.bin", std::string(100000, 'x')));
    input_map m;
    ASSERT_EQ(open_input_map((dir / "in.bin").c_str(), m), qzt_status::ok);
    const uint8_t *p = input_bytes(m, 0, 100);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[99], 'x');  // still in the file
    EXPECT_EQ(input_map_status(m), qzt_status::cannot_read);  // smaller than at opening
    p = input_bytes(m, 70000, 20000);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[0], 0);
    EXPECT_EQ(p[19999], 0);
    EXPECT_EQ(input_map_status(m), qzt_status::cannot_read);
  }
}

TEST(QztCompressPosix, AnInputShortenedWhileMappedIsAReadFailure) {
  fx::bmp_spec coded;
  coded.width = 1600;
  coded.height = 400;
  coded.palette = {0xFFFFFF, 0x000000};
  coded.rows.assign(200 * 400, '\0');
  for (int y = 0; y < 400; y++) coded.rows[y * 200 + y % 200] = static_cast<char>(0x81);
  fx::bmp_spec stored;
  stored.width = 200;
  stored.height = 200;
  stored.bit_count = 24;
  stored.rows.resize(600 * 200);
  for (size_t i = 0; i < stored.rows.size(); i++) stored.rows[i] = static_cast<char>(i * 2654435761u >> 13);
  const std::string older = "an older good file\n";
  for (const auto *spec : {&coded, &stored}) {
    const std::string bmp = fx::make_bmp(*spec);
    for (size_t limit : {size_t(0), size_t(20000)}) {
      for (off_t keep : {off_t(0), off_t(bmp.size() / 2)}) {
        SCOPED_TRACE(std::to_string(bmp.size()) + " limit " + std::to_string(limit) + " kept " +
                     std::to_string(keep));
        ts::temp_dir dir;
        ASSERT_TRUE(ts::write_file(dir / "p.bmp", bmp));
        ASSERT_TRUE(ts::write_file(dir / "p.qzt", older));
        shortening s{dir / "p.bmp", keep};
        test_map_setting setting({.limit = limit, .mapped = shorten, .context = &s});
        const qzt_outcome o = write_qzt((dir / "p.bmp").c_str(), (dir / "p.qzt").c_str(), "p.bmp");
        EXPECT_TRUE(s.done);
        EXPECT_EQ(o.status, qzt_status::cannot_read);
        EXPECT_EQ(ts::read_file(dir / "p.qzt"), older);
        EXPECT_EQ(ts::list_dir(dir.path), (std::vector<std::string>{"p.bmp", "p.qzt"}));
      }
    }
  }
}

}  // namespace
