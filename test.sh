#!/usr/bin/env bash
# Installs what is missing, builds and runs every test: the Release build with warnings as
# errors, then the library tests under AddressSanitizer and UndefinedBehaviorSanitizer, then
# the tests that start threads under ThreadSanitizer, then every fuzz target for a short while
# (clang's libFuzzer). First, every C++ source must be formatted as .clang-format says. The
# builds are CMakePresets.json's.
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh test
jobs=$(nproc)

echo "=== format"
git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror

for preset in release asan tsan fuzz; do
  echo "=== $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" --parallel "$jobs"
  # The checked programs draw the panel on the processor alone and slowly: one at a time, so
  # that their windows answer within the tests' patience.
  if [ "$preset" = tsan ]; then
    ctest --preset "$preset"
  else
    ctest --preset "$preset" --parallel "$jobs"
  fi
done
echo "All tests passed."
