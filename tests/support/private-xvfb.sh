# Sourced by the test harnesses. private_home_with_xvfb makes a temporary folder ($home), starts a private
# X server there (Xvfb, no TCP; -noreset, else a client connecting just as the last one leaves can find the
# server resetting), exports DISPLAY, and on exit ends the server by its process id and removes the folder.
# The server runs in a session of its own, so a Ctrl-C at the terminal reaches the programs that use it, not
# the server under them.
# VEXILO_XVFB_SECOND_SCREEN (for example 1280x400x24) adds a second X screen of that size, which a Qt program
# sees as a second screen beside the first.
private_home_with_xvfb() {
  home="$(mktemp -d)"
  xvfb_pid=""
  trap '[ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true; rm -rf "$home"' EXIT
  exec 3>"$home/display"
  local screens=(-screen 0 1280x800x24)
  [ -z "${VEXILO_XVFB_SECOND_SCREEN:-}" ] || screens+=(-screen 1 "$VEXILO_XVFB_SECOND_SCREEN")
  setsid Xvfb -displayfd 3 "${screens[@]}" -nolisten tcp -noreset >/dev/null 2>&1 &
  xvfb_pid=$!
  exec 3>&-
  for _ in $(seq 1 100); do [ -s "$home/display" ] && break; sleep 0.05; done
  export DISPLAY=":$(cat "$home/display")"
}
