#!/usr/bin/env bash
# The desktop program on Xvfb with Mesa's llvmpipe and its music playing (SDL's dummy driver,
# which plays in real time):
#   start-up: from the process's start to its first panel frame, best and median of RUNS runs
#             (the aim: under 300 ms);
#   idle:     processor use while it sits idle with the panel and the music (the aim: under
#             10 % of one core); the X server's share is shown beside it.
#
# usage: bench/ktpicture.sh [BUILD_DIR] [SECONDS] [RUNS]    (defaults: build/release-ci 20 10)
set -euo pipefail
. "$(dirname "$0")/timing.sh"
built ktpicture "${1:-build/release-ci}" shell/ktpicture
seconds=${2:-20}
runs=${3:-10}

source bench/xvfb_cpu.sh
start_xvfb

# Start-up to the first frame, as the program measures it from its own start.
for _ in $(seq "$runs"); do
  # The program ends with its status 173.
  (cd "$scratch" && "$OLDPWD/$ktpicture" --frames 1 || true) | sed -n 's/.*first frame at \([0-9-]*\) ms.*/\1/p'
done >"$scratch/startup"
sort -n "$scratch/startup" | awk '{ v[NR] = $1 } END {
  printf "ktpicture start-up to the first frame: best %d ms, median %d ms (%d runs)\n", v[1], v[int((NR + 1) / 2)], NR
}'

(cd "$scratch" && exec "$OLDPWD/$ktpicture" --seconds $((seconds + 4))) >"$scratch/stats" &
program_pid=$!
measure_idle "ktpicture idle" "$seconds"
cat "$scratch/stats"
