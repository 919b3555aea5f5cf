#!/usr/bin/env bash
# Installs what is missing, builds in Release and runs the program.
# Without arguments, starts the desktop program ktpicture; with arguments, runs the command
# line program ktpic with them (./run.sh generate FILE, ./run.sh --help ...).
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh run
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DKTPIC_TESTS=OFF -DKTPIC_BENCH=OFF >/dev/null
if [ $# -eq 0 ]; then
  cmake --build build/release --parallel "$(nproc)" --target ktpicture >/dev/null
  exec build/release/shell/ktpicture
fi
cmake --build build/release --parallel "$(nproc)" --target ktpic >/dev/null
exec build/release/cli/ktpic "$@"
