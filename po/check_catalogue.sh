#!/bin/sh
# Every message of kestrune-cli is in each catalogue, translated: the messages are extracted from
# the sources with xgettext (as for a new catalogue) and compared with po/<language>.po by
# msgcmp, which counts an untranslated or fuzzy entry as missing. A message added to the tool
# without its translation fails here.
#
# usage: check_catalogue.sh SOURCE_DIR LANGUAGE...
set -u
source_dir=$1
shift
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

"$source_dir/po/extract_messages.sh" "$source_dir" "$scratch/kestrune-cli.pot" || exit 1
count=$(grep -c '^msgid ' "$scratch/kestrune-cli.pot")
[ "$count" -gt 50 ] || { echo "FAIL: only $count messages extracted; is the _() marking lost?" >&2; exit 1; }

failures=0
for language in "$@"; do
    catalogue=$source_dir/po/$language.po
    if ! msgcmp "$catalogue" "$scratch/kestrune-cli.pot" 2>"$scratch/msgcmp.log"; then
        echo "FAIL: po/$language.po lacks translations of these messages:" >&2
        cat "$scratch/msgcmp.log" >&2
        failures=$((failures + 1))
    fi
    statistics=$(LC_ALL=C msgfmt --check --statistics -o /dev/null "$catalogue" 2>&1)
    case "$statistics" in
        *untranslated* | *fuzzy*)
            echo "FAIL: po/$language.po: $statistics" >&2
            failures=$((failures + 1))
            ;;
    esac
    echo "po/$language.po: $statistics"
done
[ "$failures" -eq 0 ]
