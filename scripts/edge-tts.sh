#!/usr/bin/env bash
# Installs edge-tts, the program behind the default online voice, for the
# user who runs it (pipx puts it in ~/.local/bin, a folder of the search path
# Debian's login shells hold), where the Python package index is reachable.
# Where it is not, it says so in one line and ends well: narration then
# answers how to install it, and nothing else depends on it.
set -uo pipefail
if command -v edge-tts >/dev/null 2>&1; then exit 0; fi
if ! command -v pipx >/dev/null 2>&1; then
  echo "setup: edge-tts no se instaló (falta pipx); la voz en línea funcionará cuando lo instales con «pipx install edge-tts»"
  exit 0
fi
# One quick try: without the index, pip gives up at once instead of retrying for minutes.
if out=$(timeout 300 pipx install --pip-args="--retries 0 --timeout 15" edge-tts 2>&1); then
  where=$(pipx environment --value PIPX_BIN_DIR 2>/dev/null || echo "$HOME/.local/bin")
  echo "setup: edge-tts instalado en $where"
else
  echo "setup: edge-tts no se instaló (no se alcanza el índice de paquetes de Python); la voz en línea funcionará cuando lo instales con «pipx install edge-tts»"
fi
exit 0
