#!/bin/sh
# Renders the PNG sizes of the hicolor theme from each program's SVG
# (needs rsvg-convert from librsvg2-bin); the PNGs are committed.
set -e
cd "$(dirname "$0")/../data/icons/hicolor"
for svg in scalable/apps/*.svg; do
  name=$(basename "$svg" .svg)
  for size in 16 24 32 48 64 128 256; do
    mkdir -p "${size}x${size}/apps"
    rsvg-convert -w "$size" -h "$size" "$svg" -o "${size}x${size}/apps/$name.png"
  done
done
