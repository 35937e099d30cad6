#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test suite. Ends with CTest's summary.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bash "$here/scripts/setup.sh"
bash "$here/scripts/build.sh"
build="${VELTRIX_BUILD_DIR:-$here/build}"
# The keyring tests need a Secret Service of their own: a private D-Bus session with an
# unlocked gnome-keyring, gone when the tests end.
exec dbus-run-session -- bash -c '
  printf veltrix-test | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1 || true
  ctest --test-dir "$1" --output-on-failure -j"$(nproc)" --timeout 300
' bash "$build"
