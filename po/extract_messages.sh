#!/bin/sh
# Writes the template of kestrune-cli's messages (a .pot) from its sources: the texts marked with
# _(), N_() and n_() (app/cli/translation.h), the tool's and those of the window's entry (its
# --help and its words before the window opens), which reads the same catalogue. A new catalogue starts from it (msginit), an
# existing one takes its new messages from it (msgmerge).
#
# usage: extract_messages.sh SOURCE_DIR OUTPUT.pot
set -eu
source_dir=$1
output=$2
cd "$source_dir"
xgettext --language=C++ --from-code=UTF-8 --keyword=_ --keyword=N_ --keyword=n_:1,2 \
    --add-comments=TRANSLATORS: --package-name=kestrune-cli \
    --msgid-bugs-address=maintainers@kestrune.example --sort-by-file \
    -o "$output" app/cli/*.cpp app/cli/*.h app/window/main.cpp
