#!/usr/bin/env bash
# Builds the default and the sanitizer (address + undefined) presets and the web page, and runs
# every test on both (the default build's include the page's, in headless Chromium).
# Each step's wall time is printed at the end, so a slow CI run shows where its time went.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/setup.sh
timings=()
step() {  # step LABEL COMMAND...: runs the command and notes its wall time under LABEL
  local label=$1 start=$SECONDS rc=0
  shift
  "$@" || rc=$?
  timings+=("$(printf '%-16s %5d s' "$label" $((SECONDS - start)))")
  return $rc
}
step packages korax_install_packages
step playwright korax_install_playwright
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}  # the web build's optimiser needs acorn
status=0
for preset in default asan; do
  echo "=== $preset"
  step "$preset config" cmake --preset "$preset" >/dev/null
  step "$preset build" cmake --build "build/$preset" -j"$(nproc)"
  if [ "$preset" = default ]; then
    # The web page, which the default build's tests open in headless Chromium; its diskette
    # comes from the default build's korax-mkdisk.
    echo "=== web"
    step "web config" cmake --preset web >/dev/null
    step "web build" cmake --build build/web -j"$(nproc)"
  fi
  step "$preset tests" ctest --preset "$preset" || status=1
done
echo "=== wall time of each step"
printf '%s\n' "${timings[@]}"
printf '%-16s %5d s\n' total "$SECONDS"
exit $status
