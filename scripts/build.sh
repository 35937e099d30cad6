#!/usr/bin/env bash
# Configures and builds into build/ with Ninja and ccache. Extra arguments go to CMake.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export CCACHE_BASEDIR="$here"
export CCACHE_NOHASHDIR=1
build="${VELTRIX_BUILD_DIR:-$here/build}"
if [[ ! -f "$build/build.ninja" ]]; then
  cmake -S "$here" -B "$build" -G Ninja "$@" >/dev/null
fi
cmake --build "$build" -- -j"$(nproc)"
