// Exclusive creation and replacement through a temporary file, on top of the platform layer.
#include "common/safe_file.h"

#include <cstdio>

#include "common/interrupt_cleanup.h"
#include "common/platform.h"

file_status create_new_file(const char *name, file_mode mode, file_ptr &out) {
  return platform_create_new(name, mode, nullptr, out);
}

namespace {

// The temporary file's name: the target's name with a random suffix, so it lies in the same
// folder (a rename stays inside one file system) and cannot be guessed in advance.
std::string temporary_name(const std::string &target) {
  static const char digits[] = "0123456789abcdefghijklmnopqrstuv";
  uint64_t bits = platform_random();
  std::string name = target + ".~";
  for (int i = 0; i < 10; ++i, bits >>= 5) name += digits[bits & 31];
  return name;
}

}  // namespace

file_status begin_replacement(file_replacement &r, const char *target, file_mode mode) {
  cancel_replacement(r);
  const bool regular = is_regular_file(target);
  if (!regular && file_exists(target)) return file_status::not_regular;
  r.target = target;
  const char *like = regular ? target : nullptr;
  // A name taken by chance (or by someone who guessed) is passed over for a fresh one.
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::string name = temporary_name(r.target);
    // Created and registered in one hold: an interrupt finds either no file or its entry.
    interrupt_hold hold;
    file_status s = platform_create_new(name.c_str(), mode, like, r.file);
    if (s == file_status::exists) continue;
    if (s != file_status::ok) break;
    r.temporary = name;
    r.cleanup_slot = cleanup_add(name.c_str());
    return file_status::ok;
  }
  r.target.clear();
  return file_status::cannot_open;
}

namespace {

// Closes the temporary file, checking every byte reached it, and gives it the target's name,
// replacing an older file or only where none is. The replacement is finished either way.
file_status finish_replacement(file_replacement &r, bool replacing) {
  if (r.temporary.empty()) return file_status::write_failed;
  // The bytes go to the disk before the rename only when an older file is at stake: renamed
  // unsynced, a crash could leave an empty file where the good one was. Under a new name a crash
  // can lose only the new output (its source is still there), and the close still reports the
  // write errors the system knows of.
  const bool older = replacing && file_exists(r.target.c_str());
  bool written = r.file && (older ? platform_sync(r.file.get()) : std::fflush(r.file.get()) == 0);
  written = close_file(r.file) && written;
  if (!written) {
    cancel_replacement(r);
    return file_status::write_failed;
  }
  // The rename and the entry's removal in one hold: an interrupt sees the temporary file still
  // to remove, or the finished target that is no longer its to remove.
  interrupt_hold hold;
  bool renamed = replacing ? platform_rename_replacing(r.temporary.c_str(), r.target.c_str())
                           : rename_new(r.temporary.c_str(), r.target.c_str());
  if (!renamed) {
    cancel_replacement(r);
    return replacing ? file_status::rename_failed : file_status::exists;
  }
  cleanup_drop(r.cleanup_slot);
  r.cleanup_slot = -1;
  r.temporary.clear();
  r.target.clear();
  return file_status::ok;
}

}  // namespace

file_status commit_replacement(file_replacement &r) { return finish_replacement(r, true); }

file_status commit_new_replacement(file_replacement &r) { return finish_replacement(r, false); }

void cancel_replacement(file_replacement &r) {
  r.file.reset();
  interrupt_hold hold;
  if (!r.temporary.empty()) platform_remove(r.temporary.c_str());
  cleanup_drop(r.cleanup_slot);
  r.cleanup_slot = -1;
  r.temporary.clear();
  r.target.clear();
}

file_replacement::~file_replacement() { cancel_replacement(*this); }
