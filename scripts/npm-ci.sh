#!/usr/bin/env bash
# Installs the npm packages of one test folder exactly as its lock file pins
# them, when they are missing or the lock file changed since.
# Usage: npm-ci.sh <folder with package.json and package-lock.json>
set -euo pipefail
dir=$(cd "$1" && pwd)
stamp="$dir/node_modules/.package-lock.json"
if [ -f "$stamp" ] && [ "$stamp" -nt "$dir/package-lock.json" ]; then
  exit 0
fi
cd "$dir"
npm ci --no-audit --no-fund --loglevel=error
