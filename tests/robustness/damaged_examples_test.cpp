// The real programs on damaged versions of every example file (examples/): each file cut short
// at a series of lengths and with single bits flipped at a series of places, run through every
// mode that reads that kind of file, each run in a fresh folder holding only the damaged file.
// Every run must end by itself with a status (never a signal or a time-out), give a message
// when the status is not 0, and leave no half-written output: a failed run creates no output
// file (except vandro -r, whose failing source writer leaves what it wrote before the code it
// could not write) and leaves its input as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

struct mode {
  const char *program;            // "vandro" or "qzt"
  std::vector<std::string> args;  // before the file name
  const char *output_ext;         // the output's extension replacing the input's, or null
  bool output_in_place = false;   // -p: the input is replaced, the backup name is the output
  bool partial_output_allowed = false;  // vandro -r: a failing writer's output stays
  bool output_stored_name = false;      // qzt -d of a QZT file: the name stored in the file
};

// The modes that read each kind of file.
std::vector<mode> modes_for(const std::string &ext) {
  if (ext == ".src")
    return {{"vandro", {}, ".cfg"}, {"vandro", {"-c"}, ".c"}};
  if (ext == ".cfg")
    return {{"vandro", {"-r", "-q"}, ".src", false, true}, {"vandro", {"-rc"}, ".c"}};
  if (ext == ".bmp")
    return {{"qzt", {}, ".qzt"}, {"qzt", {"-v"}, nullptr}, {"qzt", {"-b:300"}, ".bb"}};
  if (ext == ".qzt")
    return {{"qzt", {"-d"}, ".bmp", false, false, true}, {"qzt", {"-v"}, nullptr},
            {"qzt", {"-b"}, ".bb"}};
  if (ext == ".eps" || ext == ".ps")
    return {{"qzt", {"-b"}, ".bb"}, {"qzt", {"-p"}, nullptr, true}};
  if (ext == ".emf" || ext == ".wmf")
    return {{"qzt", {"-v"}, nullptr}, {"qzt", {"-b"}, ".bb"}};
  if (ext == ".png" || ext == ".jpg" || ext == ".jpeg" || ext == ".tga")
    return {{"qzt", {"-d"}, ".bmp"}, {"qzt", {"-b"}, ".bb"}};
  return {};
}

std::string extension(const std::string &name) {
  size_t dot = name.rfind('.');
  return dot == std::string::npos ? "" : name.substr(dot);
}

std::string stem(const std::string &name) { return name.substr(0, name.size() - extension(name).size()); }

// The damaged versions: cut short at lengths around the header fields of the formats and at
// fractions of the file, and one bit flipped at places spread over the headers and the file.
std::vector<std::pair<std::string, std::string>> damaged_versions(const std::string &bytes) {
  std::vector<std::pair<std::string, std::string>> out;
  const size_t n = bytes.size();
  std::vector<size_t> cuts = {0, 1, 2, 3, 5, 13, 14, 19, 20, 29, 30, 53, 54, 100, n / 3, n / 2, n - 1};
  std::sort(cuts.begin(), cuts.end());
  cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
  for (size_t c : cuts)
    if (c < n) out.push_back({"cut at " + std::to_string(c), bytes.substr(0, c)});
  uint32_t state = 12345;
  for (int i = 0; i < 28 && n > 0; ++i) {
    state = state * 1103515245u + 12345u;
    // Half the flips in the first 64 bytes, where the headers are.
    size_t at = (i % 2 == 0 ? (state >> 8) % std::min<size_t>(n, 64) : (state >> 8) % n);
    int bit = int((state >> 4) & 7);
    std::string d = bytes;
    d[at] = char(uint8_t(d[at]) ^ (1u << bit));
    out.push_back({"bit " + std::to_string(bit) + " of byte " + std::to_string(at) + " flipped", d});
  }
  return out;
}

