#!/usr/bin/env bash
# Sealed `ktpic generate --seal` and `ktpic extract` against the floor: `cat` of the same bytes
# into a new file. For each size, one random file is copied by cat, made into sealed pictures,
# and the pictures opened and extracted again; each step is timed (wall seconds) with its peak
# memory, and the file must come back whole. The password comes from a file, as a script
# gives it.
# Aims: each step within 4.0 x cat; peak memory under 128 MB plus the key derivation's 64 MiB.
# Needs about four times the largest size of free disk in TMPDIR (default /tmp).
# Usage: bench/compare_seal.sh [BUILD_DIR]   (default build/bench, built in Release)
# Settings: SIZES (bytes, default 300000000), RUNS (best of, default 1).
set -euo pipefail
. "$(dirname "$0")/timing.sh"
prepare "${1:-build/bench}" ktpic
sizes=${SIZES:-300000000}
runs=${RUNS:-1}
work_base=${TMPDIR:-/tmp}
data=$(mktemp -d "$work_base/ktpic-seal-XXXXXX")
trap 'rm -rf "$work" "$data"' EXIT

printf 'a password for the benchmark\n' > "$work/pw"
echo "ktpic: $ktpic"
for size in $sizes; do
  mkdir -p "$data/pics" "$data/out"
  head -c "$size" /dev/urandom > "$data/in.bin"

  clean='rm -f '"$data"'/copy.bin'
  read -r cat_s cat_k < <(measure sh -c 'exec cat "$1" > "$2"' sh "$data/in.bin" "$data/copy.bin")
  rm -f "$data/copy.bin"

  clean='rm -f '"$data"'/pics/*.bmp'
  read -r gen_s gen_k < <(measure "$ktpic" generate --seal --password-file "$work/pw" -C "$data/pics" "$data/in.bin")
  pictures=("$data"/pics/*.bmp)

  clean='rm -f '"$data"'/out/in.bin'
  read -r ext_s ext_k < <(measure "$ktpic" extract --password-file "$work/pw" -C "$data/out" "${pictures[@]}")
  if cmp -s "$data/out/in.bin" "$data/in.bin"; then whole=yes; else whole=NO; fi

  row "$size" cat "$cat_s" "$cat_k" "$cat_s"
  row "$size" generate "$gen_s" "$gen_k" "$cat_s"
  row "$size" extract "$ext_s" "$ext_k" "$cat_s"
  echo "${#pictures[@]} sealed pictures, file back whole: $whole"
  rm -rf "$data/pics" "$data/out" "$data/in.bin"
done
