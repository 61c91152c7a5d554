#!/usr/bin/env bash
# The layer check on small trees: a downward include passes; an upward one,
# a sideways one and a folder missing from the table are each reported.
set -uo pipefail
check="$1/scripts/check-layers.sh"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0

tree() {  # tree NAME: a fresh tree with a base header and a core file using it
  rm -rf "$tmp/$1"
  mkdir -p "$tmp/$1/internal/base" "$tmp/$1/internal/studio/core" "$tmp/$1/internal/studio/gen" \
           "$tmp/$1/internal/studio/styles" "$tmp/$1/cmd/brenk"
  echo '#pragma once' >"$tmp/$1/internal/base/error.h"
  printf '#include "base/error.h"\n#include <string>\n' >"$tmp/$1/internal/studio/core/config.h"
  printf '#include "core/config.h"\n' >"$tmp/$1/cmd/brenk/main.cpp"
}
expect() {  # expect NAME WANT-RC [TEXT]
  out=$("$check" "$tmp/$1" 2>&1); rc=$?
  if [[ $rc -ne $2 ]] || [[ -n ${3:-} && $out != *"$3"* ]]; then
    echo "FAIL $1: rc=$rc (want $2), output: $out"; failures=$((failures + 1))
  else
    echo "ok   $1"
  fi
}

tree clean;    expect clean 0
tree upward;   printf '#include "core/config.h"\n' >>"$tmp/upward/internal/base/error.h"
               expect upward 1 'internal/base/error.h:2: "core/config.h" points up'
tree sideways; printf '#include "styles/estilos.h"\n' >"$tmp/sideways/internal/studio/gen/jobs.cpp"
               expect sideways 1 'internal/studio/gen/jobs.cpp:1: "styles/estilos.h" points up or sideways'
tree unknown;  mkdir -p "$tmp/unknown/internal/studio/nueva"; echo '#pragma once' >"$tmp/unknown/internal/studio/nueva/x.h"
               expect unknown 1 'the folder "nueva" has no place'
tree program;  printf '#include "cmd/otro.h"\n' >>"$tmp/program/internal/studio/core/config.h"
               expect program 1 'points up'

echo "$(( 5 - failures )) passed, $failures failed"
[[ $failures -eq 0 ]]
