#!/bin/sh
# Usage: scripts/screenshot.sh KESTRUNE_BINARY OUT.png
# Starts the window on a private Xvfb display and writes a PNG of it. There is no window
# manager on that display, so the PNG shows the client area without a title bar.
set -eu

if [ $# -ne 2 ]; then
    echo "usage: $0 KESTRUNE_BINARY OUT.png" >&2
    exit 2
fi
binary=$1
out=$2

. "$(dirname "$0")/xvfb_session.sh"
start_xvfb || fail "Xvfb did not start"

QT_QPA_PLATFORM=xcb "$binary" &
app_pid=$!

poll find_window 'Kestrune.*' || fail "the window did not appear"
window=$found

# The window is mapped before it is painted: take pictures until two in a row agree. Raw
# pixels are compared, since a PNG carries its time of creation.
capture() { import -window "$window" -depth 8 "rgb:$1"; }
tries=0
capture "$work/previous.rgb"
while :; do
    sleep 0.1
    capture "$work/current.rgb"
    cmp -s "$work/previous.rgb" "$work/current.rgb" && break
    tries=$((tries + 1))
    if [ $tries -gt 50 ]; then
        echo "$0: the window did not settle" >&2
        exit 1
    fi
    mv "$work/current.rgb" "$work/previous.rgb"
done
import -window "$window" "$out"
echo "wrote $out"
