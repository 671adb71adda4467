# Sourced by the scripts that run Win32 programs: a private Wine prefix in the Win32 build,
# initialised once, and a persistent wineserver with Wine's services started, so that each
# program starts in a fraction of a second. wine_stop ends the server.
export WINEPREFIX="$PWD/build/win32/wineprefix" WINEDEBUG=-all
wine_start() {
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    wineboot -i </dev/null >/dev/null 2>&1 || true
  fi
  setsid wineserver -p </dev/null >/dev/null 2>&1 &
  wine cmd /c exit </dev/null >/dev/null 2>&1 || true
}
wine_stop() { wineserver -k >/dev/null 2>&1 || true; }
