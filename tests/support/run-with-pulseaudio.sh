#!/usr/bin/env bash
# Runs a command against a private PulseAudio server, so tests never reach the user's own audio:
#   run-with-pulseaudio.sh [--extra-script FILE] COMMAND...
# The server runs under a temporary HOME and XDG_RUNTIME_DIR with a null sink "vexilo_test_speakers" (the
# default sink), a 440 Hz sine source "vexilo_test_microphone" ("Test Microphone", the default source), and a
# null sink "vexilo_test_relay" with a remap source "vexilo_test_virtual_input" on its monitor; FILE's lines
# (PulseAudio commands) are run after those. Each call starts its own server, so tests run in parallel. The
# server's log is shown only when it fails to start; it is ended by its process id, and the command's exit
# status is returned.
set -euo pipefail

extra_script=""
if [ "${1:-}" = "--extra-script" ]; then
  extra_script="$2"
  shift 2
fi
if [ "$#" -eq 0 ]; then
  echo "usage: run-with-pulseaudio.sh [--extra-script FILE] COMMAND..." >&2
  exit 2
fi

home="$(mktemp -d)"
server=""
cleanup() {
  if [ -n "$server" ]; then
    kill "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
  fi
  rm -rf "$home"
}
trap cleanup EXIT
chmod 700 "$home"
export HOME="$home" XDG_RUNTIME_DIR="$home/run" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share"
mkdir -m 700 "$XDG_RUNTIME_DIR"
unset PULSE_SERVER PULSE_COOKIE PULSE_RUNTIME_PATH

script="$home/server.pa"
cat >"$script" <<'CONFIG'
load-module module-native-protocol-unix auth-anonymous=1
load-module module-null-sink sink_name=vexilo_test_speakers sink_properties=device.description=Speakers
load-module module-sine-source source_name=vexilo_test_microphone rate=48000 frequency=440
update-source-proplist vexilo_test_microphone device.description="Test Microphone"
load-module module-null-sink sink_name=vexilo_test_relay sink_properties=device.description=Relay
load-module module-remap-source source_name=vexilo_test_virtual_input master=vexilo_test_relay.monitor source_properties='device.description="Virtual Input"'
set-default-sink vexilo_test_speakers
set-default-source vexilo_test_microphone
CONFIG
if [ -n "$extra_script" ]; then
  cat "$extra_script" >>"$script"
fi

# As root the server warns that it should not run so, and then runs.
pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no --log-target=stderr -F "$script" \
  >"$home/server.log" 2>&1 &
server=$!

started=""
for _ in $(seq 100); do
  if pactl info >/dev/null 2>&1; then
    started=yes
    break
  fi
  kill -0 "$server" 2>/dev/null || break
  sleep 0.05
done
if [ -z "$started" ]; then
  echo "run-with-pulseaudio: the PulseAudio server did not start; its log:" >&2
  cat "$home/server.log" >&2
  exit 1
fi

# Named explicitly, so a command that moves XDG_RUNTIME_DIR (as the daemon tests do) still finds this server.
export PULSE_SERVER="unix:$XDG_RUNTIME_DIR/pulse/native"
status=0
"$@" || status=$?
exit "$status"
