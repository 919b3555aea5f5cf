# Shared by the comparison scripts (sourced, not run).

# The smallest of the numbers on standard input.
best() { sort -n | head -1; }

# Wall seconds of one command, to the microsecond; fails when the command fails.
timed() {
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null || { echo "failed: $*" >&2; return 1; }
  end=$(date +%s%N)
  awk -v ns=$((end - start)) 'BEGIN { printf "%.6f\n", ns / 1e9 }'
}

# Goes to the project's root, builds the given targets in Release into BUILD_DIR unless each
# is there already (found under cli/ or bench/), sets $build and $ktpic (the program), then
# makes the work folder $work, removed on exit.
# Usage: prepare BUILD_DIR TARGET...
prepare() {
  local target missing=
  cd "$(dirname "${BASH_SOURCE[0]}")/.."
  build=$1
  shift
  for target in "$@"; do
    [ -x "$build/cli/$target" ] || [ -x "$build/bench/$target" ] || missing=1
  done
  if [ -n "$missing" ]; then
    cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DKTPIC_TESTS=OFF >/dev/null
    cmake --build "$build" --parallel "$(nproc)" --target "$@" >/dev/null
  fi
  ktpic=$(realpath "$build/cli/ktpic" 2>/dev/null || true)
  work=$(mktemp -d "${TMPDIR:-/tmp}/ktpic-compare-XXXXXX")
  trap 'rm -rf "$work"' EXIT
}
