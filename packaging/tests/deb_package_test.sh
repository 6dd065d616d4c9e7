#!/bin/bash
# Builds the .deb from a finished build tree, unpacks it into a scratch root and
# checks that what a user would install is complete and works: both programs,
# the menu entry, the software centre entry (AppStream), the icons, the manual
# pages, the package documents, the control fields, and a real encrypt/decrypt
# round trip with the unpacked tool, and the page (kestrune.html) when it was built: always
# with KESTRUNE_REQUIRE_PAGE=1, as `make test` sets it after building the page.
#
# usage: deb_package_test.sh BUILD_DIR VERSION PACKAGING_SOURCE_DIR CPACK [PAGE]
set -u

if [ $# -lt 4 ] || [ $# -gt 5 ]; then
    echo "usage: $0 BUILD_DIR VERSION PACKAGING_SOURCE_DIR CPACK [PAGE]" >&2
    exit 2
fi
build_dir=$1
version=$2
source_dir=$3
cpack=$4
page=${5:-}

# The reverse-DNS id that names the menu entry and the AppStream component.
app_id=io.github.kestrune.kestrune

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
die() {
    echo "FAIL: $*" >&2
    exit 1
}

for tool in dpkg-deb desktop-file-validate appstreamcli man file gzip lintian; do
    command -v "$tool" >/dev/null 2>&1 || die "'$tool' is not installed (make deps installs it)"
done

scratch=$(mktemp -d "${TMPDIR:-/tmp}/kestrune-deb-test.XXXXXX") || die "cannot create a scratch directory"
trap 'rm -rf "$scratch"' EXIT

# --- Build the package -------------------------------------------------------
# A separate output directory, so the test never touches a package `make
# package` left in the build tree.
if ! "$cpack" --config "$build_dir/CPackConfig.cmake" -G DEB -B "$scratch/out" >"$scratch/cpack.log" 2>&1; then
    cat "$scratch/cpack.log" >&2
    die "cpack failed"
fi
shopt -s nullglob
debs=("$scratch/out"/kestrune_"$version"_*.deb)
shopt -u nullglob
[ ${#debs[@]} -eq 1 ] || { ls -l "$scratch/out" >&2; die "expected one kestrune_${version}_*.deb, found ${#debs[@]}"; }
deb=${debs[0]}
echo "built $(basename "$deb")"

# --- Control fields ----------------------------------------------------------
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = kestrune ] || fail "Package is '$(field Package)', want kestrune"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', want $version"
[ "$(field Section)" = utils ] || fail "Section is '$(field Section)', want utils"
[ -n "$(field Maintainer)" ] || fail "Maintainer is empty"
description=$(field Description)
[ "$(printf '%s\n' "$description" | wc -l)" -ge 3 ] || fail "Description has no long part: '$description'"
depends=$(field Depends)
# Each Depends entry, without its version constraint.
depend_names=$(printf '%s\n' "$depends" | tr ',' '\n' | sed -e 's/([^)]*)//g' -e 's/^ *//' -e 's/ *$//')
for package in libqt6widgets6 libqt6gui6 libqt6core6 qt6-qpa-plugins; do
    printf '%s\n' "$depend_names" | grep -qx "$package" || fail "Depends lacks $package: $depends"
done
printf '%s\n' "$depend_names" | grep -Eq '^fonts-wqy-microhei *\| *fonts-noto-cjk$' \
    || fail "Depends lacks a CJK font alternative: $depends"
# Text that round-trips exactly should also be readable: emoji and the rarer ideographs of the
# CJK extension planes (U+20000 and up) have no glyphs in the fonts the package depends on.
recommends=$(field Recommends)
recommend_names=$(printf '%s\n' "$recommends" | tr ',' '\n' | sed -e 's/([^)]*)//g' -e 's/^ *//' -e 's/ *$//')
for package in fonts-noto-color-emoji fonts-hanazono qt6-translations-l10n; do
    printf '%s\n' "$recommend_names" | grep -qx "$package" || fail "Recommends lacks $package: $recommends"
done

# Every entry owned by root, directories and programs 0755, everything else 0644.
dpkg-deb -c "$deb" >"$scratch/contents" || die "dpkg-deb -c failed"
while read -r mode owner _ _ _ path _; do
    [ "$owner" = root/root ] || fail "$path is owned by $owner"
    case "$mode:$path" in
        d*) [ "$mode" = drwxr-xr-x ] || fail "directory $path has mode $mode" ;;
        *:./usr/bin/*) [ "$mode" = -rwxr-xr-x ] || fail "program $path has mode $mode" ;;
        *) [ "$mode" = -rw-r--r-- ] || fail "file $path has mode $mode" ;;
    esac
done <"$scratch/contents"

# --- Unpacked files ------------------------------------------------------------
root=$scratch/root
dpkg-deb -x "$deb" "$root" || die "dpkg-deb -x failed"

expect_type() { # path, pattern `file -b` must match
    if [ ! -f "$root/$1" ]; then
        fail "missing /$1"
    elif ! file -b "$root/$1" | grep -Eq "$2"; then
        fail "/$1 is '$(file -b "$root/$1")', expected /$2/"
    fi
}
for program in kestrune kestrune-cli; do
    expect_type "usr/bin/$program" '^ELF .*executable.*, stripped'
    if [ -f "$root/usr/bin/$program" ] && ldd "$root/usr/bin/$program" | grep -q 'not found'; then
        fail "/usr/bin/$program needs libraries that are not installed: $(ldd "$root/usr/bin/$program" | grep 'not found')"
    fi
done
expect_type "usr/share/applications/$app_id.desktop" 'text'
expect_type "usr/share/metainfo/$app_id.metainfo.xml" 'XML'
expect_type usr/share/icons/hicolor/scalable/apps/kestrune.svg 'SVG'
for size in 16 32 48 64 128 256; do
    expect_type "usr/share/icons/hicolor/${size}x${size}/apps/kestrune.png" "^PNG image data, $size x $size,"
done
expect_type usr/share/man/man1/kestrune-cli.1.gz '^gzip compressed data, max compression'
expect_type usr/share/man/man1/kestrune.1.gz '^gzip compressed data, max compression'
expect_type usr/share/doc/kestrune/changelog.gz '^gzip compressed data, max compression'
expect_type usr/share/doc/kestrune/copyright 'text'
expect_type usr/share/bash-completion/completions/kestrune-cli 'text'
# The page, byte for byte as it was built.
if [ -n "$page" ] && [ -f "$page" ]; then
    expect_type usr/share/kestrune/web/kestrune.html 'HTML'
    if [ -f "$root/usr/share/kestrune/web/kestrune.html" ]; then
        cmp -s "$page" "$root/usr/share/kestrune/web/kestrune.html" \
            || fail "/usr/share/kestrune/web/kestrune.html differs from $page"
    fi
elif [ "${KESTRUNE_REQUIRE_PAGE:-0}" = 1 ]; then
    fail "the page ${page:-(none named)} was not built (make web), so the package lacks it"
else
    echo "note: the page was not built (make web); the package goes without it"
fi

changelog_version=$(gzip -dc "$root/usr/share/doc/kestrune/changelog.gz" 2>/dev/null | sed -n '1s/^kestrune (\([^)]*\)).*/\1/p')
[ "$changelog_version" = "$version" ] \
    || fail "the changelog's newest entry is for '$changelog_version'; add one for $version to packaging/changelog"

# --- Menu entry ------------------------------------------------------------------
desktop=$root/usr/share/applications/$app_id.desktop
if [ -f "$desktop" ]; then
    desktop-file-validate "$desktop" >"$scratch/validate.log" 2>&1 || { cat "$scratch/validate.log" >&2; fail "desktop-file-validate rejects $app_id.desktop"; }
    entry() { sed -n "s/^$1=//p" "$desktop"; }
    [ "$(entry Exec)" = "kestrune %F" ] || fail "Exec is '$(entry Exec)', want 'kestrune %F'"
    [ -f "$root/usr/bin/$(entry Exec | cut -d' ' -f1)" ] || fail "Exec names '$(entry Exec)', which the package does not install"
    [ "$(entry MimeType)" = "application/x-kestrune-block;application/x-kestrune-armored-block;" ] \
        || fail "MimeType is '$(entry MimeType)'"
    [ "$(entry Icon)" = kestrune ] || fail "Icon is '$(entry Icon)', want kestrune"
    [ "$(entry 'Name\[zh_CN\]')" = "Kestrune动态加解密" ] || fail "Name[zh_CN] is '$(entry 'Name\[zh_CN\]')'"
    [ "$(entry Categories)" = "Utility;Security;" ] || fail "Categories is '$(entry Categories)'"
fi

# --- The blocks' file type --------------------------------------------------------
# What a file manager sees once the package is in: the unpacked tree's MIME and menu caches are
# built as the dpkg triggers of shared-mime-info and desktop-file-utils build the system's, and
# xdg-mime is asked with only that tree and the system's own types in its search path.
mime_xml=$root/usr/share/mime/packages/$app_id.xml
if [ ! -f "$mime_xml" ]; then
    fail "the package installs no MIME type for blocks (usr/share/mime/packages/$app_id.xml)"
elif ! command -v update-mime-database >/dev/null || ! command -v xdg-mime >/dev/null \
    || ! command -v update-desktop-database >/dev/null || ! command -v mimetype >/dev/null; then
    fail "shared-mime-info, xdg-utils, desktop-file-utils or libfile-mimeinfo-perl is not installed (make deps installs them)"
else
    mime_data=$scratch/mime-data
    mkdir -p "$mime_data"
    cp -r "$root/usr/share/mime" "$root/usr/share/applications" "$mime_data/"
    cp -r /usr/share/mime/packages/. "$mime_data/mime/packages/"
    update-mime-database "$mime_data/mime" >"$scratch/mime.log" 2>&1 || { cat "$scratch/mime.log" >&2; fail "update-mime-database rejects $app_id.xml"; }
    update-desktop-database "$mime_data/applications" >>"$scratch/mime.log" 2>&1 || fail "update-desktop-database failed"
    samples=$scratch/samples
    mkdir -p "$samples"
    printf 'plain words\n' >"$samples/notes.txt"
    "$root/usr/bin/kestrune-cli" encrypt -o "$samples/report.kes" "$samples/notes.txt" 2>>"$scratch/mime.log" \
        || fail "kestrune-cli could not make a sample block"
    "$root/usr/bin/kestrune-cli" encrypt -a -o "$samples/mail" "$samples/notes.txt" 2>>"$scratch/mime.log" \
        || fail "kestrune-cli could not make a sample armored block"
    # An armored block further down a text is known by its name alone: .kes.txt wins over .txt.
    { printf 'Forwarded:\n\n'; cat "$samples/mail"; } >"$samples/reply.kes.txt"
    # The generic desktop's xdg-mime (no desktop session named), which asks File::MimeInfo.
    query() {
        env -u XDG_CURRENT_DESKTOP -u DESKTOP_SESSION -u KDE_FULL_SESSION -u GNOME_DESKTOP_SESSION_ID \
            HOME="$scratch" XDG_DATA_HOME="$mime_data" XDG_DATA_DIRS="$mime_data" XDG_CONFIG_HOME="$scratch/config" \
            xdg-mime query "$@" 2>>"$scratch/mime.log"
    }
    # file name -> type -> the desktop entry that opens it
    for case in "report.kes application/x-kestrune-block" "mail application/x-kestrune-armored-block" \
                "reply.kes.txt application/x-kestrune-armored-block"; do
        set -- $case
        type=$(query filetype "$samples/$1")
        [ "$type" = "$2" ] || fail "xdg-mime query filetype $1: '$type', want $2"
        default=$(query default "$2")
        [ "$default" = "$app_id.desktop" ] || fail "xdg-mime query default $2: '$default', want $app_id.desktop"
    done
    type=$(query filetype "$samples/notes.txt")
    [ "$type" = text/plain ] || fail "xdg-mime query filetype notes.txt: '$type', want text/plain"
    grep -q '<generic-icon name="kestrune"/>' "$mime_xml" || fail "the blocks' type names no icon"
fi

# --- The tool's Chinese catalogue ------------------------------------------------------
catalogue=$root/usr/share/locale/zh_CN/LC_MESSAGES/kestrune-cli.mo
if [ ! -f "$catalogue" ]; then
    fail "the package installs no Chinese catalogue (usr/share/locale/zh_CN/LC_MESSAGES/kestrune-cli.mo)"
else
    # The installed program finds it beside itself (<prefix>/share/locale), here in the unpacked tree.
    said=$(env -u LC_ALL -u LC_MESSAGES LANGUAGE=zh_CN LANG=C.UTF-8 "$root/usr/bin/kestrune-cli" frobnicate 2>&1)
    case "$said" in
        *未知命令*) ;;
        *) fail "kestrune-cli under LANGUAGE=zh_CN does not speak Chinese: $said" ;;
    esac
    # The window's entry reads the same catalogue, also without a display.
    said=$(env -u LC_ALL -u LC_MESSAGES -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM LANGUAGE=zh_CN LANG=C.UTF-8 "$root/usr/bin/kestrune" --help 2>&1)
    case "$said" in
        *用法*) ;;
        *) fail "kestrune --help under LANGUAGE=zh_CN is not in Chinese: $said" ;;
    esac
    said=$(env -u LC_ALL -u LC_MESSAGES -u LANGUAGE LANG=C "$root/usr/bin/kestrune-cli" frobnicate 2>&1)
    case "$said" in
        *"unknown command"*) ;;
        *) fail "kestrune-cli under LANG=C does not speak English: $said" ;;
    esac
