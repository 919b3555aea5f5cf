#!/usr/bin/env bash
# Times `ktpic extract` of all the pictures of one large file (500 MB by default, eleven
# 4096 x 4096 pictures), and its peak memory, against another ktpic (BEFORE=path/to/ktpic)
# when one is given. Checks that the file comes back whole, outside the timings.
# Target: peak memory under 0.3 times the file, time no worse than before.
# Usage: bench/compare_extract_many.sh [BUILD_DIR]   (default build/bench, built in Release)
# Settings: SIZE (bytes, 500000000), RUNS (3), BEFORE (another ktpic to compare with).
set -euo pipefail
. "$(dirname "$0")/timing.sh"
prepare "${1:-build/bench}" ktpic
size=${SIZE:-500000000}
runs=${RUNS:-3}

head -c "$size" /dev/urandom > "$work/big.bin"
mkdir "$work/pics"
"$ktpic" generate -C "$work/pics" "$work/big.bin" >/dev/null
pictures=("$work"/pics/*.bmp)
echo "file: $size bytes in ${#pictures[@]} pictures"

# Wall seconds and peak resident kilobytes of one extraction into a fresh folder.
measure() {
  local program=$1 out="$work/out"
  rm -rf "$out" && mkdir "$out"
  /usr/bin/time -f '%e %M' -o "$work/time" "$program" extract -C "$out" "${pictures[@]}" >/dev/null 2>"$work/err" ||
    { echo "failed: $program" >&2; cat "$work/err" >&2; return 1; }
  cmp -s "$out/big.bin" "$work/big.bin" || { echo "not whole: $program" >&2; return 1; }
  cat "$work/time"
}

report() {
  local label=$1 s k
  read -r s k < <(best_of measure "$2")
  awk -v l="$label" -v s="$s" -v k="$k" -v n="$size" \
    'BEGIN { printf "%-8s %7.2f s  peak %7.1f MB  (%.2f x the file)\n", l, s, k / 1024, k * 1024 / n }'
}

[ -n "${BEFORE:-}" ] && report before "$BEFORE"
report after "$ktpic"
