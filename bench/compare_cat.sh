#!/usr/bin/env bash
# `ktpic generate` and `ktpic extract` against the floor: `cat` of the same bytes into a new
# file (read once, written once through the page cache). For each size, one random file is
# copied by cat, made into pictures, and the pictures extracted again; each step is timed (wall
# seconds) with its peak memory, side by side in one run, and the file must come back whole.
# Aims: each step within 3 x cat; peak memory under 128 MB whatever the file's size.
# Needs about four times the largest size of free disk in TMPDIR (default /tmp).
# Usage: bench/compare_cat.sh [BUILD_DIR]   (default build/bench, built in Release)
# Settings: SIZES (bytes, default "300000000 1073741824"), RUNS (best of, default 1).
set -euo pipefail
. "$(dirname "$0")/timing.sh"
prepare "${1:-build/bench}" ktpic
sizes=${SIZES:-300000000 1073741824}
runs=${RUNS:-1}

echo "ktpic: $ktpic"
for size in $sizes; do
  mkdir -p "$work/pics" "$work/out"
  head -c "$size" /dev/urandom > "$work/in.bin"

  clean='rm -f '"$work"'/copy.bin'
  read -r cat_s cat_k < <(measure sh -c 'exec cat "$1" > "$2"' sh "$work/in.bin" "$work/copy.bin")
  rm -f "$work/copy.bin"

  clean='rm -f '"$work"'/pics/*.bmp'
  read -r gen_s gen_k < <(measure "$ktpic" generate -C "$work/pics" "$work/in.bin")
  pictures=("$work"/pics/*.bmp)

  clean='rm -f '"$work"'/out/in.bin'
  read -r ext_s ext_k < <(measure "$ktpic" extract -C "$work/out" "${pictures[@]}")
  if cmp -s "$work/out/in.bin" "$work/in.bin"; then whole=yes; else whole=NO; fi

  row "$size" cat "$cat_s" "$cat_k" "$cat_s"
  row "$size" generate "$gen_s" "$gen_k" "$cat_s"
  row "$size" extract "$ext_s" "$ext_k" "$cat_s"
  echo "${#pictures[@]} pictures, file back whole: $whole"
  rm -rf "$work/pics" "$work/out" "$work/in.bin"
done
