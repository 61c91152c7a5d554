#!/usr/bin/env bash
# Puts the 3D library of the fixture engine's core/runtime/physical-world.js
# into an engine folder (tests/styles/motor, or the folder given): the module
# files and licence of tests/e2e's pinned three, which the engine serves from
# its /node_modules/. They are not kept in the repository; huellas.json names
# their digests, so a different three fails the engine's check.
# Needs tests/e2e's packages (scripts/npm-ci.sh tests/e2e).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
dest="${1:-$here/tests/styles/motor}"
three="$here/tests/e2e/node_modules/three"
if [ ! -f "$three/build/three.module.js" ]; then
  echo "motor-three: falta three en tests/e2e/node_modules: corre scripts/npm-ci.sh tests/e2e" >&2
  exit 1
fi
mkdir -p "$dest/node_modules/three/build"
cp "$three/build/three.module.js" "$three/build/three.core.js" "$dest/node_modules/three/build/"
cp "$three/LICENSE" "$dest/node_modules/three/LICENSE"
