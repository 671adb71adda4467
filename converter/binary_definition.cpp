// Binary definition files: the current format's writer and reader, and the entry reader that
// sends files of the older generation to read_old_format.
//
// Current layout: ":K", version (2 bytes), the offsets of the integer, string and code tables
// (4 bytes each), "S", 0xFF, 0xFF; then the three tables, each a count byte and entries of a
// slot byte, a 16-bit value or length, and for strings and codes that many bytes.
#include <array>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "binary_definition.h"
#include "common/byte_order.h"
#include "messages.h"
#include "old_format.h"
#include "output_file.h"
#include "platform.h"

namespace {

constexpr std::size_t header_read = 20;  // the header and one byte more, which is not used
constexpr int max_entries = 255;

// Count byte of the table at `offset`; a table that cannot be reached or read has no entries.
int table_count(FILE *in, uint32_t offset) {
  if (offset > uint32_t(LONG_MAX) || std::fseek(in, long(offset), SEEK_SET) != 0) return 0;
  int c = std::fgetc(in);
  return c == EOF ? 0 : c;
}

bool read_exact(FILE *in, void *to, std::size_t n) {
  return n == 0 || std::fread(to, 1, n, in) == n;
}

// Space in the arena for an item of `length` bytes and its end byte. Null after "Memory
// exhausted.\n".
uint8_t *item_space(parse_context &ctx, uint32_t length) {
  uint8_t *p = length < uint32_t(INT_MAX) ? arena_take(ctx.arena, int(length) + 1) : nullptr;
  if (!p) report_error(ctx.msg, "Memory exhausted.\n");
  return p;
}

// Reads the string (codes false) or code (codes true) table. An entry or item cut short by the
// end of the file is a read error: no item is made of bytes the file did not hold.
definition_status read_item_table(printer_definition &def, parse_context &ctx, uint32_t offset,
                                  bool codes) {
  int count = table_count(ctx.stream, offset);
  for (int e = 0; e < count; ++e) {
    uint8_t entry[3];
    if (!read_exact(ctx.stream, entry, 3)) {
      report_error(ctx.msg, "Read error.\n");
      return status_bad_content;
    }
    int slot = entry[0];
    uint32_t length = get_le16(entry, 1);
    if (slot >= (codes ? CODE_SLOTS : STRING_SLOTS)) {
      report_errorf(ctx.msg, "Unknown %s type value No.%d is found.\n",
                    codes ? "printer code" : "strings", slot);
      return status_bad_content;
    }
    uint8_t *p = item_space(ctx, length);
    if (!p) return status_no_memory;
    if (!read_exact(ctx.stream, p, length)) {
      report_error(ctx.msg, "Read error.\n");
      return status_bad_content;
    }
    p[length] = 0;
    if (codes) {
      def.code_items[slot] = p;
      def.code_lengths[slot] = int32_t(length);
    } else {
      def.string_items[slot] = reinterpret_cast<const char *>(p);
    }
  }
  return status_ok;
}

definition_status read_tables(printer_definition &def, parse_context &ctx) {
  std::array<uint8_t, header_read> header{};
  std::size_t got = std::fread(header.data(), 1, header.size(), ctx.stream);
  if (got < header.size()) report_error(ctx.msg, "Read error.\n");
  // A short header never passes: the bytes checked must have come from the file.
  if (got < header.size() || header[0] != ':' || header[1] != 'K' || header[17] != 0xFF ||
      header[18] != 0xFF) {
    report_error(ctx.msg, "This file does not seem *.CFG.\n");
    return status_bad_content;
  }
  def.version = int32_t(get_le16(header, 2));
  if (def.version > newest_version) {
    report_errorf(ctx.msg, "This *.CFG file is too new version(ver.%u).\n", unsigned(def.version));
    return status_bad_content;
  }

  // The entries go into room for the largest table, not into the caller's scratch, which may be
  // smaller; a table cut short is a read error, as in read_item_table.
  int count = table_count(ctx.stream, get_le32(header, 4));
  std::array<uint8_t, 3 * max_entries> entries;
  if (!read_exact(ctx.stream, entries.data(), std::size_t(3 * count))) {
    report_error(ctx.msg, "Read error.\n");
    return status_bad_content;
  }
  for (int e = 0; e < count; ++e) {
    int slot = entries[3 * e];
    if (slot >= INTEGER_SLOTS) {
      report_errorf(ctx.msg, "Unknown %s type value No.%d is found.\n", "integer", slot);
      return status_bad_content;
    }
    def.integer_items[slot] = int32_t(get_le16(entries, std::size_t(3 * e + 1)));
  }

  definition_status r = read_item_table(def, ctx, get_le32(header, 8), false);
  if (r == status_ok) r = read_item_table(def, ctx, get_le32(header, 12), true);
  return r;
}

}  // namespace

