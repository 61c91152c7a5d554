#!/usr/bin/env bash
# Draws the six backgrounds of the preview sheets (estilos/fondos/) with
# ffmpeg's own sources: a day sky, a night and a warm interior, each at
# 1920x1080 (-h) and 1080x1920 (-v). The output is committed.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out="$here/../estilos/fondos"
mkdir -p "$out"
# Each background: name, then the gradients source's colours and a blur of
# soft light over it.
dibujar() {
  local nombre=$1 w=$2 h=$3 colores=$4 luz=$5
  ffmpeg -nostdin -loglevel error -y \
    -f lavfi -i "gradients=s=${w}x${h}:${colores}:x0=0:y0=0:x1=$((w / 3)):y1=${h}:nb_colors=3:d=1" \
    -f lavfi -i "color=c=${luz}:s=${w}x${h}:d=1" \
    -filter_complex "[1]geq=lum='255*exp(-((X-W*0.7)*(X-W*0.7)+(Y-H*0.3)*(Y-H*0.3))/(W*H*0.08))':cb=128:cr=128[m];[1][m]alphamerge,format=rgba[l];[0][l]overlay,noise=alls=6:allf=t,format=yuvj420p" \
    -frames:v 1 -q:v 4 "$out/$nombre.jpg"
}
for forma in "h 1920 1080" "v 1080 1920"; do
  set -- $forma
  dibujar "cielo-$1" "$2" "$3" "c0=0x3d8fe0:c1=0x8cc8f5:c2=0xe8f4fb" "white"
  dibujar "noche-$1" "$2" "$3" "c0=0x05070f:c1=0x131a3a:c2=0x2b1f4a" "0x6a5acd"
  dibujar "interior-$1" "$2" "$3" "c0=0x3b2a20:c1=0x8a6a4f:c2=0xd9c3a5" "0xffe2b0"
done
