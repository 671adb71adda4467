// The common library's cases that hold on every platform: byte order on bounded buffers, the
// bounded reader, file kinds and identity, whole-file reading, exclusive creation, replacement
// through a temporary file (commit, cancel, a failed rename), renames that never replace,
// case-insensitive comparison, the plug-in memory blocks and the processors the process may run
// on.
#ifdef _WIN32
#include <windows.h>
#elif defined(__linux__)
#include <sched.h>
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/byte_order.h"
#include "common/file_io.h"
#include "common/plugin_block.h"
#include "common/processors.h"
#include "common/safe_file.h"
#include "common/text.h"
#include "test_support.h"

namespace {

// The span only borrows the string's storage, so the string has to stay alive and unchanged while
// the span is used; the tests keep it in a named local. The cast to uint8_t makes a byte such as
// 0xFF read as 255 and not as a negative char.
std::span<const uint8_t> bytes_of(const std::string &s) {
  return {reinterpret_cast<const uint8_t *>(s.data()), s.size()};
}

TEST(ByteOrder, ReadsInsideTheBufferAndZeroOutside) {
  const std::string b("\x01\x02\x03\x04\x05", 5);
  struct read_case {
    std::size_t at;
    uint32_t le16, le32;
  };
  // A field that only partly fits reads as 0 as a whole: at 3 the two bytes 04 05 give 0x0504, but
  // a 32-bit read would need bytes 3 to 6 and gives 0. SIZE_MAX guards the bounds check itself,
  // since SIZE_MAX + 2 wraps round to 1 and would look like an offset inside the five bytes.
  const read_case cases[] = {
      {0, 0x0201, 0x04030201}, {1, 0x0302, 0x05040302}, {3, 0x0504, 0},
      {4, 0, 0},               {5, 0, 0},               {SIZE_MAX, 0, 0},
  };
  for (const read_case &c : cases) {
    SCOPED_TRACE(c.at);
    EXPECT_EQ(get_le16(bytes_of(b), c.at), c.le16);
    EXPECT_EQ(get_le32(bytes_of(b), c.at), c.le32);
  }
}

TEST(ByteOrder, StoresOnlyInsideTheBuffer) {
  uint8_t buf[6] = {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
  std::span<uint8_t> inner(buf + 1, 4);  // the bytes around it must never change
  EXPECT_TRUE(store_le32(inner, 0, 0x11223344));
  EXPECT_FALSE(store_le32(inner, 1, 0xFFFFFFFF));
  EXPECT_FALSE(store_le16(inner, 3, 0xFFFF));
  EXPECT_FALSE(store_le16(inner, SIZE_MAX, 0xFFFF));
  EXPECT_TRUE(store_le16(inner, 2, 0x5566));
  // The first store leaves 44 33 22 11 and the last one puts 66 55 over the 22 11. The three
  // refused stores must write nothing at all, not even the bytes that would have fitted, or an FF
  // would show up here.
  const uint8_t want[6] = {0xAA, 0x44, 0x33, 0x66, 0x55, 0xAA};
  EXPECT_EQ(std::memcmp(buf, want, 6), 0);

  std::string out = "x";
  put_le16(out, 0x12345);  // only the low 16 bits
  put_le32(out, 0x89ABCDEF);
  patch_le32(out, 1, 0x01020304);   // covers bytes 1..4
  patch_le32(out, 4, 0xFFFFFFFF);   // would pass the end: ignored
  // Before the patches the string is x 45 23 EF CD AB 89, seven bytes. The patch at 1 replaces 45
  // 23 EF CD with 04 03 02 01, so AB 89 remain; the patch at 4 would need bytes 4 to 7 and the
  // last index is 6.
  EXPECT_EQ(out, std::string("x\x04\x03\x02\x01\xAB\x89", 7));
}

TEST(ByteOrder, ReaderStopsAtTheEndAndStaysFailed) {
  const std::string b("\x07\x34\x12\x78\x56\x34\x12\xFF\xEE", 9);
  byte_reader r{bytes_of(b)};
  EXPECT_EQ(read_u8(r), 7u);
  EXPECT_EQ(read_le16(r), 0x1234u);
  EXPECT_EQ(read_le32(r), 0x12345678u);
  EXPECT_FALSE(r.failed);
  EXPECT_EQ(reader_left(r), 2u);
  EXPECT_EQ(read_le32(r), 0u);  // two bytes left: nothing taken
  EXPECT_TRUE(r.failed);
  EXPECT_EQ(reader_left(r), 2u);
  // Because the failure sticks, a caller can read a run of fields and test `failed` once at the
  // end; a later, shorter read cannot succeed and hide the earlier break.
  EXPECT_EQ(read_le16(r), 0u);  // would fit, but the record is already broken
  EXPECT_TRUE(read_bytes(r, 1).empty());
}

TEST(ByteOrder, ReaderSeeksAndReadsBigEndian) {
  const std::string b("\x12\x34\x56\x78\x9A", 5);
  byte_reader r{bytes_of(b)};
  EXPECT_EQ(read_be16(r), 0x1234u);
  // Seeking is absolute, counted from the start of the buffer: the reader stood at 2 and goes back
  // to 1, so the next four bytes are 34 56 78 9A.
  EXPECT_TRUE(reader_seek(r, 1));
  EXPECT_EQ(read_be32(r), 0x3456789Au);
  EXPECT_TRUE(reader_seek(r, 5));  // the end itself may be reached
  EXPECT_FALSE(r.failed);
  EXPECT_FALSE(reader_skip(r, 1));  // past the end: stays put, failed
  EXPECT_EQ(r.at, 5u);
  EXPECT_TRUE(r.failed);

  byte_reader s{bytes_of(b)};
  EXPECT_FALSE(reader_seek(s, UINT64_MAX));
  // The result of a seek speaks for that move alone. Whether the whole record was read properly is
  // told by `failed`, which a good seek does not clear.
  EXPECT_TRUE(reader_seek(s, 2));  // moves again, failed stays set
  EXPECT_EQ(s.at, 2u);
  EXPECT_TRUE(s.failed);

  // A count beyond 32 bits is refused, never cut to its low bits on a 32-bit build.
  byte_reader t{bytes_of(b)};
  // The count is 2^32 + 1, whose low 32 bits are 1: cut short, it would hand out one byte and
  // leave `failed` unset.
  EXPECT_TRUE(read_bytes(t, (uint64_t{1} << 32) + 1).empty());
  EXPECT_TRUE(t.failed);
  byte_reader u{bytes_of(b)};
  EXPECT_EQ(read_be32(u), 0x12345678u);
  EXPECT_EQ(read_be16(u), 0u);  // one byte left
  EXPECT_TRUE(u.failed);
}

TEST(ByteOrder, HeaderFieldReadsMissingBytesAsOnes) {
  const std::string b("\x01\x02\x03\x84\x05", 5);
  struct read_case {
    uint64_t at;
    // An int, so that -1 for a missing byte stays distinct from a real 0xFF, which would be 255.
    int byte;
    uint32_t le16, le32;
  };
  // Unlike get_le16 and get_le32, which give 0 for a field that does not fit, these keep the bytes
  // that exist and fill the rest with FF: at 2 the bytes 03 84 05 and one missing byte make
  // 0xFF058403. The 0x84 also checks that a byte with its top bit set is not sign-extended into
  // the bytes above it.
  const read_case cases[] = {
      {0, 0x01, 0x0201, 0x84030201},   {1, 0x02, 0x0302, 0x05840302}, {2, 0x03, 0x8403, 0xFF058403},
      {3, 0x84, 0x0584, 0xFFFF0584},   {4, 0x05, 0xFF05, 0xFFFFFF05}, {5, -1, 0xFFFF, 0xFFFFFFFF},
      {UINT64_MAX, -1, 0xFFFF, 0xFFFFFFFF},
  };
  for (const read_case &c : cases) {
    SCOPED_TRACE(c.at);
    EXPECT_EQ(byte_or_minus_one(bytes_of(b), c.at), c.byte);
    EXPECT_EQ(get_le16_or_minus_one(bytes_of(b), c.at), c.le16);
    EXPECT_EQ(get_le32_or_minus_one(bytes_of(b), c.at), c.le32);
  }
}

TEST(ByteOrder, StreamFieldReadsMissingBytesAsOnes) {
  struct stream_case {
    std::string bytes;
    uint32_t value;
  };
  // The explicit lengths matter for the single zero byte: built from the bare literal, that string
  // would be empty and repeat the last case. A short stream fills from the top, so 01 02 gives
  // 0xFFFF0201.
  const stream_case cases[] = {
      {std::string("\x01\x02\x03\x84\x05", 5), 0x84030201},
      {std::string("\x01\x02\x03", 3), 0xFF030201},
      {std::string("\x01\x02", 2), 0xFFFF0201},
      {std::string("\x00", 1), 0xFFFFFF00},
      {"", 0xFFFFFFFF},
  };
  ts::temp_dir dir;
  for (const stream_case &c : cases) {
    SCOPED_TRACE(c.bytes.size());
    ASSERT_TRUE(ts::write_file(dir / "f", c.bytes));
    file_ptr f;
    ASSERT_EQ(open_regular_file((dir / "f").c_str(), f), file_status::ok);
    // The comparison is made on the 32-bit pattern, so a result of -1 matches 0xFFFFFFFF.
    EXPECT_EQ(static_cast<uint32_t>(read_le32_or_minus_one(f.get())), c.value);
    // Only the four bytes of the field are taken.
    EXPECT_EQ(std::ftell(f.get()), long(std::min<std::size_t>(c.bytes.size(), 4)));
  }
}

TEST(FileIo, KindsAndIdentity) {
  ts::temp_dir dir;
  ASSERT_TRUE(ts::write_file(dir / "a", "A"));
  ASSERT_TRUE(ts::write_file(dir / "b", "A"));
  const std::string a = dir / "a", b = dir / "b", missing = dir / "none";
  // A different spelling of the same path, so comparing the names as text would not be enough to
  // pass.
  const std::string a_again = ts::join(dir / ".", "a");
  const std::string dir_again = dir / ".";

  EXPECT_TRUE(file_exists(a.c_str()));
  EXPECT_TRUE(file_exists(dir.path.c_str()));
  EXPECT_FALSE(file_exists(missing.c_str()));

  EXPECT_TRUE(is_regular_file(a.c_str()));
  EXPECT_FALSE(is_regular_file(dir.path.c_str()));
  EXPECT_FALSE(is_regular_file(missing.c_str()));

  EXPECT_TRUE(same_file(a.c_str(), a_again.c_str()));
  EXPECT_FALSE(same_file(a.c_str(), b.c_str()));  // equal content is not identity
  EXPECT_TRUE(same_file(dir.path.c_str(), dir_again.c_str()));  // folders too
  EXPECT_FALSE(same_file(a.c_str(), missing.c_str()));
  // Equal names are not enough either: with no file behind them there is no identity to compare.
  EXPECT_FALSE(same_file(missing.c_str(), missing.c_str()));
}

TEST(FileIo, WholeFileReading) {
  ts::temp_dir dir;
  std::string content(70000, '\0');
  // i * 7 alone repeats every 256 bytes, so a block read twice or left out could go unnoticed. The
  // slow i / 300 term shifts the pattern: byte 0 is 0, while byte 65536 is 218.
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = char(i * 7 + i / 300);
  ASSERT_TRUE(ts::write_file(dir / "f", content));
  ASSERT_TRUE(ts::write_file(dir / "empty", ""));
  const std::string f = dir / "f", empty = dir / "empty", missing = dir / "none";

  std::string got = "old";
  // The limit is inclusive: a file of exactly that many bytes is read, and one byte less of
  // allowance gives too_large. An empty file passes even with a limit of 0.
  EXPECT_EQ(read_whole_file(f.c_str(), content.size(), got), file_status::ok);
  EXPECT_EQ(got, content);
  EXPECT_EQ(read_whole_file(empty.c_str(), 0, got), file_status::ok);
  EXPECT_EQ(got, "");
  EXPECT_EQ(read_whole_file(f.c_str(), content.size() - 1, got), file_status::too_large);
  EXPECT_EQ(got, "");
  EXPECT_EQ(read_whole_file(dir.path.c_str(), 1 << 20, got), file_status::not_regular);
  EXPECT_EQ(read_whole_file(missing.c_str(), 1 << 20, got), file_status::cannot_open);
}

TEST(FileIo, CloseReportsAndBlockReadsFill) {
  file_ptr none;
  // Closing a pointer that holds no file reports failure, so the caller does not take it for data
  // safely written.
  EXPECT_FALSE(close_file(none));
  ts::temp_dir dir;
  ASSERT_TRUE(ts::write_file(dir / "f", "0123456789"));
  file_ptr f;
  ASSERT_EQ(open_regular_file((dir / "f").c_str(), f), file_status::ok);
  char buf[16];
  EXPECT_EQ(read_block(f.get(), buf, 4), 4u);
  // Sixteen bytes are asked for and the six left are delivered. A short count at the end of the
  // file is not an error, which is why ferror is checked separately below.
  EXPECT_EQ(read_block(f.get(), buf, sizeof buf), 6u);
  EXPECT_EQ(std::string(buf, 6), "456789");
  EXPECT_FALSE(std::ferror(f.get()));
  EXPECT_TRUE(close_file(f));
  // A successful close empties the pointer, so the stream is not closed a second time when f goes
  // out of scope.
  EXPECT_FALSE(f);
}

TEST(SafeFile, CreateNewIsExclusive) {
  ts::temp_dir dir;
  const std::string name = dir / "new.txt";
  file_ptr f;
  ASSERT_EQ(create_new_file(name.c_str(), file_mode::text, f), file_status::ok);
  ASSERT_TRUE(write_all(f.get(), "a\nb\n", 4));
  EXPECT_TRUE(close_file(f));
  EXPECT_EQ(ts::read_file(name), ts::text("a\nb\n"));  // text mode: the platform's line ends

  // An existing name, a folder's too, is refused and left as it was.
  EXPECT_EQ(create_new_file(name.c_str(), file_mode::binary, f), file_status::exists);
  EXPECT_FALSE(f);
  EXPECT_EQ(ts::read_file(name), ts::text("a\nb\n"));
  EXPECT_EQ(create_new_file(dir.path.c_str(), file_mode::binary, f), file_status::exists);
  // A missing parent folder is reported apart from a taken name, so a caller that tries another
  // name on `exists` would not keep trying here.
  EXPECT_EQ(create_new_file((dir / "no/such/folder").c_str(), file_mode::binary, f),
            file_status::cannot_open);

  // Update mode reads back what it wrote.
  const std::string upd = dir / "upd.bin";
  ASSERT_EQ(create_new_file(upd.c_str(), file_mode::binary_update, f), file_status::ok);
  ASSERT_TRUE(write_all(f.get(), "xyz\n", 4));
  // On a stream open for update, C requires a flush or a positioning call between writing and
  // reading; the rewind serves as that and also goes back to the first byte.
  std::rewind(f.get());
  char back[4] = {};
  EXPECT_EQ(read_block(f.get(), back, 4), 4u);
  EXPECT_EQ(std::string(back, 4), "xyz\n");
  EXPECT_TRUE(close_file(f));
  EXPECT_EQ(ts::read_file(upd), "xyz\n");
}

TEST(SafeFile, ReplacementCommitsOrLeavesTheOldFile) {
  ts::temp_dir dir;
  const std::string target = dir / "out.cfg";
  // The zero inside and the explicit length 12 show that the old file is kept as raw bytes:
  // handled as a C string, it would end after "old".
  const std::string old_bytes("old\0content\n", 12);
  ASSERT_TRUE(ts::write_file(target, old_bytes));

  {  // cancelled explicitly, and dropped without a commit
    file_replacement r;
    ASSERT_EQ(begin_replacement(r, target.c_str(), file_mode::binary), file_status::ok);
    ASSERT_TRUE(write_all(r.file.get(), "partial", 7));
    EXPECT_EQ(ts::list_dir(dir.path).size(), 2u);  // the temporary file sits beside the target
    cancel_replacement(r);
    EXPECT_EQ(ts::list_dir(dir.path), std::vector<std::string>{"out.cfg"});
    // A cancelled record can be used again. This second replacement is left open on purpose, so
    // that the end of the block has to remove its temporary file.
    ASSERT_EQ(begin_replacement(r, target.c_str(), file_mode::binary), file_status::ok);
    ASSERT_TRUE(write_all(r.file.get(), "partial", 7));
  }
  EXPECT_EQ(ts::read_file(target), old_bytes);
  EXPECT_EQ(ts::list_dir(dir.path), std::vector<std::string>{"out.cfg"});

  // Committed: over the old file, and where none was.
  for (const std::string &name : {target, dir / "fresh.cfg"}) {
    SCOPED_TRACE(name);
    file_replacement r;
    ASSERT_EQ(begin_replacement(r, name.c_str(), file_mode::text), file_status::ok);
    ASSERT_TRUE(write_all(r.file.get(), "new\n", 4));
    EXPECT_EQ(commit_replacement(r), file_status::ok);
    EXPECT_EQ(ts::read_file(name), ts::text("new\n"));
    // After a commit the record no longer names a temporary file, so its clean-up has nothing left
    // to remove.
    EXPECT_TRUE(r.temporary.empty());
  }
  EXPECT_EQ(ts::list_dir(dir.path), (std::vector<std::string>{"fresh.cfg", "out.cfg"}));

  // A missing folder: nothing can be begun, nothing is made.
  file_replacement r;
  EXPECT_EQ(begin_replacement(r, (dir / "no/x.cfg").c_str(), file_mode::binary),
            file_status::cannot_open);
  // Committing a record whose begin failed is reported as a failed write, so a caller that
  // overlooked the first error still learns that nothing was saved.
  EXPECT_EQ(commit_replacement(r), file_status::write_failed);
}

TEST(SafeFile, FailedRenameRemovesTheTemporaryFile) {
  // A folder with a file in it cannot be replaced by a file on any platform; one that appears
  // while the replacement is written makes the rename fail.
  ts::temp_dir dir;
  const std::string target = dir / "taken";
  ASSERT_TRUE(ts::write_file(dir / "keep", "k"));
  file_replacement r;
  ASSERT_EQ(begin_replacement(r, target.c_str(), file_mode::binary), file_status::ok);
  ASSERT_TRUE(write_all(r.file.get(), "new", 3));
  // The folder has to appear after begin_replacement, which refuses a folder as its target with
  // not_regular; made earlier, it would stop the test before the rename is ever tried.
  ASSERT_TRUE(std::filesystem::create_directory(target));
  ASSERT_TRUE(ts::write_file(ts::join(target, "inner"), "i"));
  EXPECT_EQ(commit_replacement(r), file_status::rename_failed);
  EXPECT_EQ(ts::list_dir(dir.path), (std::vector<std::string>{"keep", "taken"}));
  EXPECT_EQ(ts::read_file(ts::join(target, "inner")), "i");
}

TEST(SafeFile, OnlyRegularFilesAreReplaced) {
  // Renaming over a folder cannot work, and over a device or FIFO would remove it.
  ts::temp_dir dir;
  ASSERT_TRUE(std::filesystem::create_directory(dir / "folder"));
  file_replacement r;
  EXPECT_EQ(begin_replacement(r, (dir / "folder").c_str(), file_mode::binary),
            file_status::not_regular);
  // The refusal comes before a temporary file is made, so the folder is still alone.
  EXPECT_EQ(ts::list_dir(dir.path), std::vector<std::string>{"folder"});
}

TEST(SafeFile, CommitNewLeavesAnExistingFile) {
  ts::temp_dir dir;
  for (bool taken : {false, true}) {
    SCOPED_TRACE(taken);
    const std::string target = dir / (taken ? "taken" : "free");
    file_replacement r;
    ASSERT_EQ(begin_replacement(r, target.c_str(), file_mode::binary), file_status::ok);
    ASSERT_TRUE(write_all(r.file.get(), "partial", 7));
    if (taken) {
      // The name was free when the replacement began, so only the commit can notice the newcomer.
      // Where commit_replacement would put the new file over it, commit_new_replacement reports
      // `exists` and keeps "older".
      ASSERT_TRUE(ts::write_file(target, "older"));
    }
    EXPECT_EQ(commit_new_replacement(r), taken ? file_status::exists : file_status::ok);
    EXPECT_EQ(ts::read_file(target), taken ? "older" : "partial");
  }
  // Checked after both passes: neither the commit that succeeded nor the one that was refused
  // leaves its temporary file behind.
  EXPECT_EQ(ts::list_dir(dir.path), (std::vector<std::string>{"free", "taken"}));
}

TEST(SafeFile, RenameNewNeverReplaces) {
  ts::temp_dir dir;
  ASSERT_TRUE(ts::write_file(dir / "a", "A"));
  ASSERT_TRUE(ts::write_file(dir / "b", "B"));
  // A plain POSIX rename would silently replace b here. The refusal must leave both files as they
  // were, so the caller still has the source to try again under another name.
  EXPECT_FALSE(rename_new((dir / "a").c_str(), (dir / "b").c_str()));
  EXPECT_EQ(ts::read_file(dir / "a"), "A");
  EXPECT_EQ(ts::read_file(dir / "b"), "B");
  EXPECT_TRUE(rename_new((dir / "a").c_str(), (dir / "c").c_str()));
  EXPECT_EQ(ts::list_dir(dir.path), (std::vector<std::string>{"b", "c"}));
  EXPECT_EQ(ts::read_file(dir / "c"), "A");
}

TEST(Text, CompareIgnoringCase) {
  struct compare_case {
    const char *a, *b;
    int sign;
  };
  // The "[" row fixes the direction of the folding: in lower case '[' (0x5B) comes before 'a'
  // (0x61), but in upper case it would come after 'A' (0x41) and the sign would turn. "ABD"
  // against "abc" gives 1, where plain byte order would give -1.
  const compare_case cases[] = {
      {"ifstb.SPI", "IFSTB.spi", 0}, {"", "", 0}, {"abc", "abd", -1}, {"ABD", "abc", 1},
      {"ab", "abc", -1},             {"[", "a", -1},  // '[' sits between 'Z' and 'a'
  };
  for (const compare_case &c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    int r = compare_ignoring_case(c.a, c.b);
    // Only the sign of the result is promised, so it is reduced to -1, 0 or 1 first: for r = -7
    // this is 0 - 1 = -1.
    EXPECT_EQ((r > 0) - (r < 0), c.sign);
  }
}

TEST(PluginBlock, SizedZeroFilledAndWritable) {
  for (std::size_t size : {std::size_t{1}, std::size_t{40}, std::size_t{100000}}) {
    SCOPED_TRACE(size);
    plugin_handle h = block_alloc(size);
    ASSERT_NE(h, nullptr);
    // The block may be larger than what was asked for, so code that needs the exact length has to
    // keep it itself.
    EXPECT_GE(block_size(h), size);
    auto *p = static_cast<uint8_t *>(block_lock(h));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u);
    for (std::size_t i = 0; i < size; ++i) ASSERT_EQ(p[i], 0) << i;
    std::memset(p, 0x5A, size);
    block_unlock(h);
    // The address is taken from a new lock, not from the old p: what must survive an unlock is the
    // content, and the pointer is only used between lock and unlock.
    EXPECT_EQ(static_cast<uint8_t *>(block_lock(h))[size - 1], 0x5A);
    block_unlock(h);
    block_free(h);
  }
  // A null handle is accepted by the four calls below: the lock gives null, the size is 0, and
  // unlock and free do nothing harmful, so clean-up code needs no test of its own.
  EXPECT_EQ(block_lock(nullptr), nullptr);
  EXPECT_EQ(block_size(nullptr), 0u);
  block_unlock(nullptr);
  block_free(nullptr);
}

}  // namespace

