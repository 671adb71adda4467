// The common library's cases that only POSIX can set up: a disk that fills up (a small tmpfs
// mounted by the test in a mount namespace of its own, so nothing outlives the test), /dev/full,
// FIFOs and devices, dangling links, racing processes and permission bits; the count of idle
// processors against threads that keep them busy.
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "common/file_io.h"
#include "common/processors.h"
#include "common/safe_file.h"
#include "test_support.h"

namespace {

// A tmpfs of `kib` KiB at `path`, unmounted when the record goes out of scope.
struct small_disk {
  std::string path;
  bool mounted = false;
  small_disk(const std::string &where, int kib) : path(where) {
    // An early return leaves `mounted` false, so the destructor unmounts nothing and the test
    // chooses between failing and skipping.
    if (geteuid() != 0 || mkdir(path.c_str(), 0700) != 0) return;
    // Making the whole mount tree private matters as much as the new namespace: with shared
    // propagation the tmpfs would also appear in the parent namespace.
    if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      return;
    std::string size = "size=" + std::to_string(kib) + "k";
    mounted = mount("tmpfs", path.c_str(), "tmpfs", 0, size.c_str()) == 0;
  }
  ~small_disk() {
    // MNT_DETACH takes the mount away even if a file on it is still open.
    if (mounted) umount2(path.c_str(), MNT_DETACH);
  }
};

bool in_ci() {
  const char *ci = std::getenv("CI");
  return ci && std::strcmp(ci, "true") == 0;
}

TEST(SafeFilePosix, FullDiskLeavesTheOldFileByteForByte) {
  ts::temp_dir dir;
  // Declared after `dir`, so it is destroyed first and the tmpfs is gone before the folder that
  // holds it.
  small_disk disk(dir / "disk", 64);
  if (!disk.mounted) {
    if (in_ci()) FAIL() << "cannot mount a tmpfs (the tests run as root in CI)";
    GTEST_SKIP() << "mounting a tmpfs needs root";
  }
  struct full_case {
    const char *what;
    std::size_t old_size, new_size;
  };
  // In the first case 8 KB and 200 KB cannot share 64 KB. In the second, 62 KB takes 16 pages of
  // 4096 bytes, which is the whole disk, while 3000 bytes can wait in the stream's buffer until it
  // is flushed.
  const full_case cases[] = {
      {"the write itself fails", 8 * 1024, 200 * 1024},
      {"only the flush at the commit fails", 62 * 1024, 3000},
  };
  for (const full_case &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string target = ts::join(disk.path, "out.cfg");
    std::string old_bytes(c.old_size, '\0');
    // A period of 251 does not divide a power-of-two block size, so misplaced blocks would show up
    // in the comparison.
    for (std::size_t i = 0; i < old_bytes.size(); ++i) old_bytes[i] = char(i % 251);
    ASSERT_TRUE(ts::write_file(target, old_bytes));

    file_replacement r;
    ASSERT_EQ(begin_replacement(r, target.c_str(), file_mode::binary), file_status::ok);
    // The result is ignored on purpose, as it differs between the cases; the commit has to report
    // the failure in both.
    write_all(r.file.get(), std::string(c.new_size, 'n').data(), c.new_size);
    EXPECT_EQ(commit_replacement(r), file_status::write_failed);
    EXPECT_TRUE(ts::read_file(target) == old_bytes);  // (too long to print)
    // A leftover temporary file would show up in this listing.
    EXPECT_EQ(ts::list_dir(disk.path), std::vector<std::string>{"out.cfg"});
    // Frees the space again for the next case.
    ASSERT_EQ(unlink(target.c_str()), 0);
  }
}

TEST(SafeFilePosix, CloseReportsLostWrites) {
  // Writes to /dev/full fail with "no space left", but only once the data leaves the buffer, so
  // closing is the first chance to see the error.
  file_ptr f(std::fopen("/dev/full", "wb"));
  ASSERT_TRUE(f);
  ASSERT_TRUE(write_all(f.get(), "buffered", 8));  // still in the stream's buffer
  EXPECT_FALSE(close_file(f));
}

TEST(SafeFilePosix, OnlyRegularFilesAreRead) {
  ts::temp_dir dir;
  const std::string fifo = dir / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // No writer ever opens the FIFO: a blocking open would hang here.
  for (const std::string &name : {fifo, std::string("/dev/null"), dir.path}) {
    SCOPED_TRACE(name);
    std::string got;
    EXPECT_EQ(read_whole_file(name.c_str(), 1 << 20, got), file_status::not_regular);
    EXPECT_FALSE(is_regular_file(name.c_str()));
    file_ptr f;
    EXPECT_EQ(open_regular_file(name.c_str(), f), file_status::not_regular);
    EXPECT_FALSE(f);
    // Nor replaced: a rename over the FIFO or device would remove it.
    file_replacement r;
    EXPECT_EQ(begin_replacement(r, name.c_str(), file_mode::binary), file_status::not_regular);
  }
  // Run as root, a replacement could really have put a plain file in place of /dev/null, so check
  // that it is still a character device.
  struct stat st;
  ASSERT_EQ(stat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
  EXPECT_EQ(ts::list_dir(dir.path), std::vector<std::string>{"fifo"});
}

TEST(SafeFilePosix, CreateNewNeverFollowsALink) {
  ts::temp_dir dir;
  const std::string link = dir / "out.bmp", elsewhere = dir / "elsewhere.bmp";
  // The link's target does not exist, so a creation that followed the link would make
  // elsewhere.bmp.
  ASSERT_EQ(symlink(elsewhere.c_str(), link.c_str()), 0);
  file_ptr f;
  EXPECT_EQ(create_new_file(link.c_str(), file_mode::binary, f), file_status::exists);
  EXPECT_FALSE(ts::file_exists(elsewhere));
}

TEST(SafeFilePosix, RacingCreatorsGetOneFile) {
  ts::temp_dir dir;
  const std::string name = dir / "shared.bmp";
  constexpr int runs = 8;
  std::vector<pid_t> children;
  for (int i = 0; i < runs; ++i) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    // The child leaves through _exit, which skips destructors, exit handlers and stdio flushing,
    // so it must close its file itself. Status 0 means created and written, 1 not created, 2
    // created but not fully written.
    if (pid == 0) {
      file_ptr f;
      if (create_new_file(name.c_str(), file_mode::binary, f) != file_status::ok) _exit(1);
      std::string mine(100000, char('a' + i));
      _exit(write_all(f.get(), mine.data(), mine.size()) && close_file(f) ? 0 : 2);
    }
    children.push_back(pid);
  }
  int winners = 0, winner = -1;
  for (int i = 0; i < runs; ++i) {
    int st = 0;
    ASSERT_EQ(waitpid(children[i], &st, 0), children[i]);
    ASSERT_TRUE(WIFEXITED(st));
    EXPECT_NE(WEXITSTATUS(st), 2);
    if (WEXITSTATUS(st) == 0) ++winners, winner = i;
  }
  ASSERT_EQ(winners, 1);
  // Each child writes its own letter, so bytes from a second writer or a short file would not
  // match.
  EXPECT_EQ(ts::read_file(name), std::string(100000, char('a' + winner)));
}

TEST(SafeFilePosix, ReplacementKeepsPermissionBits) {
  ts::temp_dir dir;
  const std::string target = dir / "script";
  ASSERT_TRUE(ts::write_file(target, "old"));
  // 0751 has execute bits, which a newly created file would not normally get, so the mode must
  // have been carried over.
  ASSERT_EQ(chmod(target.c_str(), 0751), 0);
  file_replacement r;
  ASSERT_EQ(begin_replacement(r, target.c_str(), file_mode::binary), file_status::ok);
  ASSERT_TRUE(write_all(r.file.get(), "new", 3));
  ASSERT_EQ(commit_replacement(r), file_status::ok);
  struct stat st;
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0751u);
  EXPECT_EQ(ts::read_file(target), "new");
}

}  // namespace

