// What an interrupted run leaves behind: a small registry of the files a run is writing (its
// temporaries), removed when the run ends by SIGINT, SIGTERM or SIGHUP (natively) or by Ctrl-C,
// Ctrl-Break or a closed console (Win32) before the process ends as such an interrupted
// program does (by the same signal natively, which a shell reports as 128 + its number; with
// STATUS_CONTROL_C_EXIT on Win32).
//
// The file replacements of safe_file.h fill and empty the registry themselves; a program only
// calls install_interrupt_cleanup once at its start. Nothing is installed by the library code:
// without the call the registry is kept but never used.
//
// The handler removes pre-stored names only (no allocation, no locks it could wait on for
// ever): every change of the registry happens inside an interrupt_hold, which the handler waits
// for on another thread and which cannot be interrupted on its own thread, so the handler never
// sees a half-made entry and never removes a name between the rename that finishes a file and
// the entry's removal.
#pragma once

// Installs the handlers (a signal whose disposition is "ignored", as under nohup, stays
// ignored). Call once, from main, before any output is begun.
void install_interrupt_cleanup();

// Puts `name` in the registry; returns its slot, or -1 when the registry is full (the file is
// then not removed on an interrupt). Call inside an interrupt_hold, right after creating the
// file, so that no interrupt comes between the two.
int cleanup_add(const char *name);

// Takes the slot out of the registry (nothing for -1). Call inside the same interrupt_hold as
// the rename or removal that ends the file's life as a temporary.
void cleanup_drop(int slot);

// While one exists, an interrupt is held back: on this thread it waits until the hold ends, on
// another thread the handler waits before removing anything. Holds nest. Keep them short: a
// creation and its registration, a rename and its deregistration.
struct interrupt_hold {
  interrupt_hold();
  ~interrupt_hold();
  interrupt_hold(const interrupt_hold &) = delete;
  interrupt_hold &operator=(const interrupt_hold &) = delete;
};

// The handlers' part, called by the platform's handler: removes every registered file. Safe in
// a signal handler; never returns the registry to normal use (the process is ending).
void run_interrupt_cleanup();
