// Helpers shared by the test programs of both builds: fresh temporary folders, whole-file
// reads and writes, text with the platform's line ends, and running a built program with
// captured standard output, standard error and exit status (fork/exec natively, CreateProcess
// on Win32, so the same end-to-end tests run under Wine).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/byte_order.h"

namespace ts {

// True in the Win32 build.
extern const bool windows;
// Line end of text files and of console output: "\r\n" on Win32, "\n" natively.
extern const char *const eol;
// The path separator used when this module joins names: '\\' on Win32, '/' natively.
extern const char sep;

// `s` with every "\n" turned into `eol` (for comparing text-mode output).
std::string text(std::string_view s);

// Path of a built program that lives beside the running test program ("vandro" -> ".../vandro"
// or "...\\vandro.exe").
std::string program(std::string_view name);
// Folder of the running test program.
std::string self_dir();
// A path below the source tree ("examples/x.src"), usable by the running program (Z: under Wine).
std::string source_path(std::string_view relative);

// A new, empty folder of its own under the system's temporary folder. Removed by
// `remove_tree` or left behind for inspection when a test fails.
std::string make_temp_dir();
void remove_tree(const std::string &path);
// dir + separator + name.
std::string join(std::string_view dir, std::string_view name);

bool file_exists(const std::string &path);
// Whole file as bytes; std::nullopt when it cannot be opened.
std::optional<std::string> read_file(const std::string &path);
bool write_file(const std::string &path, std::string_view bytes);
// Names in a folder (without "." and ".."), sorted.
std::vector<std::string> list_dir(const std::string &path);

struct run_options {
  std::string cwd;                             // empty: the test's own working folder
  std::optional<std::string> input;            // bytes piped to standard input
  std::string input_file;                      // or a file (or device) opened as standard input
  std::vector<std::pair<std::string, std::string>> env;  // added to / replacing the environment
  int timeout_seconds = 120;                   // the child is killed after this
  // With `input`: called once all of it is in the pipe, before the pipe is closed (the child
  // has not seen the end of its input yet).
  std::function<void()> before_input_end;
};

struct run_result {
  int status = -1;      // exit status; -1 when the program could not be started
  bool signalled = false;  // ended by a signal (natively) or a crash exception code (Win32)
  bool timed_out = false;
  std::string out;
  std::string err;
};

// Runs argv[0] with the arguments argv[1..] (passed unchanged, without a shell).
run_result run(const std::vector<std::string> &argv, const run_options &options = {});

// Little-endian byte builders for fixtures (appending to a string).
using ::put_le16;
using ::put_le32;

// A temporary folder for one test, removed at the end unless the test failed.
struct temp_dir {
  std::string path;
  temp_dir();
  ~temp_dir();
  temp_dir(const temp_dir &) = delete;
  temp_dir &operator=(const temp_dir &) = delete;
  std::string operator/(std::string_view name) const { return join(path, name); }
};

}  // namespace ts
