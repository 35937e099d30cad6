#!/usr/bin/env bash
# Installs what the build and the tests need on a Debian 12 machine.
# Idempotent and quiet when everything is present; safe to run before every build.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config git
  nlohmann-json3-dev libyaml-dev libre2-dev libcurl4-openssl-dev libssl-dev
  libsodium-dev libbrotli-dev uuid-dev libfmt-dev libspdlog-dev libasio-dev
  libwebkit2gtk-4.1-dev webkit2gtk-driver libsecret-1-dev
  libgtest-dev libgmock-dev libbenchmark-dev libtomlplusplus-dev
  gnome-keyring dbus dbus-x11 xvfb xauth chromium xdg-utils minisign
  nodejs npm
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done

# The machine's own Node.js may not come from Debian; accept it when it runs.
if command -v node >/dev/null 2>&1 && command -v npm >/dev/null 2>&1; then
  filtered=()
  for p in "${missing[@]}"; do
    [[ "$p" == nodejs || "$p" == npm ]] || filtered+=("$p")
  done
  missing=("${filtered[@]+"${filtered[@]}"}")
fi

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=()
  [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
if [[ -f "$here/ui/package-lock.json" ]]; then
  stamp="$here/ui/node_modules/.package-lock.json"
  if [[ ! -f "$stamp" || "$here/ui/package-lock.json" -nt "$stamp" ]]; then
    (cd "$here/ui" && npm ci --no-audit --no-fund --loglevel=error)
  fi
fi
