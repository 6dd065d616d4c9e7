#!/bin/sh
# Many small files through the tool against copying them and flushing the copies:
#   bench/small_files.sh [TOOL] [FOLDER] [RUNS]
# makes 2,000 files of 3 KB under FOLDER (default /var/tmp; it must be on a real disk, not
# tmpfs, or the flushes cost nothing), then times with farm-bench, in pairs,
#   kestrune-cli encrypt -k key -O out in/*      against      cp in/* out/ && sync
# each into a fresh empty folder. The tool flushes every result before it takes its name and
# the folder after it, as it always does; cp's copies are flushed by the one sync.
set -eu
tool=$(realpath "${1:-build/app/cli/kestrune-cli}")
parent=${2:-/var/tmp}
runs=${3:-10}
command -v farm-bench >/dev/null || { echo "small_files.sh: farm-bench is needed" >&2; exit 2; }
if [ "$(stat -f -c %T "$parent")" = tmpfs ]; then
    echo "small_files.sh: $parent is tmpfs; give a folder on a disk" >&2
    exit 2
fi
work=$(mktemp -d "$parent/kestrune-small-files.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir in
i=0
while [ $i -lt 2000 ]; do
    head -c 3072 /dev/urandom > "in/f$(printf %04d $i)"
    i=$((i + 1))
done
printf 'bench key\n' > key
sync
# Each run writes into a folder of its own, so that no run pays for removing the last one's.
farm-bench -n "$runs" --timeout 600 \
    --vs "sh -c 'd=\$(mktemp -d cp.XXXXXX) && cp in/* \"\$d\"/ && sync'" \
    -- sh -c "d=\$(mktemp -d kes.XXXXXX) && '$tool' encrypt -k key -O \"\$d\" in/*"
