#!/bin/sh
# Usage: e2e_several_files.sh KESTRUNE_BINARY KESTRUNE_CLI_BINARY
# Runs the real window on a private Xvfb display and picks several files at once in the real Qt
# open dialog (typed as quoted names into its name field), then a folder in the real folder
# dialog:
#   文件加密: three files, one with a space in its name, into an empty folder; each
#             result is a block that kestrune-cli decrypts back to its input.
#   文件解密: the three blocks into their own folder: the question before replacing them comes
#             up, Enter takes its default (No), and nothing changes.
# Then presses Esc and checks that the program ended by itself with status 0.
set -eu
# Names are ASCII: xdotool types other characters through a remapped key, which now and then
# loses them. Chinese names are covered by the QtTest of the same commands.

binary=$1
cli=$2

encrypt_x=104 encrypt_y=540 # 文件加密
decrypt_x=466 decrypt_y=540 # 文件解密

. "$(dirname "$0")/../../../scripts/xvfb_session.sh"

start_xvfb || fail "Xvfb did not start"

# Qt's own dialogs in English, whatever desktop the test runs from (see e2e_file_commands.sh).
env -u QT_QPA_PLATFORMTHEME -u XDG_CURRENT_DESKTOP -u DESKTOP_SESSION -u KDE_FULL_SESSION \
    -u GNOME_DESKTOP_SESSION_ID -u LANGUAGE LANG=C.UTF-8 LC_ALL=C.UTF-8 QT_QPA_PLATFORM=xcb "$binary" 2>"$work/kestrune.log" &
app_pid=$!

# Sets $found to a visible window other than the main window and the dialogs already answered:
# the folder dialog and the question have Chinese titles, which xdotool matches differently in
# different locales. Qt reuses no window ids, so an answered dialog never comes back.
answered=
find_other_window() {
    found=
    for id in $(xdotool search --onlyvisible --name '.' 2>/dev/null); do
        case " $window $answered " in *" $id "*) continue ;; esac
        found=$id
        return 0
    done
    return 1
}
no_other_window() { ! find_other_window; }
# True once window $dialog is no longer shown.
dialog_gone() { ! xdotool search --onlyvisible --name '.' 2>/dev/null | grep -qx "$dialog"; }

poll find_window 'Kestrune.* v1\.0' || fail "the window did not appear"
window=$found

# Types $2 into the name field of dialog $1 (focused on opening) and presses Enter; the dialog
# must then go away.
answer() {
    dialog=$1
    xdotool windowfocus --sync "$dialog"
    xdotool key --clearmodifiers ctrl+a
    xdotool type --clearmodifiers --delay 15 "$2"
    xdotool key --clearmodifiers Return
    poll dialog_gone || fail "a dialog stayed open after Enter on $2"
    answered="$answered $dialog"
}

mkdir -p "$work/in" "$work/out"
a="$work/in/a.bin" b="$work/in/report two.txt" c="$work/in/c.dat"
head -c 300000 /dev/urandom >"$a"
printf '动态加密解密\r\n' >"$b"
head -c 5000 /dev/urandom >"$c"

# 文件加密: three files picked together, then the folder.
click $encrypt_x $encrypt_y
poll find_window Open || fail "no 'Open' dialog appeared"
answer "$found" "\"$a\" \"$b\" \"$c\""
poll find_other_window || fail "no folder dialog appeared after picking three files"
answer "$found" "$work/out"
for f in "$a" "$b" "$c"; do
    result="$work/out/$(basename "$f").kes"
    poll test -f "$result" || fail "文件加密 wrote no $result"
done
# The run ends silently: no message box.
sleep 0.5
find_other_window && fail "a message came up after a run that wrote every file"
for f in "$a" "$b" "$c"; do
    result="$work/out/$(basename "$f").kes"
    [ "$(wc -c <"$result")" -eq $(($(wc -c <"$f") + 8)) ] || fail "$result is not 8 bytes longer than its input"
    "$cli" decrypt -o "$work/check" "$result" || fail "kestrune-cli could not decrypt $result"
    cmp -s "$f" "$work/check" || fail "$result does not decrypt to its input"
done
rm -f "$work/check"

# 文件解密 into the folder of the plain files: one question, Enter answers No, the folder dialog
# comes back, Esc there ends the command, and nothing changes.
before=$(cd "$work/in" && ls -A | sort && cat -- * | cksum)
click $decrypt_x $decrypt_y
poll find_window Open || fail "no 'Open' dialog appeared"
answer "$found" "\"$work/out/a.bin.kes\" \"$work/out/report two.txt.kes\" \"$work/out/c.dat.kes\""
poll find_other_window || fail "no folder dialog appeared"
answer "$found" "$work/in"
poll find_other_window || fail "no question before replacing the plain files"
dialog=$found
xdotool windowfocus --sync "$dialog"
xdotool key --clearmodifiers Return
poll dialog_gone || fail "the question stayed open after Enter"
answered="$answered $dialog"
poll find_other_window || fail "No did not bring back the folder dialog"
dialog=$found
xdotool windowfocus --sync "$dialog"
xdotool key --clearmodifiers Escape
poll dialog_gone || fail "the folder dialog stayed open after Esc"
answered="$answered $dialog"
sleep 0.5
find_other_window && fail "something came up after the folder dialog was cancelled"
after=$(cd "$work/in" && ls -A | sort && cat -- * | cksum)
[ "$before" = "$after" ] || fail "answering No to the question changed the folder"

xdotool windowfocus --sync "$window"
xdotool key Escape
poll ended || fail "Esc did not end the program"
status=0
wait "$app_pid" || status=$?
app_pid=
[ $status -eq 0 ] || fail "the program ended with status $status"
echo "e2e_several_files: ok (three files through 文件加密 into a folder; No keeps them)"
