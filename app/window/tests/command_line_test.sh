#!/bin/sh
# kestrune --help and --version answer without a display and without opening a window; files to
# open, or none, without a display get one line saying so and exit 1; any other option is a usage
# error. Run with no display at all: DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM unset, so that
# anything that reached Qt would abort.

# usage: command_line_test.sh KESTRUNE_BINARY VERSION
set -u
binary=$1
version=$2

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
out=$(mktemp)
err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT

# run EXPECTED_STATUS ARGS...: runs the program without a display; keeps stdout and stderr.
run() {
    expected=$1
    shift
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM timeout 10 "$binary" "$@" >"$out" 2>"$err"
    status=$?
    [ "$status" -eq "$expected" ] || fail "kestrune $*: exit $status, want $expected; stderr: $(cat "$err")"
}

for option in --help -h; do
    run 0 "$option"
    grep -q '^Usage: kestrune \[--help | --version\] \[FILE...\]$' "$out" || fail "$option: no usage line: $(cat "$out")"
    grep -q 'kestrune-cli' "$out" || fail "$option: does not name kestrune-cli"
    [ ! -s "$err" ] || fail "$option wrote to stderr: $(cat "$err")"
    width=$(awk '{ if (length($0) > w) w = length($0) } END { print w + 0 }' "$out")
    [ "$width" -le 80 ] || fail "$option: a line of $width columns"
done

run 0 --version
[ "$(cat "$out")" = "kestrune $version" ] || fail "--version printed '$(cat "$out")'"
[ ! -s "$err" ] || fail "--version wrote to stderr: $(cat "$err")"

# Usage errors: exit 2, a message naming the argument, the usage line, nothing on stdout.
for args in "--bogus" "-" "--help extra" "--version --help" "--verbose" "file.txt --bogus"; do
    # shellcheck disable=SC2086 # the words are the arguments
    run 2 $args
    [ ! -s "$out" ] || fail "kestrune $args wrote to stdout: $(cat "$out")"
    grep -q "^kestrune: unexpected argument '" "$err" || fail "kestrune $args: no message: $(cat "$err")"
    grep -q '^Usage: kestrune' "$err" || fail "kestrune $args: no usage line: $(cat "$err")"
done

# Files to open, or nothing, with no display: one line that says so, exit 1, no abort.
for args in "" "file.txt" "-- -file.txt" "a.kes b.txt"; do
    # shellcheck disable=SC2086 # the words are the arguments
    run 1 $args
    [ ! -s "$out" ] || fail "kestrune $args wrote to stdout: $(cat "$out")"
    [ "$(wc -l <"$err")" -eq 1 ] || fail "kestrune $args without a display: not one line: $(cat "$err")"
    grep -q '^kestrune: cannot open the window: no display' "$err" ||
        fail "kestrune $args without a display: $(cat "$err")"
done
# A display that cannot be reached: one line too, not Qt's abort.
env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM DISPLAY=:987 timeout 20 "$binary" >"$out" 2>"$err"
status=$?
[ "$status" -eq 1 ] || fail "kestrune with an unreachable display: exit $status, want 1: $(cat "$err")"
grep -q '^kestrune: cannot open the window' "$err" || fail "unreachable display: $(cat "$err")"
[ "$(wc -l <"$err")" -eq 1 ] || fail "unreachable display: not one line: $(cat "$err")"

# A standard output that cannot be written is a failure, not a silent success.
if [ -w /dev/full ]; then
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$binary" --version >/dev/full 2>/dev/null
    status=$?
    [ "$status" -eq 1 ] || fail "--version into /dev/full: exit $status, want 1"
else
    echo "SKIP: /dev/full is not writable here"
fi

[ "$failures" -eq 0 ] || exit 1
echo "all command line checks passed"