fi

# --- Software centre entry ---------------------------------------------------------
metainfo=$root/usr/share/metainfo/$app_id.metainfo.xml
if [ -f "$metainfo" ]; then
    # Every hint counts, pedantic ones included; --no-net: the screenshot's address is not
    # fetched, the test runs offline.
    if ! appstreamcli validate --pedantic --no-net --explain "$metainfo" >"$scratch/appstream.log" 2>&1 \
        || grep -Eq '^ *[EWIP]: ' "$scratch/appstream.log"; then
        cat "$scratch/appstream.log" >&2
        fail "appstreamcli validate --pedantic rejects or warns about $app_id.metainfo.xml"
    fi
    # The whole installed tree: the component finds its menu entry, and the entry its icon.
    if ! appstreamcli validate-tree --pedantic --no-net "$root/usr" >"$scratch/appstream-tree.log" 2>&1 \
        || grep -Eq '^ *[EWIP]: ' "$scratch/appstream-tree.log"; then
        cat "$scratch/appstream-tree.log" >&2
        fail "appstreamcli validate-tree --pedantic finds problems in the installed tree"
    fi
    tag() { sed -n "s|^ *<$1>\(.*\)</$1>\$|\1|p" "$metainfo" | head -n 1; }
    [ "$(tag id)" = "$app_id" ] || fail "the component's id is '$(tag id)', want $app_id"
    launchable=$(sed -n 's|.*<launchable type="desktop-id">\(.*\)</launchable>.*|\1|p' "$metainfo")
    [ "$launchable" = "$app_id.desktop" ] || fail "the component launches '$launchable', want $app_id.desktop"
    [ "$(tag project_license)" = MIT ] || fail "project_license is '$(tag project_license)', packaging/copyright says MIT"
    grep -q '<name xml:lang="zh_CN">Kestrune动态加解密</name>' "$metainfo" || fail "the component has no Chinese name"
    grep -q '<summary xml:lang="zh_CN">' "$metainfo" || fail "the component has no Chinese summary"
    grep -q '<content_rating type="oars-1.1"' "$metainfo" || fail "the component has no OARS content rating"
    grep -q "<release version=\"$version\"" "$metainfo" || fail "the component names no release $version"
