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
  bus() {
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      "org.freedesktop.DBus.$1" string:org.freedesktop.secrets 2>/dev/null
  }
  owned() { bus NameHasOwner | grep -q "boolean true"; }
  printf veltrix-test | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1 || true
  # The daemon takes the Secret Service name after it returns; a command started before
  # that finds no keyring, or has the bus start a second, locked one.
  tries=0
  until owned; do
    tries=$((tries + 1))
    if [ "$tries" -ge 100 ]; then
      echo "test-keyring.sh: gnome-keyring-daemon did not take the Secret Service name within 10 s" >&2
      exit 1
    fi
    sleep 0.1
  done
  daemon=$(bus GetConnectionUnixProcessID | sed -n "s/^ *uint32 //p")
  if [ -n "$1" ]; then export XDG_DATA_HOME="$2"; else unset XDG_DATA_HOME; fi
  shift 2
  status=0
  "$@" || status=$?
  # The daemon outlives the bus; stopped here, it neither lingers nor writes into the
  # folder while it is removed.
  if [ -n "$daemon" ] && kill "$daemon" 2>/dev/null; then
    tries=0
    while owned && [ "$tries" -lt 50 ]; do
      tries=$((tries + 1))
      sleep 0.1
    done
  fi
  exit "$status"
' bash "$outer_set" "$outer" "$@"
