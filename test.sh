#!/usr/bin/env bash
# Installs what is missing, builds and runs every test: the Release build with warnings as
# errors, then the library tests under AddressSanitizer and UndefinedBehaviorSanitizer,
# then the fuzz targets briefly (clang's libFuzzer).
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh test
jobs=$(nproc)

cmake -S . -B build/test -DCMAKE_BUILD_TYPE=Release -DKTPIC_WERROR=ON
cmake --build build/test --parallel "$jobs"
ctest --test-dir build/test --output-on-failure --parallel "$jobs" --label-exclude fuzz

cmake -S . -B build/asan -DCMAKE_BUILD_TYPE=Debug -DKTPIC_WERROR=ON -DKTPIC_SANITIZE=ON -DKTPIC_BENCH=OFF -DKTPIC_GUI=OFF
cmake --build build/asan --parallel "$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build/asan --output-on-failure --parallel "$jobs" --label-exclude 'fuzz|gui|slow'

if [ -f tests/fuzz/CMakeLists.txt ]; then
  CC=clang CXX=clang++ cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKTPIC_FUZZ=ON \
    -DKTPIC_BENCH=OFF -DKTPIC_GUI=OFF
  cmake --build build/fuzz --parallel "$jobs"
  ctest --test-dir build/fuzz --output-on-failure --label-regex fuzz
fi
echo "All tests passed."
