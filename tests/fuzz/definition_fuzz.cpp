// The round trips and comparisons shared by the vandro fuzz targets.
#include "definition_fuzz.h"

#include <cstring>
#include <span>

#include "binary_definition.h"
#include "c_source.h"
#include "fuzz_targets.h"
#include "messages.h"
#include "code_string.h"
#include "source_lines.h"
#include "source_parser.h"
#include "source_writer.h"

// A null stream, such as a failed fopen gives, leaves the message stream as it was.
void quiet_vandro(FILE *quiet) {
  if (quiet) set_message_stream(quiet);
}

// The member-wise copy brings over version, integers and lengths, but also pointers to the
// source's items. Both loops below must therefore replace every slot, or `def` would still read
// the source's memory. `blocks` owns the new items, so `def` is valid only as long as this object
// lives.
exact_copy::exact_copy(const printer_definition &from) : def(from) {
  // An undefined item stays null. Any other gets its length plus the end byte: a code of 3 bytes
  // takes a block of 4, and reading index 4 is already outside it.
  auto copy = [this](const uint8_t *item, std::size_t length) -> const uint8_t * {
    if (!item) return nullptr;
    blocks.emplace_back(new uint8_t[length + 1]);
    std::memcpy(blocks.back().get(), item, length + 1);
    return blocks.back().get();
  };
  for (int s = 0; s < STRING_SLOTS; ++s)
    def.string_items[s] = reinterpret_cast<const char *>(
        copy(reinterpret_cast<const uint8_t *>(from.string_items[s]),
             from.string_items[s] ? std::strlen(from.string_items[s]) : 0));
  // Codes go by their stored length, because a zero byte inside a code does not end it as it would
  // a string.
  for (int s = 0; s < CODE_SLOTS; ++s)
    def.code_items[s] = copy(from.code_items[s], std::size_t(from.code_lengths[s]));
}

// Null with size 0 stands for "no scratch area"; the arena is still the caller's.
int read_without_scratch(int (*reader)(const char *, printer_definition &, uint8_t *, int, char *,
                                       int),
                         const std::string &path, printer_definition &def,
                         driver_buffers &buffers) {
  return reader(path.c_str(), def, buffers.arena.get(), STORAGE_SIZE, nullptr, 0);
}

// Stops at the first difference. Item pointers are compared only for being null, then by content,
// since equal records may lie in different arenas.
std::string definition_difference(const printer_definition &a, const printer_definition &b) {
  if (a.version != b.version)
    return "version " + std::to_string(a.version) + " / " + std::to_string(b.version);
  for (int s = 0; s < INTEGER_SLOTS; ++s) {
    // Any negative integer counts as undefined, so -1 and -2 are alike while -1 and 0 differ.
    bool da = a.integer_items[s] >= 0, db = b.integer_items[s] >= 0;
    if (da != db || (da && a.integer_items[s] != b.integer_items[s]))
      return std::string(integer_item_names[s]) + " " + std::to_string(a.integer_items[s]) +
             " / " + std::to_string(b.integer_items[s]);
  }
  for (int s = 0; s < STRING_SLOTS; ++s) {
    const char *x = a.string_items[s], *y = b.string_items[s];
    // The first test is true when exactly one side is null; past it, a non-null x means that y is
    // non-null too, so strcmp gets two strings.
    if (!x != !y || (x && std::strcmp(x, y) != 0))
      return std::string(string_item_names[s]) + " differs";
  }
  for (int s = 0; s < CODE_SLOTS; ++s) {
    const uint8_t *x = a.code_items[s], *y = b.code_items[s];
    if (!x != !y) return std::string(code_item_names[s]) + " defined in one record only";
    if (!x) continue;
    // The lengths must agree before memcmp, which reads a's length from both blocks.
    if (a.code_lengths[s] != b.code_lengths[s])
      return std::string(code_item_names[s]) + " length " + std::to_string(a.code_lengths[s]) +
             " / " + std::to_string(b.code_lengths[s]);
    if (std::memcmp(x, y, size_t(a.code_lengths[s])) != 0)
      return std::string(code_item_names[s]) + " bytes differ";
  }
  return {};
}

std::string definition_flaws(const printer_definition &def) {
  for (int s = 0; s < CODE_SLOTS; ++s) {
    if (!def.code_items[s]) continue;
    // This range test has to come before the end-byte test, which uses the length as an index.
    // Length 0 passes if byte 0 is the end byte; 65535 passes, 65536 does not.
    if (def.code_lengths[s] < 0 || def.code_lengths[s] > 0xFFFF)
      return std::string(code_item_names[s]) + " has length " + std::to_string(def.code_lengths[s]);
    if (def.code_items[s][def.code_lengths[s]] != 0)
      return std::string(code_item_names[s]) + " has no end byte";
  }
  return {};
}

int read_like_driver(reader_function reader, const std::string &path, printer_definition &def,
                     driver_buffers &buffers) {
  return reader(path.c_str(), def, buffers.arena.get(), STORAGE_SIZE, buffers.comment.get(),
                COMMENT_BUFFER_SIZE);
}

// One buffer serves both purposes: the comment with its terminating zero fills bytes 0 to 61, and
// the scratch area starts at byte 62, so its size is reduced by the same 62.
int write_like_driver(writer_function writer, const std::string &path,
                      const printer_definition &def) {
  std::unique_ptr<char[]> buffer(new char[COMMENT_BUFFER_SIZE]);
  const char comment[] = "This file was generated from fuzz.in by vandro automatically.";
  std::memcpy(buffer.get(), comment, sizeof comment);
  return writer(path.c_str(), buffer.get(), def, buffer.get() + sizeof comment,
                COMMENT_BUFFER_SIZE - int(sizeof comment));
}

