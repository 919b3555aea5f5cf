# Shared by the benchmark scripts (sourced, not run).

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

# Goes to the project's root and sets the variable NAME to BUILD_DIR/FILE, a program built there
# already by the target of its name; stops the script when it is not there.
# Usage: built NAME BUILD_DIR FILE
built() {
  cd "$(dirname "${BASH_SOURCE[0]}")/.."
  printf -v "$1" '%s' "$2/$3"
  [ -x "$2/$3" ] || { echo "no $2/$3: build the ${3##*/} target first" >&2; exit 2; }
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

# Runs the command RUNS times after `sync` (so that no earlier write is still going out) and
# prints the best wall seconds and the highest peak resident kilobytes. $clean runs before each.
clean=:
measure() {
  local t m best_t= peak=0
  for _ in $(seq "$runs"); do
    $clean
    sync
    /usr/bin/time -f '%e %M' -o "$work/time" "$@" >/dev/null 2>"$work/err" ||
      { echo "failed: $*" >&2; cat "$work/err" >&2; exit 1; }
    read -r t m < "$work/time"
    if [ -z "$best_t" ] || awk -v a="$t" -v b="$best_t" 'BEGIN { exit !(a < b) }'; then best_t=$t; fi
    [ "$m" -gt "$peak" ] && peak=$m
  done
  echo "$best_t $peak"
}

# One line of a comparison: size, step, seconds, peak KiB, cat's seconds.
row() {
  awk -v n="$1" -v w="$2" -v s="$3" -v k="$4" -v c="$5" 'BEGIN {
    r = c > 0 ? s / c : 0
    printf "%-11s %-9s %8.2f s %7.1fx cat  peak %7.1f MB\n", n, w, s, r, k * 1024 / 1e6 }'
}

# Runs the command RUNS times, each run printing its seconds and peak kilobytes, and prints the
# least of each.
best_of() {
  local s k seconds=() kilobytes=()
  for _ in $(seq "$runs"); do
    read -r s k < <("$@")
    seconds+=("$s")
    kilobytes+=("$k")
  done
  echo "$(printf '%s\n' "${seconds[@]}" | best) $(printf '%s\n' "${kilobytes[@]}" | best)"
}

# For each of $sizes: one random file copied by cat, made into pictures by `ktpic generate` and
# extracted again by `ktpic extract`, each step measured and set against cat, then whether the
# file came back whole. $generate_options and $extract_options (arrays) go to the two commands;
# WHAT names the pictures in the last line of each size.
# Usage: against_cat WHAT
generate_options=()
extract_options=()
against_cat() {
  local what=$1 size cat_s cat_k gen_s gen_k ext_s ext_k pictures whole
  echo "ktpic: $ktpic"
  for size in $sizes; do
    mkdir -p "$work/pics" "$work/out"
    head -c "$size" /dev/urandom > "$work/in.bin"

    clean='rm -f '"$work"'/copy.bin'
    read -r cat_s cat_k < <(measure sh -c 'exec cat "$1" > "$2"' sh "$work/in.bin" "$work/copy.bin")
    rm -f "$work/copy.bin"

    clean='rm -f '"$work"'/pics/*.bmp'
    read -r gen_s gen_k < <(measure "$ktpic" generate "${generate_options[@]}" -C "$work/pics" "$work/in.bin")
    pictures=("$work"/pics/*.bmp)

    clean='rm -f '"$work"'/out/in.bin'
    read -r ext_s ext_k < <(measure "$ktpic" extract "${extract_options[@]}" -C "$work/out" "${pictures[@]}")
    if cmp -s "$work/out/in.bin" "$work/in.bin"; then whole=yes; else whole=NO; fi

    row "$size" cat "$cat_s" "$cat_k" "$cat_s"
    row "$size" generate "$gen_s" "$gen_k" "$cat_s"
    row "$size" extract "$ext_s" "$ext_k" "$cat_s"
    echo "${#pictures[@]} $what, file back whole: $whole"
    rm -rf "$work/pics" "$work/out" "$work/in.bin"
  done
  clean=:
}
