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

fail() {
    echo "e2e_round_trip: $*" >&2
    gone "$app_pid" && echo "e2e_round_trip: the program had ended" >&2
    [ -s "$work/kestrune.log" ] && cat "$work/kestrune.log" >&2
    exit 1
}

start_xvfb || fail "Xvfb did not start"

QT_QPA_PLATFORM=xcb "$binary" 2>"$work/kestrune.log" &
app_pid=$!

find_window() {
    # ASCII only: how xdotool matches other characters depends on the locale it runs in.
    window=$(xdotool search --onlyvisible --name '^Kestrune.* v1\.0$' 2>/dev/null | head -n 1)
    [ -n "$window" ]
}
poll find_window || fail "the window did not appear"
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
ended() {
    ! kill -0 "$app_pid" 2>/dev/null || [ "$(ps -o stat= -p "$app_pid")" = Z ]
}
poll ended || fail "Esc did not end the program"
status=0
wait "$app_pid" || status=$?
app_pid=
[ $status -eq 0 ] || { cat "$work/kestrune.log" >&2; fail "the program ended with status $status"; }
echo "e2e_round_trip: ok ($(wc -c <"$work/expected") bytes back through the clipboard)"
