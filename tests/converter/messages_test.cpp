// The message functions and the buffer discipline of the definition record.
#include <gtest/gtest.h>

#include <vector>

#include "message_capture.h"
#include "messages.h"
#include "printer_definition.h"

TEST(messages, prefix_error_warning_and_token_forms) {
  message_capture m;
  msg_context ctx;
  ctx.file_name = "escp_24.src";
  ctx.line = 12;
  report_error(ctx, "Out of range.\n");
  EXPECT_EQ(m.take(), "escp_24.src: 12: *ERROR* Out of range.\n");

  ctx.line = -1;
  report_warning(ctx, "Overwrite ? (y/n) ");
  EXPECT_EQ(m.take(), "escp_24.src: *WARNING* Overwrite ? (y/n) ");

  msg_context unnamed;
  report_error(unnamed, "abcdef", 3);
  EXPECT_EQ(m.take(), "-: *ERROR* abc");

  ctx.line = 3;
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

TEST(definition_buffers, prepare_release_and_bounded_arena) {
  msg_context ctx;
  ASSERT_EQ(prepare_buffers(ctx, 300, 1024), 0);
  EXPECT_TRUE(ctx.scratch_owned && ctx.storage_owned);
  EXPECT_EQ(ctx.scratch_size, 300);
  EXPECT_EQ(ctx.storage_size, 1024);
  printer_definition def{};
  def.version = 1;
  def.integer_items[slot_constant] = 5;
  ctx.storage_next = ctx.storage + 10;
  ctx.line = 7;
  init_definition(def, ctx);
  EXPECT_EQ(def.version, 1);  // left alone
  EXPECT_EQ(def.integer_items[slot_constant], -1);
  EXPECT_EQ(ctx.storage_next, ctx.storage);
  EXPECT_EQ(ctx.line, 0);

  EXPECT_NE(storage_take(ctx, 1000), nullptr);
  EXPECT_EQ(storage_left(ctx), 24);
  EXPECT_EQ(storage_take(ctx, 25), nullptr);  // would run past the arena
  EXPECT_EQ(storage_left(ctx), 24);
  EXPECT_NE(storage_take(ctx, 24), nullptr);
  EXPECT_EQ(storage_left(ctx), 0);
  release_buffers(ctx);
  EXPECT_FALSE(ctx.scratch_owned || ctx.storage_owned);
  EXPECT_EQ(ctx.storage, nullptr);

  // Buffers of the caller keep their sizes and are never freed.
  std::vector<char> scratch(50);
  std::vector<uint8_t> storage(60);
  msg_context lent;
  lent.scratch = scratch.data();
  lent.scratch_size = 50;
  lent.storage = storage.data();
  lent.storage_size = 60;
  ASSERT_EQ(prepare_buffers(lent, 300, 1024), 0);
  EXPECT_FALSE(lent.scratch_owned || lent.storage_owned);
  EXPECT_EQ(lent.scratch_size, 50);
  EXPECT_EQ(lent.storage_size, 60);
  release_buffers(lent);
  EXPECT_EQ(lent.scratch, scratch.data());
  EXPECT_EQ(lent.storage, storage.data());
}
