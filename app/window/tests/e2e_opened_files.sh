#!/bin/sh
# Usage: e2e_opened_files.sh KESTRUNE_BINARY KESTRUNE_CLI_BINARY
# The real window started with files, as the file manager's "Open With" starts it
# (Exec=kestrune %F), on a private Xvfb display:
#   a block       -> the key first (typed over the key shown), then 文件解密's flow: the save
#                    dialog, the data comes back, and a message says where it went;
#   a plain file  -> the key (Enter keeps the one shown), 文件加密's flow: the save dialog, a
#                    block kestrune-cli opens, and the message;
#   both together -> a question which command; Esc cancels it, and nothing is written.
# Each time Esc then closes the window and the program ends with status 0.
set -eu

binary=$1
cli=$2

. "$(dirname "$0")/../../../scripts/xvfb_session.sh"

fail() {
    echo "e2e_opened_files: $*" >&2
    [ -s "$work/kestrune.log" ] && cat "$work/kestrune.log" >&2
    exit 1
}

start_xvfb || fail "Xvfb did not start"

find_window() {
    found=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1)
    [ -n "$found" ]
}
# Any visible window but the main one.
find_other_window() {
    found=
    for id in $(xdotool search --onlyvisible --name '.' 2>/dev/null); do
        [ "$id" = "$window" ] && continue
        found=$id
        return 0
    done
    return 1
}
dialog_gone() { ! xdotool search --onlyvisible --name '.' 2>/dev/null | grep -qx "$dialog"; }
ended() { ! kill -0 "$app_pid" 2>/dev/null || [ "$(ps -o stat= -p "$app_pid")" = Z ]; }

# start FILE...: the program with the files, in English dialogs (see e2e_file_commands.sh).
start() {
    env -u QT_QPA_PLATFORMTHEME -u XDG_CURRENT_DESKTOP -u DESKTOP_SESSION -u KDE_FULL_SESSION \
        -u GNOME_DESKTOP_SESSION_ID -u LANGUAGE LANG=C.UTF-8 LC_ALL=C.UTF-8 QT_QPA_PLATFORM=xcb \
        "$binary" "$@" 2>"$work/kestrune.log" &
    app_pid=$!
    poll find_window 'Kestrune.* v1\.0' || fail "the window did not appear for $*"
    window=$found
}
# Answers the key dialog: types $1 over the key it shows (selected), or keeps it when $1 is empty.
give_key() {
    poll find_window '输入密钥' || fail "no key dialog appeared"
    dialog=$found
    xdotool windowfocus --sync "$dialog"
    [ -n "$1" ] && xdotool type --clearmodifiers --delay 20 "$1"
    xdotool key --clearmodifiers Return
    poll dialog_gone || fail "the key dialog stayed open"
}
# Closes the message that says where the result went.
acknowledge() {
    poll find_other_window || fail "no message after the file was written"
    dialog=$found
    xdotool windowfocus --sync "$dialog"
    xdotool key --clearmodifiers Return
    poll dialog_gone || fail "the message stayed open"
}
# Types path $1 into the save dialog that the command opened, and presses Enter.
save_as() {
    poll find_window 'Save As' || fail "no 'Save As' dialog appeared"
    dialog=$found
    xdotool windowfocus --sync "$dialog"
    xdotool key --clearmodifiers ctrl+a
    xdotool type --clearmodifiers --delay 20 "$1"
    xdotool key --clearmodifiers Return
    poll dialog_gone || fail "the save dialog stayed open"
}
finish() {
    xdotool windowfocus --sync "$window"
    xdotool key Escape
    poll ended || fail "Esc did not end the program"
    status=0
    wait "$app_pid" || status=$?
    app_pid=
    [ $status -eq 0 ] || fail "the program ended with status $status"
}

mkdir -p "$work/files"
plain=$work/files/report.txt
printf '动态加密解密\r\nplain words\r\n' >"$plain"
block=$work/files/report.kes
printf 'meeting' >"$work/key"
"$cli" encrypt -k "$work/key" -o "$block" "$plain" || fail "kestrune-cli could not encrypt"

# A block: its key typed first, then decrypted.
start "$block"
give_key meeting
save_as "$work/restored.txt"
acknowledge
poll test -f "$work/restored.txt" || fail "no file written for the block"
cmp -s "$plain" "$work/restored.txt" || fail "the block was not decrypted back to its data"
finish

# A plain file: encrypted with the key shown (the built-in one).
start "$plain"
give_key ''
save_as "$work/made.kes"
acknowledge
poll test -f "$work/made.kes" || fail "no file written for the plain file"
"$cli" decrypt -o "$work/check.txt" "$work/made.kes" || fail "kestrune-cli cannot decrypt the result"
cmp -s "$plain" "$work/check.txt" || fail "the plain file was not encrypted"
finish

# Both: a question; Esc cancels, and nothing more comes up or is written.
before=$(ls -A "$work/files" "$work" | cksum)
start "$block" "$plain"
poll find_other_window || fail "no question for a block and a plain file together"
dialog=$found
xdotool windowfocus --sync "$dialog"
xdotool key --clearmodifiers Escape
poll dialog_gone || fail "the question stayed open after Esc"
sleep 0.5
find_other_window && fail "something came up after the question was cancelled"
[ "$(ls -A "$work/files" "$work" | cksum)" = "$before" ] || fail "cancelling the question wrote files"
finish

echo "e2e_opened_files: ok (a block decrypted, a plain file encrypted, a mix asked about)"
