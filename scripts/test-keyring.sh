#!/usr/bin/env bash
# Runs a command in a test session with a keyring of its own: a private D-Bus session and
# an unlocked gnome-keyring whose keyring files live in a temporary folder, removed when
# the command ends. Test sessions that run at the same time never share a keyring file
# (the daemon reloads a file another session rewrote, losing this session's entries).
#   scripts/test-keyring.sh <command> [arguments...]
set -euo pipefail
if [ "$#" -eq 0 ]; then
  echo "usage: $0 <command> [arguments...]" >&2
  exit 2
fi
data=$(mktemp -d "${TMPDIR:-/tmp}/veltrix-keyring.XXXXXX")
trap 'rm -rf "$data"' EXIT
# The daemon keeps its files under XDG_DATA_HOME; the command gets the caller's own back.
outer_set=${XDG_DATA_HOME+1}
outer=${XDG_DATA_HOME-}
XDG_DATA_HOME="$data" dbus-run-session -- bash -c '
  printf veltrix-test | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1 || true
  if [ -n "$1" ]; then export XDG_DATA_HOME="$2"; else unset XDG_DATA_HOME; fi
  shift 2
  "$@"
' bash "$outer_set" "$outer" "$@"
