# Shared by the benchmarks that run a program on Xvfb (sourced, not run).

# Starts Xvfb on a free display with a 24-bit screen and exports DISPLAY, with SDL's dummy audio
# driver (it plays in real time) and Mesa's llvmpipe pinned. Sets $scratch (a folder removed on
# exit) and $xvfb_pid; whatever pid the caller leaves in $program_pid is killed on exit too.
start_xvfb() {
  scratch=$(mktemp -d)
  xvfb_pid=""
  program_pid=""
  trap finish_xvfb EXIT
  # The server picks a free display and writes its number once it accepts connections.
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$scratch/display" 2>/dev/null &
  xvfb_pid=$!
  for _ in $(seq 100); do [ -s "$scratch/display" ] && break; sleep 0.1; done
  [ -s "$scratch/display" ] || { echo "Xvfb did not start" >&2; exit 1; }
  export DISPLAY=":$(head -1 "$scratch/display")"
  export SDL_AUDIODRIVER=dummy GALLIUM_DRIVER=llvmpipe
}

finish_xvfb() {
  [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$scratch"
}

# Processor ticks (user + system, every thread) of a process so far.
ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }

# Measures $program_pid and the X server over SECONDS, after 2 seconds of start-up that are not
# counted, waits for the program to end and prints "NAME: P % of one core, Xvfb: X %".
# Usage: measure_idle NAME SECONDS
measure_idle() {
  local name=$1 seconds=$2 p0 x0 t0 p1 x1 t1
  sleep 2
  p0=$(ticks "$program_pid"); x0=$(ticks "$xvfb_pid"); t0=$(date +%s.%N)
  sleep "$seconds"
  p1=$(ticks "$program_pid"); x1=$(ticks "$xvfb_pid"); t1=$(date +%s.%N)
  wait "$program_pid" || true
  program_pid=""
  awk -v name="$name" -v p="$((p1 - p0))" -v x="$((x1 - x0))" -v hz="$(getconf CLK_TCK)" -v t0="$t0" -v t1="$t1" 'BEGIN {
    wall = t1 - t0
    printf "%s: %.1f %% of one core, Xvfb: %.1f %% (over %.1f s)\n", name, 100 * p / hz / wall, 100 * x / hz / wall, wall
  }'
}
