#!/usr/bin/env bash
# `ktpic generate` and `ktpic extract` against the floor: `cat` of the same bytes into a new
# file (read once, written once through the page cache). For each size, one random file is
# copied by cat, made into pictures, and the pictures extracted again; each step is timed (wall
# seconds) with its peak memory, side by side in one run, and the file must come back whole.
# Aims: each step within 3 x cat; peak memory under 128 MB whatever the file's size.
# Needs about four times the largest size of free disk in TMPDIR (default /tmp).
# Usage: bench/compare_cat.sh [BUILD_DIR]   (default build/bench, built in Release)
# Settings: SIZES (bytes, default "300000000 1073741824"), RUNS (best of, default 1).
set -euo pipefail
. "$(dirname "$0")/timing.sh"
prepare "${1:-build/bench}" ktpic
sizes=${SIZES:-300000000 1073741824}
runs=${RUNS:-1}

against_cat pictures
