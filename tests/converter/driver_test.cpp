// End-to-end tests of the vandro command line: usage and version texts, option errors, the
// file-name rules as seen by the user, the overwrite question and the run over several files.
#include <gtest/gtest.h>

#include "test_support.h"

namespace {

const std::string usage_text =
    "VANDRO version 3.1 beta-p1 (94/08/31)\n"
    "  Written by the mirtal tools developers.\n"
    "    This program converts printer-definition-files for the TeX printer\n"
    "  driver, mirtal.\n"
    "Usage: vandro [options] SOURCE-1 [SOURCE-2 ... SOURCE-n]\n"
    "Options:\n"
    "  -r  *.cfg -> *.src\n"
    "  -c  *.src -> *.c\n"
    "  -rc *.cfg -> *.c\n"
    "  -q  quiet mode.\n"
    "Examples:\n"
    "  vandro escp_24.src         `escp_24.src' -> `escp_24.cfg'\n"
    "  vandro -r escp_24.cfg      `escp_24.cfg' -> `escp_24.src'\n"
    "  vandro -rc escp_24.cfg pc-pr_24.cfg\n"
    "                             `escp_24.cfg' -> `escp_24.c'\n"
    "                             `pc-pr_24.cfg'-> `pc-pr_24.c'\n";

ts::run_result vandro(const std::vector<std::string> &args, const ts::run_options &o = {}) {
  std::vector<std::string> argv{ts::program("vandro")};
  argv.insert(argv.end(), args.begin(), args.end());
  return ts::run(argv, o);
}

}  // namespace

TEST(driver, no_argument_prints_banner_description_and_usage) {
  ts::run_result r = vandro({});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, ts::text(usage_text));
  EXPECT_EQ(r.err, "");
}
