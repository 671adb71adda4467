// The private CUPS scheduler of the lumsen tests, driven through private_cups.sh.
#include "private_cups.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <sstream>
#include <thread>

#include "test_support.h"

namespace {

const std::string script_path = std::string(MIRTAL_SOURCE_DIR) + "/tests/rawprint/private_cups.sh";

std::string unix_to_local(const std::string &path) {
  if (!ts::windows) return path;
  std::string r = "Z:" + path;  // Wine maps the Unix root to Z:
  for (char &c : r)
    if (c == '/') c = '\\';
  return r;
}

std::string random_name() {
  std::random_device rd;
  std::ostringstream s;
  s << "/tmp/lumsen-cups-" << std::hex << rd() << rd();
  return s.str();
}

}  // namespace

bool running_in_ci() {
  const char *ci = getenv("CI");
  return ci && std::string(ci) == "true";
}

std::string private_cups::local(const std::string &relative) const {
  return unix_to_local(dir + "/" + relative);
}

// Runs one command of the script and waits for the file it leaves at its end (under Wine a Unix
// program's exit status does not come back).
bool private_cups::script(const std::string &command) {
  std::string done = local(command + ".done");
  std::error_code ec;
  std::filesystem::remove(done, ec);
  ts::run({"/bin/bash", script_path, command, dir});
  for (int i = 0; i < 1800 && !ts::file_exists(done); i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::string result = ts::read_file(done).value_or("failed: " + command + " gave no answer\n");
  if (result == "ok\n") return true;
  problem = result;
  return false;
}

// Natively each scheduler gets a fresh folder of its own, and the programs a test runs find it
// through CUPS_SERVER in their environment. Under Wine that variable reaches the spooler only
// from the environment the test program itself was started with (a process's Unix side
// inherits its parent's, not the Windows environment it is given), so there the CTest entry
// names the socket and the scheduler is made where it says.
private_cups::private_cups() {
  if (!ts::file_exists(unix_to_local("/usr/sbin/cupsd"))) {
    problem = "/usr/sbin/cupsd is missing (Debian package cups-daemon)";
    return;
  }
  if (ts::windows) {
    const char *server = getenv("CUPS_SERVER");
    std::string socket = server ? server : "";
    const std::string name = "/cups.sock";
    if (socket.size() <= name.size() || socket.compare(socket.size() - name.size(), name.size(), name) != 0) {
      problem = "CUPS_SERVER must name DIR/cups.sock in the test program's environment (the CTest entry sets it)";
      return;
    }
    dir = socket.substr(0, socket.size() - name.size());
    // A scheduler left behind by an earlier run, and its folder, are gone before it is made again.
    if (!remove_folder()) return;
  } else {
    dir = random_name();
  }
  std::error_code ec;
  if (!std::filesystem::create_directory(unix_to_local(dir), ec)) {
    problem = "cannot make " + dir;
    dir.clear();
    return;
  }
  script("start");
}

// The script removes the folder: it holds links into the system's CUPS folders, which a removal
// through Wine would follow. It first ends the scheduler by its process id and waits until it
// is gone, and answers in DIR.removed beside the folder; the wait is for that answer (the
// folder's absence says nothing while a removal that has not begun yet is still to come).
bool private_cups::remove_folder() {
  const std::string answer = unix_to_local(dir + ".removed");
  std::error_code ec;
  std::filesystem::remove(answer, ec);
  ts::run({"/bin/bash", script_path, "remove", dir});
  for (int i = 0; i < 1800 && !ts::file_exists(answer); i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::string result = ts::read_file(answer).value_or("failed: remove gave no answer\n");
  std::filesystem::remove(answer, ec);
  if (result == "ok\n") return true;
  problem = result;
  return false;
}

// A scheduler that does not end, or a folder that cannot be removed, would spoil the next test
// that makes one: that fails this test.
private_cups::~private_cups() {
  if (dir.empty()) return;
  if (!script("stop")) ADD_FAILURE() << "stopping the private CUPS scheduler: " << problem;
  const testing::TestInfo *info = testing::UnitTest::GetInstance()->current_test_info();
  if (info && info->result() && info->result()->Failed()) {
    fprintf(stderr, "kept the private CUPS folder %s\n", dir.c_str());
    return;
  }
  if (!remove_folder()) ADD_FAILURE() << "removing the private CUPS folder: " << problem;
}

void private_cups::stop() {
  if (!dir.empty()) script("stop");
}

std::vector<std::pair<std::string, std::string>> private_cups::client_env() const {
  return {{"CUPS_SERVER", dir + "/cups.sock"}, {"CUPS_SERVERROOT", dir + "/client"}};
}

std::vector<cups_job> private_cups::jobs() {
  std::vector<cups_job> list;
  if (!script("jobs")) {
    ADD_FAILURE() << "listing the jobs failed: " << problem;
    return list;
  }
  std::istringstream lines(ts::read_file(local("jobs.txt")).value_or(""));
  std::string line;
  while (std::getline(lines, line)) {
    std::vector<std::string> fields;
    std::istringstream f(line);
    std::string field;
    while (std::getline(f, field, ',')) fields.push_back(field);
    if (fields.size() != 4) {
      ADD_FAILURE() << "unexpected job line: " << line;
      continue;
    }
    cups_job j;
    j.id = atoi(fields[0].c_str());
    j.name = fields[1];
    j.state = fields[2];
    j.queue = fields[3].substr(fields[3].rfind('/') + 1);
    list.push_back(j);
  }
  return list;
}

std::optional<std::string> private_cups::captured(const cups_job &job) const {
  return ts::read_file(local("out/" + job.queue + "/" + std::to_string(job.id) + ".data"));
}
