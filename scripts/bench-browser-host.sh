#!/usr/bin/env bash
# Times vexilo-browser-host --desktop-overlay by hand, each run a whole process from its start to its exit,
# over N runs (default 20, after 2 not counted), printing the medians and the ratios to the least Qt Core
# program built with the same Qt and flags (tests/probes/start-baselines), the two started in turn:
# - with empty input (the host's start alone);
# - answering one request (a voice cancel, one bridge round trip) against a stand-in application.
# scripts/bench-browser-host.sh [BUILD_DIR] [N]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/${1:-build}"
runs="${2:-20}"
host="$build/browser-host/vexilo-browser-host"
baseline="$build/tests/probes/start-baselines/vexilo_start_baseline_core"
app="$build/account/bridge/vexilo_bridge_peer_helper"
# What is timed and the stand-in are built first: scripts/run.sh builds the host but neither of the others.
cmake --build "$build" --target vexilo-browser-host vexilo_start_baseline_core vexilo_bridge_peer_helper >&2
work="$(mktemp -d)"
app_pid=""
trap '[ -z "$app_pid" ] || kill "$app_pid" 2>/dev/null || true; rm -rf "$work"' EXIT

export XDG_DATA_HOME="$work/data" HOME="$work"
mkfifo "$work/ready"
"$app" >"$work/ready" &
app_pid=$!
read -r state <"$work/ready"
[ "$state" = ready ] || { echo "the stand-in application did not start: $state" >&2; exit 1; }

# One frame: {"requestId":"r1","type":"browserVoice","command":"cancel"} (59 bytes).
printf '\x3b\x00\x00\x00{"requestId":"r1","type":"browserVoice","command":"cancel"}' >"$work/request"
reply="$("$host" --desktop-overlay <"$work/request" | tail -c +5)"
[ "$reply" = '{"ok":true,"requestId":"r1"}' ] || { echo "unexpected reply: $reply" >&2; exit 1; }

# Microseconds, without starting a process.
now_us() { echo "${EPOCHREALTIME/./}"; }
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
# Milliseconds of one run of the command, its input from the file $1.
run_ms() {
  local input="$1" start
  shift
  start=$(now_us)
  "$@" <"$input" >/dev/null
  awk -v u=$(($(now_us) - start)) 'BEGIN { printf "%.2f", u / 1000 }'
}

: >"$work/empty"
empty=() request=() core=() empty_ratio=() request_ratio=()
for run in $(seq -1 "$runs"); do
  a=$(run_ms "$work/empty" "$host" --desktop-overlay)
  b=$(run_ms "$work/empty" "$baseline")
  c=$(run_ms "$work/request" "$host" --desktop-overlay)
  [ "$run" -ge 1 ] || continue
  empty+=("$a") core+=("$b") request+=("$c")
  empty_ratio+=("$(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.3f", a / b }')")
  request_ratio+=("$(awk -v a="$c" -v b="$b" 'BEGIN { printf "%.3f", a / b }')")
done
m() { printf '%s\n' "$@" | median; }
echo "median of $runs runs: host with empty input $(m "${empty[@]}") ms, host answering one request" \
  "$(m "${request[@]}") ms, Qt Core program $(m "${core[@]}") ms"
echo "ratio to the Qt Core program: empty input $(m "${empty_ratio[@]}"), one request $(m "${request_ratio[@]}")"
