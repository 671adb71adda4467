// Creating output files without ever writing where the tools must not, and replacing files
// without losing the old one.
//
// - create_new_file: the file must not exist yet. The system creates it exclusively
//   (O_CREAT|O_EXCL, CREATE_NEW on Windows), so a dangling link, a file made meanwhile or a
//   second run racing for the same name makes it fail with file_status::exists instead of
//   writing through the link or over the other run's file.
// - file_replacement: the output may replace an older file. Everything is written to a new
//   temporary file in the same folder (created exclusively, with an unpredictable name derived
//   from the target's), and only after a complete write and close is it renamed over the target
//   (rename(2); MoveFileExA with MOVEFILE_REPLACE_EXISTING on Windows). On any failure the
//   temporary file is removed and the target is left exactly as it was; readers of the target
//   see either the old or the new content, never a part.
//
// Typical use:
//     file_replacement r;
//     if (begin_replacement(r, "out.cfg", file_mode::text) != file_status::ok) ... cannot create
//     fputs(..., r.file.get());
//     if (commit_replacement(r) != file_status::ok) ... write error, "out.cfg" is unchanged
// A replacement that goes out of scope without a commit is cancelled (its temporary removed).
// Its temporary file is in the registry of interrupt_cleanup.h from its creation until the
// commit or cancel: a run interrupted meanwhile (once the program has installed the handlers)
// removes it, and never leaves the target half-renamed.
//
// An output that must not replace anything yet must never hold a part either (a run that
// stops half-way must not leave a name that blocks the next one): write it as a replacement and
// finish it with commit_new_replacement.
#pragma once

#include <string>

#include "common/file_io.h"

// How an output stream is opened: binary or text (CR LF line ends on Windows, nothing changes
// on POSIX), write-only or also readable.
enum class file_mode {
  binary,         // "wb"
  text,           // "wt"
  binary_update,  // "w+b": written, then read back or patched
};

// Creates `name`, which must not exist, and opens it. ok with the stream in `out`; exists when
// anything of that name is there (also a dangling link); cannot_open for the other failures.
// The file is not registered for removal on an interrupt.
file_status create_new_file(const char *name, file_mode mode, file_ptr &out);

// One file being replaced: the stream to write is `file`; the other fields belong to the
// module.
struct file_replacement {
  file_ptr file;          // the temporary file's stream; write the new content here
  std::string target;        // the name that receives the content on commit
  std::string temporary;     // the temporary file's name; empty when there is none
  int cleanup_slot = -1;     // its entry in the interrupt registry, or -1
  file_replacement() = default;
  file_replacement(const file_replacement &) = delete;
  file_replacement &operator=(const file_replacement &) = delete;
  ~file_replacement();       // cancels an uncommitted replacement
};

// Creates the temporary file beside `target` and opens it in `mode`. ok, or cannot_open (with
// nothing created); not_regular when `target` exists but is no regular file (renaming over a
// device or FIFO would remove it, and over a folder cannot work). On POSIX the temporary file takes the permission bits of an existing
// regular target, so the replaced file keeps them.
file_status begin_replacement(file_replacement &r, const char *target, file_mode mode);

// Closes the temporary file, checking that every byte reached it (and, when an older file of
// the target's name is there, that the system put the bytes on the disk), and renames it over
// the target. ok; write_failed or rename_failed after removing the temporary file (the target is
// then unchanged). The replacement is finished either way.
file_status commit_replacement(file_replacement &r);

// Like commit_replacement, but the temporary file takes the target's name only when nothing of
// that name exists (rename_new): ok; exists or write_failed after removing the temporary file.
// For a partial output that may stand where no older file is lost.
file_status commit_new_replacement(file_replacement &r);

// Abandons the replacement: closes and removes the temporary file; the target is untouched.
// Does nothing for a finished or never begun replacement.
void cancel_replacement(file_replacement &r);

// Renames `from` to `to` only when nothing named `to` exists; never replaces a file. False
// when `to` exists or the rename fails.
bool rename_new(const char *from, const char *to);
