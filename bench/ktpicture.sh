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
cd "$(dirname "$0")/.."
build=${1:-build/release-ci}
seconds=${2:-20}
runs=${3:-10}
ktpicture=$build/shell/ktpicture
[ -x "$ktpicture" ] || { echo "no $ktpicture: build the ktpicture target first" >&2; exit 2; }

scratch=$(mktemp -d)
xvfb_pid=""
program_pid=""
finish() {
  [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$scratch"
}
trap finish EXIT

Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$scratch/display" 2>/dev/null &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$scratch/display" ] && break; sleep 0.1; done
[ -s "$scratch/display" ] || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -1 "$scratch/display")"
export SDL_AUDIODRIVER=dummy GALLIUM_DRIVER=llvmpipe

# Start-up to the first frame, as the program measures it from its own start.
for _ in $(seq "$runs"); do
  # The program ends with its status 173.
  (cd "$scratch" && "$OLDPWD/$ktpicture" --frames 1 || true) | sed -n 's/.*first frame at \([0-9-]*\) ms.*/\1/p'
done >"$scratch/startup"
sort -n "$scratch/startup" | awk '{ v[NR] = $1 } END {
  printf "ktpicture start-up to the first frame: best %d ms, median %d ms (%d runs)\n", v[1], v[int((NR + 1) / 2)], NR
}'

# Processor ticks (user + system, every thread) of a process so far.
ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }

(cd "$scratch" && exec "$OLDPWD/$ktpicture" --seconds $((seconds + 4))) >"$scratch/stats" &
program_pid=$!
sleep 2  # start-up is not counted
p0=$(ticks "$program_pid"); x0=$(ticks "$xvfb_pid"); t0=$(date +%s.%N)
sleep "$seconds"
p1=$(ticks "$program_pid"); x1=$(ticks "$xvfb_pid"); t1=$(date +%s.%N)
wait "$program_pid" || true
program_pid=""

hz=$(getconf CLK_TCK)
awk -v p="$((p1 - p0))" -v x="$((x1 - x0))" -v hz="$hz" -v t0="$t0" -v t1="$t1" 'BEGIN {
  wall = t1 - t0
  printf "ktpicture idle: %.1f %% of one core, Xvfb: %.1f %% (over %.1f s)\n", 100 * p / hz / wall, 100 * x / hz / wall, wall
}'
cat "$scratch/stats"
