// Round trips between the source text and the record: each example compiled, written back with
// -r and compiled again reaches a fixed point; and records generated at random, written as
// source text and parsed back, come back unchanged.
//
// The generated records hold what a source file can say, in the form in which the parser lays
// it out, and avoid exactly the cases where the written text cannot carry the record's bytes:
// - an `st` element's I flag (the text of an st element has no place for it): no st element
//   carries it;
// - operators whose two operands are constants (the writer folds them into one number): every
//   operator has an operand that holds a variable; constants are always in the compiler's
//   encoding, whose pieces fold back into the same number and compile to the same bytes;
// - `d` (and `s`) inside a larger expression of an item whose text may not name it: every
//   variable of an expression is one that the item admits, and only the lone implicit `d` of an
//   element written without an expression appears in every item.
// Besides these, runs are laid out as the compiler lays them out (maximal runs split at 127
// bytes, a new run after each element), since the text holds the bytes and not where one run
// ends; items are defined as the parser defines them (the required items, the defaults, y_dpi
// only when it differs from dpi, encode_info exactly when encode is not NULL, as a text that is
// not empty); and a stretch of plain characters stays well below the 2047 characters of a line.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "code_string.h"
#include "messages.h"
#include "source_parser.h"
#include "source_writer.h"
#include "test_support.h"

namespace {

using bytes = std::vector<uint8_t>;

ts::run_result vandro(const std::vector<std::string> &args, const std::string &cwd) {
  std::vector<std::string> argv{ts::program("vandro")};
  argv.insert(argv.end(), args.begin(), args.end());
  return ts::run(argv, {.cwd = cwd});
}

// Compiles x.src in `dir` and returns x.cfg; then writes x.src back from it with -rq.
std::string compile_and_write_back(const ts::temp_dir &dir) {
  ts::run_result r = vandro({"x.src"}, dir.path);
  EXPECT_EQ(r.status, 0) << r.err;
  std::string cfg = ts::read_file(dir / "x.cfg").value_or("(missing)");
  r = vandro({"-rq", "x.cfg"}, dir.path);
  EXPECT_EQ(r.status, 0) << r.err;
  return cfg;
}

struct generator {
  std::mt19937 rng;
  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
  bool chance(int percent) { return pick(1, 100) <= percent; }

  uint16_t constant() {
    switch (pick(0, 3)) {
      case 0: return static_cast<uint16_t>(pick(0, 127));
      case 1: return static_cast<uint16_t>(pick(128, 16383));
      case 2: return static_cast<uint16_t>(pick(16384, 65535));
      default: return static_cast<uint16_t>(std::array<int, 5>{0, 128, 16384, 49152, 65535}[pick(0, 4)]);
    }
  }

  // A variable that `slot` admits in an expression's text.
  uint8_t variable(int slot) {
    for (;;) {
      const auto vars = code_variables();
      const code_variable &v = vars[static_cast<size_t>(pick(0, static_cast<int>(vars.size()) - 1))];
      if (variable_admitted(v, slot)) return v.code;
    }
  }

  // A postfix expression; `has_variable` tells whether it holds a variable.
  bytes expression(int slot, int depth, bool &has_variable) {
    if (depth == 0 || chance(35)) {
      has_variable = chance(60);
      if (has_variable) return {variable(slot)};
      bytes code(9);
      code.resize(encode_constant(constant(), std::span<uint8_t, 9>(code.data(), 9)));
      return code;
    }
    bool left_var = false, right_var = false;
    bytes left = expression(slot, depth - 1, left_var);
    bytes right = expression(slot, depth - 1, right_var);
    if (!left_var && !right_var) {
      // Give one side a variable, so that nothing here folds.
      (chance(50) ? left : right) = bytes{variable(slot)};
    }
    has_variable = true;
    left.insert(left.end(), right.begin(), right.end());
    left.push_back(code_operators()[static_cast<size_t>(pick(0, 9))].code);
    return left;
  }

