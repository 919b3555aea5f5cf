#!/usr/bin/env bash
# Peak memory and wall seconds of `ktpic info` and `ktpic extract` over one picture holding
# many small rectangles (300,000 by default, each a file of its own), against another ktpic
# (BEFORE=path/to/ktpic) when one is given. What the reader keeps per rectangle shows here.
# Target: peak memory under 128 MB for 300,000 rectangles.
# Usage: bench/compare_many_rectangles.sh [BUILD_DIR]   (default build/bench, built in Release)
# Settings: COUNT (rectangles, 300000), RUNS (best of, 3), BEFORE (another ktpic).
set -euo pipefail
. "$(dirname "$0")/timing.sh"
prepare "${1:-build/bench}" ktpic
count=${COUNT:-300000}
runs=${RUNS:-3}

# One 24-bit BMP of bands two rows high, each holding 152 rectangles of 27 x 2 pixels: a
# header in the first row, a payload of 82 bytes ("file N" and its number repeated).
python3 - "$count" "$work/many.bmp" <<'PY'
import struct, sys
count, path = int(sys.argv[1]), sys.argv[2]
across = 152
width, bands = 27 * across, (count + across - 1) // across
height = 2 * bands
row = width * 3
rgb = bytearray(b"\xff" * (row * height))
for n in range(count):
    band, k = divmod(n, across)
    x, y = k * 81, band * 2
    name = b"f%07d" % n
    payload = (name + b" ") * 10
    payload = payload[:82]
    header = (bytes([0xFF, 0x00, 0xF8]) + b"KT271" + bytes([0x99, 0]) + struct.pack("<HII", 0x1000, 27, 2) +
              name.ljust(42, b"\0") + struct.pack("<HIIII", 0, len(payload), 0, 80, 0))
    rect = header + payload
    rect += b"\0" * (162 - len(rect))
    rgb[y * row + x:y * row + x + 81] = rect[:81]
    rgb[(y + 1) * row + x:(y + 1) * row + x + 81] = rect[81:]
pad = (-row) & 3
out = bytearray()
for y in range(height - 1, -1, -1):
    line = rgb[y * row:(y + 1) * row]
    line[0::3], line[2::3] = line[2::3], line[0::3]
    out += line + b"\0" * pad
size = 54 + len(out)
with open(path, "wb") as f:
    f.write(b"BM" + struct.pack("<IHHI", size, 0, 0, 54))
    f.write(struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(out), 2835, 2835, 0, 0))
    f.write(out)
PY
echo "picture: $count rectangles, $(stat -c %s "$work/many.bmp") bytes"

# Wall seconds and peak resident kilobytes of one run of PROGRAM COMMAND on the picture, output
# thrown away. info may give up on so many rectangles: only its cost counts.
measure() {
  local program=$1 command=$2 out="$work/out"
  if [ "$command" = info ]; then
    /usr/bin/time -f '%e %M' -o "$work/time" "$program" info "$work/many.bmp" >/dev/null 2>&1 || true
  else
    rm -rf "$out" && mkdir "$out"
    /usr/bin/time -f '%e %M' -o "$work/time" "$program" "$command" -C "$out" "$work/many.bmp" >/dev/null 2>"$work/err" ||
      { echo "failed: $program $command" >&2; tail -3 "$work/err" >&2; return 1; }
  fi
  cat "$work/time"
}

report() {
  local label=$1 command=$3 s k
  read -r s k < <(best_of measure "$2" "$command")
  awk -v l="$label" -v c="$command" -v s="$s" -v k="$k" \
    'BEGIN { printf "%-8s %-8s %7.2f s  peak %7.1f MB\n", l, c, s, k * 1024 / 1e6 }'
}

for command in info extract; do
  [ -n "${BEFORE:-}" ] && report before "$BEFORE" "$command"
  report after "$ktpic" "$command"
done
