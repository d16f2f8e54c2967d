#!/usr/bin/env bash
# Times vexilo-browser-host --desktop-overlay from start to exit, answering one request (a voice cancel, one
# bridge round trip) against a stand-in application, over 20 runs: scripts/bench-browser-host.sh [BUILD_DIR]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/${1:-build}"
host="$build/browser-host/vexilo-browser-host"
app="$build/account/bridge/vexilo_bridge_peer_helper"
work="$(mktemp -d)"
trap 'kill "$app_pid" 2>/dev/null || true; rm -rf "$work"' EXIT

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

farm-bench -n 20 --warmup 2 -- sh -c "exec '$host' --desktop-overlay <'$work/request' >/dev/null"
