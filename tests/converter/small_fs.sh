#!/usr/bin/env bash
# Mounts (mount FOLDER) or removes (unmount FOLDER) the small in-memory file system on which the
# full-disk tests run. Mounting needs root; where it is impossible the tests skip, except in CI
# (CI=true), where the set-up fails.
set -euo pipefail
action=$1 dir=$2
case $action in
  mount)
    mkdir -p "$dir"
    umount "$dir" 2>/dev/null || true  # nothing mounted there yet
    if mount -t tmpfs -o size=256k,mode=0777 vandro_small_fs "$dir" 2>/dev/null; then
      : >"$dir/.mounted"
      exit 0
    fi
    echo "cannot mount a tmpfs on $dir" >&2
    [ "${CI:-}" = true ] && exit 1
    exit 0 ;;
  unmount)
    umount "$dir" 2>/dev/null || true  # never mounted (the set-up could not)
    rmdir "$dir" 2>/dev/null || true
    exit 0 ;;
esac
echo "usage: small_fs.sh mount|unmount FOLDER" >&2
exit 2
