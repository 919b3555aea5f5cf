#!/usr/bin/env bash
# Times `ktpic extract` of a 4096 x 4096 picture holding one 48 MiB file against ImageMagick
# decoding the same picture to raw RGB (`convert pic.bmp -depth 8 rgb:out`). Also times
# `ktpic info` on it (load and scan, nothing written), to show where extraction spends its time.
# Target: extraction no slower than ImageMagick's decode.
# Usage: bench/compare_extract.sh [BUILD_DIR]   (default build/bench, built in Release)
set -euo pipefail
. "$(dirname "$0")/timing.sh"
prepare "${1:-build/bench}" ktpic
command -v convert >/dev/null || { echo "ImageMagick's convert is needed" >&2; exit 2; }
runs=${RUNS:-3}

# The largest file that generate keeps in one 4096 x 4096 picture (it cuts a part once it
# outgrows the maximum rectangle less a row). No zero bytes, so nothing is trimmed or cut.
size=$((4096 * 4095 * 3))
head -c "$size" /dev/urandom | tr '\0' '\1' > "$work/large.bin"
"$ktpic" generate -C "$work" -o pic "$work/large.bin" >/dev/null
pic=$work/pic.bmp
[ -f "$pic" ] || { echo "ktpic generate wrote no single picture" >&2; exit 1; }
mkdir "$work/out"


ext_times=(); info_times=(); im_times=()
for _ in $(seq "$runs"); do
  rm -f "$work/out/large.bin"
  ext_times+=("$(timed "$ktpic" extract -C "$work/out" "$pic")")
  info_times+=("$(timed "$ktpic" info "$pic")")
  im_times+=("$(timed convert "$pic" -depth 8 "rgb:$work/im.rgb")")
done
cmp -s "$work/large.bin" "$work/out/large.bin" || { echo "ktpic extract did not give the file back" >&2; exit 1; }
ext=$(printf '%s\n' "${ext_times[@]}" | best)
info=$(printf '%s\n' "${info_times[@]}" | best)
im=$(printf '%s\n' "${im_times[@]}" | best)

awk -v ext="$ext" -v info="$info" -v im="$im" 'BEGIN {
  printf "ktpic extract, 4096x4096, 48 MiB file : %.3f s (best of runs)\n", ext
  printf "ktpic info, same picture (load, scan) : %.3f s\n", info
  printf "ImageMagick convert bmp -> rgb:       : %.3f s\n", im
  printf "extract / ImageMagick                 : %.2f (target <= 1.00)\n", ext / im
}'