  bytes code(int slot) {
    std::vector<uint8_t> space(4096);
    code_builder b = start_code(space);
    int parts = pick(0, 7);
    for (int i = 0; i < parts; ++i) {
      if (chance(45)) {
        int n = chance(20) ? pick(100, 300) : pick(1, 12);
        for (int k = 0; k < n; ++k) {
          // Mostly printable text, with every other byte value among it.
          uint8_t byte = chance(70) ? static_cast<uint8_t>(pick(0x20, 0x7E))
                                    : static_cast<uint8_t>(pick(0, 255));
          append_literal(b, byte);
        }
        continue;
      }
      static constexpr format_kind kinds[] = {kind_b, kind_B, kind_H, kind_h, kind_d, kind_o, kind_st};
      format_kind kind = kinds[pick(0, 6)];
      unsigned width = kind == kind_st ? 0 : static_cast<unsigned>(pick(kind <= kind_B ? 1 : 0, 7));
      bool i_flag = kind != kind_st && chance(30);
      bytes expr;
      if (chance(20)) {
        expr = {0x80};  // the implicit d of an element written without an expression
      } else {
        do {
          bool has_variable = false;
          expr = expression(slot, pick(0, 5), has_variable);
        } while (expr.size() > 255);
      }
      bytes string;
      if (kind == kind_st) {
        int n = chance(10) ? 255 : pick(0, 40);
        bool plain = n == 255;
        for (int k = 0; k < n; ++k)
          string.push_back(plain ? static_cast<uint8_t>(pick('A', 'Z'))
                                 : static_cast<uint8_t>(pick(0, 255)));
      }
      EXPECT_TRUE(append_format_element(b, make_format_flags(kind, width, i_flag), expr, string));
    }
    EXPECT_TRUE(finish_code(b));
    return bytes(space.begin(), space.begin() + static_cast<long>(b.size));
  }

  std::string text(int lo, int hi) {
    std::string s;
    int n = pick(lo, hi);
    for (int k = 0; k < n; ++k) s += static_cast<char>(pick(0x21, 0x7E));
    if (n > 2) s[static_cast<size_t>(n / 2)] = ' ';  // an inner blank is kept
    return s;
  }
};

// A record as the parser could have built it, with its items in `store`.
struct random_record {
  printer_definition def{};
  std::string name, info;
  std::vector<bytes> codes = std::vector<bytes>(CODE_SLOTS);
};

void generate(generator &g, random_record &r) {
  printer_definition &d = r.def;
  d.integer_items[slot_pins] = g.pick(1, 16);
  d.integer_items[slot_minimal_unit] = g.pick(1, 32767);
  d.integer_items[slot_maximal_unit] = g.pick(1, 32767);
  d.integer_items[slot_dpi] = g.chance(50) ? 180 : g.pick(1, 32767);
  d.integer_items[slot_upper_position] = std::array<int, 4>{0x00, 0x40, 0x80, 0xC0}[g.pick(0, 3)] |
                                         (g.chance(50) ? 0x20 : 0);
  d.integer_items[slot_encode] = g.pick(0, 4);
  d.integer_items[slot_constant] = g.chance(50) ? -1 : g.pick(0, 32767);
  d.integer_items[slot_y_dpi] = g.chance(50) ? -1 : g.pick(1, 32767);
  if (d.integer_items[slot_y_dpi] == d.integer_items[slot_dpi]) d.integer_items[slot_y_dpi] = -1;
  d.version = d.integer_items[slot_y_dpi] < 0 ? 1 : 2;
  r.name = g.text(0, 60);
  d.string_items[slot_name] = r.name.c_str();
  if (d.integer_items[slot_encode] != 0) {
    r.info = g.text(1, 40);
    d.string_items[slot_encode_info] = r.info.c_str();
  }
  for (int s = 0; s < CODE_SLOTS; ++s) {
    bool optional = s == slot_bit_row_header || s == slot_after_bit_image;
    if (optional && g.chance(40)) continue;
    r.codes[static_cast<size_t>(s)] = g.code(s);
    d.code_items[s] = r.codes[static_cast<size_t>(s)].data();
    d.code_lengths[s] = static_cast<int32_t>(r.codes[static_cast<size_t>(s)].size() - 1);
  }
}

std::string describe_code(const uint8_t *code, int length) {
  if (!code) return "(undefined)";
  std::string s;
  char hex[4];
  for (int i = 0; i <= length; ++i) {
    std::snprintf(hex, sizeof hex, "%02X ", code[i]);
    s += hex;
  }
  return s;
}

}  // namespace

