// Deriving the input and output names of a file argument.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "file_names.h"
#include "test_support.h"

TEST(file_names, derive_input_and_output_names) {
  ts::temp_dir dir;
  std::filesystem::create_directory(dir / "x.d");
  for (const char *name : {"escp_24.src", "plain", "plain.src", "a.b.src"})
    ASSERT_TRUE(ts::write_file(dir / name, ""));
  ASSERT_TRUE(ts::write_file(ts::join(dir / "x.d", "lbp.src"), ""));

  // The folder's own name may hold dots; only the last component counts.
  const std::string base = dir.path + (ts::windows ? "\\" : "/");
  const std::string typed_base = dir.path + "/";  // typed with a slash
  const std::string used_base = ts::windows ? base : typed_base;
  struct row { std::string typed, input, output; };
  const row rows[] = {
      {"escp_24", "escp_24.src", "escp_24.cfg"},  // extension appended, not found as typed
      {"plain", "plain", "plain.cfg"},             // found as typed: used as it is
      {"a.b.src", "a.b.src", "a.cfg"},             // everything from the first dot replaced
      {"x.d/lbp", ts::windows ? "x.d\\lbp.src" : "x.d/lbp.src",
       ts::windows ? "x.d\\lbp.cfg" : "x.d/lbp.cfg"},
  };
  for (const row &r : rows) {
    std::string input, output;
    EXPECT_EQ(derive_file_names(typed_base + r.typed, ".src", ".cfg", input, output), names_ok)
        << r.typed;
    EXPECT_EQ(input, used_base + r.input);
    EXPECT_EQ(output, used_base + r.output);
  }

  std::string input, output;
  EXPECT_EQ(derive_file_names(base + "missing", ".src", ".cfg", input, output), names_not_found);
}

TEST(file_names, names_over_255_characters_are_refused) {
  std::string input, output;
  // Not found under either name, but never too long: 251 + ".src" is 255.
  EXPECT_EQ(derive_file_names(std::string(251, 'a'), ".src", ".cfg", input, output),
            names_not_found);
  EXPECT_EQ(derive_file_names(std::string(252, 'a'), ".src", ".cfg", input, output),
            names_too_long);
  EXPECT_EQ(derive_file_names(std::string(256, 'a'), ".src", ".cfg", input, output),
            names_too_long);
}
