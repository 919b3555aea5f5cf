#!/usr/bin/env bash
# PNG pictures against the floor and against BMP.
#  1. A random file (default 300 MB): `cat` into a new file, `ktpic generate` (BMP),
#     `generate --format png` (each picture tried on its first MiB, then stored) and
#     `--format png --store`: wall seconds, the ratio to cat (aim: PNG within 3.0 x cat) and
#     peak memory (aim: under 128 MB).
#  2. A text file (default 50 MB, made of the system's documentation texts): the total size of
#     its PNGs against its BMPs (aim: under 0.3), with the times.
# With CHECK=1 the PNG pictures are extracted again and compared with the files.
# Usage: bench/compare_png.sh [BUILD_DIR]   (default build/bench, built in Release)
# Settings: RANDOM_SIZE, TEXT_SIZE (bytes), RUNS (best of, default 1), CHECK.
set -euo pipefail
. "$(dirname "$0")/timing.sh"
prepare "${1:-build/bench}" ktpic
random_size=${RANDOM_SIZE:-300000000}
text_size=${TEXT_SIZE:-50000000}
runs=${RUNS:-1}

png_row() {  # what, seconds, peak KiB, cat's seconds
  awk -v w="$1" -v s="$2" -v k="$3" -v c="$4" 'BEGIN {
    printf "  %-26s %8.2f s %6.2fx cat  peak %6.1f MB\n", w, s, (c > 0 ? s / c : 0), k * 1024 / 1e6 }'
}
total_size() { local n=0 f; for f in "$@"; do n=$((n + $(stat -c %s "$f"))); done; echo "$n"; }
check() {  # extracts the pictures in $1 (a glob's files) and compares with $2
  [ "${CHECK:-0}" = 1 ] || return 0
  rm -rf "$work/out"; mkdir -p "$work/out"
  "$ktpic" extract -q -C "$work/out" "${@:3}" >/dev/null 2>&1
  cmp "$work/out/$1" "$2" && echo "  extracted again: same bytes"
}

echo "ktpic: $ktpic"
mkdir -p "$work/pics"
if [ "${RANDOM_SIZE:-}" != 0 ]; then
head -c "$random_size" /dev/urandom > "$work/in.bin"
echo "random file, $random_size bytes:"
clean='rm -f '"$work"'/copy.bin'
read -r cat_s cat_k < <(measure sh -c 'exec cat "$1" > "$2"' sh "$work/in.bin" "$work/copy.bin")
rm -f "$work/copy.bin"
png_row "cat" "$cat_s" "$cat_k" "$cat_s"
clean='rm -f '"$work"'/pics/*'
for mode in bmp png store; do
  case $mode in
    bmp) args=() ;;
    png) args=(--format png) ;;
    store) args=(--format png --store) ;;
  esac
  read -r s k < <(measure "$ktpic" generate -q "${args[@]}" -C "$work/pics" "$work/in.bin")
  png_row "generate ${args[*]:-(bmp)}" "$s" "$k" "$cat_s"
done
check in.bin "$work/in.bin" "$work"/pics/*.png
rm -f "$work"/pics/* "$work/in.bin"
fi

# Text: the documentation's own texts, one after the other, until the size is reached.
find /usr/share/doc /usr/share/common-licenses -type f \( -name copyright -o -name '*.txt' -o -name 'README*' \) \
  ! -name '*.gz' -print0 2>/dev/null | xargs -0 cat 2>/dev/null | head -c "$text_size" > "$work/text.txt" || true
while [ "$(stat -c %s "$work/text.txt")" -lt "$text_size" ]; do
  { cat "$work/text.txt" "$work/text.txt" | head -c "$text_size" > "$work/text2.txt"; } || true
  mv "$work/text2.txt" "$work/text.txt"
done
echo "text file, $text_size bytes:"
read -r s k < <(measure "$ktpic" generate -q -C "$work/pics" "$work/text.txt")
png_row "generate (bmp)" "$s" "$k" 0
bmp_bytes=$(total_size "$work"/pics/*.bmp)
read -r s k < <(measure "$ktpic" generate -q --format png -C "$work/pics" "$work/text.txt")
png_row "generate --format png" "$s" "$k" 0
png_bytes=$(total_size "$work"/pics/*.png)
awk -v p="$png_bytes" -v b="$bmp_bytes" 'BEGIN {
  printf "  PNGs %d bytes, BMPs %d bytes: %.3f of the BMPs (aim: under 0.3)\n", p, b, p / b }'
check text.txt "$work/text.txt" "$work"/pics/*.png