fi

# --- The unpacked tool ----------------------------------------------------------
cli=$root/usr/bin/kestrune-cli
if [ -x "$cli" ]; then
    version_output=$("$cli" --version 2>&1) || fail "kestrune-cli --version exits with $?"
    printf '%s\n' "$version_output" | grep -Eq "(^|[^0-9.])${version//./\\.}([^0-9.]|$)" \
        || fail "kestrune-cli --version prints '$version_output', not $version"

    # Bytes a text round trip would not exercise: zeros, high bytes, no final newline.
    work=$scratch/work
    mkdir -p "$work"
    printf 'Kestrune round trip\n\000\001\377\200 中文 end' >"$work/plain.bin"
    printf 'a key text for the test\n' >"$work/key.txt"
    printf 'some other key\n' >"$work/other-key.txt"

    if ! "$cli" encrypt -k "$work/key.txt" -o "$work/block.bin" "$work/plain.bin"; then
        fail "kestrune-cli encrypt exits with $?"
    elif ! "$cli" decrypt -k "$work/key.txt" -o "$work/decrypted.bin" "$work/block.bin"; then
        fail "kestrune-cli decrypt exits with $?"
    else
        plain_size=$(stat -c %s "$work/plain.bin")
        block_size=$(stat -c %s "$work/block.bin")
        [ "$block_size" -eq $((plain_size + 8)) ] \
            || fail "a $plain_size-byte file encrypts to $block_size bytes, want an 8-byte header more"
        cmp -s "$work/plain.bin" <(tail -c "$plain_size" "$work/block.bin") \
            && fail "the block's body is the plain text itself"
        cmp -s "$work/plain.bin" "$work/decrypted.bin" || fail "decrypting the block does not give back the file"

        "$cli" decrypt -k "$work/other-key.txt" -o "$work/wrong.bin" "$work/block.bin" \
            || fail "kestrune-cli decrypt with another key exits with $?"
        cmp -s "$work/plain.bin" "$work/wrong.bin" && fail "another key decrypts the block too"
    fi

    # The same through a pipe.
    piped=$("$cli" encrypt -k "$work/key.txt" <"$work/plain.bin" | "$cli" decrypt -k "$work/key.txt" | od -An -tx1)
    [ "$piped" = "$(od -An -tx1 "$work/plain.bin")" ] || fail "encrypting and decrypting through a pipe does not give back the input"

    "$cli" frobnicate >/dev/null 2>&1
    status=$?
    [ $status -eq 2 ] || fail "kestrune-cli with an unknown command exits with $status, want 2"

    # Every option the tool's own help names is documented in its manual page.
    help_options=$("$cli" --help 2>&1 | grep -oE '(^|[[:space:][|])--?[a-zA-Z][a-zA-Z-]*' | sed 's/^[[:space:][|]*//' | sort -u)
    [ -n "$help_options" ] || fail "kestrune-cli --help names no options"
    manual=$(MANWIDTH=80 man -l "$root/usr/share/man/man1/kestrune-cli.1.gz" 2>/dev/null | col -b)
    for option in $help_options; do
        # As a word of its own: -h inside --help does not count.
        printf '%s\n' "$manual" | grep -Eq -- "(^|[^[:alnum:]-])$option([^[:alnum:]-]|\$)" \
            || fail "kestrune-cli --help names $option, the manual page does not"
    done