// The processors the process may run on follow its affinity: one, then two when the machine
// has them, then the whole set again.
TEST(Processors, FollowTheAffinity) {
#ifdef _WIN32
  DWORD_PTR process = 0, system = 0;
  ASSERT_TRUE(GetProcessAffinityMask(GetCurrentProcess(), &process, &system));
  const unsigned all = static_cast<unsigned>(std::popcount(static_cast<uintptr_t>(process)));
  EXPECT_EQ(processors_available(), all);
  // x & (~x + 1) keeps only the lowest set bit: for a mask of 1100 it gives 0100. The processor is
  // picked from the current mask because a process may not be allowed to run on processor 0.
  const DWORD_PTR lowest = process & (~process + 1);
  ASSERT_TRUE(SetProcessAffinityMask(GetCurrentProcess(), lowest));
  EXPECT_EQ(processors_available(), 1u);
  const DWORD_PTR rest = process & ~lowest;
  if (rest) {
    // The same step on the remaining bits adds the second processor: 1100 without 0100 leaves
    // 1000, and the two together are 1100. With a single processor `rest` is 0 and this part is
    // left out.
    ASSERT_TRUE(SetProcessAffinityMask(GetCurrentProcess(), lowest | (rest & (~rest + 1))));
    EXPECT_EQ(processors_available(), 2u);
  }
  // The mask belongs to the whole process, so without this the tests that run later would be
  // confined to two processors.
  ASSERT_TRUE(SetProcessAffinityMask(GetCurrentProcess(), process));
  EXPECT_EQ(processors_available(), all);
#elif defined(__linux__)
  cpu_set_t original;
  ASSERT_EQ(sched_getaffinity(0, sizeof original, &original), 0);
  const unsigned all = static_cast<unsigned>(CPU_COUNT(&original));
  EXPECT_EQ(processors_available(), all);
  std::vector<int> cpus;
  // Collects the numbers of at most two allowed processors. They need not be 0 and 1: an affinity
  // of 2, 5 and 7 gives 2 and 5.
  for (int c = 0; c < CPU_SETSIZE && cpus.size() < 2; c++)
    if (CPU_ISSET(c, &original)) cpus.push_back(c);
  // With one processor in the list only the first pass runs, so the test also holds on such a
  // machine.
  for (size_t take = 1; take <= cpus.size(); take++) {
    cpu_set_t some;
    CPU_ZERO(&some);
    for (size_t k = 0; k < take; k++) CPU_SET(cpus[k], &some);
    ASSERT_EQ(sched_setaffinity(0, sizeof some, &some), 0);
    EXPECT_EQ(processors_available(), take);
  }
  // Put back for the tests that follow, since the calling thread and the threads it starts later
  // would otherwise keep the narrowed set.
  ASSERT_EQ(sched_setaffinity(0, sizeof original, &original), 0);
  EXPECT_EQ(processors_available(), all);
#else
  // No affinity is set on other platforms, so the exact count is unknown here and only the lower
  // bound can be checked.
  EXPECT_GE(processors_available(), 1u);
#endif
}
