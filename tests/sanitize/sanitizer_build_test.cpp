// The sanitizer build must stop a program at its first report, with a signal, so that no report
// passes as one of the program's own exit statuses: each deliberate fault of the probe program
// is run and must end it by a signal, with the report on standard error.
#include <gtest/gtest.h>

#include "test_support.h"

TEST(sanitizer_build, every_report_ends_the_program_with_a_signal) {
  struct fault_case {
    const char *fault;
    const char *report;
  };
  const fault_case cases[] = {
      {"heap-overflow", "AddressSanitizer"},   {"stack-overflow", "AddressSanitizer"},
      {"use-after-free", "AddressSanitizer"},  {"signed-overflow", "runtime error"},
      {"shift", "runtime error"},              {"leak", "LeakSanitizer"},
  };
  for (const fault_case &c : cases) {
    SCOPED_TRACE(c.fault);
    ts::run_result r = ts::run({ts::program("sanitizer_probe"), c.fault});
    EXPECT_TRUE(r.signalled) << "status " << r.status;
    EXPECT_NE(r.err.find(c.report), std::string::npos) << r.err;
  }
  ts::run_result clean = ts::run({ts::program("sanitizer_probe"), "none"});
  EXPECT_EQ(clean.status, 0);
  EXPECT_FALSE(clean.signalled);
  EXPECT_EQ(clean.out, "clean\n");
}
