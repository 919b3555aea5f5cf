#!/usr/bin/env bash
# Installs what is missing, builds in Release and runs the program.
# With arguments, runs `ktpic` with them; without, shows its help.
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh run
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DKTPIC_TESTS=OFF -DKTPIC_BENCH=OFF >/dev/null
cmake --build build/release --parallel "$(nproc)" >/dev/null
if [ $# -eq 0 ]; then
  exec build/release/cli/ktpic --help
fi
exec build/release/cli/ktpic "$@"
