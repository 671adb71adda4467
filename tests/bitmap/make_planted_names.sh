#!/bin/sh
# Folders for the Win32 test of qzt -p with something planted at "fig.eps$", made on the host
# since Win32 cannot make a symbolic link or a FIFO under Wine: a link to a file outside the
# folder, a link that leads nowhere, and a FIFO. Each run starts from fresh folders.
set -e
dir=$1
rm -rf "$dir"
mkdir -p "$dir/outside" "$dir/link" "$dir/dangling" "$dir/fifo"
printf 'a file outside the folder, never to be written' > "$dir/outside/target"
ln -s ../outside/target "$dir/link/fig.eps\$"
ln -s ../outside/nowhere "$dir/dangling/fig.eps\$"
mkfifo "$dir/fifo/fig.eps\$"
