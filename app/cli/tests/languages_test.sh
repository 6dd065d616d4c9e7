#!/bin/sh
# The tool's words under a Chinese locale and under the C locale: a table of commands, each with
# the line it must write in either language and its exit status, which the language never
# changes. Chinese is asked for twice: as zh_CN.UTF-8 (compiled here into a private folder with
# localedef, as a fresh Debian system has none generated) and as LANGUAGE=zh_CN over C.UTF-8.
#
# usage: languages_test.sh KESTRUNE_CLI_BINARY
set -u
cli=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# A failure is a line on standard error, which each run of the table sends to the log checked
# at the end.
fail() {
    echo "FAIL: $*" >&2
}

cd "$scratch" || exit 1
printf 'plain words\n' >plain.txt
printf 'abc' >short.bin
printf 'kept\n' >existing.kes
# Blocks whose key recover finds (a sentence) and cannot find (one byte: too short to tell).
printf 'The meeting moves to Thursday at ten in the morning. Please bring the budget figures.\n' >letter.txt
printf 'x' >one.txt
printf 'secret key' >key.txt
LANG=C "$cli" encrypt -k key.txt -o letter.kes letter.txt || { echo "FAIL: encrypt letter.txt" >&2; exit 1; }
LANG=C "$cli" encrypt -k key.txt -o one.kes one.txt || { echo "FAIL: encrypt one.txt" >&2; exit 1; }

# Each case: exit status | arguments | a piece of the Chinese message | the English message's piece
# (--json is the same in every language: scripts read it)
cases='0|--help|用法：kestrune-cli encrypt|Usage: kestrune-cli encrypt
0|--help|-n, --no-clobber         从不替换已存在的文件|-n, --no-clobber         never replace a file that exists
2|scramble|未知命令 '"'scramble'"'；命令为 encrypt、decrypt、info 或 recover|unknown command '"'scramble'"'; the command is encrypt, decrypt, info or recover
2|encrypt -k|选项 -k 需要一个文件名（参见 '"'kestrune-cli --help'"'）|option -k needs a file name (see '"'kestrune-cli --help'"')
2|encrypt -n --in-place plain.txt|选项 -n 和 --in-place 不能同时使用|options -n and --in-place cannot be used together
1|encrypt -n -o existing.kes plain.txt|不替换 '"'existing.kes'"'：它已存在（-n）|not replacing '"'existing.kes'"': it exists (-n)
1|decrypt -o out short.bin|无法解密 '"'short.bin'"'：它不足 9 个字节，不可能是加密块|cannot decrypt '"'short.bin'"': it holds fewer than 9 bytes, too few for a block
0|recover letter.kes|letter.kes：找到了密钥（确定）|letter.kes: found a key (sure)
0|recover letter.kes|'"'"'：ASCII 文本（|'"'"': text in ASCII (
0|recover letter.kes|比特）："The meeting moves|bits): "The meeting moves
1|recover one.kes|one.kes：看起来都不对：|one.kes: nothing looks right: 
1|recover one.kes|（随机数据，或太短无法判断：1 字节）；其中一些：|(random data, or too short to tell: 1 byte); some of them:
1|encrypt -o out missing.txt|无法读取 '"'missing.txt'"'：|cannot read '"'missing.txt'"': 
1|info --json missing.kes|"error":"cannot read '"'"'missing.kes'"'"': No such file or directory"|"error":"cannot read '"'"'missing.kes'"'"': No such file or directory"
1|info short.bin|short.bin：不是加密块（3 字节；加密块至少有 9 字节）|short.bin: not a block (3 bytes; a block has at least 9)
1|decrypt -o out plain.txt|不解密 '"'plain.txt'"'：它既不是加密块，也不含文本形式的加密块|will not decrypt '"'plain.txt'"': it is neither a block nor holds an armored block'

# run LANGUAGE_ENVIRONMENT...: runs every case with the environment given; $column picks the
# expected piece (3: Chinese, 4: English).
run_cases() {
    label=$1
    column=$2
    shift 2
    echo "$cases" | while IFS='|' read -r status arguments chinese english; do
        if [ "$column" = 3 ]; then expected=$chinese; else expected=$english; fi
        # shellcheck disable=SC2086 # the words are the arguments
        env -u LC_ALL -u LC_MESSAGES -u LANGUAGE -u LANG "$@" "$cli" $arguments >out.txt 2>err.txt
        got=$?
        rm -f out
        [ "$got" -eq "$status" ] || echo "FAIL: $label: kestrune-cli $arguments: exit $got, want $status" >&2
        if ! grep -qF -- "$expected" out.txt err.txt; then
            echo "FAIL: $label: kestrune-cli $arguments: no '$expected' in: $(cat out.txt err.txt | head -3)" >&2
        fi
    done
}

run_cases "LANG=C" 4 LANG=C >"$scratch/log" 2>&1
run_cases "no language at all" 4 >>"$scratch/log" 2>&1
run_cases "LANGUAGE=zh_CN, LANG=C.UTF-8" 3 LANGUAGE=zh_CN LANG=C.UTF-8 >>"$scratch/log" 2>&1
# LANGUAGE is not heeded under the plain C locale, as gettext documents.
run_cases "LANGUAGE=zh_CN, LANG=C" 4 LANGUAGE=zh_CN LANG=C >>"$scratch/log" 2>&1

if command -v localedef >/dev/null 2>&1 && [ -d /usr/share/i18n/locales ]; then
    mkdir -p "$scratch/locales"
    if localedef -i zh_CN -f UTF-8 "$scratch/locales/zh_CN.UTF-8" >/dev/null 2>&1 ||
        [ -d "$scratch/locales/zh_CN.UTF-8" ]; then
        run_cases "LANG=zh_CN.UTF-8" 3 LOCPATH="$scratch/locales" LANG=zh_CN.UTF-8 >>"$scratch/log" 2>&1
    else
        echo "FAIL: localedef could not compile zh_CN.UTF-8" >>"$scratch/log"
    fi
else
    echo "note: localedef or /usr/share/i18n/locales missing (package locales); LANG=zh_CN.UTF-8 not run"
fi

if [ -s "$scratch/log" ]; then
    cat "$scratch/log" >&2
    exit 1
fi
echo "languages_test: ok"
