#!/usr/bin/env bash
# Fetches the person analyser's three npm packages with npm's own client into
# one folder, for the tests that install the analyser from a loopback copy of
# the registry. A package already there is kept; the tests check every
# archive against the program's pinned digests.
# Usage: mediapipe-paquetes.sh <folder>
set -euo pipefail
dir=$1
mkdir -p "$dir"
cd "$dir"
for spec in @mediapipe/face_detection@0.4.1646425229 @mediapipe/selfie_segmentation@0.1.1675465747 \
            @mediapipe/tasks-vision@1.2.3; do
  name=${spec%@*}
  file="$(echo "${name#@}" | tr / -)-${spec##*@}.tgz"
  [ -s "$file" ] && continue
  npm pack "$spec" --silent --loglevel=error > /dev/null
done
ls -1 "$dir"/*.tgz
