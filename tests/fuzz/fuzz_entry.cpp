// The libFuzzer entry of one target program (fuzz build only): MIRTAL_FUZZ_TARGET names the
// target of the table that this program runs. The target's files go to a private folder under
// the temporary folder, removed at exit.
#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_targets.h"

namespace {

const fuzz_target *chosen = nullptr;
std::string folder;

void remove_folder() {
  if (folder.empty()) return;
  if (DIR *d = opendir(folder.c_str())) {
    while (dirent *e = readdir(d))
      if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, ".."))
        unlink((folder + "/" + e->d_name).c_str());
    closedir(d);
  }
  rmdir(folder.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  for (const fuzz_target &t : fuzz_targets())
    if (std::strcmp(t.name, MIRTAL_FUZZ_TARGET) == 0) chosen = &t;
  if (!chosen) {
    std::fprintf(stderr, "no fuzz target %s in this build\n", MIRTAL_FUZZ_TARGET);
    std::exit(2);
  }
  // Every input becomes a file: a folder in memory (/dev/shm) runs ten times faster than one on
  // disk, so it is preferred where it exists. MIRTAL_FUZZ_TMP names the folder to use instead
  // (scripts/test.sh gives each run one and removes it afterwards: libFuzzer may end the
  // process without running the handlers that remove the folder).
  const char *tmp = std::getenv("TMPDIR");
  const char *chosen_base = std::getenv("MIRTAL_FUZZ_TMP");
  std::string base = chosen_base && *chosen_base               ? chosen_base
                     : access("/dev/shm", W_OK) == 0 ? "/dev/shm"
                     : tmp && *tmp                    ? tmp
                                                      : "/tmp";
  std::string pattern = base + "/mirtal-fuzz-XXXXXX";
  if (!mkdtemp(pattern.data())) {
    std::perror("mkdtemp");
    std::exit(2);
  }
  folder = pattern;
  set_fuzz_folder(folder);
  std::atexit(remove_folder);
  if (chosen->start) chosen->start(std::fopen("/dev/null", "w"));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  return chosen->run(fuzz_bytes(data, size));
}
