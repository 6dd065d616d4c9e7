#!/bin/sh
# Usage: e2e_round_trip.sh KESTRUNE_BINARY SAMPLE_TEXT
# Runs the real window on a private Xvfb display: clicks 动态加密解密, copies the bottom box
# through the clipboard and compares it with the sample text the window starts with, then
# presses Esc and checks that the program ended by itself with status 0.
set -eu

binary=$1
sample=$2

# Positions in the window's client area (no window manager, so no frame).
button_x=284 button_y=540 # 动态加密解密
bottom_x=200 bottom_y=400 # 解密后内容

. "$(dirname "$0")/../../../scripts/xvfb_session.sh"

start_xvfb || fail "Xvfb did not start"

QT_QPA_PLATFORM=xcb "$binary" 2>"$work/kestrune.log" &
app_pid=$!

poll find_window 'Kestrune.* v1\.0' || fail "the window did not appear"
window=$found
xdotool windowfocus --sync "$window"

xdotool mousemove --window "$window" $button_x $button_y click 1

# The clipboard wants LF line breaks; the window's text has CR LF.
tr -d '\r' <"$sample" >"$work/expected"
copy_bottom_box() {
    xdotool mousemove --window "$window" $bottom_x $bottom_y click 1 key ctrl+a ctrl+c
    xclip -o -selection clipboard >"$work/copied" 2>/dev/null && cmp -s "$work/expected" "$work/copied"
}
if ! poll copy_bottom_box; then
    echo "expected $(wc -c <"$work/expected") bytes, copied $(wc -c <"$work/copied") bytes" >&2
    fail "the bottom box does not hold the plaintext"
fi

xdotool key Escape
poll ended || fail "Esc did not end the program"
status=0
wait "$app_pid" || status=$?
app_pid=
[ $status -eq 0 ] || { cat "$work/kestrune.log" >&2; fail "the program ended with status $status"; }
echo "e2e_round_trip: ok ($(wc -c <"$work/expected") bytes back through the clipboard)"
