#!/usr/bin/env bash
# Processor use of the panel preview (ktpanel) drawing 60 frames a second with its music
# playing (SDL's dummy driver, which plays in real time), on Xvfb with Mesa's llvmpipe.
# The aim: under 10 % of one core for the program; the X server's share is shown beside it.
#
# usage: bench/panel_cpu.sh [BUILD_DIR] [SECONDS]     (defaults: build/release-ci 20)
set -euo pipefail
. "$(dirname "$0")/timing.sh"
built ktpanel "${1:-build/release-ci}" cracktro/ktpanel
seconds=${2:-20}

source bench/xvfb_cpu.sh
start_xvfb

"$ktpanel" --seconds $((seconds + 4)) --stats ${KTPANEL_OPTIONS:-} >"$scratch/stats" &
program_pid=$!
measure_idle ktpanel "$seconds"
cat "$scratch/stats"
