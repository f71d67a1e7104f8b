#!/usr/bin/env bash
# Rebuilds the DDS fixtures of the DDS reader tests with an encoder that is
# not ours (ImageMagick), together with that tool's own decode of level 0 as
# raw R, G, B, A bytes, top row first (<name>.rgba). The tests upload each
# file with our reader, read level 0 back from GL and compare. Run from
# anywhere; needs ImageMagick 6 or 7.
set -euo pipefail
cd "$(dirname "$0")"
C=${CONVERT:-convert}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# 16 x 8: noise on top, flat areas and a sharp edge below, an alpha ramp
# from left to right with a fully transparent column.
$C -size 16x4 -seed 11 plasma:fractal \
   \( -size 16x4 xc:'#204080' -fill '#ff8000' -draw 'rectangle 5,1 11,2' \) -append -depth 8 "$tmp/src.png"
$C -size 8x16 gradient:white-black -rotate 90 -fill black -draw 'line 15,0 15,7' -depth 8 "$tmp/alpha.png"
$C "$tmp/src.png" "$tmp/alpha.png" -alpha off -compose CopyOpacity -composite -depth 8 "$tmp/src_alpha.png"

$C "$tmp/src_alpha.png" -define dds:compression=none -define dds:mipmaps=0 im_bgra32.dds
$C "$tmp/src.png" -alpha off -define dds:compression=none -define dds:mipmaps=0 im_bgr24.dds
$C "$tmp/src.png" -alpha off -define dds:compression=dxt1 -define dds:mipmaps=0 im_dxt1.dds
$C "$tmp/src_alpha.png" -define dds:compression=dxt5 -define dds:mipmaps=4 im_dxt5_mips.dds

for f in *.dds; do $C "$f" -depth 8 "rgba:${f%.dds}.rgba"; done
