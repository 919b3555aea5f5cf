#!/usr/bin/env bash
# Processor use of the panel preview (ktpanel) drawing 60 frames a second with its music
# playing (SDL's dummy driver, which plays in real time), on Xvfb with Mesa's llvmpipe.
# The aim: under 10 % of one core for the program; the X server's share is shown beside it.
#
# usage: bench/panel_cpu.sh [BUILD_DIR] [SECONDS]     (defaults: build/release-ci 20)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release-ci}
seconds=${2:-20}
ktpanel=$build/cracktro/ktpanel
[ -x "$ktpanel" ] || { echo "no $ktpanel: build the ktpanel target first" >&2; exit 2; }

scratch=$(mktemp -d)
xvfb_pid=""
panel_pid=""
finish() {
  [ -n "$panel_pid" ] && kill "$panel_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$scratch"
}
trap finish EXIT

# The server picks a free display and writes its number once it accepts connections.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$scratch/display" 2>/dev/null &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$scratch/display" ] && break; sleep 0.1; done
[ -s "$scratch/display" ] || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -1 "$scratch/display")"
export SDL_AUDIODRIVER=dummy GALLIUM_DRIVER=llvmpipe

# Processor ticks (user + system, every thread) of a process so far.
ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }

"$ktpanel" --seconds $((seconds + 4)) --stats ${KTPANEL_OPTIONS:-} >"$scratch/stats" &
panel_pid=$!
sleep 2  # start-up (music, textures) is not counted
p0=$(ticks "$panel_pid"); x0=$(ticks "$xvfb_pid"); t0=$(date +%s.%N)
sleep "$seconds"
p1=$(ticks "$panel_pid"); x1=$(ticks "$xvfb_pid"); t1=$(date +%s.%N)
wait "$panel_pid"
panel_pid=""

hz=$(getconf CLK_TCK)
awk -v p="$((p1 - p0))" -v x="$((x1 - x0))" -v hz="$hz" -v t0="$t0" -v t1="$t1" 'BEGIN {
  wall = t1 - t0
  printf "ktpanel: %.1f %% of one core, Xvfb: %.1f %% (over %.1f s)\n", 100 * p / hz / wall, 100 * x / hz / wall, wall
}'
cat "$scratch/stats"
