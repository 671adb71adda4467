// The message functions and the buffer discipline of the definition record.
#include <gtest/gtest.h>

#include <vector>

#include "message_capture.h"
#include "messages.h"
#include "printer_definition.h"

// Pins the exact text of messages and the limits of the buffers the readers parse into. In the
// first test message_capture hands back what was reported since the last take(), so each
// expectation sees just the calls directly above it. The second checks the table of error codes at
// both ends. The third drives one parse_context through reset, arena and scratch in turn, so its
// later lines depend on the pointers left by the earlier ones.
TEST(messages, prefix_error_warning_and_token_forms) {
  message_capture m;
  msg_context ctx;
  ctx.file_name = "escp_24.src";
  ctx.line = 12;
  report_error(ctx, "Out of range.\n");
  EXPECT_EQ(m.take(), "escp_24.src: 12: *ERROR* Out of range.\n");

  // A line of -1 drops the number from the prefix.
  ctx.line = -1;
  report_warning(ctx, "Overwrite ? (y/n) ");
  EXPECT_EQ(m.take(), "escp_24.src: *WARNING* Overwrite ? (y/n) ");

  msg_context unnamed;
  // Without a file name the prefix starts with "-", and the length 3 cuts "abcdef" to "abc".
  report_error(unnamed, "abcdef", 3);
  EXPECT_EQ(m.take(), "-: *ERROR* abc");

  ctx.line = 3;
  // Two messages with the same prefix: the first 3 characters of the token, then the text of the
  // code.
  report_token_error(ctx, "\\q2,x", 3, err_unknown_format);
  EXPECT_EQ(m.take(), "escp_24.src: 3: *ERROR* \\q2\nescp_24.src: 3: *ERROR* Unknown format.\n");
  report_token_error(ctx, "abc", 2, 7);  // no message for code 7
  EXPECT_EQ(m.take(), "escp_24.src: 3: *ERROR* ab\n");

  report_errorf(ctx, "Unknown %s type value No.%d is found.\n", "integer", 9);
  EXPECT_EQ(m.take(), "escp_24.src: 3: *ERROR* Unknown integer type value No.9 is found.\n");
  emit_text(nullptr);
  emit_text("xyz", 0);
  EXPECT_EQ(m.take(), "");
}

TEST(messages, source_error_codes_have_their_texts) {
  const char *texts[] = {"Unknown value.\n", "Unknown format.\n", "Unknown escape sequence.\n",
                         "Out of range.\n", "Invalid value.\n", "Too complicated expression.\n",
                         "Incomplete specification.\n"};
  for (int code = 0; code < 7; ++code) EXPECT_STREQ(error_code_message(code), texts[code]);
  EXPECT_EQ(error_code_message(-1), nullptr);
  EXPECT_EQ(error_code_message(7), nullptr);
}

TEST(definition_buffers, reader_start_and_bounded_arena) {
  std::vector<uint8_t> storage(1024);
  parse_context ctx = make_parse_context("x.cfg", storage.data(), 1024, nullptr, 0);
  EXPECT_STREQ(ctx.msg.file_name, "x.cfg");
  EXPECT_EQ(ctx.msg.line, -1);
  printer_definition def{};
  // Set to values that differ from the reset's, so the checks show which fields init_definition
  // touches.
  def.version = 1;
  def.integer_items[slot_constant] = 5;
  ctx.arena.next = storage.data() + 10;
  ctx.msg.line = 7;
  init_definition(def, ctx);
  EXPECT_EQ(def.version, 1);  // left alone
  EXPECT_EQ(def.integer_items[slot_constant], -1);
  EXPECT_EQ(ctx.arena.next, storage.data());
  EXPECT_EQ(ctx.msg.line, 0);

  // 1000 of 1024 bytes leaves 24. A refused request must not move the arena, so those 24 can still
  // be taken whole.
  EXPECT_EQ(arena_take(ctx.arena, 1000), storage.data());
  EXPECT_EQ(arena_left(ctx.arena), 24);
  EXPECT_EQ(arena_take(ctx.arena, 25), nullptr);  // would run past the arena
  EXPECT_EQ(arena_take(ctx.arena, -1), nullptr);
  EXPECT_EQ(arena_left(ctx.arena), 24);
  EXPECT_EQ(arena_take(ctx.arena, 24), storage.data() + 1000);
  EXPECT_EQ(arena_left(ctx.arena), 0);

  // No arena: nothing fits.
  parse_context none = make_parse_context("x.cfg", nullptr, 500, nullptr, 0);
  EXPECT_EQ(arena_left(none.arena), 0);
  EXPECT_EQ(arena_take(none.arena, 1), nullptr);

  // A scratch area of its own only when the caller gave none.
  ensure_scratch(ctx, 300);
  EXPECT_EQ(ctx.scratch_size, 300);
  EXPECT_NE(ctx.scratch, nullptr);
  std::vector<char> scratch(50);
  parse_context lent = make_parse_context("x.cfg", nullptr, 0, scratch.data(), 50);
  ensure_scratch(lent, 300);
  EXPECT_EQ(lent.scratch, scratch.data());
  EXPECT_EQ(lent.scratch_size, 50);
}
