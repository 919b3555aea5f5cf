#!/usr/bin/env bash
# Times `ktpic hide` against `steghide embed` on the same BMP carrier and payload, both with a
# passphrase (ktpic reads it with --password-file, steghide with -p), both writing a BMP.
# Checks that each hidden payload comes back, outside the timings.
# Target: ktpic hide at least 10 times faster than steghide embed.
# Usage: bench/compare_hide.sh [BUILD_DIR]   (default build/bench, built in Release)
# Settings: RUNS (3), SIDE (carrier width and height in pixels, 1024), PAYLOAD (bytes, 32768).
# steghide embeds far less than the SIDE x SIDE / 8 bytes it announces: 32 KiB in a 1024 x 1024
# noise carrier works, 64 KiB does not.
set -euo pipefail
. "$(dirname "$0")/timing.sh"
prepare "${1:-build/bench}" ktpic
for tool in steghide convert; do
  command -v "$tool" >/dev/null || { echo "$tool is needed" >&2; exit 2; }
done
runs=${RUNS:-3}
side=${SIDE:-1024}
payload=${PAYLOAD:-32768}

# A noise carrier as a 24-bit BMP, and a random payload.
head -c $((side * side * 3)) /dev/urandom > "$work/carrier.rgb"
convert -size "${side}x${side}" -depth 8 "rgb:$work/carrier.rgb" "BMP3:$work/carrier.bmp"
head -c "$payload" /dev/urandom > "$work/payload.bin"
printf 'bench pass\n' > "$work/pass"


kt_times=(); sh_times=()
for _ in $(seq "$runs"); do
  kt_times+=("$(timed "$ktpic" hide --password-file "$work/pass" -o "$work/kt.bmp" "$work/payload.bin" "$work/carrier.bmp")")
  sh_times+=("$(timed steghide embed -cf "$work/carrier.bmp" -ef "$work/payload.bin" -sf "$work/sh.bmp" -p "bench pass" -q -f)")
done

mkdir "$work/kt_out"
"$ktpic" extract --password-file "$work/pass" -C "$work/kt_out" "$work/kt.bmp" >/dev/null
cmp -s "$work/payload.bin" "$work/kt_out/payload.bin" || { echo "ktpic hide: payload not found again" >&2; exit 1; }
steghide extract -sf "$work/sh.bmp" -xf "$work/sh_out.bin" -p "bench pass" -q -f
cmp -s "$work/payload.bin" "$work/sh_out.bin" || { echo "steghide: payload not found again" >&2; exit 1; }

kt=$(printf '%s\n' "${kt_times[@]}" | best)
sh=$(printf '%s\n' "${sh_times[@]}" | best)
awk -v kt="$kt" -v sh="$sh" -v side="$side" -v payload="$payload" 'BEGIN {
  printf "carrier %dx%d BMP, payload %d bytes, with a passphrase (best of runs)\n", side, side, payload
  printf "ktpic hide     : %.3f s\n", kt
  printf "steghide embed : %.3f s\n", sh
  if (kt > 0) printf "steghide / ktpic: %.1f (target >= 10)\n", sh / kt
  else printf "steghide / ktpic: ktpic below the timer resolution (target >= 10)\n"
}'
