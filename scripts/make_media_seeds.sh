#!/bin/sh
# The seed corpus of the media-file fuzz harness (fuzz/media_file.cpp): small pictures, video and
# sound files made with FFmpeg's own tool, each behind the byte that chooses its extension there
# (0 .mkv, 1 .mp4, 2 .webm, 3 .avi, 4 .png, 5 .jpg, 6 .wav, 7 none), and a few cut short.
set -eu
out=${1:-$(dirname "$0")/../fuzz/corpus/media_file}
mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
ff() { ffmpeg -nostdin -v error -y "$@"; }
ff -f lavfi -i testsrc=s=32x24:r=25:d=0.2 -f lavfi -i sine=d=0.2 -c:v ffv1 -c:a pcm_s16le "$tmp/0.mkv"
ff -f lavfi -i testsrc=s=32x24:r=24:d=0.2 -f lavfi -i sine=d=0.2 -c:v libx264 -g 3 -pix_fmt yuv420p -c:a aac "$tmp/1.mp4"
ff -f lavfi -i testsrc=s=32x24:r=30:d=0.2 -f lavfi -i sine=d=0.2 -c:v libvpx-vp9 -c:a libopus "$tmp/2.webm"
ff -f lavfi -i "testsrc=s=32x24:r=50:d=0.2,tinterlace=mode=interleave_top" -c:v mpeg4 -flags +ildct+ilme "$tmp/3.avi"
ff -f lavfi -i testsrc=s=16x12 -frames:v 1 -pix_fmt rgba64be "$tmp/4.png"
ff -f lavfi -i testsrc=s=16x12 -frames:v 1 "$tmp/5.jpg"
ff -f lavfi -i sine=d=0.1 "$tmp/6.wav"
for f in "$tmp"/*; do
  name=$(basename "$f")
  byte=${name%%.*}
  printf "\\$(printf %o "$byte")" > "$out/$name"
  cat "$f" >> "$out/$name"
  size=$(wc -c < "$out/$name")
  head -c $((size / 2)) "$out/$name" > "$out/half-$name"
done
