#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test suite. Ends with CTest's summary.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bash "$here/scripts/setup.sh"
bash "$here/scripts/build.sh"
build="${VELTRIX_BUILD_DIR:-$here/build}"
# The keyring tests need a Secret Service of their own: a private D-Bus session with an
# unlocked gnome-keyring and its own keyring folder, gone when the tests end.
exec bash "$here/scripts/test-keyring.sh" ctest --test-dir "$build" --output-on-failure -j"$(nproc)" --timeout 300
