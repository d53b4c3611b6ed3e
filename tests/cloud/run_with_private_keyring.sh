#!/usr/bin/env bash
# Runs a test program against a private Secret Service: a session bus of its own
# (dbus-run-session) with a gnome-keyring-daemon whose keyring lies in a fresh temporary
# folder and is unlocked with a throwaway password, so a developer's keyring is never
# touched. The daemon is ended by its process id; the folder is removed afterwards.
#   run_with_private_keyring.sh PROGRAM [ARGUMENTS...]
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: $0 PROGRAM [ARGUMENTS...]" >&2; exit 2; }
folder=$(mktemp -d "${TMPDIR:-/tmp}/hv_keyring_XXXXXX")
trap 'rm -rf "$folder"' EXIT
export HV_PRIVATE_KEYRING="$folder" HOME="$folder/home" XDG_DATA_HOME="$folder/data" XDG_CONFIG_HOME="$folder/config" \
  XDG_CACHE_HOME="$folder/cache" XDG_RUNTIME_DIR="$folder/runtime"
mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS

# Inside the private session: start the daemon, wait (bounded) until it owns the Secret
# Service name, run the program, end the daemon.
inner='
printf %s "hv-throwaway-keyring" | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
daemon=$!
ready=0
for _ in $(seq 100); do
  if dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q "boolean true"; then
    ready=1
    break
  fi
  sleep 0.1
done
if [ "$ready" != 1 ]; then
  echo "the private keyring daemon did not start" >&2
  kill "$daemon" 2>/dev/null || true
  exit 1
fi
status=0
"$@" || status=$?
kill "$daemon" 2>/dev/null || true
wait "$daemon" 2>/dev/null || true
exit "$status"
'
# dbus-daemon warns that it may not raise its file limit; that is harmless here.
status=0
dbus-run-session -- bash -c "$inner" run_with_private_keyring "$@" 2> >(grep -v "Failed to set fd limit" >&2) || status=$?
exit "$status"
