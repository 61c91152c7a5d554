#!/usr/bin/env bash
# Keeps the layering true: a source file may include headers of its own folder
# and of folders below it, never of a folder above. The order, bottom first:
#
#   base      the vocabulary: errors, Context, formatting, JSON, strings, files
#   platform  the Linux layer behind the platform interface
#   core      settings, work folder, secrets, the ffmpeg runner, the watcher
#   acciones gen styles voices account   services that need only the core
#   project   projects, edit operations, the media library
#   requests descargas   work requests (their folders, records and briefs);
#             link downloads and the yt-dlp tool
#   render    the export graph and its jobs
#   http      the HTTP toolkit: requests and answers, the listener, JSON
#             answers and file serving
#   analizador chatlink   the person analyser: its packages and its page
#             server; the chat assistant's link (so far the connector's entry,
#             the sample films' phrases and the window orders' answers)
#   server    the loopback server and its routes
#   film      films, their renders and routes, AI Film's production and its
#             Codex plan writer, and the preview server of film and layer pages
#   webview   the window
#   app       the App that owns every service, start-up and shutdown
#   agents    the command engine and the tool servers
#   cmd       the programs
#
# Folders on one line share a level and do not include each other. A new
# folder is added to the table below before its first file lands.
#
# Usage: check-layers.sh [source root]; exits 1 and names each upward include.
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}

declare -A rank=(
  [base]=0 [platform]=10 [core]=20
  [acciones]=30 [gen]=30 [styles]=30 [voices]=30 [account]=30
  [project]=40 [requests]=45 [descargas]=45 [render]=50 [http]=55 [analizador]=57 [chatlink]=57
  [server]=60 [film]=62 [webview]=65
  [app]=70 [agents]=80 [cmd]=90
)

# The folder (layer) a source file belongs to.
layer_of() {
  case "$1" in
    internal/studio/*) local rest=${1#internal/studio/}; echo "${rest%%/*}" ;;
    internal/*) local rest=${1#internal/}; echo "${rest%%/*}" ;;
    cmd/*) echo cmd ;;
  esac
}

status=0
cd "$root"
while IFS= read -r -d '' file; do
  own=$(layer_of "$file")
  if [[ -z ${rank[$own]+x} ]]; then
    echo "$file: the folder \"$own\" has no place in the layer table of scripts/check-layers.sh"
    status=1
    continue
  fi
  while IFS= read -r line; do
    num=${line%%:*}
    inc=$(sed -E 's/^[0-9]+:[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]+)".*/\1/' <<<"$line")
    dir=${inc%%/*}
    [[ $inc == */* ]] || continue        # a header beside the file
    [[ $dir == "$own" ]] && continue
    [[ -z ${rank[$dir]+x} ]] && continue  # not one of ours (a library's own folder)
    if (( rank[$dir] >= rank[$own] )); then
      echo "$file:$num: \"$inc\" points up or sideways ($own may include only folders below it)"
      status=1
    fi
  done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" || true)
done < <(find internal cmd -type f \( -name '*.h' -o -name '*.cpp' \) -print0 2>/dev/null)

# The window system's headers (GTK, GDK, GLib, WebKit) belong to the window
# and the platform layer alone.
while IFS= read -r hit; do
  case "$hit" in
    internal/webview/*|internal/platform/*) ;;
    *) echo "$hit: GTK and WebKit are reached through internal/webview and internal/platform only"; status=1 ;;
  esac
done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*<(gtk|gdk|glib|gio|webkit2|webkit|jsc)[/.]' internal cmd tests 2>/dev/null || true)
exit $status
