#!/usr/bin/env bash
# Runs one fuzz harness for a chosen time: ./scripts/fuzz.sh NAME [SECONDS] [libFuzzer options ...]
# NAME is key_script, scenario, config_sys, driver_init, korax_pic, korax_dat, run_report or
# operator_eyes
# (fuzz/NAME.cpp). Builds the fuzz preset (clang 14 with libFuzzer, address and undefined
# sanitizers), then fuzzes in one process (one core), starting from the seed corpus in the tree.
# New inputs go to build/fuzz/corpus/NAME; a finding is written as build/fuzz/findings/NAME-crash-…
# and stops the run with a non-zero status.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/setup.sh
KORAX_PACKAGES+=(clang-14 libclang-rt-14-dev)
korax_install_packages

name=${1:?usage: scripts/fuzz.sh NAME [SECONDS] [libFuzzer options ...]}
seconds=${2:-60}
shift $(( $# < 2 ? $# : 2 ))
case "$name" in
  key_script|scenario|run_report) max_len=8192 ;;
  operator_eyes) max_len=4096 ;;              # the harness reads no more
  config_sys|driver_init) max_len=131072 ;;   # room for the driver's and the kernel's limits
  korax_pic|korax_dat) max_len=131072 ;;      # room for a whole picture (96,016 bytes) and more
  *) echo "no harness '$name' (key_script, scenario, config_sys, driver_init, korax_pic," \
          "korax_dat, run_report, operator_eyes)" >&2; exit 2 ;;
esac
seeds=(fuzz/corpus/"$name")
[ "$name" = key_script ] && seeds+=(keys)
[ "$name" = scenario ] && seeds+=(scenarios)

cmake --preset fuzz >/dev/null
cmake --build build/fuzz -j2 --target "fuzz_$name"
mkdir -p "build/fuzz/corpus/$name" build/fuzz/findings
exec "build/fuzz/fuzz/fuzz_$name" "build/fuzz/corpus/$name" "${seeds[@]}" \
  -max_total_time="$seconds" -max_len="$max_len" -rss_limit_mb=2048 \
  -timeout=25 -print_final_stats=1 -artifact_prefix="build/fuzz/findings/$name-" "$@"
