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
//   variable of an expression is one that the item admits, and only the implicit `d` of an
//   element written without an expression (alone or with what its modifier letters append: c *,
//   v *, a shift right by 1 to 3) appears in every item;
// - a division by a constant 0, which the compiler refuses: / and % never get one.
// Besides these, runs are laid out as the compiler lays them out (maximal runs split at 127
// bytes, a new run after each element), since the text holds the bytes and not where one run
// ends; items are defined as the parser defines them (the required items, the defaults, y_dpi
// only when it differs from dpi, encode_info when encode is not NULL, as a text that is not
// empty, except for HEX without one, as HEX_MODE makes it, and now and then with NULL, empty or
// not); and texts have no white space at their ends. Names now and then take a line as long as
// a source line may be. Texts and codes hold runs of '?' that would be trigraphs in C.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "code_string.h"
#include "old_format_fixture.h"
#include "messages.h"
#include "source_lines.h"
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
    uint8_t op = code_operators()[static_cast<size_t>(pick(0, 9))].code;
    // A division by a constant 0 is refused by the compiler; such a right operand gets another
    // operator.
    uint16_t value = 0;
    if ((op == op_div || op == op_mod) && eval_expression(right, value) == eval_status::ok &&
        value == 0)
      op = op_add;
    left.insert(left.end(), right.begin(), right.end());
    left.push_back(op);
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
          if (chance(70)) {
            for (char c : printable_run()) append_literal(b, static_cast<uint8_t>(c));
          } else {
            append_literal(b, static_cast<uint8_t>(pick(0, 255)));
          }
        }
        continue;
      }
      static constexpr format_kind kinds[] = {kind_b, kind_B, kind_H, kind_h, kind_d, kind_o, kind_st};
      format_kind kind = kinds[pick(0, 6)];
      unsigned width = kind == kind_st ? 0 : static_cast<unsigned>(pick(kind <= kind_B ? 1 : 0, 7));
      bool i_flag = kind != kind_st && chance(30);
      bytes expr;
      if (chance(20)) {
        // The implicit d of an element written without an expression, with the modifier
        // letters' c, v and shift as the compiler appends them.
        expr = {var_d};
        if (chance(30)) expr.insert(expr.end(), {var_c, op_mul});
        if (chance(30)) expr.insert(expr.end(), {var_v, op_mul});
        if (chance(30)) expr.insert(expr.end(), {static_cast<uint8_t>(pick(1, 3)), op_shr});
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

  // A printable character; now and then a run of '?' with a trigraph's last character.
  std::string printable_run() {
    if (!chance(5)) return std::string(1, static_cast<char>(pick(0x21, 0x7E)));
    return std::string(static_cast<size_t>(pick(2, 4)), '?') + "=/'()!<>-"[pick(0, 8)];
  }

  std::string text(int lo, int hi) {
    std::string s;
    int n = pick(lo, hi);
    while (static_cast<int>(s.size()) < n) s += printable_run();
    s.resize(static_cast<size_t>(n));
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
  // "name               : " takes 21 characters of the name's line.
  r.name = g.chance(5) ? g.text(1900, static_cast<int>(source_line_limit) - 21) : g.text(0, 60);
  d.string_items[slot_name] = r.name.c_str();
  // HEX without an encode_info is what HEX_MODE makes.
  const bool hex_mode = d.integer_items[slot_encode] == encode_hex && g.chance(40);
  if (d.integer_items[slot_encode] != 0 && !hex_mode) {
    r.info = g.text(1, 40);
    d.string_items[slot_encode_info] = r.info.c_str();
  } else if (d.integer_items[slot_encode] == 0 && g.chance(40)) {
    r.info = g.text(0, 40);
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

// Sources whose first round trip used to change or fail: written back, each compiles to the
// same bytes.
TEST(source_round_trip, modifiers_on_implicit_d_and_hex_mode_are_fixed_points) {
  const std::string required = "name : n\npins : 8\nsend_bit_image : \\b2\nskip_spaces : \\b1\n";
  struct row { std::string lines, written; };
  const row rows[] = {
      // Modifier letters on the implicit d where the item may not name d.
      {"upper_position : HIGH_BIT\nbit_image_mode : \\e @ \\b2M\nnormal_mode :\n",
       "bit_image_mode     : \\e @ \\b2M\n"},
      {"upper_position : HIGH_BIT\nbit_image_mode :\nnormal_mode : \\d3IMTDD\n"
       "line_feed : \\r \\d3M\nform_feed : \\stTD,\"x\"\n",
       "normal_mode        : \\d3IMTDD\n"},
      // Where d may be named the expression stays as it was.
      {"upper_position : HIGH_BIT\nbit_image_mode :\nnormal_mode :\n"
       "bit_row_header : \\b2MD\n",
       "bit_row_header     : \\b2,d*c>1\n"},
      // HEX_MODE without an encode line: no encode_info, and none after the round trip.
      {"upper_position : LOW_BIT HEX_MODE\nbit_image_mode :\nnormal_mode :\n",
       "upper_position     : LOW_BIT HEX_MODE\n"},
  };
  for (const row &r : rows) {
    ts::temp_dir dir;
    ASSERT_TRUE(ts::write_file(dir / "x.src", required + r.lines));
    std::string first = compile_and_write_back(dir);
    std::string written = ts::read_file(dir / "x.src").value_or("");
    EXPECT_NE(written.find(ts::text(r.written)), std::string::npos) << written;
    EXPECT_EQ(written.find("encode "), std::string::npos) << written;
    std::string second = compile_and_write_back(dir);
    EXPECT_EQ(second, first) << r.lines;
    EXPECT_EQ(ts::read_file(dir / "x.src"), written) << r.lines;
  }
}

TEST(source_round_trip, an_old_generation_field_times_c_compiles_back) {
  // line_feed: CR and d3 times c (field format 3 with the c bit); old files read with the
  // implicit d in every item, also where the source language may not name d.
  // Codes in the file's order: bit_image_mode, normal_mode, send_bit_image, skip_spaces,
  // line_feed; the rest are cut off by the end of the file.
  std::vector<std::vector<old_fixture::block>> codes(5, {old_fixture::block{0, 0, 0, {}}});
  codes[0] = {old_fixture::block{0, 0, 0, {0x1B, 0x40}}};
  codes[4] = {old_fixture::block{0, 1, 0x0B, {0x0D, '0', '0', '0'}}};
  ts::temp_dir dir;
  ASSERT_TRUE(ts::write_file(dir / "x.cfg", old_fixture::old_file('Q', {}, codes)));
  ts::run_result r = vandro({"-rq", "x.cfg"}, dir.path);
  ASSERT_EQ(r.status, 0) << r.err;
  std::string written = ts::read_file(dir / "x.src").value_or("");
  EXPECT_NE(written.find(ts::text("line_feed          : \\r \\d3M\n")), std::string::npos)
      << written;
  std::string first = compile_and_write_back(dir);
  EXPECT_EQ(ts::read_file(dir / "x.src"), written);
  EXPECT_EQ(compile_and_write_back(dir), first);
}

// Old-generation fields: ((d times v) shifted) times c. Where the item may name d the whole
// expression is written and compiles back; elsewhere the modifier letters stand alone when they
// give the same bytes, and the rest is written as the whole expression without letters, which
// the compiler then refuses (doc/vandro.md's rule for these fields).
TEST(source_round_trip, old_generation_fields_come_back_or_are_written_as_the_readme_says) {
  struct row { uint8_t field; const char *line_feed; const char *skip_spaces; };
  const row rows[] = {
      {0x0B, "\\d3M", "\\d3,d*c"},           // times c
      {0x83, "\\d3T", "\\d3,d*v"},           // times v
      {0x13, "\\d3D", "\\d3,d>1"},           // shifted
      {0xA3, "\\d3TDD", "\\d3,d*v>2"},       // times v, shifted
      {0x8B, "\\d3,d*v*c", "\\d3,d*v*c"},    // times v, then c
      {0x9B, "\\d3,d*v>1*c", "\\d3,d*v>1*c"},
      {0x1B, "\\d3,d>1*c", "\\d3,d>1*c"},    // shifted, then times c
      {0x3B, "\\d3,d>3*c", "\\d3,d>3*c"},
  };
  for (const row &r : rows) {
    // Codes in the file's order: bit_image_mode, normal_mode, send_bit_image, skip_spaces,
    // line_feed; the rest are cut off by the end of the file.
    std::vector<std::vector<old_fixture::block>> codes(5, {old_fixture::block{0, 0, 0, {}}});
    codes[3] = {old_fixture::block{0, 1, r.field, {0x0D, '0', '0', '0'}}};
    codes[4] = {old_fixture::block{0, 1, r.field, {0x0D, '0', '0', '0'}}};
    ts::temp_dir dir;
    ASSERT_TRUE(ts::write_file(dir / "x.cfg", old_fixture::old_file('Q', {}, codes)));
    ts::run_result res = vandro({"-rq", "x.cfg"}, dir.path);
    ASSERT_EQ(res.status, 0) << res.err;
    std::string written = ts::read_file(dir / "x.src").value_or("");
    EXPECT_NE(written.find(ts::text(std::string("line_feed          : \\r ") + r.line_feed + "\n")),
              std::string::npos) << written;
    EXPECT_NE(written.find(ts::text(std::string("skip_spaces        : \\r ") + r.skip_spaces +
                                    "\n")),
              std::string::npos) << written;
    const bool legal = std::string(r.line_feed).find(",d") == std::string::npos;
    if (legal) {
      std::string first = compile_and_write_back(dir);
      EXPECT_EQ(ts::read_file(dir / "x.src"), written) << r.line_feed;
      EXPECT_EQ(compile_and_write_back(dir), first) << r.line_feed;
    } else {
      res = vandro({"x.src"}, dir.path);
      EXPECT_EQ(res.status, 1) << r.line_feed;
      EXPECT_NE(res.err.find(ts::text("*ERROR* Variable `d' in d cannot be used in line_feed.\n")),
                std::string::npos) << res.err;
      EXPECT_FALSE(ts::file_exists(dir / "x.cfg.~")) << r.line_feed;
    }
  }
}

// Texts that a source line carries come back from -r unchanged: encode NULL with a text (or an
// empty one), inner blanks, and a name or an encode text whose line is as long as a source line
// may be.
TEST(source_round_trip, texts_that_a_source_line_carries_come_back) {
  const std::string rest = "pins : 8\nupper_position : HIGH_BIT\nbit_image_mode :\n"
                           "send_bit_image : \\b2\nnormal_mode :\nskip_spaces : \\b1\n";
  const size_t head = 21;  // "name               : "
  struct row { std::string lines, written; };
  const row rows[] = {
      {"name : n\nencode : NULL some  text\n", "encode             : NULL some  text\n"},
      {"name : n\nencode : NULL\n", "encode             : NULL\n"},
      {"name : a  b\tc\n", "name               : a  b\tc\n"},
      {"name:" + std::string(source_line_limit - head, 'N') + "\n",
       "name               : " + std::string(source_line_limit - head, 'N') + "\n"},
      {"name : n\nencode : FAX " + std::string(source_line_limit - head - 4, 'F') + "\n",
       "encode             : FAX " + std::string(source_line_limit - head - 4, 'F') + "\n"},
  };
  for (const row &r : rows) {
    ts::temp_dir dir;
    ASSERT_TRUE(ts::write_file(dir / "x.src", r.lines + rest));
    std::string first = compile_and_write_back(dir);
    std::string written = ts::read_file(dir / "x.src").value_or("");
    EXPECT_NE(written.find(ts::text(r.written)), std::string::npos) << written;
    EXPECT_EQ(compile_and_write_back(dir), first) << r.lines.substr(0, 40);
    EXPECT_EQ(ts::read_file(dir / "x.src"), written) << r.lines.substr(0, 40);
  }
}

// Texts that no source line carries as they stand are refused by -r, naming the item, before
// anything is written: an older .src stays as it was, and none is made where there was none.
TEST(source_round_trip, texts_that_no_source_line_carries_are_refused) {
  const std::string cannot = "x.src: *ERROR* Item `";
  const std::string too_long = "' cannot be written: its line would be longer than " +
                               std::to_string(source_line_limit) + " characters.\n";
  const std::string line_feed = "' cannot be written: it holds a line feed, which would end its "
                                "source line.\n";
  const std::string blanks = "' cannot be written: it begins or ends with white space, which a "
                             "source line does not keep.\n";
  const std::string rest = "pins : 8\nupper_position : HIGH_BIT\nbit_image_mode :\n"
                           "send_bit_image : \\b2\nnormal_mode :\nskip_spaces : \\b1\n";
  const size_t head = 21;
  std::vector<std::vector<old_fixture::block>> no_codes(1, {old_fixture::block{0, 0, 0, {}}});
  struct row { std::string cfg; std::string message; };
  auto old_named = [&](const std::string &name) {
    old_fixture::header_fields h;
    h.name = name;
    return old_fixture::old_file('Q', h, no_codes);
  };
  std::vector<row> rows = {
      {old_named("AB\nCD"), cannot + "name" + line_feed},
      {old_named(" AB"), cannot + "name" + blanks},
      {old_named("AB  "), cannot + "name" + blanks},
      {old_named("AB\r"), cannot + "name" + blanks},
  };
  // Lines the parser takes from a source (no blanks around the colon) that -r would write one
  // character too long.
  for (const std::string &lines :
       {"name:" + std::string(source_line_limit - head + 1, 'N') + "\n",
        "name : n\nencode:FAX " + std::string(source_line_limit - head - 3, 'F') + "\n"}) {
    ts::temp_dir dir;
    ASSERT_TRUE(ts::write_file(dir / "x.src", lines + rest));
    ASSERT_EQ(vandro({"x.src"}, dir.path).status, 0);
    rows.push_back({ts::read_file(dir / "x.cfg").value_or(""),
                    cannot + (lines[4] == ':' ? "name" : "encode") + too_long});
  }
  for (const row &r : rows) {
    for (bool older : {false, true}) {
      ts::temp_dir dir;
      ASSERT_TRUE(ts::write_file(dir / "x.cfg", r.cfg));
      if (older) {
        ASSERT_TRUE(ts::write_file(dir / "x.src", "older\n"));
      }
      ts::run_result res = vandro({"-rq", "x.cfg"}, dir.path);
      EXPECT_EQ(res.status, 1) << r.message;
      EXPECT_EQ(res.err, ts::text(r.message + "Stopped.\n"));
      EXPECT_EQ(ts::read_file(dir / "x.src"),
                older ? std::optional<std::string>("older\n") : std::nullopt)
          << r.message;
    }
  }
}

TEST(source_round_trip, a_division_by_a_constant_zero_is_refused_when_compiled) {
  const std::string head = "name : n\npins : 8\nupper_position : HIGH_BIT\nnormal_mode :\n"
                           "skip_spaces : \\b1\nsend_bit_image : \\b2\n";
  struct row { std::string code; bool refused; };
  const row rows[] = {
      {"bit_image_mode : \\b2,4/0\n", true},
      {"bit_image_mode : \\b2,c%(3-3)\n", true},
      {"bit_image_mode : \\b2,(w/0)+1\n", true},
      {"bit_image_mode : \\b2,4/(c-c)\n", false},  // by a variable: legal
      {"bit_image_mode : \\b2,4/c\n", false},
  };
  for (const row &r : rows) {
    ts::temp_dir dir;
    ASSERT_TRUE(ts::write_file(dir / "x.src", head + r.code));
    ts::run_result res = vandro({"x.src"}, dir.path);
    if (r.refused) {
      EXPECT_EQ(res.status, 1) << r.code;
      EXPECT_EQ(res.err, ts::text("x.src: 7: *ERROR* Divided by zero while evaluating the "
                                  "expression.\nStopped.\n"))
          << r.code;
      EXPECT_FALSE(ts::file_exists(dir / "x.cfg")) << r.code;
    } else {
      EXPECT_EQ(res.status, 0) << r.code << res.err;
      EXPECT_EQ(vandro({"-rq", "x.cfg"}, dir.path).status, 0) << r.code;
    }
  }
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
