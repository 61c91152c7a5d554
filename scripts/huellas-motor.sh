#!/usr/bin/env bash
# Writes huellas.json of a Davirazad Adavi engine folder: every file but the
# index itself, by its path with "/", with the SHA-256 of its content, in path
# order. The folder is the release motor/ when named, else the fixture engine
# tests/styles/motor, whose 3D library is copied in first. Run it after
# changing either; CMake takes the release's digest from the index it writes.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
dest=$(cd "${1:-$here/tests/styles/motor}" && pwd)
cd "$dest"
if [ "$dest" = "$here/tests/styles/motor" ]; then
  "$here/scripts/motor-three.sh" "$PWD"
fi
if [ -n "$(find . -type l -print -quit)" ]; then
  echo "huellas-motor: el motor no puede tener enlaces: $(find . -type l -print -quit)" >&2
  exit 1
fi
files=$(find . -type f ! -path ./huellas.json | sed 's|^\./||' | LC_ALL=C sort)
{
  echo "{"
  n=$(echo "$files" | wc -l)
  i=0
  while IFS= read -r f; do
    i=$((i + 1))
    sum=$(sha256sum -- "$f" | cut -d' ' -f1)
    sep=","
    [ "$i" -eq "$n" ] && sep=""
    printf '  "%s": "%s"%s\n' "$f" "$sum" "$sep"
  done <<<"$files"
  echo "}"
} >huellas.json
