#!/usr/bin/env bash
# Runs a command on a private desktop session: a private X server (Xvfb, no TCP), a private D-Bus session
# with the accessibility bus launcher and accessibility enabled ("IsEnabled"), under a temporary HOME and
# XDG_RUNTIME_DIR. Everything started here is ended by its process id; the command's status is returned.
set -euo pipefail
support="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
if [ "${1:-}" != "--inside-session" ]; then
  . "$support/private-xvfb.sh"
  private_home_with_xvfb
  mkdir -m 0700 "$home/runtime"
  export HOME="$home" XDG_RUNTIME_DIR="$home/runtime" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share"
  unset AT_SPI_BUS_ADDRESS
  status=0
  dbus-run-session -- "$0" --inside-session "$@" || status=$?
  exit "$status"
fi
shift
launcher_pid=""
trap '[ -z "$launcher_pid" ] || kill "$launcher_pid" 2>/dev/null || true' EXIT
/usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
launcher_pid=$!
enable() {
  dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.freedesktop.DBus.Properties.Set \
    string:org.a11y.Status string:IsEnabled variant:boolean:true >/dev/null 2>&1
}
gdbus wait --session --timeout 5 org.a11y.Bus
for _ in $(seq 1 100); do enable && break; sleep 0.05; done
status=0
"$@" || status=$?
exit "$status"
