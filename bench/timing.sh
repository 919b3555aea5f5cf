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
