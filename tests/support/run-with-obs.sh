#!/usr/bin/env bash
# Runs a command beside a private X server (Xvfb) and a private home seeded for OBS Studio: its first-run
# wizard off and its obs-websocket server on a free loopback port with a password, exported to the command
# as VEXILO_OBS_PORT and VEXILO_OBS_PASSWORD. OBS itself is started by the command; Xvfb is ended by its pid.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/private-xvfb.sh"
private_home_with_xvfb
port="$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
password="test-$(od -An -N6 -tx1 /dev/urandom | tr -d ' \n')"
mkdir -p "$home/.config/obs-studio"
cat >"$home/.config/obs-studio/global.ini" <<INI
[General]
FirstRun=true

[OBSWebSocket]
FirstLoad=false
ServerEnabled=true
ServerPort=$port
AuthRequired=true
ServerPassword=$password
AlertsEnabled=false
INI
export HOME="$home" XDG_CONFIG_HOME="$home/.config" LIBGL_ALWAYS_SOFTWARE=1
export VEXILO_OBS_PORT="$port" VEXILO_OBS_PASSWORD="$password"
"$@"
