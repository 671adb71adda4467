// A private CUPS scheduler for one test, run by tests/rawprint/private_cups.sh in a folder of
// its own under /tmp: its own configuration, socket and port, a capture backend in a private
// ServerBin, and the raw queues Laser (the default), Other and Closed (rejecting jobs). The
// script reports through files, so the Win32 tests drive it the same way under Wine.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

struct cups_job {
  int id = 0;
  std::string name;   // job-name
  std::string state;  // completed, canceled, aborted, ...
  std::string queue;  // the printer's name
};

struct private_cups {
  std::string dir;      // the folder, as a Unix path
  std::string problem;  // why the scheduler is not running; empty while it runs

  private_cups();   // starts the scheduler
  ~private_cups();  // stops it; removes the folder unless the test failed

  private_cups(const private_cups &) = delete;
  private_cups &operator=(const private_cups &) = delete;

  bool running() const { return problem.empty(); }
  // The environment that points a CUPS client (lumsen, or Wine's spooler) at this scheduler.
  std::vector<std::pair<std::string, std::string>> client_env() const;
  // Every job the scheduler has had, once none is pending or printing any more.
  std::vector<cups_job> jobs();
  // The bytes the capture backend received for a job, if it received any.
  std::optional<std::string> captured(const cups_job &job) const;
  // Stops the scheduler at once (it stays stopped).
  void stop();
  // A path inside the folder, as this program names it (Z:\... under Wine).
  std::string local(const std::string &relative) const;

 private:
  bool script(const std::string &command);
  // Ends the scheduler and removes the folder; false, with `problem` set, when it cannot.
  bool remove_folder();
};

// Fails the test when the scheduler is not running in CI (CI=true); skips it elsewhere, e.g.
// where cupsd is not installed or the tests do not run as root.
#define REQUIRE_PRIVATE_CUPS(cups)                                              \
  do {                                                                          \
    if (!(cups).running()) {                                                    \
      if (running_in_ci()) FAIL() << "private CUPS: " << (cups).problem;        \
      GTEST_SKIP() << "private CUPS: " << (cups).problem;                       \
    }                                                                           \
  } while (0)

bool running_in_ci();
