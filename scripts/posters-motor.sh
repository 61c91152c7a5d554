#!/usr/bin/env bash
# Writes the program's poster of each engine style of the release motor/
# (miniaturas/<id>.webp, 640 × 360): a still of the style's demo drawn by the
# release's own renderer at that size, turned into WebP by Debian's webp
# (cwebp). Run it after changing a demo; the built-in style keeps its cover
# brenk_dimensional/portada.jpg.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
# The moment of each demo that shows the style best.
declare -A momento=([swiss-kinetic]=6 [vox-halftone]=6 [teded-editorial-cutout]=7 [schooloflife-vintage-collage]=6
  [saas-spatial-tour]=4)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$here/miniaturas"
for id in "${!momento[@]}"; do
  d="$tmp/$id"
  mkdir -p "$d"
  cp "$here/motor/styles/$id/demo/index.html" "$d/index.html"
  echo '{"size":"640x360","fps":24,"output":"out/poster.mp4"}' >"$d/brenk.json"
  (cd "$d" && LIB="$here/motor" node "$here/motor/render.mjs" --muestra "${momento[$id]}" >/dev/null)
  cwebp -quiet -q 82 -metadata none "$d/out/${momento[$id]}.jpg" -o "$here/miniaturas/$id.webp"
done
