#!/usr/bin/env bash
# Makes the README's picture of the desktop integration: a TeX page, typeset by pdflatex,
# rendered by Ghostscript as a 1-bit BMP at 150 dpi and compressed by qzt, shown by GNOME's
# image viewer eog through our gdk-pixbuf loader on a private X server (Xvfb); ImageMagick's
# import takes the screen. Everything runs in a scratch folder with a private loaders.cache,
# MIME data, home and runtime folder, so nothing of the user's own settings is read or changed.
#
#   scripts/screenshot.sh [BUILD_DIR [OUTPUT]]   default build/native and doc/desktop-eog.png
#
# Needs the build's libpixbufloader-qzt.so and qzt, and `scripts/setup.sh screenshot` (Xvfb,
# eog) besides pdflatex, gs and ImageMagick, which setup.sh installs anyway. Not run by CI.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(cd "${1:-build/native}" && pwd)
output=${2:-doc/desktop-eog.png}
loader=$build/gdk-pixbuf-loaders/libpixbufloader-qzt.so
query=$(pkg-config --variable=gdk_pixbuf_query_loaders gdk-pixbuf-2.0)
system_loaders=$(pkg-config --variable=gdk_pixbuf_moduledir gdk-pixbuf-2.0)
for tool in "$build/bin/qzt" "$loader" "$query" Xvfb eog import pdflatex gs update-mime-database dbus-run-session; do
  command -v "$tool" >/dev/null || { echo "screenshot: $tool is missing" >&2; exit 1; }
done

work=$(mktemp -d)
xvfb_pid=
cleanup() {
  [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The page.
cat >"$work/page.tex" <<'EOF'
\documentclass[11pt]{article}
\usepackage[a4paper,margin=25mm]{geometry}
\pagestyle{plain}
\begin{document}
\section*{Compressed bitmaps for printing}
A QZT file keeps a BMP picture losslessly: the BMP's own headers and palette, and its pixel
rows, each byte replaced by its difference from the byte above it, then run-length coded with
an escape byte chosen for the file. Line art such as this page shrinks to a small part of its
size, and \texttt{qzt -d} gives back the BMP byte for byte.
\subsection*{Reading it on the desktop}
The library \texttt{libqzt} restores the rows into a caller's buffer, one at a time or all at
once, from memory or through a read callback. On it stand a loader for gdk-pixbuf, which
GNOME's image viewer, file chooser and thumbnails use, and an image-format plug-in for Qt,
which KDE's viewer and file manager use; shared-mime-info and \texttt{file} know the type.
\[ \sum_{k=1}^{n} k = \frac{n(n+1)}{2}, \qquad \int_0^\infty e^{-x^2}\,dx = \frac{\sqrt\pi}{2}. \]
\begin{center}
\begin{tabular}{rl}
\hline
bits per pixel & pixels \\
\hline
1, 4, 8 & through the palette \\
16 & 5-5-5 colour \\
24, 32 & blue, green, red \\
\hline
\end{tabular}
\end{center}
\end{document}
EOF
(cd "$work" && pdflatex -interaction=batchmode page.tex >/dev/null)
gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=bmpmono -r150 -sOutputFile="$work/page.bmp" "$work/page.pdf"
mkdir "$work/pages"
(cd "$work/pages" && "$build/bin/qzt" ../page.bmp >/dev/null)
rm "$work/page.bmp"

# The host's view of the world: the system's loaders and ours, our MIME type.
mkdir -p "$work/home" "$work/run" "$work/data/mime/packages"
chmod 700 "$work/run"
"$query" "$system_loaders"/*.so "$loader" >"$work/loaders.cache"
cp desktop/qzt-mime.xml "$work/data/mime/packages/qzt.xml"
export HOME=$work/home XDG_RUNTIME_DIR=$work/run XDG_DATA_HOME=$work/data XDG_DATA_DIRS=/usr/local/share:/usr/share
export XDG_CONFIG_HOME=$work/home/.config XDG_CACHE_HOME=$work/home/.cache
export GDK_PIXBUF_MODULE_FILE=$work/loaders.cache GSETTINGS_BACKEND=memory GIO_USE_VFS=local NO_AT_BRIDGE=1
update-mime-database "$work/data/mime"

# A private X server on the first free display.
display=99
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 960x720x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done
export DISPLAY=:$display

# eog shows the page (no window manager: its window fills the screen's top left); the screen is
# taken once the window has drawn, then eog ends with the session bus.
dbus-run-session -- bash -c '
  eog --new-instance --disable-gallery "$1" >"$2/eog.log" 2>&1 &
  eog_pid=$!
  sleep 6
  import -window root "$2/screen.png"
  kill "$eog_pid"
  wait "$eog_pid" 2>/dev/null || true
' screenshot "$work/pages/page.qzt" "$work" 2>"$work/dbus.log"
# The window's part of the screen, as a small 8-bit palette PNG.
convert "$work/screen.png" -trim +repage -colors 64 -strip "PNG8:$output"
echo "screenshot: $output"
