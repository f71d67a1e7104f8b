#!/usr/bin/env bash
# Rebuilds the TGA, JPEG and PNG fixtures of the reader tests with an encoder
# that is not ours (ImageMagick), together with that tool's own decode of each
# file as raw R, G, B, A bytes, top row first (<name>.rgba). The tests compare
# our decoders with those bytes. Run from anywhere; needs ImageMagick 6 or 7.
set -euo pipefail
cd "$(dirname "$0")"
C=${CONVERT:-convert}
# No time stamps in the PNG files, so that a rebuild changes nothing.
P="-define png:exclude-chunk=date,time"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# 13 x 9: not a multiple of any block size. Noise on top (raw packets), flat
# areas below (run packets), and an alpha ramp from top to bottom.
$C -size 13x4 -seed 7 plasma:fractal \
   \( -size 13x5 xc:'#204080' -fill '#ff8000' -draw 'rectangle 3,1 9,3' \) -append -depth 8 "$tmp/src.png"
$C -size 13x9 gradient:white-black -depth 8 "$tmp/alpha.png"
$C "$tmp/src.png" "$tmp/alpha.png" -alpha off -compose CopyOpacity -composite -depth 8 "$tmp/src_alpha.png"

# The reference decode honours the file's origin (-auto-orient), as a viewer does.
ref() { $C "$1" -auto-orient -depth 8 "rgba:${1%.*}.rgba"; }

$C "$tmp/src.png" -type TrueColor -compress None -orient BottomLeft tga/raw24.tga
$C "$tmp/src.png" -type TrueColor -compress RLE -orient BottomLeft tga/rle24.tga
$C "$tmp/src.png" -type TrueColor -compress RLE -orient TopLeft tga/rle24_topleft.tga
$C "$tmp/src_alpha.png" -type TrueColorAlpha -compress RLE -orient BottomLeft tga/rle32.tga
$C "$tmp/src_alpha.png" -type TrueColorAlpha -compress None -orient TopLeft \
   -set comment "Kerbloom test fixture" tga/raw32_topleft_id.tga

$C "$tmp/src.png" -sampling-factor 1x1 -quality 92 jpeg/baseline444.jpg
$C "$tmp/src.png" -sampling-factor 2x2 -quality 85 -interlace JPEG jpeg/progressive420.jpg
$C "$tmp/src.png" -colorspace Gray -quality 90 jpeg/gray.jpg
$C "$tmp/src.png" -colorspace CMYK -quality 95 jpeg/cmyk.jpg
# Power-of-two sizes for the GL tests (GLU would rescale other sizes): white
# on top, black below, so the row order shows.
$C -size 8x4 xc:white -size 8x4 xc:black -append -sampling-factor 1x1 -quality 100 jpeg/halves8x8.jpg

$C "$tmp/src_alpha.png" $P PNG32:png/rgba8.png
$C "$tmp/src.png" -interlace PNG $P PNG24:png/rgb8_interlaced.png
$C "$tmp/src_alpha.png" -colorspace Gray -depth 16 -define png:color-type=4 $P png/grayalpha16.png
$C "$tmp/src.png" -fill none -draw 'color 0,8 floodfill' $P PNG8:png/palette_trns.png
# Opaque red on top, fully transparent below (colour kept green behind it).
$C -size 4x2 xc:red -size 4x2 'xc:rgba(0,255,0,0)' -append $P PNG32:png/halves4x4.png

for f in tga/*.tga jpeg/*.jpg png/*.png; do ref "$f"; done
