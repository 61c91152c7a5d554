#!/usr/bin/env bash
# Installs the npm packages of the web interface's tests (tests/e2e) exactly
# as the lock file pins them, when they are missing or the lock file changed.
set -euo pipefail
dir="$(cd "$(dirname "$0")/.." && pwd)/tests/e2e"
stamp="$dir/node_modules/.package-lock.json"
if [ -f "$stamp" ] && [ "$stamp" -nt "$dir/package-lock.json" ]; then
  exit 0
fi
cd "$dir"
npm ci --no-audit --no-fund --loglevel=error
