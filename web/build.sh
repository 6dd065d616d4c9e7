#!/bin/sh
# Builds the page into BUILD_DIR (default build-web): web/build.sh [BUILD_DIR]
# Uses Debian's emscripten as packaged, with its prebuilt system libraries, so it works offline.
set -eu

source_dir=$(cd "$(dirname "$0")" && pwd)
build_dir=${1:-build-web}

if ! command -v emcmake >/dev/null 2>&1; then
    echo "web/build.sh: emscripten is missing (Debian package emscripten)" >&2
    exit 1
fi
if [ ! -f "$build_dir/build.ninja" ]; then
    emcmake cmake -S "$source_dir" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release
fi
cmake --build "$build_dir" -j "${JOBS:-2}"
echo "The page: $build_dir/kestrune.html"