// One run of one mode on one damaged file, with every check.
void check_run(const mode &m, const std::string &name, const std::string &bytes) {
  ts::temp_dir dir;
  ASSERT_TRUE(ts::write_file(dir / name, bytes));
  std::vector<std::string> argv{ts::program(m.program)};
  argv.insert(argv.end(), m.args.begin(), m.args.end());
  argv.push_back(name);
  ts::run_result r = ts::run(argv, {.cwd = dir.path, .timeout_seconds = 60});
  std::string what = std::string(m.program);
  for (const std::string &a : m.args) what += " " + a;
  SCOPED_TRACE(what + " " + name + "\nstdout: " + r.out + "\nstderr: " + r.err);

  ASSERT_FALSE(r.signalled) << "ended by a signal";
  ASSERT_FALSE(r.timed_out) << "did not end";
  ASSERT_GE(r.status, 0);
  if (r.status != 0) {
    EXPECT_FALSE(r.out.empty() && r.err.empty()) << "failed without a message";
  }

  const std::string output = m.output_ext ? stem(name) + m.output_ext : "";
  std::vector<std::string> left = ts::list_dir(dir.path);
  if (r.status != 0) {
    // A failure leaves the input as it was and creates nothing, apart from the documented
    // partial output of vandro's failing source writer, whose message then names that output.
    EXPECT_EQ(ts::read_file(dir / name), bytes) << "the input was changed";
    for (const std::string &f : left) {
      if (f == name) continue;
      bool allowed = m.partial_output_allowed && f == output &&
                     r.err.find(output + ": *ERROR*") != std::string::npos;
      EXPECT_TRUE(allowed) << "a failed run left " << f;
    }
    return;
  }
  if (m.output_in_place) {
    // -p: either the section replaced the file and the former file is the backup, or (no
    // binary header) nothing happened.
    if (ts::file_exists(dir / (name + ".bak")))
      EXPECT_EQ(ts::read_file(dir / (name + ".bak")), bytes) << "the backup is not the former file";
    else
      EXPECT_EQ(ts::read_file(dir / name), bytes);
    return;
  }
  EXPECT_EQ(ts::read_file(dir / name), bytes) << "the input was changed";
  if (m.output_stored_name) {
    EXPECT_EQ(left.size(), 2u) << "a restore writes exactly one file";
  } else if (!output.empty()) {
    EXPECT_TRUE(ts::file_exists(dir / output)) << "success without " << output;
  }
}

std::vector<std::string> example_names() {
  std::vector<std::string> names;
  for (const std::string &n : ts::list_dir(ts::source_path("examples")))
    if (!modes_for(extension(n)).empty()) names.push_back(n);
  return names;
}

class damaged_example : public testing::TestWithParam<std::string> {};

TEST_P(damaged_example, every_mode_on_every_damaged_version) {
  const std::string name = GetParam();
  std::optional<std::string> bytes = ts::read_file(ts::join(ts::source_path("examples"), name));
  ASSERT_TRUE(bytes.has_value());
  std::vector<std::pair<std::string, std::string>> files = {{name, *bytes}};
  // A BMP example also gives the QZT file made from it, so that the decoder meets damage too.
  if (extension(name) == ".bmp") {
    ts::temp_dir dir;
    ASSERT_TRUE(ts::write_file(dir / name, *bytes));
    ts::run_result r = ts::run({ts::program("qzt"), name}, {.cwd = dir.path});
    ASSERT_EQ(r.status, 0) << r.out;
    std::optional<std::string> qzt = ts::read_file(dir / (stem(name) + ".qzt"));
    ASSERT_TRUE(qzt.has_value());
    files.push_back({stem(name) + ".qzt", *qzt});
  }
  for (const auto &[file_name, content] : files)
    for (const mode &m : modes_for(extension(file_name)))
      for (const auto &[how, damaged] : damaged_versions(content)) {
        SCOPED_TRACE(file_name + ", " + how);
        check_run(m, file_name, damaged);
        if (HasFatalFailure()) return;
      }
}

INSTANTIATE_TEST_SUITE_P(examples, damaged_example, testing::ValuesIn(example_names()),
                         [](const testing::TestParamInfo<std::string> &i) {
                           std::string n = i.param;
                           for (char &c : n)
                             if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                           return n;
                         });

}  // namespace
