#!/usr/bin/env bash
# Writes huellas.json of the fixture engine (tests/styles/motor, or the folder
# given), after copying in the 3D library: every file but the index itself, by its path with "/", with the
# SHA-256 of its content, in path order. Run it after changing the fixture.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "${1:-$here/tests/styles/motor}"
"$here/scripts/motor-three.sh" "$PWD"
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
