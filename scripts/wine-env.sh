#!/usr/bin/env bash
# Sourced by the scripts that run Win32 programs: a private Wine prefix in the Win32 build,
# initialised once, and a persistent wineserver with Wine's services and its desktop started, so
# that each program starts in a fraction of a second. wine_stop ends the server and with it
# every Wine process of the prefix.
export WINEPREFIX="$PWD/build/win32/wineprefix" WINEDEBUG=-all

# "pid command line" of every running process of this prefix.
wine_processes() {
  local f
  for f in $(grep -lzxF "WINEPREFIX=$WINEPREFIX" /proc/[0-9]*/environ 2>/dev/null); do
    printf '%s %s\n' "$(basename "$(dirname "$f")")" "$(tr '\0' ' ' 2>/dev/null <"${f%environ}cmdline")"
  done
}

wine_start() {
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    wineboot -i </dev/null >/dev/null 2>&1 || true
  fi
  setsid wineserver -p </dev/null >/dev/null 2>&1 &
  wine cmd /c exit </dev/null >/dev/null 2>&1 || true
  # The first program that draws or measures with GDI makes Wine start its desktop process
  # (explorer.exe /desktop), which inherits that program's output pipe and lives until the
  # last program on the desktop has ended; a test runner reading the pipe then waits for the
  # whole rest of the suite. Started here, with its output going nowhere, the desktop is up
  # before any program needs it and stays up until wine_stop (start.exe, waiting for it, keeps
  # it in use). Wine's start-up runs a short-lived desktop of its own, which has to be gone
  # first: a second desktop process on a desktop that has one ends at once.
  local tries=0
  while wine_desktop_running && [ $((tries += 1)) -le 100 ]; do sleep 0.1; done
  setsid wine explorer.exe /desktop </dev/null >/dev/null 2>&1 &
  tries=0
  until wine_desktop_running || [ $((tries += 1)) -gt 100 ]; do sleep 0.1; done
}
# The list is taken whole before it is searched: "grep -q" stops at its first match, and under
# pipefail the listing's broken pipe would make a running desktop look absent.
wine_desktop_running() {
  local list
  list=$(wine_processes)
  grep -q '^[0-9]* C:.*explorer\.exe /desktop' <<<"$list"
}
wine_stop() { wineserver -k >/dev/null 2>&1 || true; }
