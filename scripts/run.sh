#!/usr/bin/env bash
# Installs what is missing, builds the main program with what it loads and starts (not the tests and
# benchmarks of its tree) and runs it; arguments go to the program.
# With a desktop (DISPLAY or WAYLAND_DISPLAY) it runs there. Without one it runs on a private X server
# (Xvfb, 1280x800, no TCP), saves that screen as build/vexilo-screen.png once the window "Vexilo" is mapped,
# and stops the server when the program ends (Ctrl-C ends it).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/install-deps.sh"
TARGET=vexilo "$root/scripts/build.sh" build
program="$root/build/app/vexilo"

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec "$program" "$@"
fi

. "$root/tests/support/private-xvfb.sh"
private_home_with_xvfb
"$program" "$@" &
pid=$!
# Ctrl-C and SIGTERM go to the program, which quits through its own quit decision; Xvfb stops after it.
trap 'kill -TERM "$pid" 2>/dev/null || true' INT TERM

screen="$root/build/vexilo-screen.png"
for _ in $(seq 1 100); do
  if xwininfo -name Vexilo 2>/dev/null | grep -q IsViewable; then
    sleep 0.5  # the first paint
    import -window root "$screen"
    break
  fi
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
echo "Vexilo runs on a private X server (display $DISPLAY): there is no desktop here."
if [ -s "$screen" ]; then
  echo "Its screen: $screen"
fi
echo "Press Ctrl-C to end it."

status=0
while kill -0 "$pid" 2>/dev/null; do
  if wait "$pid"; then status=0; else status=$?; fi
done
exit "$status"
