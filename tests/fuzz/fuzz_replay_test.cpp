// Every fuzz target run over its seed corpus (tests/fuzz/corpus/<target>) and over the inputs of
// past findings (tests/fuzz/findings/<target>), in every build, the Win32 one under Wine
// included. A broken promise or a sanitizer report aborts the test program.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fuzz_targets.h"
#include "test_support.h"

namespace {

std::vector<std::string> inputs_of(const std::string &folder) {
  std::vector<std::string> paths;
  std::string dir = ts::source_path(folder);
  for (const std::string &name : ts::list_dir(dir)) paths.push_back(ts::join(dir, name));
  return paths;
}

class replay : public testing::TestWithParam<const fuzz_target *> {};

TEST_P(replay, seed_corpus_and_past_findings) {
  const fuzz_target &t = *GetParam();
  ts::temp_dir dir;
  set_fuzz_folder(dir.path);
  if (t.start) t.start(nullptr);
  std::vector<std::string> seeds = inputs_of(std::string("tests/fuzz/corpus/") + t.name);
  EXPECT_FALSE(seeds.empty()) << "no seed corpus for " << t.name;
  std::vector<std::string> all = seeds;
  for (std::string &p : inputs_of(std::string("tests/fuzz/findings/") + t.name)) all.push_back(p);
  for (const std::string &path : all) {
    SCOPED_TRACE(path);
    std::optional<std::string> bytes = ts::read_file(path);
    ASSERT_TRUE(bytes.has_value());
    t.run(fuzz_bytes(reinterpret_cast<const uint8_t *>(bytes->data()), bytes->size()));
  }
}

std::vector<const fuzz_target *> all_targets() {
  std::vector<const fuzz_target *> r;
  for (const fuzz_target &t : fuzz_targets()) r.push_back(&t);
  return r;
}

INSTANTIATE_TEST_SUITE_P(fuzz, replay, testing::ValuesIn(all_targets()),
                         [](const testing::TestParamInfo<const fuzz_target *> &i) {
                           return std::string(i.param->name);
                         });

}  // namespace
