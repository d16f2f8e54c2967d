# Sourced by the test harnesses: start_private_xvfb FOLDER starts a private X server (Xvfb, no TCP) whose
# display number it writes into FOLDER, exports DISPLAY and sets xvfb_pid for the caller to end.
start_private_xvfb() {
  local display_file="$1/display"
  exec 3>"$display_file"
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  exec 3>&-
  for _ in $(seq 1 100); do [ -s "$display_file" ] && break; sleep 0.05; done
  export DISPLAY=":$(cat "$display_file")"
}
