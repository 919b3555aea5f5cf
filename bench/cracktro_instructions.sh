#!/usr/bin/env bash
# Instructions one panel frame costs on llvmpipe, everything on one thread (LP_NUM_THREADS=0):
# callgrind counts the frames that cracktro_bench --frames draws after its warm-up.
#
# usage: bench/cracktro_instructions.sh [BUILD_DIR] [FRAMES]    (defaults: build/release-ci 120)
set -euo pipefail
. "$(dirname "$0")/timing.sh"
built bench "${1:-build/release-ci}" bench/cracktro_bench
frames=${2:-120}
command -v valgrind >/dev/null || { echo "needs valgrind (apt-get install valgrind)" >&2; exit 2; }

out=$(mktemp)
trap 'rm -f "$out"' EXIT
LP_NUM_THREADS=0 GALLIUM_DRIVER=llvmpipe valgrind --tool=callgrind --callgrind-out-file="$out" \
  --toggle-collect='*measured_frames*' "$bench" --frames "$frames" 2>/dev/null
awk -v frames="$frames" '/^summary:/ || /^totals:/ { total = $2 } END {
  printf "panel frame, 295 x 148: %.2f M instructions (callgrind, %d frames, LP_NUM_THREADS=0)\n", total / frames / 1e6, frames
}' "$out"