fi

# --- Manual pages -----------------------------------------------------------------
for page in kestrune-cli kestrune; do
    gz=$root/usr/share/man/man1/$page.1.gz
    [ -f "$gz" ] || continue
    # man reports groff's warnings (bad requests, overlong lines) on stderr.
    rendered=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$gz" 2>"$scratch/man.err" | col -b)
    [ -s "$scratch/man.err" ] && { cat "$scratch/man.err" >&2; fail "man -l warns about $page.1"; }
    for section in NAME SYNOPSIS DESCRIPTION; do
        printf '%s\n' "$rendered" | grep -q "^$section" || fail "$page.1 has no $section section"
    done
    printf '%s\n' "$rendered" | grep -Eq "^ +$page - " || fail "$page.1's NAME line does not name $page"
    printf '%s\n' "$rendered" | tail -n 1 | grep -qF "Kestrune $version" \
        || fail "$page.1's footer does not give version $version: $(printf '%s\n' "$rendered" | tail -n 1)"
done
manual=$(MANWIDTH=80 man -l "$root/usr/share/man/man1/kestrune-cli.1.gz" 2>/dev/null | col -b)
for section in OPTIONS "EXIT STATUS" SECURITY EXAMPLES "SEE ALSO"; do
    printf '%s\n' "$manual" | grep -q "^$section" || fail "kestrune-cli.1 has no $section section"
done

# --- lintian -----------------------------------------------------------------------
if ! lintian --fail-on error "$deb" >"$scratch/lintian.log" 2>&1; then
    cat "$scratch/lintian.log" >&2
    fail "lintian reports errors"
else
    cat "$scratch/lintian.log"
fi

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed" >&2
    exit 1
fi
echo "kestrune_${version} package checks passed"
