#!/usr/bin/env bash
# Times `ktpic generate` on a 48 MiB file at 4096 x 4096 against SOIL's BMP save alone on the
# same picture and against ImageMagick writing the same bytes as a BMP. Reports the share of the
# time that is the codec's own work (everything but SOIL's save) and the peak memory.
# Usage: bench/compare_generate.sh [BUILD_DIR]   (default build/bench, built in Release)
set -euo pipefail
. "$(dirname "$0")/timing.sh"
prepare "${1:-build/bench}" ktpic soil_save_timer
timer=$(realpath "$build/bench/soil_save_timer")
size=$((4096 * 4096 * 3))   # 48 MiB, exactly the bytes of one 4096 x 4096 picture
head -c "$size" /dev/urandom > "$work/input.bin"
runs=${RUNS:-3}


# ktpic generate, whole command: wall seconds and peak resident kilobytes.
gen_times=(); gen_rss=()
for _ in $(seq "$runs"); do
  rm -f "$work"/*.bmp
  /usr/bin/time -f "%e %M" -o "$work/time" "$ktpic" generate -C "$work" "$work/input.bin" >/dev/null
  read -r t m < "$work/time"; gen_times+=("$t"); gen_rss+=("$m")
done
gen=$(printf '%s\n' "${gen_times[@]}" | best)
rss=$(printf '%s\n' "${gen_rss[@]}" | sort -n | tail -1)

# The first picture, as raw RGB, saved by SOIL alone (its in-process time of the save call).
soil_times=()
for _ in $(seq "$runs"); do
  soil_times+=("$("$timer" "$work/input.bin" 4096 4096 "$work/soil.bmp")")
done
soil=$(printf '%s\n' "${soil_times[@]}" | best)

# ImageMagick, the same bytes as a 24-bit BMP.
im_times=()
if command -v convert >/dev/null; then
  for _ in $(seq "$runs"); do
    /usr/bin/time -f "%e" -o "$work/time" convert -size 4096x4096 -depth 8 "rgb:$work/input.bin" "BMP3:$work/im.bmp"
    im_times+=("$(cat "$work/time")")
  done
fi
im=$(printf '%s\n' "${im_times[@]:-nan}" | best)

awk -v gen="$gen" -v soil="$soil" -v im="$im" -v rss="$rss" -v size="$size" 'BEGIN {
  own = gen - soil; if (own < 0) own = 0
  printf "ktpic generate, 48 MiB at 4096x4096 : %.3f s (best of runs)\n", gen
  printf "SOIL_save_image alone, same picture : %.3f s\n", soil
  printf "ImageMagick convert rgb: -> bmp      : %s s\n", im
  printf "codec own work (total - SOIL save)  : %.3f s = %.1f%% of the total (target < 15%%)\n", own, 100 * own / gen
  printf "peak memory                         : %.1f MiB = %.2f x the file (target < 3.2)\n", rss / 1024, rss * 1024 / size
}'
