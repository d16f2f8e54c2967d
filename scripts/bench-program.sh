#!/usr/bin/env bash
# Times the main program by hand on a private X server without a desktop: from its start to the window
# "Vexilo" being mapped, and from SIGTERM while idle to its exit, over N runs (default 10), printing each run
# and the medians in milliseconds: scripts/bench-program.sh [BUILD_DIR] [N]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
program="$root/${1:-build}/app/vexilo"
runs="${2:-10}"
. "$root/tests/support/private-xvfb.sh"
private_home_with_xvfb
export HOME="$home/user" XDG_DATA_HOME="$home/user/data" XDG_CONFIG_HOME="$home/user/config"
mkdir -p "$HOME"

now_ms() { date +%s%3N; }
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

mapped=() quit=()
for run in $(seq 1 "$runs"); do
  start=$(now_ms)
  "$program" &
  pid=$!
  until xwininfo -name Vexilo 2>/dev/null | grep -q IsViewable; do sleep 0.005; done
  shown=$(now_ms)
  sleep 1  # idle
  before=$(now_ms)
  kill -TERM "$pid"
  wait "$pid"
  ended=$(now_ms)
  mapped+=($((shown - start))) quit+=($((ended - before)))
  echo "run $run: window mapped after $((shown - start)) ms, exit $((ended - before)) ms after SIGTERM"
done
echo "median: window mapped $(printf '%s\n' "${mapped[@]}" | median) ms, exit after SIGTERM $(printf '%s\n' "${quit[@]}" | median) ms"
