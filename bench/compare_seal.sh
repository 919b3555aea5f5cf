#!/usr/bin/env bash
# Sealed `ktpic generate --seal` and `ktpic extract` against the floor: `cat` of the same bytes
# into a new file. For each size, one random file is copied by cat, made into sealed pictures,
# and the pictures opened and extracted again; each step is timed (wall seconds) with its peak
# memory, and the file must come back whole. The password comes from a file, as a script
# gives it.
# Aims: each step within 4.0 x cat; peak memory under 128 MB plus the key derivation's 64 MiB.
# Needs about four times the largest size of free disk in TMPDIR (default /tmp).
# Usage: bench/compare_seal.sh [BUILD_DIR]   (default build/bench, built in Release)
# Settings: SIZES (bytes, default 300000000), RUNS (best of, default 1).
set -euo pipefail
. "$(dirname "$0")/timing.sh"
prepare "${1:-build/bench}" ktpic
sizes=${SIZES:-300000000}
runs=${RUNS:-1}

printf 'a password for the benchmark\n' > "$work/pw"
generate_options=(--seal --password-file "$work/pw")
extract_options=(--password-file "$work/pw")
against_cat "sealed pictures"
