#!/usr/bin/env bash
# Runs one program on a private Xvfb display: 1920 x 1080 x 24 with GLX, software GL, no
# accessibility bus and an in-memory GSettings. Each server is ended by its pid afterwards.
#   scripts/with-xvfb.sh program [arguments ...]
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: $0 program [arguments ...]" >&2; exit 2; }
# A program that exits with 75 could not start its toolkit on the display (seen on heavily
# loaded machines); it is run again on a fresh server, at most three times in all.
xvfb_pid=""
folder=""
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  [ -n "$folder" ] && rm -rf "$folder"
  xvfb_pid=""
  folder=""
}
trap cleanup EXIT
run_once() {
  local number status
  folder=$(mktemp -d)
  mkfifo "$folder/display"
  Xvfb -displayfd 3 -screen 0 1920x1080x24 +extension GLX -nolisten tcp 3>"$folder/display" 2>"$folder/xvfb.log" &
  xvfb_pid=$!
  # Xvfb writes the display number once it accepts connections; a server that fails closes
  # the pipe without one.
  if ! read -r -t 30 number <"$folder/display" || [ -z "$number" ]; then
    echo "Xvfb did not start:" >&2
    cat "$folder/xvfb.log" >&2
    cleanup || true
    return 75
  fi
  # The display must answer a client before the program starts: a server that wrote its
  # number but takes no connection counts as one that did not start.
  if ! xdpyinfo -display ":$number" >/dev/null 2>&1; then
    echo "Xvfb on :$number takes no connection" >&2
    cleanup || true
    return 75
  fi
  status=0
  DISPLAY=":$number" LIBGL_ALWAYS_SOFTWARE=1 NO_AT_BRIDGE=1 GSETTINGS_BACKEND=memory "$@" || status=$?
  cleanup || true
  return $status
}
unset WAYLAND_DISPLAY
status=0
for attempt in 1 2 3; do
  status=0
  run_once "$@" || status=$?
  [ $status -eq 75 ] || break
  echo "the program could not start its toolkit (attempt $attempt of 3)" >&2
done
exit $status
