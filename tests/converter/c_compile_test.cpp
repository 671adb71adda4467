// The exported C file compiles with the build's C compiler (it is built into this program) in
// its own mode, in strict C99 and in GNU C11, and in each its compiled values and code bytes
// equal the record it was written from.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "c_definition.h"
#include "c_fixture.h"

TEST(c_export_compiles, values_and_code_bytes_equal_the_record) {
  const printer_definition def = c_fixture_definition();
  struct mode { const char *name; const c_definition &c; };
  const mode modes[] = {{"default", exported_definition},
                        {"c99", exported_definition_c99},
                        {"gnu11", exported_definition_gnu11}};
  for (const mode &m : modes) {
    SCOPED_TRACE(m.name);
    const c_definition &c = m.c;
    EXPECT_EQ(c.version, def.version);
    for (int s = 0; s < INTEGER_SLOTS; ++s)
      EXPECT_EQ(c.integer_items[s], def.integer_items[s]) << s;
    for (int s = 0; s < STRING_SLOTS; ++s) {
      ASSERT_NE(c.string_items[s], nullptr) << s;
      EXPECT_STREQ(c.string_items[s], def.string_items[s]) << s;
    }
    for (int s = 0; s < CODE_SLOTS; ++s) {
      if (!def.code_items[s]) {
        EXPECT_EQ(c.code_items[s], nullptr) << s;
        EXPECT_EQ(c.code_lengths[s], 0) << s;
        continue;
      }
      ASSERT_NE(c.code_items[s], nullptr) << s;
      ASSERT_EQ(c.code_lengths[s], def.code_lengths[s]) << s;
      // The code bytes, then the literal's own terminating 0 in place of the end byte.
      EXPECT_EQ(std::string(c.code_items[s], size_t(c.code_lengths[s]) + 1),
                std::string(reinterpret_cast<const char *>(def.code_items[s]),
                            size_t(def.code_lengths[s]) + 1))
          << s;
    }
  }
}
