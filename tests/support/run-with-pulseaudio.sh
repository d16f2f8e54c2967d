#!/usr/bin/env bash
# Runs a command against a private PulseAudio server under a temporary runtime folder, with two null
# sinks ("speakers", "BlackHole2ch_UID") and a sine source standing in for a microphone, so tests never
# reach the user's own audio. The server is ended by its process id when the command exits.
set -euo pipefail
home="$(mktemp -d)"
export HOME="$home" XDG_RUNTIME_DIR="$home/run" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
export PULSE_RUNTIME_PATH="$XDG_RUNTIME_DIR/pulse" PULSE_SERVER="unix:$XDG_RUNTIME_DIR/pulse/native"
unset PULSE_COOKIE

pulseaudio --daemonize=no --exit-idle-time=-1 --use-pid-file=no --disallow-exit=no \
  --system=no --realtime=no --high-priority=no --log-target=stderr --log-level=error \
  -n -F /dev/stdin >"$home/pulse.log" 2>&1 <<'CONFIG' &
load-module module-native-protocol-unix auth-anonymous=1
load-module module-null-sink sink_name=speakers sink_properties=device.description=Speakers
load-module module-null-sink sink_name=BlackHole2ch_UID sink_properties='device.description="BlackHole 2ch"'
load-module module-sine-source source_name=test_microphone rate=48000 frequency=440
set-default-sink speakers
set-default-source test_microphone
CONFIG
server=$!
trap 'kill "$server" 2>/dev/null; wait "$server" 2>/dev/null; rm -rf "$home"' EXIT

for _ in $(seq 100); do
  pactl info >/dev/null 2>&1 && break
  kill -0 "$server" 2>/dev/null || { cat "$home/pulse.log" >&2; exit 1; }
  sleep 0.05
done
pactl info >/dev/null 2>&1 || { echo "run-with-pulseaudio: the server did not start" >&2; cat "$home/pulse.log" >&2; exit 1; }
"$@"