TEST(source_round_trip, examples_reach_a_fixed_point) {
  for (const char *name : {"dotmatrix_24", "dotmatrix_9", "laser_300"}) {
    ts::temp_dir dir;
    auto text = ts::read_file(ts::source_path(std::string("examples/") + name + ".src"));
    ASSERT_TRUE(text) << name;
    ASSERT_TRUE(ts::write_file(dir / "x.src", *text));
    std::string first = compile_and_write_back(dir);
    std::string written = ts::read_file(dir / "x.src").value_or("");
    std::string second = compile_and_write_back(dir);
    std::string third = compile_and_write_back(dir);
    // The examples hold nothing that the text cannot say: already the first pass is exact.
    EXPECT_EQ(second, first) << name;
    EXPECT_EQ(third, second) << name;
    EXPECT_EQ(ts::read_file(dir / "x.src"), written) << name;
  }
}

TEST(source_round_trip, a_hex_mode_default_settles_after_one_pass) {
  // HEX_MODE makes encode HEX without an encode_info; the written `encode : HEX` line reads
  // back with an empty encode_info, and from then on the file stays the same.
  ts::temp_dir dir;
  ASSERT_TRUE(ts::write_file(dir / "x.src",
                             "name : n\npins : 8\nupper_position : LOW_BIT HEX_MODE\n"
                             "bit_image_mode :\nsend_bit_image : \\b2\nnormal_mode :\n"
                             "skip_spaces : \\b1\n"));
  std::string first = compile_and_write_back(dir);
  std::string second = compile_and_write_back(dir);
  std::string third = compile_and_write_back(dir);
  EXPECT_NE(second, first);
  EXPECT_EQ(second.size(), first.size() + 3) << "one more string entry, of length 0";
  EXPECT_EQ(third, second);
}

TEST(source_round_trip, random_records_read_back_unchanged) {
  ts::temp_dir dir;
  std::vector<uint8_t> arena(STORAGE_SIZE);
  std::vector<char> scratch(COMMENT_BUFFER_SIZE);
  std::string src = dir / "r.src";
  std::FILE *messages = std::fopen((dir / "messages").c_str(), "w+b");
  set_message_stream(messages);
  for (unsigned seed = 1; seed <= 400; ++seed) {
    generator g{std::mt19937(seed)};
    random_record r;
    generate(g, r);
    ASSERT_EQ(write_source_file(src.c_str(), "generated", r.def, scratch.data(),
                                COMMENT_BUFFER_SIZE), 0) << "seed " << seed;
    printer_definition back{};
    int result = read_source_file(src.c_str(), back, arena.data(), STORAGE_SIZE, scratch.data(),
                                  COMMENT_BUFFER_SIZE);
    std::string context = "\nseed " + std::to_string(seed) + "\n" +
                          ts::read_file(src).value_or("");
    ASSERT_EQ(result, 0) << context;
    EXPECT_EQ(back.version, r.def.version) << context;
    for (int i = 0; i < INTEGER_SLOTS; ++i)
      EXPECT_EQ(back.integer_items[i], r.def.integer_items[i]) << integer_item_names[i] << context;
    for (int i = 0; i < STRING_SLOTS; ++i) {
      ASSERT_EQ(back.string_items[i] == nullptr, r.def.string_items[i] == nullptr)
          << string_item_names[i] << context;
      if (back.string_items[i]) {
        EXPECT_STREQ(back.string_items[i], r.def.string_items[i]) << context;
      }
    }
    for (int i = 0; i < CODE_SLOTS; ++i)
      EXPECT_EQ(describe_code(back.code_items[i], back.code_lengths[i]),
                describe_code(r.def.code_items[i], r.def.code_lengths[i]))
          << code_item_names[i] << context;
    if (testing::Test::HasFailure()) break;
  }
  set_message_stream(stderr);
  std::fclose(messages);
  EXPECT_EQ(ts::read_file(dir / "messages"), "") << "no defaults are reported";
}
