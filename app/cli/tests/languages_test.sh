#!/bin/sh
# The tool's words under a Chinese locale and under the C locale: a table of commands, each with
# the line it must write in either language and its exit status, which the language never
# changes. Chinese is asked for twice: as zh_CN.UTF-8 (compiled here into a private folder with
# localedef, as a fresh Debian system has none generated) and as LANGUAGE=zh_CN over C.UTF-8.
#
# Then, under Chinese, a second table: commands whose words must hold no English sentence (three
# English words in a row), the tool's damaged-armor reasons, its wrong-key warning and its --help
# among them, and the window's --help and its lines without a display (when KESTRUNE_BINARY is
# given).
#
# usage: languages_test.sh KESTRUNE_CLI_BINARY [KESTRUNE_BINARY]
set -u
cli=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
window=
[ $# -ge 2 ] && window=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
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
# Armored blocks damaged in each way a mail can damage them.
LANG=C "$cli" encrypt -a -k key.txt -o armored.txt letter.txt || { echo "FAIL: encrypt -a" >&2; exit 1; }
sed '$d' armored.txt >no-end.txt
sed '2s/^./*/' armored.txt >bad-character.txt
LANG=C "$cli" encrypt -a -k key.txt -o other.txt one.txt || { echo "FAIL: encrypt -a one.txt" >&2; exit 1; }
cat armored.txt other.txt >two-blocks.txt
sed '2s/^.//' armored.txt >short-line.txt
printf 'wrong key' >wrong.txt
# Bytes that are no text and fail the block check.
printf '\001\002\003\004\005\006\007\010\011\012\013\014\015\016\017\020\021\022\023\024' >noise.bin
# Each case: exit status | arguments | a piece of the Chinese message | the English message's piece
# (--json is the same in every language: scripts read it)
cases='0|--help|用法：kestrune-cli encrypt|Usage: kestrune-cli encrypt
0|--help|-n, --no-clobber         从不替换已存在的文件|-n, --no-clobber         never replace a file that exists
2|scramble|未知命令 “scramble”；命令为 encrypt、decrypt、info 或 recover|unknown command '"'scramble'"'; the command is encrypt, decrypt, info or recover
2|encrypt -k|选项 -k 需要一个文件名（参见 “kestrune-cli --help”）|option -k needs a file name (see '"'kestrune-cli --help'"')
2|encrypt -n --in-place plain.txt|选项 -n 和 --in-place 不能同时使用|options -n and --in-place cannot be used together
1|encrypt -n -o existing.kes plain.txt|不替换 “existing.kes”：它已存在（-n）|not replacing '"'existing.kes'"': it exists (-n)
1|decrypt -o out short.bin|无法解密 “short.bin”：它不足 9 个字节，不可能是加密块|cannot decrypt '"'short.bin'"': it holds fewer than 9 bytes, too few for a block
0|recover letter.kes|letter.kes：找到了密钥（确定）|letter.kes: found a key (sure)
0|decrypt -k wrong.txt -o out letter.kes|警告：从 “letter.kes” 解密出的数据既不像文本，也不像常见类型的文件；密钥可能不对|warning: the data decrypted from '"'letter.kes'"' looks like neither text nor a known file type; the key may be wrong
1|decrypt -k key.txt -o out no-end.txt|缺少 “-----END KESTRUNE BLOCK-----” 行|missing '"'-----END KESTRUNE BLOCK-----'"' line
1|decrypt -k key.txt -o out bad-character.txt|不是 Base64 字符|is not a Base64 character
1|recover -o out noise.bin|不解密 “noise.bin”：它不是加密块（文件头未通过加密块检查）|will not decrypt '"'noise.bin'"': it is not a block (its header fails the block check)
0|recover letter.kes|”：ASCII 文本（|'"'"': text in ASCII (
0|recover letter.kes|比特）："The meeting moves|bits): "The meeting moves
1|recover one.kes|one.kes：看起来都不对：|one.kes: nothing looks right: 
1|recover one.kes|（随机数据，或太短无法判断：1 字节）；其中一些：|(random data, or too short to tell: 1 byte); some of them:
1|encrypt -o out missing.txt|无法读取 “missing.txt”：|cannot read '"'missing.txt'"': 
1|info --json missing.kes|"error":"cannot read '"'"'missing.kes'"'"': No such file or directory"|"error":"cannot read '"'"'missing.kes'"'"': No such file or directory"
1|info short.bin|short.bin：不是加密块（3 字节；加密块至少有 9 字节）|short.bin: not a block (3 bytes; a block has at least 9)
1|decrypt -o out plain.txt|不解密 “plain.txt”：它既不是加密块，也不含文本格式的加密块|will not decrypt '"'plain.txt'"': it is neither a block nor holds an armored block'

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

# Under Chinese, no English sentence: three English words in a row. (recover's previews are the
# data's own words, and --json is English on purpose; neither is here.)
english_sentence='[A-Za-z]{2,}[ ,;:]+[a-z]{2,}[ ,;:]+[a-z]{2,}'
chinese_commands='cli --help
cli scramble
cli encrypt -k
cli encrypt -n --in-place plain.txt
cli decrypt -o out short.bin
cli decrypt -o out plain.txt
cli recover -o letter.kes letter.kes
cli recover -o out noise.bin
cli decrypt -k wrong.txt -o out letter.kes
cli decrypt -k key.txt -o out no-end.txt
cli decrypt -k key.txt -o out bad-character.txt
cli decrypt -k key.txt -o out two-blocks.txt
cli decrypt -k key.txt -o out short-line.txt
cli info short.bin plain.txt
window --help
window --bogus
window letter.kes'
no_english() {
    label=$1
    shift
    echo "$chinese_commands" | while read -r program arguments; do
        if [ "$program" = window ]; then
            [ -n "$window" ] || continue
            binary=$window
        else
            binary=$cli
        fi
        # shellcheck disable=SC2086 # the words are the arguments
        env -u LC_ALL -u LC_MESSAGES -u LANGUAGE -u LANG -u DISPLAY -u WAYLAND_DISPLAY \
            -u QT_QPA_PLATFORM "$@" "$binary" $arguments >out.txt 2>err.txt </dev/null
        rm -f out
        if grep -Eq "$english_sentence" out.txt err.txt; then
            echo "FAIL: $label: $program $arguments speaks English: $(grep -Eh "$english_sentence" out.txt err.txt | head -2)" >&2
        fi
        # The lead bytes of the UTF-8 form of the common Chinese characters, whatever the locale.
        if ! LC_ALL=C grep -q "$(printf '[\344-\351]')" out.txt err.txt; then
            echo "FAIL: $label: $program $arguments said nothing in Chinese: $(cat out.txt err.txt | head -2)" >&2
        fi
    done
}
no_english "LANGUAGE=zh_CN, LANG=C.UTF-8" LANGUAGE=zh_CN LANG=C.UTF-8 >>"$scratch/log" 2>&1
if [ -d "$scratch/locales/zh_CN.UTF-8" ]; then
    no_english "LANG=zh_CN.UTF-8" LOCPATH="$scratch/locales" LANG=zh_CN.UTF-8 >>"$scratch/log" 2>&1
fi

# --help's columns by display width: under Chinese every option's text starts in one column,
# as under English.
help_columns() {
    env -u LC_ALL -u LC_MESSAGES -u LANGUAGE -u LANG "$@" "$cli" --help |
        awk '/^  -|^      --/ { line = $0; sub(/^ +-[^ ]*( [^ -][^ ]*)?(, --[^ ]*( [A-Z]+)?)?( --[^ ]*( [A-Z]+)?)? +/, "", line);
                               print length($0) - length(line) }' | sort -u
}
english_columns=$(help_columns LANG=C)
chinese_columns=$(help_columns LANGUAGE=zh_CN LANG=C.UTF-8)
[ "$english_columns" = 27 ] || echo "FAIL: the English --help's option texts start in columns $english_columns" >>"$scratch/log"
[ "$chinese_columns" = 27 ] || echo "FAIL: the Chinese --help's option texts start in columns $chinese_columns" >>"$scratch/log"
# Every --help fits 80 columns as a terminal shows it (a Chinese character takes two).
for program in "$cli" $window; do
    width=$(env -u LC_ALL -u LC_MESSAGES -u DISPLAY LANGUAGE=zh_CN LANG=C.UTF-8 "$program" --help | LC_ALL=C.UTF-8 wc -L)
    [ "$width" -le 80 ] || echo "FAIL: $program --help under Chinese is $width columns wide" >>"$scratch/log"
done
# recover refuses --force, and never suggests it.
for language in LANG=C LANGUAGE=zh_CN; do
    env -u LC_ALL -u LC_MESSAGES LANG=C.UTF-8 $language "$cli" recover -o out noise.bin 2>&1 | grep -q -- --force &&
        echo "FAIL: $language: recover suggests --force, which it refuses" >>"$scratch/log"
done
# The manual is English: the Chinese --help does not send the reader there.
env -u LC_ALL -u LC_MESSAGES LANGUAGE=zh_CN LANG=C.UTF-8 "$cli" --help | grep -q 'man kestrune' &&
    echo "FAIL: the Chinese --help points to the English manual" >>"$scratch/log"

if [ -s "$scratch/log" ]; then
    cat "$scratch/log" >&2
    exit 1
fi
echo "languages_test: ok"
