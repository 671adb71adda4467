// time_run: runs one command and writes its wall time and processor time, so that pages.sh
// times whole runs to the microsecond with no shell in between.
//
//   time_run OUT COMMAND [ARG...]   runs COMMAND with its output thrown away and writes
//                                   "wall_us user_us sys_us status" to the file OUT.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>

extern char **environ;

namespace {

long long usec(const timeval &t) { return static_cast<long long>(t.tv_sec) * 1000000 + t.tv_usec; }

long long now_us() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long long>(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: time_run OUT COMMAND [ARG...]\n");
    return 2;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const long long t0 = now_us();
  pid_t pid;
  if (posix_spawnp(&pid, argv[2], &actions, nullptr, argv + 2, environ) != 0) {
    std::fprintf(stderr, "time_run: cannot run %s\n", argv[2]);
    return 1;
  }
  int status = 0;
  rusage use{};
  if (wait4(pid, &status, 0, &use) != pid) return 1;
  const long long wall = now_us() - t0;
  std::FILE *out = std::fopen(argv[1], "w");
  if (!out) return 1;
  std::fprintf(out, "%lld %lld %lld %d\n", wall, usec(use.ru_utime), usec(use.ru_stime),
               WIFEXITED(status) ? WEXITSTATUS(status) : 128);
  return std::fclose(out) == 0 ? 0 : 1;
}