bool source_parser_missing() {
  // The probe runs once per process, at the first call, and the answer is kept. It writes a file,
  // so the fuzz folder must be set by then.
  static const int answer = [] {
    std::string path = fuzz_path("probe.src");
    write_whole_file(path, std::string_view("name : x\n"));
    driver_buffers buffers;
    printer_definition d{};
    int r = read_like_driver(read_source_file, path, d, buffers);
    remove_file(path);
    // Only -1 means missing; any other result, an error included, shows a parser at work.
    return r == -1;
  }();
  return answer;
}

int check_source_round_trip(const char *target, const printer_definition &def) {
  const std::string src1 = fuzz_path("out1.src");
  int w = write_like_driver(write_source_file, src1, def);
  FUZZ_CHECK(target, w == 0 || w == -1, "source writer returned " + std::to_string(w));
  if (w != 0) {
    // A code the writer cannot print must be one it has a reason to refuse; a damaged code is
    // one, so a writer that succeeds must not have met one.
    return w;
  }
  for (int s = 0; s < CODE_SLOTS; ++s)
    if (def.code_items[s])
      FUZZ_CHECK(target,
                 code_is_sound(std::span(def.code_items[s], size_t(def.code_lengths[s]))),
                 std::string("the source writer wrote the damaged code ") + code_item_names[s]);
  // No written line is longer than the parser reads (CR LF or LF ends a line).
  {
    const std::string text = read_whole_file(src1);
    size_t start = 0;
    // Running up to i == size also measures a last line that has no line feed.
    for (size_t i = 0; i <= text.size(); ++i)
      if (i == text.size() || text[i] == '\n') {
        // For "ab\r\n" the line feed is at 3 and the CR at 2, so the length is 2. Testing i >
        // start first keeps an empty line from looking at the byte before it, or before the text.
        size_t end = i > start && text[i - 1] == '\r' ? i - 1 : i;
        FUZZ_CHECK(target, end - start <= source_line_limit,
                   "the source writer wrote a line of " + std::to_string(end - start) +
                       " characters");
        start = i + 1;
      }
  }
  if (source_parser_missing()) return w;

  // What the writer printed may be refused by the parser (values outside the source language's
  // ranges); what it accepts must be stable: parse, write, parse, write gives the same record
  // and the same text the second time.
  driver_buffers b1, b2;
  // Each parse has its own buffers because p1 is still written and compared after p2 has been
  // read.
  printer_definition p1{}, p2{};
  if (read_like_driver(read_source_file, src1, p1, b1) != 0) return w;
  FUZZ_CHECK(target, definition_flaws(p1).empty(), definition_flaws(p1));
  const std::string src2 = fuzz_path("out2.src"), src3 = fuzz_path("out3.src");
  FUZZ_CHECK(target, write_like_driver(write_source_file, src2, p1) == 0,
             "a parsed source file cannot be written again");
  int r2 = read_like_driver(read_source_file, src2, p2, b2);
  FUZZ_CHECK(target, r2 == 0,
             "the source writer's text of a parsed file does not parse:\n" +
                 read_whole_file(src2));
  // The comparison starts from p1, not from `def`: the first parse may normalise values, so only
  // later rounds must agree. For the same reason the texts compared below are the second and
  // third, never the first.
  std::string diff = definition_difference(p1, p2);
  FUZZ_CHECK(target, diff.empty(), diff + "\nfirst text:\n" + read_whole_file(src1) +
                                       "\nsecond text:\n" + read_whole_file(src2));
  FUZZ_CHECK(target, write_like_driver(write_source_file, src3, p2) == 0, "third writing fails");
  FUZZ_CHECK(target, read_whole_file(src2) == read_whole_file(src3),
             "source text not stable:\n" + read_whole_file(src2) + "\n---\n" +
                 read_whole_file(src3));
  return w;
}

void check_writers(const char *target, const printer_definition &def) {
  // Checked first because the writers and the comparison below rely on the code lengths and end
  // bytes.
  FUZZ_CHECK(target, definition_flaws(def).empty(), definition_flaws(def));

  const std::string cfg = fuzz_path("out.cfg");
  int w = write_like_driver(write_binary_definition, cfg, def);
  FUZZ_CHECK(target, w == 0, "binary writer returned " + std::to_string(w));
  driver_buffers buffers;
  printer_definition back{};
  int r = read_like_driver(read_binary_definition, cfg, back, buffers);
  FUZZ_CHECK(target, r == 0, "a written binary file reads back with " + std::to_string(r));
  // Unlike the source form, the binary form gets no normalising round: the record must come back
  // equal at once.
  std::string diff = definition_difference(def, back);
  FUZZ_CHECK(target, diff.empty(), "binary round trip: " + diff);

  // The C text is not read back; only the writer's result is checked.
  w = write_like_driver(write_c_source, fuzz_path("out.c"), def);
  FUZZ_CHECK(target, w == 0, "C writer returned " + std::to_string(w));

  // The result is ignored on purpose, as a refusal (-1) is allowed here; the promises are checked
  // inside the call.
  check_source_round_trip(target, def);
}
