#!/usr/bin/env bash
# Times the main program by hand against the least Qt Widgets window built with the same Qt and flags
# (tests/probes/start-baselines), in turn on one private X server and D-Bus session: from the start to the
# window being mapped, the resident memory after a second of idling, and (the program only) from SIGTERM to
# its exit. Prints each run, the medians and the ratios program/window (medians of the runs' ratios), over N
# runs (default 10): scripts/bench-program.sh [BUILD_DIR] [N]
set -euo pipefail
# On a session bus of their own, as on a desktop: without one every D-Bus client of the program forks to
# look for a bus launcher.
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
  exec dbus-run-session -- "$0" "$@"
fi
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/${1:-build}"
program="$build/app/vexilo"
baseline="$build/tests/probes/start-baselines/vexilo_start_baseline_window"
runs="${2:-10}"
# What is timed is built first: scripts/run.sh builds the program but not the baseline.
cmake --build "$build" --target vexilo vexilo_start_baseline_window >&2
. "$root/tests/support/private-xvfb.sh"
private_home_with_xvfb
export HOME="$home/user" XDG_DATA_HOME="$home/user/data" XDG_CONFIG_HOME="$home/user/config"
export XDG_RUNTIME_DIR="$home/runtime"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

# Microseconds, without starting a process.
now_us() { echo "${EPOCHREALTIME/./}"; }
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
rss_kib() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status"; }

# One start of PROGRAM whose window is TITLE: sets mapped_ms, rss_mib and quit_ms.
measure() {
  local title="$1"
  shift
  local start shown before ended pid
  start=$(now_us)
  "$@" &
  pid=$!
  until xwininfo -name "$title" 2>/dev/null | grep -q IsViewable; do sleep 0.002; done
  shown=$(now_us)
  sleep 1  # idle
  rss_mib=$(awk -v k="$(rss_kib "$pid")" 'BEGIN { printf "%.1f", k / 1024 }')
  before=$(now_us)
  kill -TERM "$pid"
  wait "$pid" || true
  ended=$(now_us)
  mapped_ms=$(awk -v u=$((shown - start)) 'BEGIN { printf "%.1f", u / 1000 }')
  quit_ms=$(awk -v u=$((ended - before)) 'BEGIN { printf "%.1f", u / 1000 }')
}

mapped=() memory=() quit=() mapped_ratio=() memory_ratio=() base_mapped=() base_memory=()
for run in $(seq 1 "$runs"); do
  measure Vexilo "$program"
  mapped+=("$mapped_ms") memory+=("$rss_mib") quit+=("$quit_ms")
  program_mapped=$mapped_ms program_rss=$rss_mib program_quit=$quit_ms
  measure Baseline "$baseline"
  base_mapped+=("$mapped_ms") base_memory+=("$rss_mib")
  mapped_ratio+=("$(ratio "$program_mapped" "$mapped_ms")") memory_ratio+=("$(ratio "$program_rss" "$rss_mib")")
  echo "run $run: vexilo mapped after $program_mapped ms, $program_rss MiB, exit $program_quit ms after SIGTERM;" \
    "Qt window mapped after $mapped_ms ms, $rss_mib MiB"
done
m() { printf '%s\n' "$@" | median; }
echo "median: vexilo mapped $(m "${mapped[@]}") ms, $(m "${memory[@]}") MiB, exit after SIGTERM $(m "${quit[@]}") ms;" \
  "Qt window mapped $(m "${base_mapped[@]}") ms, $(m "${base_memory[@]}") MiB"
echo "ratio vexilo/Qt window: mapped $(m "${mapped_ratio[@]}"), resident memory $(m "${memory_ratio[@]}")"
