#!/usr/bin/env bash
# Makes the README's pictures of the video tests in docs/screens/ with the built korax: snapshots
# (--snapshot) of the standard sequence on the healthy card, of test 10 from the test menu and of
# test 5's prompt with video on every input, and the parrot of KORAX.PIC.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --build build/default -j2 --target korax korax-showpic >/dev/null
korax=./build/default/host/korax
shots=$(mktemp -d)
trap 'rm -rf "$shots"' EXIT
out=docs/screens
mkdir -p "$out"

# Each snapshot is the picture when the key was taken: the question's screen.
$korax --keys keys/standard-sequence.keys --snapshot "$shots/seq" >/dev/null
for pair in 5:test1-passthrough 6:test3-bars-text 7:test3-bars-mode13 9:test4-stripes \
            10:test6-black-and-white 11:test6-colour-text 15:test6-mode18 19:test6-mode19 \
            20:test7-windows 21:test7-grid 22:test8-frozen 23:test8-parrot \
            24:test9-rectangle 25:test9-expanded; do
  printf -v key 'key-%04d.png' "${pair%%:*}"
  cp "$shots/seq/$key" "$out/${pair#*:}.png"
done
$korax --keys keys/video-controls.keys --snapshot "$shots/ctl" >/dev/null
cp "$shots/ctl/key-0009.png" "$out/test10-controls.png"
printf 'Enter Enter Enter @1s Y @1s Y @12s Y @1s Y @4s Esc @1s Y @40s Enter\n' |
  $korax --scenario scenarios/all-inputs-used.json --keys - --snapshot "$shots/t5" >/dev/null
cp "$shots/t5/key-0010.png" "$out/test5-all-used.png"
./build/default/host/korax-showpic build/default/disk/korax.pic docs/parrot.png
