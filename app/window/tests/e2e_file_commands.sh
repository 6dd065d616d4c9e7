#!/bin/sh
# Usage: e2e_file_commands.sh KESTRUNE_BINARY KESTRUNE_CLI_BINARY
# Runs the real window on a private Xvfb display and drives its file commands through the real
# Qt file dialogs, typing paths into their name fields:
#   文件加密: encrypts a file of binary and Chinese bytes; the block written is 8 bytes longer
#             and kestrune-cli decrypts it (default key) back to the original, byte for byte.
#   文件解密: decrypts a block made by kestrune-cli back to the original, byte for byte.
# Then presses Esc and checks that the program ended by itself with status 0.
set -eu

binary=$1
cli=$2

# Positions in the window's client area (no window manager, so no frame).
encrypt_x=104 encrypt_y=540 # 文件加密
decrypt_x=466 decrypt_y=540 # 文件解密

. "$(dirname "$0")/../../../scripts/xvfb_session.sh"

start_xvfb || fail "Xvfb did not start"

# Qt's own file dialog, whatever desktop the test runs from: a platform theme (GTK, KDE,
# a portal) would put up a native dialog instead, with other windows and other keys. The C
# locale keeps Qt's dialogs untranslated, so they are found by their English titles.
env -u QT_QPA_PLATFORMTHEME -u XDG_CURRENT_DESKTOP -u DESKTOP_SESSION -u KDE_FULL_SESSION \
    -u GNOME_DESKTOP_SESSION_ID -u LANGUAGE LANG=C.UTF-8 LC_ALL=C.UTF-8 QT_QPA_PLATFORM=xcb "$binary" 2>"$work/kestrune.log" &
app_pid=$!

# ASCII only: how xdotool matches other characters depends on the locale it runs in.
poll find_window 'Kestrune.* v1\.0' || fail "the window did not appear"
window=$found

# Waits for a file dialog titled $1 (Qt's untranslated "Open" or "Save As"; the program sets
# no title and loads no translation), focuses it and replaces its name field with path $2,
# then presses Enter. The name field has the focus when a QFileDialog opens.
answer_dialog() {
    title=$1
    poll find_window "$title" || fail "no '$title' dialog appeared"
    dialog=$found
    xdotool windowfocus --sync "$dialog"
    xdotool key --clearmodifiers ctrl+a
    xdotool type --clearmodifiers --delay 20 "$2"
    xdotool key --clearmodifiers Return
    # The dialog must go away; a second one would mean the typed path was not taken.
    poll dialog_gone || fail "the '$title' dialog stayed open after Enter on $2"
}

dialog_gone() {
    ! xdotool search --onlyvisible --name "^$title\$" >/dev/null 2>&1
}

# Input: every byte value, UTF-8 Chinese text with CR LF breaks, GBK bytes and some noise, behind
# a PNG signature: data of a known type, so that decrypting it with the right key draws no note
# that the key may be wrong.
input=$work/input.bin
{
    printf '\211PNG\r\n\032\n'
    i=0
    while [ $i -lt 256 ]; do
        printf '%b' "\\0$(printf %o $i)"
        i=$((i + 1))
    done
    printf '动态加密解密\r\n文件加密，文件解密。\r\n'
    printf '\266\257\314\254\274\323\303\334' # 动态加密 in GBK
    head -c 4096 /dev/urandom
} >"$input"
[ "$(wc -c <"$input")" -gt 4096 ] || fail "could not write the input file"

# 文件加密: open dialog gets the input, save dialog (pre-filled with the input's own path) the
# output; the key box still holds the built-in key, which is also kestrune-cli's default.
encrypted=$work/encrypted.bin
click $encrypt_x $encrypt_y
answer_dialog Open "$input"
answer_dialog 'Save As' "$encrypted"
poll test -f "$encrypted" || fail "文件加密 wrote no file"
in_size=$(wc -c <"$input")
enc_size=$(wc -c <"$encrypted")
[ "$enc_size" -eq $((in_size + 8)) ] ||
    fail "the encrypted file has $enc_size bytes for an input of $in_size, not 8 more"
cmp -s "$input" "$encrypted" && fail "the encrypted file holds the input unchanged"
"$cli" decrypt -o "$work/decrypted.bin" "$encrypted" || fail "kestrune-cli could not decrypt"
cmp "$input" "$work/decrypted.bin" || fail "kestrune-cli decrypts the window's file wrongly"

# 文件解密: a block made by kestrune-cli, back to the original through the window.
block=$work/block.bin
restored=$work/restored.bin
"$cli" encrypt -o "$block" "$input" || fail "kestrune-cli could not encrypt"
click $decrypt_x $decrypt_y
answer_dialog Open "$block"
answer_dialog 'Save As' "$restored"
poll test -f "$restored" || fail "文件解密 wrote no file"
cmp "$input" "$restored" || fail "文件解密 restores kestrune-cli's block wrongly"

# Nothing else was written beside the files (no temporary left behind).
extra=$(ls -A "$work" | grep -vxE 'display|xvfb\.log|kestrune\.log|input\.bin|encrypted\.bin|decrypted\.bin|block\.bin|restored\.bin' || true)
[ -z "$extra" ] || fail "stray files in the folder: $extra"

xdotool windowfocus --sync "$window"
xdotool key Escape
poll ended || fail "Esc did not end the program"
status=0
wait "$app_pid" || status=$?
app_pid=
[ $status -eq 0 ] || fail "the program ended with status $status"
echo "e2e_file_commands: ok ($in_size bytes through 文件加密 and 文件解密)"
