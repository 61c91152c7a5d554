#!/usr/bin/env bash
# Writes the font files of the built-in styles (estilos/<slug>/fuentes/) from
# the @fontsource packages pinned in scripts/fuentes/package-lock.json. The
# output is committed; run this again only to change a style's fonts.
# Debian's own python3 (with python3-fonttools and python3-brotli) does the
# cutting: another python3 may come first on PATH.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
"$here/npm-ci.sh" "$here/fuentes"
/usr/bin/python3 "$here/fuentes/estilos.py" "$here/fuentes/node_modules" "$here/../estilos"
