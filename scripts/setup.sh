#!/usr/bin/env bash
# Installs every Debian package the build and the tests need, edge-tts for
# the user (scripts/edge-tts.sh), and the npm packages of the web
# interface's tests. Idempotent: when everything is
# already installed it only checks and returns.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
mapfile -t wanted < <(grep -vE '^\s*(#|$)' "$here/debian-packages.txt")
missing=()
for p in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
# edge-tts for the user, where the Python package index is reachable.
"$here/edge-tts.sh"
# The npm packages of the Node tests (tests/e2e).
"$here/npm-ci.sh" "$here/../tests/e2e"
