#!/usr/bin/env bash
# One round trip of a large file, just under 4 GiB by default: `ktpic generate` of the file,
# then `ktpic extract` of all its pictures, each timed with its peak memory, and whether the
# file came back whole. Needs about three times SIZE of free disk in /tmp (TMPDIR).
# Usage: bench/round_trip_large.sh [BUILD_DIR]   (default build/bench, built in Release)
# Settings: SIZE (bytes, 4294967000).
set -euo pipefail
. "$(dirname "$0")/timing.sh"
prepare "${1:-build/bench}" ktpic
size=${SIZE:-4294967000}

step() {
  local label=$1
  shift
  /usr/bin/time -f '%e %M' -o "$work/time" "$@" >/dev/null 2>"$work/err" ||
    { echo "$label failed" >&2; cat "$work/err" >&2; exit 1; }
  read -r s k < "$work/time"
  awk -v l="$label" -v s="$s" -v k="$k" -v n="$size" \
    'BEGIN { printf "%-8s %8.1f s  peak %8.1f MB  (%.2f x the file)\n", l, s, k / 1024, k * 1024 / n }'
}

head -c "$size" /dev/urandom > "$work/big.bin"
mkdir "$work/pics" "$work/out"
echo "file: $size bytes"
step generate "$ktpic" generate -C "$work/pics" "$work/big.bin"
pictures=("$work"/pics/*.bmp)
echo "pictures: ${#pictures[@]}"
step extract "$ktpic" extract -C "$work/out" "${pictures[@]}"
if cmp -s "$work/out/big.bin" "$work/big.bin"; then echo "whole: yes"; else echo "whole: NO"; exit 1; fi
