// The definition and comment of the C export compile test.
#include "c_fixture.h"

namespace {

// The record returned by c_fixture_definition points into these arrays, so they have static
// storage and outlive the call. The extra element holds the end byte after the 256 values.
uint8_t every_byte[257];
uint8_t alternating[97];

const uint8_t quotes_and_backslashes[] = {'"', '\\', '"', '"', '\\', '\\', 0x00, '"', 0xFF,
                                          '\\', 0x00};
// In C a \x escape takes in each hex digit that follows, so the export has to close the literal
// before '0', 'f', 'A' and the others here.
const uint8_t hex_digits_after_escapes[] = {0x1B, '0', 0xFF, 'f', 0x80, 'A', 0x00, '9',
                                            0x7F, 'F', 0x20, 'a', 0x00};
const uint8_t empty_code[] = {0x00};
const uint8_t long_printable[] = "0123456789abcdefABCDEF0123456789abcdefABCDEF0123456789";
// Every trigraph of strict ISO C, and a longer run of '?'.
const uint8_t question_marks[] = "?\?=?\?(?\?)?\?!?\?'?\?<?\?>?\?-?\?\?\?/?\?/";

}  // namespace

const char c_fixture_comment[] = "This file was generated from a*/b.cfg */ by vandro.\nline two";

printer_definition c_fixture_definition() {
  for (int i = 0; i < 256; ++i) every_byte[i] = uint8_t(i);
  every_byte[256] = 0;
  // Odd places hold letters and even places hold the index: 0x00, 'B', 0x02, 'D' and so on. Even
  // indexes also reach the quote at 34 and the backslash at 92.
  for (int i = 0; i < 96; ++i) alternating[i] = i % 2 ? uint8_t('A' + i % 26) : uint8_t(i);
  alternating[96] = 0;

  printer_definition def{};
  def.version = 2;
  const int32_t ints[INTEGER_SLOTS] = {16, -1, 32767, 180, 0xE0, 0, 65535, -1};
  for (int s = 0; s < INTEGER_SLOTS; ++s) def.integer_items[s] = ints[s];
  def.string_items[slot_name] = "He said \"hi\" \\ C:\\dir\\\x01" "F\xE9" "7 end\\";
  def.string_items[slot_encode_info] = "\x7F\x80" "end\" a?\?/";

  const uint8_t *codes[CODE_SLOTS] = {every_byte, alternating, quotes_and_backslashes,
                                      nullptr, empty_code, hex_digits_after_escapes,
                                      long_printable, question_marks};
  // Lengths leave out the end byte. Slots 3 and 4 both have length 0, so only the null pointer
  // tells undefined from empty.
  const int32_t lengths[CODE_SLOTS] = {256, 96, int32_t(sizeof quotes_and_backslashes - 1),
                                       0, 0, int32_t(sizeof hex_digits_after_escapes - 1),
                                       int32_t(sizeof long_printable - 1),
                                       int32_t(sizeof question_marks - 1)};
  for (int s = 0; s < CODE_SLOTS; ++s) {
    def.code_items[s] = codes[s];
    def.code_lengths[s] = lengths[s];
  }
  return def;
}