int read_current_format(printer_definition &def, parse_context &ctx) {
  init_definition(def, ctx);
  return read_tables(def, ctx);
}

int read_binary_definition(const char *file_name, printer_definition &def, uint8_t *storage,
                           int storage_size, char *scratch, int scratch_size) {
  parse_context ctx = make_parse_context(file_name, storage, storage_size, scratch, scratch_size);
  file_ptr in = open_binary_read(file_name);
  if (!in) {
    report_error(ctx.msg, "Cannot open.\n");
    return status_cannot_open;
  }
  int letter = EOF;
  if (std::fseek(in.get(), 16, SEEK_SET) == 0) letter = std::fgetc(in.get());
  std::rewind(in.get());
  ctx.stream = in.get();
  return letter == 'S' ? read_current_format(def, ctx) : read_old_format(def, ctx);
}

int write_binary_definition(const char *file_name, const char *, const printer_definition &def,
                            char *, int) {
  msg_context ctx;
  ctx.file_name = file_name;
  ctx.line = -1;

  // The format stores lengths in 16 bits; a longer item would be cut and corrupt the file.
  for (int s = 0; s < STRING_SLOTS; ++s)
    if (def.string_items[s] && std::strlen(def.string_items[s]) > 0xFFFF) {
      report_errorf(ctx, "The item %s is too long for a binary definition file.\n",
                    string_item_names[s]);
      return status_bad_content;
    }
  for (int s = 0; s < CODE_SLOTS; ++s)
    if (def.code_items[s] && (def.code_lengths[s] < 0 || def.code_lengths[s] > 0xFFFF)) {
      report_errorf(ctx, "The item %s is too long for a binary definition file.\n",
                    code_item_names[s]);
      return status_bad_content;
    }

  std::string out = ":K";
  put_le16(out, uint32_t(def.version));
  std::size_t offsets_at = out.size();
  out.append(12, '\0');
  out += "S\xFF\xFF";

  uint32_t integer_table = uint32_t(out.size());
  int count = 0;
  for (int s = 0; s < INTEGER_SLOTS; ++s) count += def.integer_items[s] >= 0;
  out.push_back(char(count));
  for (int s = 0; s < INTEGER_SLOTS; ++s)
    if (def.integer_items[s] >= 0) {
      out.push_back(char(s));
      put_le16(out, uint32_t(def.integer_items[s]));
    }

  uint32_t string_table = uint32_t(out.size());
  count = 0;
  for (int s = 0; s < STRING_SLOTS; ++s) count += def.string_items[s] != nullptr;
  out.push_back(char(count));
  for (int s = 0; s < STRING_SLOTS; ++s)
    if (const char *text = def.string_items[s]) {
      std::size_t length = std::strlen(text);
      out.push_back(char(s));
      put_le16(out, uint32_t(length));
      out.append(text, length);
    }

  uint32_t code_table = uint32_t(out.size());
  count = 0;
  for (int s = 0; s < CODE_SLOTS; ++s) count += def.code_items[s] != nullptr;
  out.push_back(char(count));
  for (int s = 0; s < CODE_SLOTS; ++s)
    if (const uint8_t *code = def.code_items[s]) {
      out.push_back(char(s));
      put_le16(out, uint32_t(def.code_lengths[s]));
      out.append(reinterpret_cast<const char *>(code), std::size_t(def.code_lengths[s]));
    }

  patch_le32(out, offsets_at, integer_table);
  patch_le32(out, offsets_at + 4, string_table);
  patch_le32(out, offsets_at + 8, code_table);

  output_file file;
  if (!open_output(file, file_name, false)) {
    report_error(ctx, "Cannot open.\n");
    return status_cannot_open;
  }
  bool written = write_all(file.stream, out.data(), out.size());
  if (!written || !commit_output(file)) {
    report_error(ctx, "Write error.\n");
    return status_cannot_open;
  }
  return status_ok;
}
