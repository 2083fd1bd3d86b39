#!/usr/bin/env bash
# Records what korax shows, writes and plays on a fixed set of runs, and compares a later build's
# runs with that record byte for byte: for changes that must not change behaviour.
#
#   scripts/compare_runs.sh record DIR [BUILD]   run the set with BUILD's korax into DIR
#   scripts/compare_runs.sh compare DIR [BUILD]  run it again beside DIR and diff the two
#
# BUILD defaults to build/default. The set: the standard sequence and the other key scripts of
# keys/ and two tours of the help boxes, the automatic operator in normal, advanced and factory
# mode, and a handful of faults (video, audio, no card, a corrupt logic, the I2C bus, memory,
# files, the interrupt, DOS 10, the frame buffer's stuck bit, the window, input and graphics
# protect), each with its transcript, dump,
# pictures, sound and run report (its wall-clock seconds set to 0). Each run's wall time is
# written to DIR/times.txt.
set -euo pipefail

usage() { echo "usage: $0 record|compare DIR [BUILD]" >&2; exit 2; }
[[ $# -ge 2 && $# -le 3 ]] || usage
action=$1 dir=$2
repo=$(cd "$(dirname "$0")/.." && pwd)
build=${3:-$repo/build/default}
korax=$build/host/korax
[[ -x $korax ]] || { echo "$0: no $korax" >&2; exit 2; }

case $action in
  record) out=$dir ;;
  compare) [[ -d $dir ]] || { echo "$0: no record in $dir" >&2; exit 2; }
           out=$(mktemp -d "${TMPDIR:-/tmp}/korax-compare.XXXXXX") ;;
  *) usage ;;
esac
mkdir -p "$out"
: > "$out/times.txt"

# run NAME ARGS...: one korax run with every output, its exit status kept beside them.
run() {
  local name=$1; shift
  local start end status=0
  start=$(date +%s.%N)
  "$korax" "$@" --transcript "$out/$name.txt" --dump-json "$out/$name.dump.json" \
    --snapshot "$out/$name.shots" --audio-out "$out/$name.wav" \
    >"$out/$name.stdout" 2>"$out/$name.stderr" || status=$?
  end=$(date +%s.%N)
  echo "$status" > "$out/$name.status"
  # The report's wall-clock figure is the one field that differs from run to run.
  [[ ! -f $out/$name.report.json ]] ||
    sed -i -E 's/"wall_seconds": [0-9.eE+-]+/"wall_seconds": 0/' "$out/$name.report.json"
  printf '%-28s %6.2f s\n' "$name" "$(echo "$end - $start" | bc)" >> "$out/times.txt"
}

for keys in "$repo"/keys/*.keys; do
  run "keys-$(basename "$keys" .keys)" --keys "$keys"
done
for mode in normal advanced factory; do
  run "auto-$mode" --operator auto --mode "$mode" --report "$out/auto-$mode.report.json"
done
for scenario in v100-vga-red-stuck-off a1030-loopback-gain v10-no-card v20-logic-corrupt \
    v60-clock-stretch v30-no-init-file a1002-no-interrupt v200-fb-stuck-bit \
    v700-window-position-ignored v800-input-protect-dead v800-input-protect-deaf \
    v900-graphics-protect-dead; do
  run "$scenario" --operator auto --scenario "$repo/scenarios/catalogue/$scenario.json" \
    --report "$out/$scenario.report.json"
done
for scenario in low-memory no-korax-dat dos10 scl-held-low; do
  run "$scenario" --operator auto --scenario "$repo/scenarios/$scenario.json" \
    --report "$out/$scenario.report.json"
done
# The help boxes: of the sequence's first question, and of the menu's items.
mkdir -p "$out/keys"
printf '%s\n' 'Enter Enter Enter @1s F1 Esc Y @1s F1 Esc Y' > "$out/keys/help-normal.keys"
printf '%s\n' '^A Enter F1 Esc Down F1 Esc Down F1 Esc Down Down F1 Esc Up Up Up Up F1 Esc' \
  > "$out/keys/help-menu.keys"
for keys in "$out"/keys/*.keys; do
  run "keys-$(basename "$keys" .keys)" --keys "$keys"
done

if [[ $action == compare ]]; then
  echo "times (record, then this build):"
  paste "$dir/times.txt" "$out/times.txt"
  if diff -r -q -x times.txt "$dir" "$out"; then
    echo "identical"; rm -rf "$out"
  else
    echo "DIFFERENT: this build's runs are in $out" >&2; exit 1
  fi
fi
