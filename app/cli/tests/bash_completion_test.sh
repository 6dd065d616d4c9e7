#!/bin/bash
# Completes command lines with the real completion file, as bash does on Tab, and compares the
# candidates.
#
# usage: bash_completion_test.sh COMPLETION_FILE
set -u
export LC_ALL=C
completion_file=$1

if ! source /usr/share/bash-completion/bash_completion 2>/dev/null; then
    echo "SKIP: bash-completion is not installed (make deps installs it)"
    exit 77
fi
source "$completion_file" || exit 1

scratch=$(mktemp -d "${TMPDIR:-/tmp}/kestrune-completion.XXXXXX") || exit 1
trap 'rm -rf "$scratch"' EXIT
cd "$scratch" || exit 1
mkdir keys notes
touch key.txt notes.kes

# The candidates for the last word of the line, sorted, on one line.
candidates() {
    COMP_WORDS=("$@")
    COMP_CWORD=$(($# - 1))
    COMP_LINE="$*"
    COMP_POINT=${#COMP_LINE}
    COMPREPLY=()
    _kestrune_cli kestrune-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf '%s\n' "${COMPREPLY[@]}" | sort | paste -sd ' '
}

failures=0
expect() {
    local want=$1
    shift
    local got
    got=$(candidates "$@")
    if [ "$got" != "$want" ]; then
        echo "FAIL: '$*' completes to '$got', want '$want'"
        failures=$((failures + 1))
    fi
}

expect "--help --version decrypt encrypt info recover" kestrune-cli ""
expect "encrypt" kestrune-cli en
expect "--help --json" kestrune-cli info --
expect "--help --json" kestrune-cli recover --
expect "recover" kestrune-cli rec
expect "--output --output-dir" kestrune-cli decrypt --out
expect "--in-place" kestrune-cli encrypt -k key.txt --in
expect "--armor --help --in-place --key-encoding --key-file --no-clobber --output --output-dir --prompt -O -a -k -n -o -p" \
    kestrune-cli encrypt -
expect "--force --help --in-place --key-encoding --key-file --no-clobber --output --output-dir --prompt -O -k -n -o -p" \
    kestrune-cli decrypt -
expect "GB18030 GBK" kestrune-cli encrypt --key-encoding G
expect "key.txt keys" kestrune-cli encrypt -k ke
expect "key.txt keys" kestrune-cli encrypt --key-file=ke
expect "keys" kestrune-cli decrypt -O ke
expect "notes notes.kes" kestrune-cli decrypt -k key.txt no
expect "notes notes.kes" kestrune-cli info no
expect "notes notes.kes" kestrune-cli recover --json no

[ $failures -eq 0 ] || exit 1
echo "all completions as expected"