#ifdef __linux__
// Threads that keep the process's processors busy leave none idle: on two processors, two
// spinning threads of this process (and this one) make processors_idle() 1; once they have
// stopped, it is at most the processors available again.
TEST(ProcessorsPosix, BusyThreadsLeaveNoneIdle) {
  cpu_set_t original;
  ASSERT_EQ(sched_getaffinity(0, sizeof original, &original), 0);
  std::vector<int> cpus;
  for (int c = 0; c < CPU_SETSIZE && cpus.size() < 2; c++)
    if (CPU_ISSET(c, &original)) cpus.push_back(c);
  if (cpus.size() < 2) GTEST_SKIP() << "one processor only";
  cpu_set_t two;
  CPU_ZERO(&two);
  for (int c : cpus) CPU_SET(c, &two);
  ASSERT_EQ(sched_setaffinity(0, sizeof two, &two), 0);
  std::atomic<bool> stop{false};
  std::atomic<int> spinning{0};
  std::vector<std::thread> spinners;
  for (int k = 0; k < 2; k++)
    spinners.emplace_back([&] {
      spinning++;
      while (!stop.load()) {
      }
    });
  while (spinning.load() < 2) std::this_thread::yield();
  const unsigned busy = processors_idle();
  stop = true;
  for (std::thread &t : spinners) t.join();
  EXPECT_EQ(busy, 1u);
  const unsigned after = processors_idle();
  EXPECT_GE(after, 1u);
  EXPECT_LE(after, 2u);
  ASSERT_EQ(sched_setaffinity(0, sizeof original, &original), 0);
}
#endif
