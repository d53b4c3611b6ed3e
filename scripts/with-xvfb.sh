#!/usr/bin/env bash
# Runs one program on a private Xvfb display: 1920 x 1080 x 24 with GLX, software GL, no
# accessibility bus and an in-memory GSettings. The server is ended by its pid afterwards.
#   scripts/with-xvfb.sh program [arguments ...]
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: $0 program [arguments ...]" >&2; exit 2; }
folder=$(mktemp -d)
cleanup() {
  [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$folder"
}
trap cleanup EXIT
mkfifo "$folder/display"
Xvfb -displayfd 3 -screen 0 1920x1080x24 +extension GLX -nolisten tcp 3>"$folder/display" 2>"$folder/xvfb.log" &
xvfb_pid=$!
# Xvfb writes the display number once it accepts connections; a server that fails closes
# the pipe without one.
if ! read -r -t 30 number <"$folder/display" || [ -z "$number" ]; then
  echo "Xvfb did not start:" >&2
  cat "$folder/xvfb.log" >&2
  exit 1
fi
export DISPLAY=":$number"
export LIBGL_ALWAYS_SOFTWARE=1 NO_AT_BRIDGE=1 GSETTINGS_BACKEND=memory
unset WAYLAND_DISPLAY
set +e
"$@"
status=$?
set -e
exit $status
